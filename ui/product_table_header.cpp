#include "ui/product_table_header.h"

#include <QItemSelectionModel>
#include <QStyleOptionHeader>

namespace tarvik {

ProductTableHeader::ProductTableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Qt's highlighting stays off; initStyleOptionForIndex gives the same "on" state.
    setHighlightSections(false);
}

void ProductTableHeader::follow_selection(QItemSelectionModel *table_selection)
{
    table_selection_ = table_selection;
    setSelectionModel(new QItemSelectionModel(table_selection->model(), this));
    connect(table_selection, &QItemSelectionModel::selectionChanged, viewport(), [this] { viewport()->update(); });
}

void ProductTableHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (!table_selection_ || !table_selection_->hasSelection())
        return;
    // Ranges, not cells: a few of them even with every row selected.
    for (const QItemSelectionRange &range : table_selection_->selection()) {
        if (range.left() <= logicalIndex && logicalIndex <= range.right()) {
            option->state |= QStyle::State_On;
            return;
        }
    }
}

} // namespace tarvik
