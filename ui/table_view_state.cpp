/*
 * Carries the view's state across a change of rows by turning view rows into product ids and back
 * through the proxy. remember() must run before the change and restore() after it, against the
 * same kind of table, proxy and model. restore() sets the current cell and selection first and the
 * scroll position last. scroll_row_into_view() stands apart and uses no remembered state.
 */
#include "ui/table_view_state.h"

#include "ui/product_table_model.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace tarvik {
namespace {

qint64 id_of_view_row(const QAbstractProxyModel &proxy, const ProductTableModel &model, int view_row)
{
    return model.id_at(proxy.mapToSource(proxy.index(view_row, 0)).row());
}

// Gives -1 both for an id the model does not hold and for a row the proxy filters out, whose
// mapped index is invalid.
int view_row_of(const QAbstractProxyModel &proxy, const ProductTableModel &model, qint64 id)
{
    const int source = model.row_of(id);
    return source < 0 ? -1 : proxy.mapFromSource(model.index(source, 0)).row();
}

} // namespace

TableViewState TableViewState::remember(const QTableView &table, const QAbstractProxyModel &proxy,
                                        const ProductTableModel &model, bool selection)
{
    TableViewState state;
    state.selection_kept_ = selection;
    if (selection) {
        const QItemSelection ranges = table.selectionModel()->selection();
        qsizetype count = 0;
        for (const QItemSelectionRange &range : ranges)
            count += range.height();
        // With 10 rows shown, ranges 0-2 and 5-5 give 3 + 1 = 4, so ids are collected; a range 0-9
        // gives 10 and only the flag is kept. An empty table never counts as everything.
        state.everything_ = count > 0 && count >= proxy.rowCount();
        if (!state.everything_) {
            state.selected_.reserve(size_t(count));
            for (const QItemSelectionRange &range : ranges) {
                for (int row = range.top(); row <= range.bottom(); ++row)
                    state.selected_.push_back(id_of_view_row(proxy, model, row));
            }
            // restore() looks ids up by binary search, which needs them sorted.
            std::sort(state.selected_.begin(), state.selected_.end());
        }
        const QModelIndex current = table.selectionModel()->currentIndex();
        if (current.isValid()) {
            state.current_ = id_of_view_row(proxy, model, current.row());
            state.current_column_ = current.column();
        }
    }
    const QModelIndex top = table.indexAt(QPoint(0, 0));
    if (top.isValid())
        state.top_ = id_of_view_row(proxy, model, top.row());
    state.top_scroll_ = table.verticalScrollBar()->value();
    state.horizontal_scroll_ = table.horizontalScrollBar()->value();
    return state;
}

void TableViewState::restore(QTableView &table, const QAbstractProxyModel &proxy, const ProductTableModel &model) const
{
    QItemSelectionModel *selection_model = table.selectionModel();
    if (selection_kept_) {
        const int rows = proxy.rowCount();
        const int last_column = proxy.columnCount() - 1;
        QItemSelection ranges;
        const auto add_range = [&](int first, int last) {
            ranges.append(QItemSelectionRange(proxy.index(first, 0), proxy.index(last, last_column)));
        };
        // Selects every row shown now, including products that were not there when the state was
        // remembered.
        if (everything_ && rows > 0) {
            add_range(0, rows - 1);
        } else if (!selected_.empty()) {
            // Joins neighbouring chosen rows into one range. With rows 1, 2 and 5 chosen out of 6,
            // row 3 closes the range 1-2, and row 5 is still open when the loop ends, so the check
            // after it adds 5-5.
            int start = -1;
            for (int row = 0; row < rows; ++row) {
                const bool chosen =
                    std::binary_search(selected_.begin(), selected_.end(), id_of_view_row(proxy, model, row));
                if (chosen && start < 0)
                    start = row;
                if (!chosen && start >= 0) {
                    add_range(start, row - 1);
                    start = -1;
                }
            }
            if (start >= 0)
                add_range(start, rows - 1);
        }
        // NoUpdate moves the current cell without touching the selection. The view may scroll to a
        // new current cell, so the scroll position is restored only afterwards.
        if (current_) {
            if (const int row = view_row_of(proxy, model, *current_); row >= 0)
                selection_model->setCurrentIndex(proxy.index(row, current_column_), QItemSelectionModel::NoUpdate);
        }
        if (!ranges.isEmpty())
            selection_model->select(ranges, QItemSelectionModel::ClearAndSelect);
        else if (selection_model->hasSelection())
            selection_model->clearSelection();
    }
    // The view lays itself out later; scrolling needs its new size now.
    table.doItemsLayout();
    // Without a remembered top row, or when its product is gone or filtered out, the old scroll
    // bar value is used instead.
    const int top = top_ ? view_row_of(proxy, model, *top_) : -1;
    if (top >= 0)
        table.scrollTo(proxy.index(top, table.horizontalHeader()->logicalIndexAt(0)), QAbstractItemView::PositionAtTop);
    else
        table.verticalScrollBar()->setValue(top_scroll_);
    // Comes after scrollTo(), which can move the view sideways too.
    table.horizontalScrollBar()->setValue(horizontal_scroll_);
}

void scroll_row_into_view(QTableView &table, const QModelIndex &row_index, bool select)
{
    // The view lays out changed rows (a filter just cleared, a row just moved) late;
    // the row's place is only right after that.
    table.doItemsLayout();
    // A cell of a column on show (the id column is hidden, and the view neither places
    // nor scrolls to a hidden cell), the leftmost one so that nothing scrolls sideways.
    int column = table.horizontalHeader()->logicalIndexAt(0);
    // The header gives -1 when no column lies at its left edge.
    if (column < 0)
        column = row_index.column();
    const QModelIndex shown = row_index.siblingAtColumn(column);
    // Judged before the selection moves: a new current row scrolls itself just to the edge.
    const QRect area = table.viewport()->rect();
    const QRect at = table.visualRect(shown);
    // Both points lie on the left edge, so only height matters: in a viewport of rows 0-299, a
    // table row at 290-319 has its bottom outside and gets centred.
    const bool in_sight = at.isValid() && area.contains(QPoint(area.left(), at.top()))
                          && area.contains(QPoint(area.left(), at.bottom()));
    if (select)
        table.selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect
                                                                    | QItemSelectionModel::Rows);
    if (!in_sight)
        table.scrollTo(shown, QAbstractItemView::PositionAtCenter);
}

} // namespace tarvik
