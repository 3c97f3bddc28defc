#pragma once

// What the schema of the store looks like whichever engine keeps it: SQL that both
// SQLite and PostgreSQL take as written, and the words for a store that a newer Tarvik
// has changed. The tables themselves differ between the engines (identity columns,
// collations) and are written per engine, side by side with these.

#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvik::schema {

// Indexes for years of bookings: a product's history in date order and the sums of its
// changes (covering, so that the sums never touch the table), both led by the product so
// that deleting a product finds its movements too.
inline constexpr std::array<std::string_view, 2> kMovementIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_movements_product_date "
    "ON stock_movements (product_id, movement_date, id)",
    "CREATE INDEX IF NOT EXISTS idx_movements_product_change "
    "ON stock_movements (product_id, quantity_change)",
};

// Each booking's own id, made by the program that books it: a retry of a booking whose
// outcome was not known finds it here instead of booking it twice. Older movements have
// none, and NULLs never collide. A nullable column and an index: programs that know
// nothing of them read and write the file as before.
inline constexpr std::string_view kOperationIdIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_movements_operation ON stock_movements (operation_id)";

// What the audit log viewer filters by and lists. An index of SQLite holds the row's id
// too, so "this user, below that id, newest first" is one backward walk of the index.
inline constexpr std::array<std::string_view, 3> kAuditIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_audit_user ON audit_log (username)",
    "CREATE INDEX IF NOT EXISTS idx_audit_action ON audit_log (action)",
    "CREATE INDEX IF NOT EXISTS idx_audit_ts ON audit_log (ts)",
};

// Refusal of a store whose schema `found` is newer than this program's `ours`; `where`
// names the file or the server.
QString newer_schema_message(const QString &where, std::int64_t found, std::int64_t ours);

} // namespace tarvik::schema
