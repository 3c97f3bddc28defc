// The product table: loading, the category filter, searching and selecting.

#include "ui/main_window.h"

#include "store/database.h"
#include "ui/product_table_model.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace tarvik {

int MainWindow::_first_selected_source_row() const
{
    const QModelIndexList selected = product_table->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    return proxy_model->mapToSource(selected.first()).row();
}

void MainWindow::load_products()
{
    QString remembered_id;
    if (const int row = _first_selected_source_row(); row >= 0)
        remembered_id = model->cell(row, ProductTableModel::ID_COLUMN).toString();

    // Read first: if the store fails, the table stays as it was.
    std::vector<ProductRow> products = db.get_all_products();

    product_table->clearSelection();
    update_side_panel();
    model->set_header_labels(T.headers());
    model->reload([&products](const auto &add) {
        for (const ProductRow &p : products)
            add(p);
    });
    products.clear();
    products.shrink_to_fit();

    product_table->setColumnHidden(ProductTableModel::ID_COLUMN, true);
    product_table->verticalHeader()->setDefaultSectionSize(50);
    total_products_label->setText(T.format(u"status.total", {QString::number(model->rowCount())}));
    setup_view_menu();
    populate_category_filter();

    if (remembered_id.isEmpty())
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->cell(row, ProductTableModel::ID_COLUMN) != remembered_id)
            continue;
        const QModelIndex index = proxy_model->mapFromSource(model->index(row, 0));
        if (index.isValid()) {
            product_table->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            product_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
        break;
    }
}

void MainWindow::populate_category_filter()
{
    // The choice is kept by id: a renamed category stays chosen under its new name, a
    // deleted one falls back to all categories, and the filter follows the combo.
    const QVariant remembered = category_filter_combo->currentData();
    const QSignalBlocker blocker(category_filter_combo);
    category_filter_combo->clear();
    category_filter_combo->addItem(T[u"all_categories"]);
    for (const CategoryRow &c : db.get_all_categories())
        category_filter_combo->addItem(c.category_name, QVariant::fromValue<qlonglong>(c.id));
    int current = 0;
    if (remembered.isValid()) {
        const int found = category_filter_combo->findData(remembered);
        if (found > 0)
            current = found;
    }
    category_filter_combo->setCurrentIndex(current);
    if (current == 0 && proxy_model->category()) {
        proxy_model->set_category(std::nullopt);
        update_side_panel();
    }
}

void MainWindow::filter_products_by_category()
{
    // The search text stays as it is: both filters apply.
    const QVariant id = category_filter_combo->currentData();
    proxy_model->set_category(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
    // The proxy re-maps its rows in one layout change, which drops a selected row that
    // no longer passes without a selection signal; the panel must follow all the same.
    update_side_panel();
}

void MainWindow::_on_search_text_changed(const QString &text)
{
    proxy_model->set_regular_expression(text);
    update_side_panel();
}

void MainWindow::select_all_products() { product_table->selectAll(); }

} // namespace tarvik
