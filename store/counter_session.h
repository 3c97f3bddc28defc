#pragma once

// Counter mode without widgets: every scan books pieces at once, a session list keeps
// what was booked, and the last booking can be undone by booking its opposite.

#include "store/records.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik {

class Database;

enum class CounterMode { Off, Sale, Receiving };

struct CounterBooking {
    QDateTime time;
    std::int64_t product_id = 0;
    QString product_name;
    std::int64_t change = 0;      // + in, - out
    std::int64_t stock_after = 0;
    bool is_undo = false;
};

class CounterSession {
public:
    // OutcomeUnknown: the link broke during the commit and the server could not be asked;
    // the booking may be saved. The next booking of the same product and quantity (the
    // cashier's re-scan) goes with the same operation id, so it books at most once.
    enum class Refusal { None, NotEnoughStock, UnknownProduct, NothingToUndo, StoreFailed, OutcomeUnknown };
    struct Outcome {
        Refusal refusal = Refusal::None;
        std::optional<CounterBooking> booking;
        std::int64_t on_hand = 0; // what the product had when a sale was refused
        // The product as the store has it after the booking or the refusal: the one read of
        // it a booking makes, for whoever shows it next. None when it is gone or the store
        // failed.
        std::optional<ProductRow> product;
        bool ok() const { return refusal == Refusal::None; }
    };

    CounterSession(Database &db, QString username);

    CounterMode mode() const { return mode_; }
    void set_mode(CounterMode mode) { mode_ = mode; }

    // Books `pieces` (≥ 1) of the product in the current mode: out for a sale, in for
    // receiving. A sale of more than is on hand is refused and books nothing.
    Outcome book(std::int64_t product_id, std::int64_t pieces);
    // The booking undo_last would take back: the last one of this session that is neither
    // an undo nor undone.
    std::optional<CounterBooking> last_undoable() const;
    // Books the opposite of last_undoable() with `note` (saying what it undoes) on the
    // movement; no row is ever deleted.
    Outcome undo_last(const QString &note);

    const std::vector<CounterBooking> &bookings() const { return bookings_; }
    // Pieces booked in and out in this session; an undone booking and its undo count for
    // neither.
    std::int64_t pieces_in() const;
    std::int64_t pieces_out() const;
    // Forgets the list (a new session), not the bookings in the store.
    void clear() { bookings_.clear(); undone_.clear(); }

    // For tests: the time stamps of the list.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    std::optional<std::size_t> last_undoable_index() const;
    std::int64_t total(bool in) const;
    Outcome book_change(std::int64_t product_id, std::int64_t change, const QString &note, bool is_undo);

    // The booking whose outcome is unknown, until the next booking.
    struct Pending {
        std::int64_t product_id = 0;
        std::int64_t change = 0;
        QString operation_id;
    };

    Database &db_;
    QString username_;
    std::optional<Pending> pending_;
    CounterMode mode_ = CounterMode::Off;
    std::vector<CounterBooking> bookings_;
    std::vector<bool> undone_; // parallel to bookings_
};

} // namespace tarvik
