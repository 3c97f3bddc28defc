// The barcode scanner at the counter: a scan finds its product anywhere in the window and,
// in counter mode, books it at once.

#include "ui/main_window.h"

#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/counter/counter_panel.h"
#include "ui/counter/scan_recognizer.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/product_table_model.h"
#include "ui/table_view_state.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>

namespace tarvik {

// Turns barcode scans into product lookups and, while a counter mode is on, into stock bookings.
// The recognizer emits a code, handle_scan looks it up in the store, the product's row is brought
// into view, and the counter session books the pieces read from the panel's multiplier. An unknown
// code may lead to the add-product form, which rejoins the same show and book steps. The session
// holds the mode and the bookings that undo works on, while the panel displays them. This setup
// must run before the other methods, which use the session and panel without checking for null.
void MainWindow::_create_counter()
{
    counter_session = std::make_unique<CounterSession>(db, current_user);
    counter_panel = new ui::CounterPanel(this);
    counter_panel->hide();

    // Scanners differ: a slow one over a USB hub may need a longer gap. Both are read from
    // the settings file, kept within sane bounds.
    ui::ScanSettings scan;
    // Out-of-range values are pulled to the nearest bound: 500 becomes 200, and text that is no
    // number reads as 0 and becomes 5. A missing key falls back to the default in ScanSettings.
    scan.max_gap_ms = std::clamp(settings.value(QStringLiteral("scanner/max_gap_ms"), scan.max_gap_ms).toInt(), 5, 200);
    scan.min_length = std::clamp(settings.value(QStringLiteral("scanner/min_length"), scan.min_length).toInt(), 2, 64);
    scan_recognizer = new ui::ScanRecognizer(this, scan);
    connect(scan_recognizer, &ui::ScanRecognizer::scanned, this, &MainWindow::handle_scan);
    connect(counter_panel, &ui::CounterPanel::mode_changed, this, &MainWindow::set_counter_mode);
    connect(counter_panel, &ui::CounterPanel::undo_requested, this, &MainWindow::undo_last_counter_booking);
    // The button does not come through handle_scan, so it needs its own run_command around the
    // shared add step.
    connect(counter_panel, &ui::CounterPanel::add_product_requested, this, [this](const QString &code) {
        ui::run_command(*this, "add_scanned_product", [&] { _add_scanned_product(code); });
    });
}

void MainWindow::set_counter_mode(CounterMode mode)
{
    // A role that may not book stock falls back to Off instead of returning early, so the steps
    // below also set the session and panel to Off.
    if (mode != CounterMode::Off && !may(Permission::BookStock))
        mode = CounterMode::Off;
    counter_session->set_mode(mode);
    counter_panel->show_mode(mode);
    counter_panel->setVisible(mode != CounterMode::Off);
    if (mode == CounterMode::Off)
        return;
    counter_panel->show_message(QString(), false);
    // What the cashier types between scans ("5*") belongs in the multiplier, never in the
    // search field, where it would hide the products.
    counter_panel->multiplier_input->setFocus();
    // With the old value selected, the next typed digit replaces it instead of being added to it.
    counter_panel->multiplier_input->selectAll();
}

void MainWindow::handle_scan(const QString &code)
{
    ui::run_command(*this, "handle_scan", [&] {
        // The lookup asks the store, not the table, so a product that is filtered out or not yet
        // loaded is still found.
        const std::optional<std::int64_t> id = db.find_product_by_scan(code);
        if (!id) {
            _handle_unknown_code(code);
            return;
        }
        _show_scanned_product(*id);
        if (counter_session->mode() != CounterMode::Off)
            _book_at_counter(*id);
    });
}

// Works with two row numberings: `row` belongs to the source model, `shown` to the filtered and
// sorted proxy. Returning early here does not stop the caller, which still books the scan in
// counter mode.
void MainWindow::_show_scanned_product(std::int64_t id)
{
    int row = model->row_of(id);
    if (row < 0) {
        // Written by another copy of the program since the last load.
        _refresh_product(id);
        // The refresh may have added the row, so its position is looked up again; it stays
        // negative if the product is gone from the store.
        row = model->row_of(id);
        if (row < 0)
            return;
    }
    QModelIndex shown = proxy_model->mapFromSource(model->index(row, 0));
    bool cleared = false;
    if (!shown.isValid()) {
        // A filter hides it: a scan must never come to nothing.
        search_input->clear();
        if (category_filter_combo->currentIndex() != 0)
            category_filter_combo->setCurrentIndex(0);
        // Clearing the filters changes only the proxy, so the source row still holds and just the
        // mapping is redone.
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

void MainWindow::_book_at_counter(std::int64_t id)
{
    const std::int64_t pieces = counter_panel->multiplier();
    if (pieces < 1) {
        counter_panel->show_message(T[u"form.invalid_quantity"], true);
        QApplication::beep();
        counter_panel->reset_multiplier();
        return;
    }
    const CounterSession::Outcome outcome = counter_session->book(id, pieces);
    // Reset whether the booking went through or was refused, so a multiplier counts for one scan
    // only.
    counter_panel->reset_multiplier();
    if (!outcome.ok()) {
        // A refused outcome is not relied on for a name, so it is read from the store, with the id
        // standing in if the product no longer exists.
        const std::optional<ProductRow> product = db.get_product_by_id(id);
        const QString name = product ? product->product_name : QString::number(id);
        const QString text = outcome.refusal == CounterSession::Refusal::NotEnoughStock
                                 ? T.format(u"counter.not_enough", {name, QString::number(outcome.on_hand)})
                                 : T.format(u"counter.failed", {name});
        counter_panel->show_message(text, true);
        status_bar->showMessage(text, 5000);
        QApplication::beep();
        return;
    }
    const CounterBooking &b = *outcome.booking;
    _refresh_product(id);
    // The new stock may have moved the row (sorted by stock): keep it in sight.
    if (const int row = model->row_of(id); row >= 0) {
        if (const QModelIndex shown = proxy_model->mapFromSource(model->index(row, 0)); shown.isValid())
            scroll_row_into_view(*product_table, shown, false);
    }
    counter_panel->show_bookings(*counter_session);
    // The sign of the change picks the wording and is then dropped: -5 reads as 5 booked out, 5 as
    // 5 booked in.
    const QString text = T.format(b.change < 0 ? u"counter.booked_out" : u"counter.booked_in",
                                  {QString::number(b.change < 0 ? -b.change : b.change), b.product_name,
                                   QString::number(b.stock_after)});
    counter_panel->show_message(text, false);
    status_bar->showMessage(text, 5000);
}

void MainWindow::undo_last_counter_booking()
{
    ui::run_command(*this, "undo_last_counter_booking", [&] {
        const std::optional<CounterBooking> last = counter_session->last_undoable();
        if (!last) {
            counter_panel->show_message(T[u"counter.nothing_to_undo"], true);
            return;
        }
        // QString::number writes a minus but no plus, so the plus is added by hand: 5 gives "+5",
        // -3 gives "-3". This is the original booking's change, not the reversal's.
        const QString change = (last->change > 0 ? QStringLiteral("+") : QString()) + QString::number(last->change);
        const QString note = T.format(u"counter.undo_note", {last->product_name, change,
                                                             last->time.toString(QStringLiteral("HH:mm:ss"))});
        const CounterSession::Outcome outcome = counter_session->undo_last(note);
        // An undo can be refused for lack of stock too, since taking back a stock-in removes
        // pieces that may have left since.
        if (!outcome.ok()) {
            const QString text = outcome.refusal == CounterSession::Refusal::NotEnoughStock
                                     ? T.format(u"counter.not_enough", {last->product_name, QString::number(outcome.on_hand)})
                                     : T.format(u"counter.failed", {last->product_name});
            counter_panel->show_message(text, true);
            QApplication::beep();
            return;
        }
        _refresh_product(last->product_id);
        counter_panel->show_bookings(*counter_session);
        const QString text = T.format(u"counter.undone", {last->product_name, change,
                                                          QString::number(outcome.booking->stock_after)});
        counter_panel->show_message(text, false);
        status_bar->showMessage(text, 5000);
    });
}

void MainWindow::_handle_unknown_code(const QString &code)
{
    QApplication::beep();
    if (counter_session->mode() != CounterMode::Off) {
        // No box at the counter: the next scan would answer it. The code stays in sight
        // with a button to add it, and the multiplier does not carry over.
        counter_panel->reset_multiplier();
        counter_panel->show_unknown_code(T.format(u"scan.unknown", {code}), code);
        status_bar->showMessage(T.format(u"scan.unknown", {code}), 5000);
        return;
    }
    // Adding a product needs the same permission as booking, so without it the user is only told,
    // not asked.
    if (!may(Permission::BookStock)) {
        ui::Prompts::current().warning(this, T[u"scan.t.unknown"], T.format(u"scan.unknown", {code}));
        return;
    }
    if (!ui::Prompts::current().question(this, T[u"scan.t.unknown"], T.format(u"scan.unknown_add", {code})))
        return;
    _add_scanned_product(code);
}

void MainWindow::_add_scanned_product(const QString &code)
{
    // Checked here as well because the panel's button reaches this method without passing the
    // check for unknown codes.
    if (!may(Permission::BookStock))
        return;
    AddProductDialog dialog(db, this);
    dialog.setWindowTitle(T[u"dlg.t.add_product"]);
    dialog.retranslate_ui(T);
    dialog.barcode_input->setText(code);
    dialog.name_input->setFocus();
    // The lookup below decides what follows: if nothing was saved, or it was saved under another
    // barcode, the scanned code finds no product and nothing is shown or booked.
    _store_new_product(dialog, u"msg.product_add_error");
    // Saved under this code (the form may have changed it): show it, and book the scan.
    if (const std::optional<std::int64_t> id = db.find_product_by_scan(code)) {
        _show_scanned_product(*id);
        if (counter_session->mode() != CounterMode::Off)
            _book_at_counter(*id);
    }
}

} // namespace tarvik
