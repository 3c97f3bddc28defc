// Stock commands: booking stock in and out of the selected product, and its history.

#include "ui/main_window.h"

#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"

#include <QStatusBar>
#include <QTableView>

namespace tarvik {

// Both commands do their work inside ui::run_command and reach the store through db. Booking
// starts from the first selected row, collects the movement in a modal dialog and writes it; the
// log entry, the status message and the row refresh follow only a successful write. The history
// command takes a product id instead of the selection and only reads.
void MainWindow::open_stock_movement_dialog(const QString &movement_type)
{
    ui::run_command(*this, "open_stock_movement_dialog", [&] {
        const int row = _first_selected_source_row();
        if (row < 0) {
            ui::Prompts::current().warning(this, T[u"title.warning"], T[u"msg.no_product_selected"]);
            return;
        }
        // Id and name are taken before the dialog opens: its event loop can let a running
        // background reload replace the rows, after which this row number may point at another
        // product.
        const QString id_text = model->cell(row, ProductTableModel::ID_COLUMN).toString();
        const QString product_name = model->cell(row, ProductTableModel::NAME_COLUMN).toString();

        StockMovementDialog dialog(product_name, movement_type, this);
        dialog.retranslate_ui(T);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const StockMovementDialog::Data data = dialog.get_data();

        const StockResult result = db.update_stock(id_text.toLongLong(), data.quantity_change, movement_type,
                                                   data.customer, data.invoice, data.notes, current_user);
        if (!result.success) {
            // Any code other than these two falls through to the general message.
            const char16_t *why = result.error_code == STOCK_NEGATIVE          ? u"msg.stock_negative"
                                  : result.error_code == STOCK_CONNECTION_LOST ? u"msg.connection_lost"
                                                                               : u"msg.unexpected_error";
            ui::Prompts::current().critical(this, T[u"title.error"], T[why]);
            return;
        }
        db.log_event(current_user, QStringLiteral("stock_movement"),
                     // One arg() call: a "%1" in a product name stays as typed.
                     QStringLiteral("%1 | %2 | %3")
                         .arg(product_name, movement_type, QString::number(data.quantity_change)));
        status_bar->showMessage(T.format(u"msg.stock_saved", {product_name}), 3000);
        // Reads the product back from the store, so the row shows the stored quantity, or goes if
        // the product is gone. It also advances rows_generation_, so a reload begun earlier is
        // read again instead of overwriting this row.
        _refresh_product(id_text.toLongLong());
    });
}

void MainWindow::show_movement_history(const QString &product_id)
{
    ui::run_command(*this, "show_movement_history", [&] {
        bool ok = false;
        const qlonglong id = product_id.toLongLong(&ok);
        // Text that is not a whole number, such as "" or "12a", clears ok and skips the lookup;
        // like an unknown id, it ends the command without a message.
        const std::optional<ProductRow> product = ok ? db.get_product_by_id(id) : std::nullopt;
        if (!product)
            return;
        const std::vector<MovementRow> movements = db.get_movements_for_product(id);
        MovementHistoryDialog dialog(product->product_name, movements, this);
        dialog.retranslate_ui(T);
        dialog.exec();
    });
}

} // namespace tarvik
