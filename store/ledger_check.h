#pragma once

// Whether the file's stock figures are explained by their movements, and whether the file
// itself is sound. A product's stored quantity is what the shop counted and what every
// window shows; its movements must add up to it.
//
// The check reads only. It works on a Database (its connection, on the thread that owns
// it) or on a file path through a read-only connection of its own, for a worker thread.
// The one write is the correction of a single product, which books an adjustment
// movement and never changes the stored quantity.

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvik {

class Database;
class TextTable;

namespace sql {
class Connection;
struct Address;
}

// A product whose movements do not add up to its stored quantity.
struct LedgerDifference {
    std::int64_t product_id = 0;
    QString product_name;
    QString product_code;
    std::int64_t stored_quantity = 0;
    std::int64_t movement_sum = 0;

    // What an adjustment of this size would make the movements explain.
    std::int64_t difference() const { return stored_quantity - movement_sum; }
    bool operator==(const LedgerDifference &) const = default;
};

// Rows of one table whose reference points at no row of `parent` (PRAGMA
// foreign_key_check), other than the movements of missing products, which the report
// counts on their own.
struct ForeignKeyBreach {
    QString table;
    QString parent;
    std::int64_t count = 0;
    std::vector<std::int64_t> rowids; // in the engine's order, LedgerReport::LIST_LIMIT at most
    bool operator==(const ForeignKeyBreach &) const = default;
};

// A trigger, view, table or index in a file that Tarvik does not create (another tool
// put it there). A trigger in particular runs with every write of the program.
struct SchemaObject {
    QString type; // as the engine names it: "trigger", "view", "table" or "index"
    QString name;
    QString label() const { return type + QLatin1Char(' ') + name; }
    bool operator==(const SchemaObject &) const = default;
};

// Those of `c`'s file, in the file's order; the engine's own (sqlite_sequence, the
// automatic indexes of constraints) are Tarvik's. A file only.
std::vector<SchemaObject> foreign_schema_objects(sql::Connection &c);
// Columns that the program reads and the file's tables lack, as "table.column"; a
// missing table counts as all of its columns.
QStringList missing_columns(sql::Connection &c);

struct LedgerReport {
    enum class Depth {
        Quick, // the sums, the movements of missing products, PRAGMA quick_check
        Full,  // the same with PRAGMA integrity_check and PRAGMA foreign_key_check
    };

    // Lists of a damaged file can be huge; each keeps this many entries at most and the
    // counts say how many there were.
    static constexpr std::size_t LIST_LIMIT = 1000;

    Depth depth = Depth::Quick;
    std::vector<LedgerDifference> differences; // by product id; never cut short
    std::int64_t orphan_movements = 0;         // movements whose product is gone
    std::vector<std::int64_t> orphan_product_ids; // the ids they name, ascending (LIST_LIMIT)
    std::int64_t orphan_product_count = 0;
    QStringList file_problems; // what quick_check or integrity_check found; empty when "ok"
    std::vector<ForeignKeyBreach> foreign_key_breaches; // full depth only; one per table and parent
    std::vector<SchemaObject> foreign_objects;          // full depth only, a file only

    bool ok() const;
    // Number of things found wrong, as the lines list them: one per product, one for all
    // the movements of missing products, one per file problem, per kind of breach and per
    // foreign schema object.
    std::int64_t problem_count() const;
    // The report as plain text, one line per problem, or one line saying that all is in
    // order, in the table's language: for a terminal or a log.
    QStringList lines(const TextTable &T) const;
};

// The outcome of correcting one product.
struct LedgerCorrection {
    enum class Outcome {
        Booked,          // one adjustment movement was booked
        AlreadyBalanced, // the movements add up (again): nothing was written
        ProductGone,     // no such product: nothing was written
    };
    Outcome outcome = Outcome::AlreadyBalanced;
    std::int64_t quantity_change = 0; // the adjustment booked
    std::int64_t stored_quantity = 0; // unchanged by the correction
};

class LedgerCheck {
public:
    // On `db`'s own connection: call on the thread that owns it.
    explicit LedgerCheck(Database &db);
    // Through a read-only connection of its own on `db_file`, opened here; the object may
    // then be used on any one thread. Throws when the file cannot be opened.
    explicit LedgerCheck(const QString &db_file);
    // A connection of its own to the store at `store`, a file or a server.
    explicit LedgerCheck(const sql::Address &store);
    ~LedgerCheck();
    LedgerCheck(const LedgerCheck &) = delete;
    LedgerCheck &operator=(const LedgerCheck &) = delete;

    // Engine failures throw sql::DatabaseError; after cancel() the run throws too.
    LedgerReport run(LedgerReport::Depth depth);
    // Only the products whose movements do not add up (one pass of the sums), by id.
    std::vector<LedgerDifference> differences();
    // One product's stored quantity and sum of movements as they are now (balanced or
    // not); none when there is no such product.
    std::optional<LedgerDifference> product_state(std::int64_t product_id);

    // From any thread: a running check stops at its next step with an error.
    void cancel();

    // Books one adjustment movement (MOVEMENT_ADJUSTMENT) of the product's current
    // difference, by `username`, with a note naming the check, and an audit row, in one
    // write transaction that reads the difference again first: another copy of the
    // program may have booked or corrected since the check. The stored quantity stays as
    // it is. Engine failures throw sql::DatabaseError and leave nothing written.
    static LedgerCorrection correct(Database &db, std::int64_t product_id, const QString &username);

private:
    std::unique_ptr<sql::Connection> own_;
    sql::Connection *conn_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

} // namespace tarvik
