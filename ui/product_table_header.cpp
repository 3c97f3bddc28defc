#include "ui/product_table_header.h"

#include <QItemSelectionModel>
#include <QStyleOptionHeader>

namespace tarvik {

ProductTableHeader::ProductTableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Qt's highlighting stays off; initStyleOptionForIndex gives the same "on" state.
    setHighlightSections(false);
}

void ProductTableHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    const QItemSelectionModel *selection = selectionModel();
    if (!selection || !selection->hasSelection())
        return;
    // A section is "on" when a selected range covers its column (the style sheet's
    // :checked). Ranges, not cells: a few of them even with every row selected.
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.left() <= logicalIndex && logicalIndex <= range.right()) {
            option->state |= QStyle::State_On;
            return;
        }
    }
}

} // namespace tarvik
