/*
 * Turns barcode scans into products shown and, while a counter mode is on, into stock bookings. A
 * scan goes from the recognizer to handle_scan(), which looks the code up and passes it on to
 * show_and_book() or handle_unknown_code(). The session holds the mode and makes and undoes the
 * bookings; the panel shows the mode, the messages and the bookings and supplies the number of
 * pieces. Each change of mode goes through set_mode(), which keeps session and panel in step and
 * allows no mode but Off without the right to book stock.
 */
#include "ui/counter/counter_controller.h"

#include "store/database.h"
#include "ui/command_context.h"
#include "ui/counter/counter_panel.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>

#include <algorithm>

namespace tarvik {

// The table and the product form are reached only through the two callbacks, so this class needs
// to know neither. The session is given the user's name once, here.
CounterController::CounterController(CommandContext &context, ui::ScanSettings scan, ShowProduct show_product,
                                     AddProduct add_product, QObject *parent)
    : QObject(parent), context_(context), show_product_(std::move(show_product)), add_product_(std::move(add_product)),
      session_(std::make_unique<CounterSession>(context.db(), context.user()))
{
    setObjectName(QStringLiteral("CounterController"));
    panel_ = new ui::CounterPanel(context.window());
    // Needed for roles that may book: apply_role() below calls set_mode(), which also sets the
    // visibility, only when the right is missing.
    panel_->hide();
    // It watches the window's keys from the application (see ScanRecognizer); only its
    // lifetime is this object's.
    recognizer_ = new ui::ScanRecognizer(context.window(), scan);
    recognizer_->setParent(this);

    connect(recognizer_, &ui::ScanRecognizer::scanned, this, &CounterController::handle_scan);
    connect(panel_, &ui::CounterPanel::mode_changed, this, &CounterController::set_mode);
    connect(panel_, &ui::CounterPanel::undo_requested, this, &CounterController::undo_last_booking);
    // The button starts a command of its own, so it needs its own run() for errors. On the way
    // through handle_scan(), add_scanned_product() is already inside one.
    connect(panel_, &ui::CounterPanel::add_product_requested, this, [this](const QString &code) {
        context_.run("add_scanned_product", [&] { add_scanned_product(code); });
    });
    connect(&context_, &CommandContext::role_changed, this, &CounterController::apply_role);
    connect(&context_, &CommandContext::language_changed, this,
            [this] { panel_->retranslate_ui(context_.texts()); });
    // The context's signals tell of later changes only, so the present language and role are
    // applied here once.
    panel_->retranslate_ui(context_.texts());
    apply_role();
}

CounterController::~CounterController() = default;

ui::ScanSettings CounterController::scan_settings(const QSettings &settings)
{
    // Scanners differ: a slow one over a USB hub may need a longer gap.
    ui::ScanSettings scan;
    // A missing key gives the default of ScanSettings. Stored values are forced into range: 500
    // becomes 200, and text that is no number reads as 0 and becomes 5.
    scan.max_gap_ms = std::clamp(settings.value(QStringLiteral("scanner/max_gap_ms"), scan.max_gap_ms).toInt(), 5, 200);
    scan.min_length = std::clamp(settings.value(QStringLiteral("scanner/min_length"), scan.min_length).toInt(), 2, 64);
    return scan;
}

// Losing the right ends a running mode at once. Gaining it only enables the switch; the user still
// has to turn a mode on.
void CounterController::apply_role()
{
    const bool may_book = context_.may(Permission::BookStock);
    panel_->mode_switch->setEnabled(may_book);
    if (!may_book)
        set_mode(CounterMode::Off);
}

void CounterController::set_mode(CounterMode mode)
{
    // A mode that is not permitted becomes Off instead of being ignored, so the panel is then told
    // the mode really in force and not the one asked for.
    if (mode != CounterMode::Off && !context_.may(Permission::BookStock))
        mode = CounterMode::Off;
    session_->set_mode(mode);
    panel_->show_mode(mode);
    panel_->setVisible(mode != CounterMode::Off);
    // Off ends here, because the focus must not go to a field in a panel that has just been
    // hidden.
    if (mode == CounterMode::Off)
        return;
    panel_->show_message(QString(), false);
    // What the cashier types between scans ("5*") belongs in the multiplier, never in the
    // search field, where it would hide the products.
    panel_->multiplier_input->setFocus();
    // Selected, so that what is typed next replaces the old number instead of being added to it.
    panel_->multiplier_input->selectAll();
}

// One run() covers the lookup and all that follows from it, so an exception anywhere on the way,
// the booking included, ends in a single error box.
void CounterController::handle_scan(const QString &code)
{
    context_.run("handle_scan", [&] {
        const std::optional<std::int64_t> id = context_.db().find_product_by_scan(code);
        if (!id) {
            handle_unknown_code(code);
            return;
        }
        show_and_book(*id);
    });
}

// Has no run() of its own; both callers are already inside one. With the mode off it only shows
// the product. Otherwise it books the panel's number of pieces and shows the result, whether
// booked or refused.
void CounterController::show_and_book(qint64 id)
{
    const TextTable &T = context_.texts();
    if (session_->mode() == CounterMode::Off) {
        show_product_(id, nullptr, true);
        return;
    }
    const std::int64_t pieces = panel_->multiplier();
    // A number below 1 books nothing, but the product is still shown. The multiplier is reset here
    // as well, so the bad entry does not spoil the next scan.
    if (pieces < 1) {
        show_product_(id, nullptr, true);
        panel_->show_message(T[u"form.invalid_quantity"], true);
        QApplication::beep();
        panel_->reset_multiplier();
        return;
    }
    const CounterSession::Outcome outcome = session_->book(id, pieces);
    // Reset whether or not the booking succeeds: a multiplier counts for one scan only.
    panel_->reset_multiplier();
    // The row the booking read, booked or refused: on a server each read is a round trip,
    // so the table takes this one as it is.
    const ProductRow *fresh = outcome.product ? &*outcome.product : nullptr;
    // The row lives inside `outcome`, so the pointer is good only until this method returns and
    // the callback must not keep it.
    show_product_(id, fresh, true);
    if (!outcome.ok()) {
        // Without a row there is no name to show, so the id stands in for it: product 42 is
        // reported as "42".
        const QString name = fresh ? fresh->product_name : QString::number(id);
        const QString text = outcome.refusal == CounterSession::Refusal::NotEnoughStock
                                 ? T.format(u"counter.not_enough", {name, QString::number(outcome.on_hand)})
                             : outcome.refusal == CounterSession::Refusal::OutcomeUnknown
                                 ? T.format(u"counter.outcome_unknown", {name})
                                 : T.format(u"counter.failed", {name});
        panel_->show_message(text, true);
        context_.show_status(text, 5000);
        QApplication::beep();
        return;
    }
    const CounterBooking &b = *outcome.booking;
    panel_->show_bookings(*session_);
    // The sign picks the text and is then dropped from the number: a change of -3 that leaves 7 in
    // stock gives the booked_out text with 3, the name and 7.
    const QString text = T.format(b.change < 0 ? u"counter.booked_out" : u"counter.booked_in",
                                  {QString::number(b.change < 0 ? -b.change : b.change), b.product_name,
                                   QString::number(b.stock_after)});
    panel_->show_message(text, false);
    context_.show_status(text, 5000);
}

void CounterController::undo_last_booking()
{
    context_.run("undo_last_counter_booking", [&] {
        const TextTable &T = context_.texts();
        // A copy, taken before the undo: the note needs its details beforehand, and the messages
        // and the table still need them afterwards.
        const std::optional<CounterBooking> last = session_->last_undoable();
        if (!last) {
            panel_->show_message(T[u"counter.nothing_to_undo"], true);
            return;
        }
        // QString::number() writes a minus but no plus, so the plus is added by hand: 5 becomes
        // "+5" and -3 stays "-3".
        const QString change = (last->change > 0 ? QStringLiteral("+") : QString()) + QString::number(last->change);
        const QString note = T.format(u"counter.undo_note", {last->product_name, change,
                                                             last->time.toString(QStringLiteral("HH:mm:ss"))});
        const CounterSession::Outcome outcome = session_->undo_last(note);
        // Taking back a +5 lowers the stock, so an undo can be refused for too few pieces just as
        // a booking can. The list of bookings is then left as it was.
        if (!outcome.ok()) {
            const QString text = outcome.refusal == CounterSession::Refusal::NotEnoughStock
                                     ? T.format(u"counter.not_enough", {last->product_name, QString::number(outcome.on_hand)})
                                 : outcome.refusal == CounterSession::Refusal::OutcomeUnknown
                                     ? T.format(u"counter.outcome_unknown", {last->product_name})
                                     : T.format(u"counter.failed", {last->product_name});
            panel_->show_message(text, true);
            QApplication::beep();
            return;
        }
        show_product_(last->product_id, outcome.product ? &*outcome.product : nullptr, false);
        panel_->show_bookings(*session_);
        const QString text = T.format(u"counter.undone", {last->product_name, change,
                                                          QString::number(outcome.booking->stock_after)});
        panel_->show_message(text, false);
        context_.show_status(text, 5000);
    });
}

// With a counter mode on, the code is only reported in the panel. With the mode off, a box may
// interrupt, and the user is asked whether to add the product.
void CounterController::handle_unknown_code(const QString &code)
{
    const TextTable &T = context_.texts();
    QApplication::beep();
    if (session_->mode() != CounterMode::Off) {
        // No box at the counter: the next scan would answer it. The code stays in sight
        // with a button to add it, and the multiplier does not carry over.
        panel_->reset_multiplier();
        panel_->show_unknown_code(T.format(u"scan.unknown", {code}), code);
        context_.show_status(T.format(u"scan.unknown", {code}), 5000);
        return;
    }
    // Without the right to book stock, add_scanned_product() would return at once, so the user is
    // warned and not offered the choice.
    if (!context_.may(Permission::BookStock)) {
        ui::Prompts::current().warning(context_.window(), T[u"scan.t.unknown"], T.format(u"scan.unknown", {code}));
        return;
    }
    if (!ui::Prompts::current().question(context_.window(), T[u"scan.t.unknown"], T.format(u"scan.unknown_add", {code})))
        return;
    add_scanned_product(code);
}

void CounterController::add_scanned_product(const QString &code)
{
    // Checked again because the panel's button can be pressed long after the scan, when the role
    // may have changed.
    if (!context_.may(Permission::BookStock))
        return;
    // Nothing is returned here, so the lookup that follows tells whether a product now exists
    // under the code; after a cancelled form it finds none and nothing is booked. This relies on
    // the callback returning only when the form is finished.
    add_product_(code);
    // Saved under this code (the form may have changed it): show it, and book the scan.
    if (const std::optional<std::int64_t> id = context_.db().find_product_by_scan(code))
        show_and_book(*id);
}

} // namespace tarvik
