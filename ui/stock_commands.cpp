/*
 * Turns two actions into stock bookings for the product the selection callback reports, and lists
 * a product's past movements. Both actions lead to open_stock_movement_dialog() with a different
 * movement type; it runs the form, hands the entries to the store and announces a successful
 * booking through the context. Texts, permissions and the database come from that context, whose
 * language and role signals refresh the actions.
 */
#include "ui/stock_commands.h"

#include "store/database.h"
#include "ui/command_context.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"

#include <QAction>

#include <utility>
#include <vector>

namespace tarvik {

StockCommands::StockCommands(CommandContext &context, Selection selected, QObject *parent)
    : QObject(parent), context_(context), selected_(std::move(selected))
{
    setObjectName(QStringLiteral("StockCommands"));
    const TextTable &T = context_.texts();
    stock_in_action_ = new QAction(ui::action_icon("stock_in.png"), T[u"action.stock_in"], this);
    stock_in_action_->setObjectName(QStringLiteral("stock_in_action"));
    stock_out_action_ = new QAction(ui::action_icon("stock_out.png"), T[u"action.stock_out"], this);
    stock_out_action_->setObjectName(QStringLiteral("stock_out_action"));
    connect(stock_in_action_, &QAction::triggered, this, [this] { open_stock_movement_dialog(MOVEMENT_IN); });
    connect(stock_out_action_, &QAction::triggered, this, [this] { open_stock_movement_dialog(MOVEMENT_OUT); });

    connect(&context_, &CommandContext::language_changed, this, &StockCommands::_retranslate);
    connect(&context_, &CommandContext::role_changed, this, &StockCommands::_apply_role);
    // The connection above hears only later role changes; this sets the enabled state for the role
    // held now.
    _apply_role();
}

void StockCommands::_retranslate()
{
    const TextTable &T = context_.texts();
    stock_in_action_->setText(T[u"action.stock_in"]);
    stock_out_action_->setText(T[u"action.stock_out"]);
}

void StockCommands::_apply_role()
{
    for (QAction *a : {stock_in_action_, stock_out_action_})
        a->setEnabled(context_.may(Permission::BookStock));
}

void StockCommands::open_stock_movement_dialog(const QString &movement_type)
{
    context_.run("open_stock_movement_dialog", [&] {
        const TextTable &T = context_.texts();
        QWidget *window = context_.window();
        // Asked once, before the form opens: the booking below uses this id even if the selection
        // changes in the meantime.
        const std::optional<SelectedProduct> product = selected_();
        if (!product) {
            ui::Prompts::current().warning(window, T[u"title.warning"], T[u"msg.no_product_selected"]);
            return;
        }

        StockMovementDialog dialog(product->name, movement_type, window);
        dialog.retranslate_ui(T);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const StockMovementDialog::Data data = dialog.get_data();

        Database &db = context_.db();
        const StockResult result = db.update_stock(product->id, data.quantity_change, movement_type, data.customer,
                                                   data.invoice, data.notes, context_.user());
        if (!result.success) {
            // Picks the text by error code; a code not listed here, whatever it is, ends at
            // msg.unexpected_error.
            const char16_t *why = result.error_code == STOCK_NEGATIVE          ? u"msg.stock_negative"
                                  : result.error_code == STOCK_CONNECTION_LOST ? u"msg.connection_lost"
                                  : result.error_code == STOCK_OUTCOME_UNKNOWN ? u"msg.stock_outcome_unknown"
                                                                               : u"msg.unexpected_error";
            ui::Prompts::current().critical(window, T[u"title.error"], T[why]);
            return;
        }
        context_.show_status(T.format(u"msg.stock_saved", {product->name}), 3000);
        // Reached only after a successful booking: no selection, a cancelled form and a refused
        // booking have all returned above, so listeners are not told of a change that was not
        // made.
        Q_EMIT context_.product_changed(product->id);
    });
}

// Works from the id alone, independent of the table's selection. The product is read from the
// store for its name, and an id with no row there opens nothing.
void StockCommands::show_movement_history(qint64 id)
{
    context_.run("show_movement_history", [this, id] {
        Database &db = context_.db();
        const std::optional<ProductRow> product = db.get_product_by_id(id);
        if (!product)
            return;
        const std::vector<MovementRow> movements = db.get_movements_for_product(id);
        MovementHistoryDialog dialog(product->product_name, movements, context_.window());
        dialog.retranslate_ui(context_.texts());
        dialog.exec();
    });
}

} // namespace tarvik
