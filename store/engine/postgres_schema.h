#pragma once

// Tarvik's tables on a PostgreSQL server: the same tables, columns and indexes as the
// SQLite file (store/database.cpp), the schema version in a one-row table tarvik_schema,
// since the server has no user_version, and a trigger that announces every change of a
// product on the channel product_channel() names.

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvik::pg {

class Connection;

// Creates whatever is missing of the tables, indexes and the version row, in one
// transaction; a server whose schema is at this program's version is only read (the
// PCs' role, which has rights on the tables alone, can open it). Either way, a session with
// the owner's rights takes UPDATE, DELETE and TRUNCATE on the stock movements and the audit
// log back from every other role. Two programs doing it at once take turns. Throws
// tarvik::Error, with the words the SQLite file gets, when the server's schema is newer
// than this program's, and pg::DatabaseError on engine failures. The tables land in the
// first schema of the connection's search_path.
void create_schema(Connection &conn);

// The channel on which changes of the products in `schema` are announced (payload: the
// product's id). Listen to it as a quoted identifier.
QString product_channel(const QString &schema);

// The server's schema version; none when the version table is missing.
std::optional<std::int64_t> schema_version(Connection &conn);

} // namespace tarvik::pg
