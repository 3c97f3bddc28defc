#pragma once

// A shop's file copied into an empty database on a PostgreSQL server, once, when the shop
// moves to server mode: every row of the five tables with its id, checked against the
// file inside the server's transaction before anything is committed. The file is only
// read (a read-only connection): it stays exactly as it was, whatever happens.
//
// Rows the file's own references rule out do not travel: movements of a product that is
// gone (the file would have deleted them with the product, had its references been
// enforced when it was deleted) and a category that is gone (the product is copied
// without one). The report counts both.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvik {

class TextTable;

// What the check compares, counted once in the file and once on the server.
struct StoreFigures {
    std::int64_t categories = 0;
    std::int64_t users = 0;
    std::int64_t audit_log = 0;
    std::int64_t products = 0;
    std::int64_t stock_movements = 0;
    std::int64_t quantity_sum = 0;          // products' quantities
    std::int64_t movement_sum = 0;          // movements' changes
    std::int64_t unexplained_products = 0;  // products whose quantity is not the sum of their movements

    std::int64_t rows() const { return categories + users + audit_log + products + stock_movements; }
    bool operator==(const StoreFigures &) const = default;
};

struct MigrationReport {
    enum class Status {
        Copied,            // committed after every figure matched
        FileUnreadable,    // the file could not be opened or read
        WrongVersion,      // the file's schema is not this program's (file_version)
        BadValue,          // a cell the server cannot hold as it is (bad_table, bad_row, bad_column)
        ServerUnavailable, // no connection, or the server's schema refused (detail)
        ServerNotEmpty,    // the server's tables already hold rows (occupied_tables)
        Mismatch,          // the copy differed from the file (mismatch); rolled back
        Cancelled,         // rolled back on request
        Failed,            // an engine failure during the copy (detail); rolled back
    };

    Status status = Status::Failed;
    QString detail;            // the engine's message, where there is one
    std::int64_t file_version = 0;
    QString bad_table;
    std::int64_t bad_row = 0;  // the row's id
    QString bad_column;
    QStringList occupied_tables; // "products (12)": each table that holds rows, with its count
    // What differed first: the text key of the figure, the product it belongs to (none
    // for the totals) and its value in the file and on the server.
    QString mismatch_key;
    std::optional<std::int64_t> mismatch_product;
    std::int64_t mismatch_file = 0;
    std::int64_t mismatch_server = 0;
    QString server_location;   // "postgresql://host:port/db", once connected

    StoreFigures file;         // what the copy must hold, counted in the file
    StoreFigures server;       // what the server held before the commit
    std::int64_t left_out_movements = 0;    // movements of products the file no longer has
    std::int64_t cleared_categories = 0;    // products whose category the file no longer has
    double seconds = 0;        // from opening the file to the commit

    bool ok() const { return status == Status::Copied; }
    // The outcome as lines in the table's language: the result, then the figures.
    QStringList lines(const TextTable &T) const;
};

// Called on the copying thread after each batch of rows.
using MigrationProgress = std::function<void(std::int64_t rows_done, std::int64_t rows_total)>;

// Copies `sqlite_file` into the server that `conninfo` names (a libpq connection text
// without a password), in one transaction, and checks the copy before committing it.
// Refuses, before writing anything, a file whose schema version is not this program's and
// a server whose tables hold any row. `cancel`, set from another thread, rolls the copy
// back at the next batch (and gives up a connect under way). Never throws.
MigrationReport migrate_to_server(const QString &sqlite_file, const QString &conninfo,
                                  const MigrationProgress &progress = {},
                                  const std::atomic_bool *cancel = nullptr);

} // namespace tarvik
