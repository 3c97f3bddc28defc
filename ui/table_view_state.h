#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

class QAbstractProxyModel;
class QModelIndex;
class QTableView;

namespace tarvik {

class ProductTableModel;

// What the user sees of the product table — selection, current cell, top row and scroll
// position — by product id, so that it survives a reload or a row moving elsewhere.
// Reads the selection's ranges only, never its list of cells.
class TableViewState {
public:
    // `table` shows `proxy`, which sorts and filters `model`. Without `selection`, only the
    // scroll position is kept and restore() leaves the selection alone.
    static TableViewState remember(const QTableView &table, const QAbstractProxyModel &proxy,
                                   const ProductTableModel &model, bool selection = true);
    void restore(QTableView &table, const QAbstractProxyModel &proxy, const ProductTableModel &model) const;

private:
    bool selection_kept_ = true;
    std::vector<qint64> selected_; // sorted
    bool everything_ = false;      // every row that passes the filter was selected
    std::optional<qint64> current_;
    int current_column_ = 0;
    std::optional<qint64> top_; // the product in the view's top row
    int top_scroll_ = 0;
    int horizontal_scroll_ = 0;
};

// Scrolls `table` so that the row of `row_index` is in sight, centred when it was not;
// with `select`, makes it the selected, current row too.
void scroll_row_into_view(QTableView &table, const QModelIndex &row_index, bool select);

} // namespace tarvik
