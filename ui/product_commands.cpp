/*
 * Runs the commands on single products through forms, prompts and the database that the shared
 * CommandContext provides. Adding, duplicating and editing install a store step on the dialog, so
 * the write happens while the form is still open and a refusal is explained over it. Once the form
 * has closed, categories_changed() goes out first if a category was added, then
 * product_changed(id) if the product was stored. Commands on an existing product take only its id
 * and read the record again, so they work from what is stored and not from what a table shows.
 */
#include "ui/product_commands.h"

#include "base/paths.h"
#include "store/database.h"
#include "ui/command_context.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

// Why the store refused a product, over the form: a code or barcode that another product
// holds is named and its field marked; anything else gets the command's own message.
void explain_refusal(const CommandContext &context, BaseProductDialog &dialog, const ProductFormData &data,
                     std::optional<qint64> own_id, QStringView error_key)
{
    const TextTable &T = context.texts();
    const std::vector<ProductRow> products = context.db().get_all_products();
    // Leaves out the product being edited, which may keep its own code and barcode. For a new
    // product own_id is empty, and an id never equals an empty optional, so every stored product
    // is compared.
    const auto held_by_another = [&](auto &&same) {
        return std::any_of(products.begin(), products.end(),
                           [&](const ProductRow &p) { return p.id != own_id && same(p); });
    };
    // The code is tested first, so when both code and barcode clash only the code is reported. The
    // barcode test needs a value in the form: two missing barcodes would compare equal and look
    // like a clash.
    if (held_by_another([&](const ProductRow &p) { return p.product_code == data.code; }))
        dialog.refuse(dialog.code_input, T[u"title.error"], T[u"form.code_in_use"]);
    else if (data.barcode && held_by_another([&](const ProductRow &p) { return p.barcode == data.barcode; }))
        dialog.refuse(dialog.barcode_input, T[u"title.error"], T[u"form.barcode_in_use"]);
    else
        dialog.refuse(nullptr, T[u"title.error"], T[error_key]);
}

// Makes the form store through `write` before it closes, so that a refusal leaves
// everything typed in place. A store failure gets the command's error box over a form
// that stays open.
template <typename Write>
void store_before_closing(const CommandContext &context, BaseProductDialog &dialog, const char *command,
                          std::optional<qint64> own_id, QStringView error_key, Write write)
{
    // The step lives in the dialog and runs later, so context and dialog are held by reference and
    // must outlive it. The command name and error_key are only views of their text; the callers
    // pass literals, which last.
    dialog.store_step = [&context, &dialog, command, own_id, error_key, write](const ProductFormData &data) {
        // Starts as false, so that anything that keeps write from finishing counts as not stored.
        bool stored = false;
        context.run(command, [&] {
            stored = write(data);
            if (!stored)
                explain_refusal(context, dialog, data, own_id, error_key);
        });
        // This result tells the form whether the product was stored.
        return stored;
    };
}

} // namespace

ProductCommands::ProductCommands(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("ProductCommands"));
    new_product_action_ = new QAction(ui::action_icon("add.png"), context_.texts()[u"action.new_product"], this);
    new_product_action_->setObjectName(QStringLiteral("new_product_action"));
    connect(new_product_action_, &QAction::triggered, this, &ProductCommands::open_add_product_dialog);

    connect(&context_, &CommandContext::language_changed, this, &ProductCommands::_retranslate);
    connect(&context_, &CommandContext::role_changed, this, &ProductCommands::_apply_role);
    // The signal only reports later changes of role, so the current one is applied by hand once
    // the action exists.
    _apply_role();
}

void ProductCommands::_retranslate()
{
    // The action holds the text it was given, so a new language needs it set again.
    new_product_action_->setText(context_.texts()[u"action.new_product"]);
}

void ProductCommands::_apply_role()
{
    new_product_action_->setEnabled(context_.may(Permission::EditProducts));
}

std::optional<qint64> ProductCommands::_store_new_product(AddProductDialog &dialog, QStringView error_key)
{
    // The step holds a reference to this local, so it may run only while this method has not
    // returned. exec() below blocks until the form closes, which keeps to that.
    std::optional<qint64> added;
    // A new product has no id of its own to leave out of the clash check, hence nullopt.
    store_before_closing(context_, dialog, "_store_new_product", std::nullopt, error_key,
                         [this, &added](const ProductFormData &data) {
                             added = context_.db().add_product_returning_id(data, context_.user());
                             return added.has_value();
                         });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The lists offer a category added in the form, even if the form was cancelled.
    if (dialog.category_added)
        Q_EMIT context_.categories_changed();
    // Both are needed: the dialog's result says how the form was closed, and only the database can
    // supply the new id.
    if (!accepted || !added)
        return std::nullopt;
    Q_EMIT context_.product_changed(*added);
    return added;
}

void ProductCommands::open_add_product_dialog()
{
    context_.run("open_add_product_dialog", [this] {
        AddProductDialog dialog(context_.db(), context_.window());
        dialog.set_acting_user(context_.user());
        dialog.setWindowTitle(context_.texts()[u"dlg.t.add_product"]);
        dialog.retranslate_ui(context_.texts());
        _store_new_product(dialog, u"msg.product_add_error");
    });
}

std::optional<qint64> ProductCommands::add_product_with_code(const QString &code)
{
    AddProductDialog dialog(context_.db(), context_.window());
    dialog.set_acting_user(context_.user());
    dialog.setWindowTitle(context_.texts()[u"dlg.t.add_product"]);
    dialog.retranslate_ui(context_.texts());
    // The scanned code goes into the barcode field, not the product code, and the focus moves on
    // to the name as the next thing to type.
    dialog.barcode_input->setText(code);
    dialog.name_input->setFocus();
    return _store_new_product(dialog, u"msg.product_add_error");
}

void ProductCommands::modify_product(qint64 id)
{
    context_.run("modify_product", [this, id] {
        Database &db = context_.db();
        const std::optional<ProductRow> product = db.get_product_by_id(id);
        // The id may be out of date by now; a product that is gone ends the command without a
        // message.
        if (!product)
            return;
        ModifyProductDialog dialog(*product, db, context_.window());
        dialog.set_acting_user(context_.user());
        dialog.retranslate_ui(context_.texts());
        // The stock is whatever is stored when this writes: a booking made while the form
        // was open (by another copy of the program, say) must not be undone.
        store_before_closing(context_, dialog, "modify_product", id, u"msg.product_update_error",
                             [this, &db, id](const ProductFormData &data) {
                                 return db.update_product_details(id, data, context_.user());
                             });
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Does not depend on accepted, for the same reason as in _store_new_product().
        if (dialog.category_added)
            Q_EMIT context_.categories_changed();
        if (accepted)
            Q_EMIT context_.product_changed(id);
    });
}

void ProductCommands::open_product(qint64 id)
{
    if (context_.may(Permission::EditProducts)) {
        // Called outside run(), because modify_product() opens its own under its own command name.
        modify_product(id);
        return;
    }
    context_.run("view_product", [this, id] {
        const std::optional<ProductRow> product = context_.db().get_product_by_id(id);
        if (!product)
            return;
        ModifyProductDialog dialog(*product, context_.db(), context_.window());
        dialog.set_acting_user(context_.user());
        dialog.retranslate_ui(context_.texts());
        // This path installs no store step and emits no signal: the form is only shown.
        dialog.set_view_only();
        dialog.exec();
    });
}

void ProductCommands::duplicate_product(qint64 id)
{
    context_.run("duplicate_product", [this, id] {
        const TextTable &T = context_.texts();
        const std::optional<ProductRow> product = context_.db().get_product_by_id(id);
        if (!product)
            return;
        AddProductDialog dialog(context_.db(), context_.window());
        dialog.set_acting_user(context_.user());
        dialog.retranslate_ui(T);
        dialog.setWindowTitle(T[u"dlg.t.duplicate_product"]);

        // The name is put through a text pattern so that the copy can be told from its original.
        // The serial number and image path are not carried over either.
        dialog.name_input->setText(T.format(u"dlg.copy_name", {product->product_name}));
        // findText() gives -1 for a name that is not listed, the same value used for a product
        // without a category. Both end at entry 0, while a category found at index 3 selects 3;
        // passing -1 on would leave the box with nothing selected.
        const int category = product->category_name ? dialog.category_input->findText(*product->category_name) : -1;
        dialog.category_input->setCurrentIndex(category > 0 ? category : 0);
        dialog.price_input->setText(price_input_text(product->price, dialog.T.language()));
        const QString currency = product->price_currency.value_or(QString());
        // A missing currency and an empty one both fall back to TRY.
        dialog.currency_input->setCurrentText(currency.isEmpty() ? QStringLiteral("TRY") : currency);
        dialog.warranty_input->setText(product->warranty_period.value_or(QString()));
        dialog.supplier_input->setText(product->supplier.value_or(QString()));
        dialog.project_name_input->setText(product->project_name.value_or(QString()));
        dialog.customer_input->setText(product->customer.value_or(QString()));
        dialog.invoice_input->setText(product->invoice_number.value_or(QString()));
        // Set as plain text, so that notes containing markup appear as they were typed.
        dialog.notes_input->setPlainText(product->notes.value_or(QString()));

        // From here on the copy is an ordinary new product with its own id; only the error message
        // differs.
        _store_new_product(dialog, u"msg.product_dup_error");
    });
}

void ProductCommands::delete_product(qint64 id)
{
    context_.run("delete_product", [this, id] {
        const TextTable &T = context_.texts();
        QWidget *window = context_.window();
        Database &db = context_.db();
        const std::optional<ProductRow> product = db.get_product_by_id(id);
        // Unlike the other commands, a product that is already gone is reported here, since the
        // user asked for a change and would otherwise see no answer.
        if (!product) {
            ui::Prompts::current().warning(window, T[u"title.error"], T[u"msg.product_delete_error"]);
            return;
        }
        // Named, so that a slip of the selection cannot delete the wrong product unseen.
        if (!ui::Prompts::current().question(window, T[u"title.warning"],
                                             T.format(u"msg.product_delete_confirm",
                                                      {product->product_name, product->product_code})))
            return;
        if (db.delete_product(id, context_.user())) {
            // By now the id belongs to a deleted product, so a receiver that looks it up must be
            // ready to find nothing.
            Q_EMIT context_.product_changed(id);
            return;
        }
        ui::Prompts::current().warning(window, T[u"title.error"], T[u"msg.product_delete_error"]);
    });
}

void ProductCommands::show_product_image(qint64 id)
{
    context_.run("show_product_image", [this, id] {
        const TextTable &T = context_.texts();
        const std::optional<ProductRow> product = context_.db().get_product_by_id(id);
        if (!product)
            return;
        // No path and an empty path are treated alike. Only the stored text is tested here, not
        // whether the file exists.
        if (!product->image_path || product->image_path->isEmpty()) {
            ui::Prompts::current().information(context_.window(), T[u"title.info"], T[u"msg.image_missing"]);
            return;
        }
        ImageViewerDialog viewer(resource_path(*product->image_path), context_.window());
        viewer.retranslate_ui(T);
        viewer.exec();
    });
}

} // namespace tarvik
