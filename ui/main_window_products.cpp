// Product commands: add, change, duplicate, delete, the table's context menu, copying a
// cell and showing a product's picture.

#include "ui/main_window.h"

#include "ui/resource_icon.h"

#include "app/paths.h"
#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

// Carries a product command from the table to the store and back. Ids travel as text; each command
// parses the id and reads the product from the store again, so a form never starts from a stale
// table row. Forms that write get a store step, which runs while the form is still open and turns
// a refusal into a message over it. After a successful write the changed product alone is
// refreshed by its id. The context menu ties these commands to the first selected product and
// offers only what the user's permissions allow.
std::optional<std::int64_t> to_id(const QString &text)
{
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

// Why the store refused a product, over the form: a code or barcode that another product
// holds is named and its field marked; anything else gets the command's own message.
void explain_refusal(MainWindow &w, BaseProductDialog &dialog, const ProductFormData &data,
                     std::optional<std::int64_t> own_id, QStringView error_key)
{
    // Read anew from the store, since the clash may be with a product that the table does not show
    // yet.
    const std::vector<ProductRow> products = w.db.get_all_products();
    const auto held_by_another = [&](auto &&same) {
        // For a new product own_id is empty, which differs from every id, so all rows count. For a
        // change, the product's own row is left out; otherwise its unchanged code would be
        // reported as taken.
        return std::any_of(products.begin(), products.end(),
                           [&](const ProductRow &p) { return p.id != own_id && same(p); });
    };
    // The code is tested first, so when both clash only the code is marked. The barcode is
    // compared only when one was typed: two absent barcodes compare equal and would blame any
    // product without one.
    if (held_by_another([&](const ProductRow &p) { return p.product_code == data.code; }))
        dialog.refuse(dialog.code_input, w.T[u"title.error"], w.T[u"form.code_in_use"]);
    else if (data.barcode && held_by_another([&](const ProductRow &p) { return p.barcode == data.barcode; }))
        dialog.refuse(dialog.barcode_input, w.T[u"title.error"], w.T[u"form.barcode_in_use"]);
    else
        dialog.refuse(nullptr, w.T[u"title.error"], w.T[error_key]);
}

// Makes the form store through `write` before it closes, so that a refusal leaves
// everything typed in place. A store failure gets the command's error box over a form
// that stays open.
template <typename Write>
void store_before_closing(MainWindow &w, BaseProductDialog &dialog, const char *command,
                          std::optional<std::int64_t> own_id, QStringView error_key, Write write)
{
    // The window and the form are held by reference and must outlive the step; `write` and the
    // other values are copied, because this function returns before the step first runs.
    dialog.store_step = [&w, &dialog, command, own_id, error_key, write](const ProductFormData &data) {
        // Stays false unless `write` reports success, so a command that breaks off midway counts
        // as not stored.
        bool stored = false;
        ui::run_command(w, command, [&] {
            stored = write(data);
            if (!stored)
                explain_refusal(w, dialog, data, own_id, error_key);
        });
        return stored;
    };
}

} // namespace

// Shared by adding and duplicating, which differ in the prefilled form and the error text. The
// store step keeps a reference to the local `added`, so the form must not be run again after this
// returns.
void MainWindow::_store_new_product(AddProductDialog &dialog, QStringView error_key)
{
    std::optional<std::int64_t> added;
    store_before_closing(*this, dialog, "_store_new_product", std::nullopt, error_key,
                         [this, &added](const ProductFormData &data) {
                             // An empty result means the store refused the product; the step then
                             // explains why, and the user can correct the form and try again.
                             added = db.add_product_returning_id(data, current_user);
                             return added.has_value();
                         });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The filter offers a category added in the form, even if the form was cancelled.
    if (dialog.category_added)
        populate_category_filter();
    // The new id is known only from the store step, so the refresh needs both an accepted form and
    // a stored product.
    if (accepted && added)
        _refresh_product(*added);
}

void MainWindow::open_add_product_dialog()
{
    ui::run_command(*this, "open_add_product_dialog", [this] {
        AddProductDialog dialog(db, this);
        dialog.setWindowTitle(T[u"dlg.t.add_product"]);
        dialog.retranslate_ui(T);
        _store_new_product(dialog, u"msg.product_add_error");
    });
}

void MainWindow::modify_product(const QString &product_id)
{
    ui::run_command(*this, "modify_product", [&] {
        const auto id = to_id(product_id);
        // Text that is not a number and an id no longer in the store both end here without a form.
        // Past the check, `id` surely holds a value, which the later *id relies on.
        const std::optional<ProductRow> product = id ? db.get_product_by_id(*id) : std::nullopt;
        if (!product)
            return;
        ModifyProductDialog dialog(*product, db, this);
        dialog.retranslate_ui(T);
        // The stock is whatever is stored when this writes: a booking made while the form
        // was open (by another copy of the program, say) must not be undone.
        store_before_closing(*this, dialog, "modify_product", id, u"msg.product_update_error",
                             [this, id](const ProductFormData &data) { return db.update_product_details(*id, data); });
        // The write has already happened inside exec(); what is left is to bring the filter and
        // the table up to date.
        const bool accepted = dialog.exec() == QDialog::Accepted;
        if (dialog.category_added)
            populate_category_filter();
        if (accepted)
            _refresh_product(*id);
    });
}

void MainWindow::open_product_at(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The index comes from the sorted and filtered view, while model->cell() counts the model's
    // own rows. View row 0 may be model row 7, so without the mapping another product would open.
    const QModelIndex source = proxy_model->mapToSource(index);
    if (!source.isValid())
        return;
    const QString id = model->cell(source.row(), ProductTableModel::ID_COLUMN).toString();
    // modify_product() runs as a command of its own, so it is called before the view-only command
    // below starts.
    if (may(Permission::EditProducts)) {
        modify_product(id);
        return;
    }
    ui::run_command(*this, "view_product", [&] {
        const auto product_id = to_id(id);
        const std::optional<ProductRow> product = product_id ? db.get_product_by_id(*product_id) : std::nullopt;
        if (!product)
            return;
        ModifyProductDialog dialog(*product, db, this);
        dialog.retranslate_ui(T);
        // No store step is set on this form and its result is ignored, so nothing is written or
        // refreshed.
        dialog.set_view_only();
        dialog.exec();
    });
}

void MainWindow::duplicate_product(const QString &product_id)
{
    ui::run_command(*this, "duplicate_product", [&] {
        const auto id = to_id(product_id);
        const std::optional<ProductRow> product = id ? db.get_product_by_id(*id) : std::nullopt;
        if (!product)
            return;
        AddProductDialog dialog(db, this);
        dialog.retranslate_ui(T);
        dialog.setWindowTitle(T[u"dlg.t.duplicate_product"]);

        // The code and barcode are not copied: the store refuses a value that another product
        // holds, and the original still holds both.
        dialog.name_input->setText(T.format(u"dlg.copy_name", {product->product_name}));
        // findText() gives -1 for a category the list lacks, and a product without one gets -1
        // too; both select entry 0. A category found at position 3 selects 3.
        const int category = product->category_name ? dialog.category_input->findText(*product->category_name) : -1;
        dialog.category_input->setCurrentIndex(category > 0 ? category : 0);
        dialog.price_input->setText(price_input_text(product->price, dialog.T.language()));
        const QString currency = product->price_currency.value_or(QString());
        // Covers a missing currency as well as one stored as empty text; value_or() alone would
        // let the empty text through.
        dialog.currency_input->setCurrentText(currency.isEmpty() ? QStringLiteral("TRY") : currency);
        dialog.warranty_input->setText(product->warranty_period.value_or(QString()));
        dialog.supplier_input->setText(product->supplier.value_or(QString()));
        dialog.project_name_input->setText(product->project_name.value_or(QString()));
        dialog.customer_input->setText(product->customer.value_or(QString()));
        dialog.invoice_input->setText(product->invoice_number.value_or(QString()));
        dialog.notes_input->setPlainText(product->notes.value_or(QString()));

        _store_new_product(dialog, u"msg.product_dup_error");
    });
}

void MainWindow::delete_product(const QString &product_id)
{
    ui::run_command(*this, "delete_product", [&] {
        const auto id = to_id(product_id);
        const std::optional<ProductRow> product = id ? db.get_product_by_id(*id) : std::nullopt;
        // Unlike the other commands, a product that cannot be found is reported, so the user does
        // not take silence for a deletion.
        if (!product) {
            ui::Prompts::current().warning(this, T[u"title.error"], T[u"msg.product_delete_error"]);
            return;
        }
        // Named, so that a slip of the selection cannot delete the wrong product unseen.
        if (!ui::Prompts::current().question(this, T[u"title.warning"],
                                             T.format(u"msg.product_delete_confirm",
                                                      {product->product_name, product->product_code})))
            return;
        // The event is logged only after the store confirms the deletion, so a refused one leaves
        // no entry. The refresh comes last, when the row is already gone from the store.
        if (id && db.delete_product(*id)) {
            db.log_event(current_user, QStringLiteral("product_deleted"), QStringLiteral("id=") + product_id);
            _refresh_product(*id);
            return;
        }
        ui::Prompts::current().warning(this, T[u"title.error"], T[u"msg.product_delete_error"]);
    });
}

// The caller owns the menu. Entries made here die with it, while the window's own actions are only
// listed in it and live on.
std::unique_ptr<QMenu> MainWindow::_build_table_context_menu()
{
    // No parent: the menu takes the application's look, not the window's theme.
    auto menu = std::make_unique<QMenu>();
    menu->addAction(new_product_action);
    QAction *refresh = menu->addAction(ui::action_icon("refresh.png"), T[u"ctx.refresh"]);
    connect(refresh, &QAction::triggered, this,
            [this] { reload_products_in_background(); });
    menu->addSeparator();
    menu->addAction(select_all_action);

    // The product is the first selected index, not the row under the cursor.
    const int row = _first_selected_source_row();
    // Without a selection the menu ends after the new, refresh and select-all entries; nothing
    // below has a product to work on.
    if (row < 0)
        return menu;
    // The commands capture the id, not the row, so they still reach the right product if the rows
    // have moved by the time they run.
    const QString id = model->cell(row, ProductTableModel::ID_COLUMN).toString();

    menu->addSeparator();
    // Entries the user may not use are left out, not greyed. History, picture and copying are
    // offered to every role.
    if (may(Permission::EditProducts)) {
        connect(menu->addAction(ui::action_icon("edit.png"), T[u"ctx.modify"]), &QAction::triggered, this,
                [this, id] { modify_product(id); });
        connect(menu->addAction(ui::action_icon("copy.png"), T[u"ctx.duplicate"]), &QAction::triggered, this,
                [this, id] { duplicate_product(id); });
    }
    if (may(Permission::DeleteProducts)) {
        connect(menu->addAction(ui::action_icon("delete.png"), T[u"ctx.delete"]), &QAction::triggered, this,
                [this, id] { delete_product(id); });
    }
    menu->addSeparator();
    connect(menu->addAction(ui::action_icon("history.png"), T[u"ctx.history"]), &QAction::triggered, this,
            [this, id] { show_movement_history(id); });
    connect(menu->addAction(ui::action_icon("image.png"), T[u"ctx.view_image"]), &QAction::triggered, this,
            [this, id] { show_product_image(id); });
    QMenu *copy = menu->addMenu(ui::action_icon("clipboard.png"), T[u"ctx.copy"]);
    // These are the model's column numbers, which stay the same when the user drags columns about.
    const std::pair<const char16_t *, int> entries[] = {
        {u"ctx.copy_name", 2}, {u"ctx.copy_code", 3}, {u"ctx.copy_barcode", 4}, {u"ctx.copy_serial", 8}};
    for (const auto &[key, column] : entries) {
        // The row is a model row, as copy_to_clipboard() expects. `column = column` makes a plain
        // copy, because a structured binding cannot be captured by name before C++20.
        connect(copy->addAction(T[QStringView(key)]), &QAction::triggered, this,
                [this, row, column = column] { copy_to_clipboard(row, column); });
    }
    return menu;
}

void MainWindow::open_table_context_menu(const QPoint &position)
{
    const std::unique_ptr<QMenu> menu = _build_table_context_menu();
    // The position is relative to the viewport, not to the table with its headers. exec() blocks
    // until the menu closes, so the menu lives as long as it is shown.
    menu->exec(product_table->viewport()->mapToGlobal(position));
}

void MainWindow::copy_to_clipboard(int row, int column)
{
    // Both arguments count in the model, not in the view. With 10 rows, 0 to 9 pass; a row taken
    // before the table shrank is ignored.
    if (row < 0 || row >= model->rowCount() || column < 0 || column >= model->columnCount())
        return;
    // What the cell shows, as it shows it (a price in the window's form).
    const QString text = model->data(model->index(row, column)).toString();
    // An empty cell leaves the clipboard's earlier content alone.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    status_bar->showMessage(T.format(u"msg.copy_to_clipboard", {text}), 2000);
}

void MainWindow::show_product_image(const QString &product_id)
{
    ui::run_command(*this, "show_product_image", [&] {
        const auto id = to_id(product_id);
        const std::optional<ProductRow> product = id ? db.get_product_by_id(*id) : std::nullopt;
        if (!product)
            return;
        // No path and an empty path both mean that the product has no picture; the user is told so
        // and no viewer opens.
        if (!product->image_path || product->image_path->isEmpty()) {
            ui::Prompts::current().information(this, T[u"title.info"], T[u"msg.image_missing"]);
            return;
        }
        ImageViewerDialog viewer(resource_path(*product->image_path), this);
        viewer.retranslate_ui(T);
        viewer.exec();
    });
}

} // namespace tarvik
