#include "store/counter_session.h"

#include "store/database.h"

#include <utility>

namespace tarvik {

CounterSession::CounterSession(Database &db, QString username) : db_(db), username_(std::move(username)) {}

CounterSession::Outcome CounterSession::book(std::int64_t product_id, std::int64_t pieces)
{
    if (mode_ == CounterMode::Off || pieces < 1)
        return {Refusal::StoreFailed, std::nullopt, 0};
    const std::int64_t change = mode_ == CounterMode::Sale ? -pieces : pieces;
    return book_change(product_id, change, QString(), false);
}

std::optional<std::size_t> CounterSession::last_undoable_index() const
{
    for (std::size_t i = bookings_.size(); i-- > 0;) {
        if (!bookings_[i].is_undo && !undone_[i])
            return i;
    }
    return std::nullopt;
}

std::optional<CounterBooking> CounterSession::last_undoable() const
{
    const std::optional<std::size_t> i = last_undoable_index();
    return i ? std::optional(bookings_[*i]) : std::nullopt;
}

CounterSession::Outcome CounterSession::undo_last(const QString &note)
{
    const std::optional<std::size_t> i = last_undoable_index();
    if (!i)
        return {Refusal::NothingToUndo, std::nullopt, 0};
    const CounterBooking last = bookings_[*i];
    Outcome outcome = book_change(last.product_id, -last.change, note, true);
    if (outcome.ok())
        undone_[*i] = true;
    return outcome;
}

CounterSession::Outcome CounterSession::book_change(std::int64_t product_id, std::int64_t change, const QString &note,
                                                    bool is_undo)
{
    const QString type = change > 0 ? MOVEMENT_IN : MOVEMENT_OUT;
    // Only the very next booking may be the re-scan of one whose outcome is unknown: a
    // later sale of the same quantity is a sale of its own.
    const std::optional<Pending> pending = std::exchange(pending_, std::nullopt);
    const QString operation = pending && pending->product_id == product_id && pending->change == change
                                  ? pending->operation_id
                                  : Database::new_operation_id();
    const StockResult result =
        db_.update_stock(product_id, change, type, QString(), QString(), note, username_, operation);
    if (result.error_code == STOCK_OUTCOME_UNKNOWN) {
        pending_ = Pending{product_id, change, operation};
        return {Refusal::OutcomeUnknown, std::nullopt, 0};
    }
    if (!result.success && result.error_code != STOCK_NEGATIVE)
        return {result.error_code == STOCK_PRODUCT_NOT_FOUND ? Refusal::UnknownProduct : Refusal::StoreFailed,
                std::nullopt, 0};
    // Read once, after the booking: its name, and the stock it left (another PC may have
    // booked the same product just before) or, refused, the stock there is.
    std::optional<ProductRow> product = db_.get_product_by_id(product_id);
    if (!result.success)
        return {Refusal::NotEnoughStock, std::nullopt, product ? product->quantity : 0, std::move(product)};
    // Gone at once after the booking: named by its id, with nothing left on hand. The
    // booking wrote its own audit row.
    const QString name = product ? product->product_name : QString::number(product_id);
    CounterBooking booking{now(), product_id, name, change, product ? product->quantity : 0, is_undo};
    bookings_.push_back(booking);
    undone_.push_back(false);
    return {Refusal::None, booking, 0, std::move(product)};
}

std::int64_t CounterSession::total(bool in) const
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < bookings_.size(); ++i) {
        const CounterBooking &b = bookings_[i];
        if (b.is_undo || undone_[i])
            continue;
        if (in ? b.change > 0 : b.change < 0)
            sum += in ? b.change : -b.change;
    }
    return sum;
}

std::int64_t CounterSession::pieces_in() const { return total(true); }

std::int64_t CounterSession::pieces_out() const { return total(false); }

} // namespace tarvik
