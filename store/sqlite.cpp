/*
 * Wraps SQLite's C API in three RAII classes and turns its error codes into DatabaseError. A
 * Connection owns the engine's handle; a Statement prepares one statement on it, takes bound
 * values, is stepped row by row and hands out columns; a Transaction is BEGIN, COMMIT and ROLLBACK
 * sent through Connection::exec, which itself goes through Statement. Calls that need an open
 * connection get the handle from handle(), which throws once it is closed. Failures leave as
 * exceptions, except in the destructors.
 */
#include "store/sql.h"

#include <sqlite3.h>

#include <cctype>

namespace tarvik::sql {

// The kind is chosen from the primary code, so callers mask with 0xff before passing it:
// SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. An unmasked extended
// code would end up as Kind::Other.
DatabaseError::DatabaseError(const QString &message, int code, int extended_code)
    : Error(message), code_(code), extended_code_(extended_code),
      kind_(code == SQLITE_CONSTRAINT                      ? Kind::Constraint
            : code == SQLITE_BUSY || code == SQLITE_LOCKED ? Kind::Busy
                                                           : Kind::Other)
{
}

} // namespace tarvik::sql

namespace tarvik::lite {

// ---------------------------------------------------------------- Connection

Connection::Connection(const QString &path, Access access, Threads threads)
{
    const QByteArray utf8 = path.toUtf8();
    const int mode = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int locking = threads == Threads::Shared ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(utf8.constData(), &db_, mode | locking, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 hands back a handle even on failure; it carries the message.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                    : QString::fromUtf8(sqlite3_errstr(rc));
        const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
        // Message and extended code are copied out first, because both belong to the handle that
        // goes away here. The destructor does not run for a constructor that throws, so the handle
        // has to be closed by hand.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(message, rc & 0xff, extended);
    }
    // From here on result codes come back extended, which is why throw_error() masks the one it is
    // given.
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() { close(); }

void Connection::close()
{
    // Clearing the pointer makes a second close() do nothing, so the destructor may follow an
    // explicit close.
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

sqlite3 *Connection::handle() const
{
    if (!db_)
        throw DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE,
                            SQLITE_MISUSE);
    return db_;
}

void Connection::throw_error(int rc) const
{
    // Without a handle there is no error state to read, so the text comes from the code alone.
    if (!db_)
        throw DatabaseError(QString::fromUtf8(sqlite3_errstr(rc)), rc & 0xff, rc);
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)), rc & 0xff,
                        sqlite3_extended_errcode(db_));
}

void Connection::exec(std::string_view sql)
{
    // Through Statement so that the one-statement rule holds here too.
    Statement stmt(*this, sql);
    stmt.run();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }
int Connection::changes() const { return sqlite3_changes(handle()); }
// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, including a
// rollback the engine does by itself.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle()) == 0; }

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection &conn, std::string_view sql) : conn_(conn)
{
    const char *tail = nullptr;
    // The length is passed along, so the view needs no terminating zero. On success `tail` points
    // just past the first statement.
    const int rc = sqlite3_prepare_v2(conn.handle(), sql.data(), int(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK)
        conn.throw_error(rc);
    // Text holding only white space or a comment prepares without an error but yields no
    // statement.
    if (!stmt_)
        throw DatabaseError(QStringLiteral("empty SQL statement"), SQLITE_MISUSE, SQLITE_MISUSE);
    const char *end = sql.data() + sql.size();
    // "SELECT 1; " passes, since only a semicolon and white space remain; "SELECT 1; SELECT 2"
    // stops at the second S. A trailing SQL comment is refused too.
    for (; tail && tail < end; ++tail) {
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
            // The destructor will not run after this throw, so the statement is finalized here.
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw DatabaseError(QStringLiteral("You can only execute one statement at a time."),
                                SQLITE_MISUSE, SQLITE_MISUSE);
        }
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
void check_bind(Connection &conn, int rc)
{
    if (rc != SQLITE_OK)
        conn.throw_error(rc);
}
} // namespace

Statement &Statement::bind(int index, std::nullptr_t)
{
    check_bind(conn_, sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check_bind(conn_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check_bind(conn_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement &Statement::bind(int index, QUtf8StringView value)
{
    // An empty view may have no data at all; SQLite takes a null pointer for NULL.
    check_bind(conn_, sqlite3_bind_text64(stmt_, index, value.isEmpty() ? "" : value.data(),
                                          sqlite3_uint64(value.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // The buffer dies when this call returns; that is enough because the overload below binds with
    // SQLITE_TRANSIENT, which makes SQLite take its own copy.
    const QByteArray utf8 = value.toUtf8();
    return bind(index, QUtf8StringView(utf8));
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement must be reset before the connection reports the detailed error
    // reliably; the failed step leaves nothing behind.
    const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    const int extended = sqlite3_extended_errcode(sqlite3_db_handle(stmt_));
    sqlite3_reset(stmt_);
    // The primary code is cut from the extended one: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // SQLITE_BUSY, and so Kind::Busy.
    throw DatabaseError(message, extended & 0xff, extended);
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // Resetting alone keeps the bound values; clearing them makes a parameter that is not bound
    // again NULL rather than the previous run's value.
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
// Columns count from 0, unlike bind indexes. NULL reads as 0 here and in real(); the optional_
// readers tell the two apart.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

QString Statement::text(int column) const
{
    // The text is fetched before its byte count, because fetching may convert the value and the
    // count must be that of the converted text.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

std::optional<QString> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::optional_real(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return real(column);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection &conn, Mode mode) : conn_(conn)
{
    // BEGIN IMMEDIATE takes the write lock now, so a busy file fails here and not at a later
    // write. If this throws, no transaction was begun and the destructor does not run.
    conn_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (done_)
        return;
    // Never throw from here; if the engine already rolled back there is nothing left.
    try {
        // is_open() is asked first because in_transaction() throws on a closed connection.
        if (conn_.is_open() && conn_.in_transaction())
            conn_.exec("ROLLBACK");
    } catch (...) {
    }
}

void Transaction::commit()
{
    conn_.exec("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

} // namespace tarvik::lite
