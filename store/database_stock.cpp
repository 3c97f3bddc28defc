// Stock bookings and their history.

#include "store/database.h"

#include "base/logging.h"
#include "store/audit_text.h"
#include "store/console.h"
#include "store/sql.h"
#include "store/text_rules.h"

#include <QDateTime>
#include <QUuid>

#include <cstdio>
#include <optional>

namespace tarvik {
using store_detail::print_line;

QString Database::new_operation_id()
{
    // Qt draws it from the system's secure random source: 122 random bits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool Database::has_operation(const QString &operation_id)
{
    sql::Statement find(connection(), "SELECT 1 FROM stock_movements WHERE operation_id = ?1");
    find.bind(1, operation_id);
    return find.step();
}

StockResult Database::update_stock(std::int64_t product_id, std::int64_t quantity_change,
                                   const QString &movement_type, const QString &customer,
                                   const QString &invoice, const QString &notes, const QString &username,
                                   const QString &operation_id)
{
    // The same text rule as the catalogue's, before anything is written.
    for (const QString *text : {&customer, &invoice, &notes}) {
        if (text_fault(*text, TextKind::Free) != TextFault::None)
            return {false, STOCK_TEXT_REFUSED};
    }
    const QString operation = operation_id.isEmpty() ? new_operation_id() : operation_id;
    bool own_transaction = false;
    bool committing = false;
    try {
        sql::Connection &c = connection();
        // The read, the check and both writes run under the file's write lock (BEGIN
        // IMMEDIATE), so a second copy of the program on the same file waits for its turn
        // instead of booking against a quantity that is no longer true. A deferred
        // transaction would not do: its read would not keep the other writer out.
        // Inside a caller's transaction (an import) the booking goes in with the rest, and
        // the caller undoes everything if this fails part-way.
        std::optional<sql::Transaction> tx;
        if (!c.in_transaction()) {
            tx.emplace(c, sql::Transaction::Mode::Immediate);
            own_transaction = true;
        }

        // A retry of a booking that was saved after all books nothing more (a new id
        // cannot be there yet). Asked first, so that a retry of the last piece's sale is
        // not refused for want of stock.
        if (!operation_id.isEmpty() && has_operation(operation))
            return {true, std::nullopt};

        std::int64_t stored = 0;
        QString name; // for the audit row
        {
            // On a server the row itself is locked until the commit: a second PC booking
            // the same product waits here and then reads what this one wrote.
            sql::Statement read(c, c.is_server() ? "SELECT quantity, product_name FROM products WHERE id = ?1 FOR UPDATE"
                                                 : "SELECT quantity, product_name FROM products WHERE id = ?1");
            read.bind(1, product_id);
            if (!read.step())
                return {false, STOCK_PRODUCT_NOT_FOUND};
            stored = read.int64(0);
            name = read.text(1);
        }

        std::int64_t new_quantity = 0;
        if (__builtin_add_overflow(stored, quantity_change, &new_quantity))
            throw Error(QStringLiteral("quantity out of range"));
        if (new_quantity < 0) {
            print_line(QStringLiteral("Hata: Stok eksiye düşemez."));
            return {false, STOCK_NEGATIVE};
        }

        sql::Statement write(c, "UPDATE products SET quantity = ?1 WHERE id = ?2");
        write.bind_all(new_quantity, product_id).run();

        const QString now = timestamp_text();
        sql::Statement record(c,
                              "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                              "movement_date, customer, invoice_number, notes, username, operation_id) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        record.bind_all(product_id, quantity_change, movement_type, now, customer, invoice, notes,
                        username.isEmpty() ? std::optional<QString>() : std::optional<QString>(username), operation)
            .run();
        audit::write(*this, username, audit::stock_movement(name, movement_type, quantity_change));

        if (tx) {
            committing = true;
            tx->commit();
        }
        return {true, std::nullopt};
    } catch (const std::exception &e) {
        // The transaction has already rolled back on the way out of the block above.
        print_line(QStringLiteral("Stok güncellenirken hata oluştu: %1").arg(QString::fromUtf8(e.what())));
        const auto *store_error = dynamic_cast<const sql::DatabaseError *>(&e);
        const bool ask = store_error
                         && (store_error->is_constraint() || (committing && store_error->is_connection_lost()));
        if (own_transaction && ask) {
            // The same id booked meanwhile (the unique index refused this one), or the link
            // broke with the COMMIT under way: whether it was saved is the store's to say,
            // so it is asked (a server's connection is made again for it) before anything
            // is reported.
            try {
                if (has_operation(operation))
                    return {true, std::nullopt};
            } catch (const std::exception &again) {
                get_logger(QStringLiteral("database"))
                    .warning("Kaydın sonucu sorulamadı (işlem kimliği %s): %s", operation, QString::fromUtf8(again.what()));
                return {false, STOCK_OUTCOME_UNKNOWN};
            }
        }
        return {false, store_error && store_error->is_connection_lost() ? STOCK_CONNECTION_LOST : STOCK_UNKNOWN_ERROR};
    }
}

std::vector<MovementRow> Database::get_movements_for_product(std::int64_t product_id)
{
    // The id breaks ties between bookings within the same second, newest first.
    sql::Statement stmt(connection(),
                        "SELECT movement_date, movement_type, quantity_change, customer, invoice_number, notes, "
                        "username FROM stock_movements WHERE product_id = ?1 "
                        "ORDER BY movement_date DESC, id DESC");
    stmt.bind(1, product_id);
    std::vector<MovementRow> rows;
    while (stmt.step()) {
        rows.push_back({stmt.text(0), stmt.text(1), stmt.int64(2), stmt.optional_text(3),
                        stmt.optional_text(4), stmt.optional_text(5), stmt.optional_text(6)});
    }
    return rows;
}

} // namespace tarvik
