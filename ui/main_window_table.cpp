// The product table: loading, the category filter, searching and selecting, and its
// right-click menu, which hands the product commands the selected id.

#include "ui/main_window.h"

#include "base/logging.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/command_errors.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"
#include "ui/resource_icon.h"
#include "ui/stock_commands.h"
#include "ui/table_view_state.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTableView>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace tarvik {
namespace {
// Below this many rows a second reader's start costs about what it saves.
constexpr size_t kSplitReadRows = 5000;
} // namespace

int MainWindow::_first_selected_source_row() const
{
    // The selection's ranges, never its list of cells: with every row selected that list
    // would hold well over a million indexes. The first range's top left cell is the
    // first selected cell.
    const QItemSelection selection = product_table->selectionModel()->selection();
    if (selection.isEmpty())
        return -1;
    return proxy_model->mapToSource(selection.first().topLeft()).row();
}

std::optional<qint64> MainWindow::_first_selected_id() const
{
    const int row = _first_selected_source_row();
    return row < 0 ? std::nullopt : std::optional<qint64>(model->id_at(row));
}

template <typename Load> void MainWindow::_show_products(Load &&load, std::int64_t data_version)
{
    const TableViewState kept = TableViewState::remember(*product_table, *proxy_model, *model);
    model->set_header_labels(T.headers());
    model->set_language(T.language());
    load();
    known_data_version_ = data_version;
    ++rows_generation_;

    product_table->setColumnHidden(ProductTableModel::ID_COLUMN, true);
    product_table->verticalHeader()->setDefaultSectionSize(50);
    total_products_label->setText(T.format(u"status.total", {QString::number(model->rowCount())}));
    setup_view_menu();
    populate_category_filter();

    kept.restore(*product_table, *proxy_model, *model);
    update_side_panel();
}

void MainWindow::load_products()
{
    // Asked before reading, so that a write made during the read is seen next time.
    const std::int64_t version = db.data_version();
    // The rows go straight from the store into the model, which builds the new table
    // aside: if the store fails, the table stays as it was.
    // Counting is cheap next to growing a list of a hundred thousand rows as they come.
    const bool first = model->rowCount() == 0;
    const size_t expected = first ? size_t(db.product_count()) : size_t(model->rowCount());
    // The first load of a large catalogue reads with two readers at once, as a reload on
    // the worker does: the window comes up that much sooner. Later loads keep to one
    // reader, whose rows need no joining: they are built beside the rows still shown.
    const sql::Address store = db.address();
    ProductTableModel::Loaded loaded =
        first && expected >= kSplitReadRows && QThread::idealThreadCount() > 1 && !store.is_server()
            ? ProductTableModel::load_in_parts(
                  [&store](int count, const auto &add) { Database::read_product_cells_in_parts(store, count, add); }, 2,
                  model->sort_column(), model->sort_order(), expected)
            : ProductTableModel::load([this](const auto &add) { db.for_each_product_cells(add); }, model->sort_column(),
                                      model->sort_order(), expected);
    _show_products([&] { model->replace(std::move(loaded)); }, version);
}

void MainWindow::reload_products_in_background(bool report_errors)
{
    reload_reports_errors_ = reload_reports_errors_ || report_errors;
    if (reload_thread_) {
        // One at a time; the one running is out of date, so another follows it.
        reload_again_ = true;
        return;
    }
    std::int64_t version = 0;
    try {
        version = db.data_version();
    } catch (const std::exception &e) {
        if (std::exchange(reload_reports_errors_, false))
            ui::report_failure(this, T, "load_products", e);
        return;
    }
    // The worker reads through a connection of its own and builds the rows; it never
    // touches the model, the store's connection or this window (it posts to it).
    const quint64 generation = rows_generation_;
    const sql::Address store = db.address();
    const int column = model->sort_column();
    const Qt::SortOrder order = model->sort_order();
    const size_t expected = size_t(model->rowCount());
    reload_thread_ = QThread::create([this, store, column, order, expected, generation, version] {
        auto loaded = std::make_shared<ProductTableModel::Loaded>();
        QString error;
        try {
            // Two readers at once for a large catalogue: the reading is most of a reload.
            const int parts = expected >= kSplitReadRows && QThread::idealThreadCount() > 1 ? 2 : 1;
            *loaded = ProductTableModel::load_in_parts(
                [&store](int count, const auto &add) { Database::read_product_cells_in_parts(store, count, add); },
                parts, column, order, expected);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, loaded, error, generation, version] {
                bool applied = false;
                if (!error.isEmpty()) {
                    get_logger(QStringLiteral("ui")).warning("Ürünler yeniden okunamadı: %s", error);
                    if (reload_reports_errors_)
                        ui::report_failure(this, T, "load_products", Error(error));
                } else if (generation == rows_generation_) {
                    ui::run_guarded(this, T, "load_products", [&] {
                        _show_products([&] { model->replace(std::move(*loaded)); }, version);
                    });
                    applied = true;
                } else {
                    reload_again_ = true; // rows changed meanwhile: read them again
                }
                _background_reload_done(applied || !error.isEmpty());
            },
            Qt::QueuedConnection);
    });
    reload_thread_->start();
}

void MainWindow::_background_reload_done(bool finished)
{
    reload_thread_->wait();
    delete reload_thread_;
    reload_thread_ = nullptr;
    if (finished)
        reload_reports_errors_ = false;
    if (std::exchange(reload_again_, false)) {
        reload_products_in_background(false);
        return;
    }
    Q_EMIT products_reloaded();
}

void MainWindow::_refresh_product(std::int64_t id) { _put_product(id, db.get_product_by_id(id)); }

void MainWindow::_put_product(std::int64_t id, const std::optional<ProductRow> &product)
{
    // On a server every read is a round trip: the detail panel shows this row too.
    const QScopedValueRollback<const ProductRow *> known(fresh_row_, product ? &*product : nullptr);
    // Selection and current item follow their rows through the model's signals; only
    // the top row needs keeping, since a row added or removed above it would shift it.
    const TableViewState kept = TableViewState::remember(*product_table, *proxy_model, *model, false);
    ++rows_generation_;
    if (product)
        model->put_product(*product);
    else
        model->remove_product(id);
    total_products_label->setText(T.format(u"status.total", {QString::number(model->rowCount())}));
    kept.restore(*product_table, *proxy_model, *model);
    update_side_panel();
}

void MainWindow::_show_scanned_product(std::int64_t id, const ProductRow *fresh, bool reveal)
{
    // Selecting it fills the detail panel: from this row, when there is one.
    const QScopedValueRollback<const ProductRow *> known(fresh_row_, fresh);
    if (fresh)
        _put_product(id, *fresh);
    else if (model->row_of(id) < 0)
        _refresh_product(id); // written by another copy of the program since the last load
    if (!reveal)
        return;
    const int row = model->row_of(id);
    if (row < 0)
        return;
    QModelIndex shown = proxy_model->mapFromSource(model->index(row, 0));
    bool cleared = false;
    if (!shown.isValid()) {
        // A filter hides it: a scan must never come to nothing.
        search_input->clear();
        if (category_filter_combo->currentIndex() != 0)
            category_filter_combo->setCurrentIndex(0);
        shown = proxy_model->mapFromSource(model->index(row, 0));
        cleared = true;
    }
    if (!shown.isValid())
        return;
    scroll_row_into_view(*product_table, shown, true);
    QString message = T.format(u"scan.found", {model->cell(row, ProductTableModel::NAME_COLUMN).toString(),
                                               model->cell(row, ProductTableModel::QUANTITY_COLUMN).toString()});
    if (cleared)
        message += QStringLiteral("  ·  ") + T[u"scan.filter_cleared"];
    status_bar->showMessage(message, 5000);
}

void MainWindow::_show_category_change(qint64 from, qint64 to, const QString &name)
{
    // As for one product: selection and current item follow their rows, the top row is
    // kept. Our own write leaves the store's data version alone, so the outside-change
    // check does not read everything again; a reload already reading is read again.
    const TableViewState kept = TableViewState::remember(*product_table, *proxy_model, *model, false);
    ++rows_generation_;
    model->set_category(from, to, name);
    kept.restore(*product_table, *proxy_model, *model);
    update_side_panel();
}

void MainWindow::check_outside_changes()
{
    // Not under a dialog of a command: the command's rows must stay put until it ends.
    // Nor while a reload runs: it reads what there is.
    if (QApplication::activeModalWidget() || reload_running())
        return;
    try {
        if (db.data_version() != known_data_version_)
            reload_products_in_background(false);
    } catch (const std::exception &e) {
        // Nobody asked for this: the next command the user gives reports the failure.
        get_logger(QStringLiteral("ui")).warning("Dışarıdan yapılan değişiklik denetlenemedi: %s",
                                                 QString::fromUtf8(e.what()));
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

std::unique_ptr<QMenu> MainWindow::_build_table_context_menu()
{
    // No parent: the menu takes the application's look, not the window's theme.
    auto menu = std::make_unique<QMenu>();
    menu->addAction(product_commands_->new_product_action());
    QAction *refresh = menu->addAction(ui::action_icon("refresh.png"), T[u"ctx.refresh"]);
    connect(refresh, &QAction::triggered, this,
            [this] { reload_products_in_background(); });
    menu->addSeparator();
    menu->addAction(select_all_action);

    // The product is the first selected index, not the row under the cursor.
    const int row = _first_selected_source_row();
    if (row < 0)
        return menu;
    const qint64 id = model->id_at(row);
    ProductCommands *products = product_commands_;

    menu->addSeparator();
    if (may(Permission::EditProducts)) {
        connect(menu->addAction(ui::action_icon("edit.png"), T[u"ctx.modify"]), &QAction::triggered, products,
                [products, id] { products->modify_product(id); });
        connect(menu->addAction(ui::action_icon("copy.png"), T[u"ctx.duplicate"]), &QAction::triggered, products,
                [products, id] { products->duplicate_product(id); });
    }
    if (may(Permission::DeleteProducts)) {
        connect(menu->addAction(ui::action_icon("delete.png"), T[u"ctx.delete"]), &QAction::triggered, products,
                [products, id] { products->delete_product(id); });
    }
    menu->addSeparator();
    connect(menu->addAction(ui::action_icon("history.png"), T[u"ctx.history"]), &QAction::triggered,
            stock_commands_, [stock = stock_commands_, id] { stock->show_movement_history(id); });
    connect(menu->addAction(ui::action_icon("image.png"), T[u"ctx.view_image"]), &QAction::triggered, products,
            [products, id] { products->show_product_image(id); });
    QMenu *copy = menu->addMenu(ui::action_icon("clipboard.png"), T[u"ctx.copy"]);
    const std::pair<const char16_t *, int> entries[] = {
        {u"ctx.copy_name", 2}, {u"ctx.copy_code", 3}, {u"ctx.copy_barcode", 4}, {u"ctx.copy_serial", 8}};
    for (const auto &[key, column] : entries) {
        connect(copy->addAction(T[QStringView(key)]), &QAction::triggered, this,
                [this, row, column = column] { copy_to_clipboard(row, column); });
    }
    return menu;
}

void MainWindow::open_table_context_menu(const QPoint &position)
{
    const std::unique_ptr<QMenu> menu = _build_table_context_menu();
    menu->exec(product_table->viewport()->mapToGlobal(position));
}

void MainWindow::copy_to_clipboard(int row, int column)
{
    if (row < 0 || row >= model->rowCount() || column < 0 || column >= model->columnCount())
        return;
    // What the cell shows, as it shows it (a price in the window's form).
    const QString text = model->data(model->index(row, column)).toString();
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    status_bar->showMessage(T.format(u"msg.copy_to_clipboard", {text}), 2000);
}

} // namespace tarvik
