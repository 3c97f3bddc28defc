#pragma once

// A thin RAII layer over SQLite's C API (the store speaks to it through store/sql.h). Values always travel as bound parameters;
// SQL text is never built from them. sqlite3.h stays out of this header.

#include "store/engine/database_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvik::lite {

using DatabaseError = sql::DatabaseError;

class Connection {
public:
    enum class Access { ReadWrite, ReadOnly };
    // Shared: serialised, so any thread may use it. OneThread: no locking at all, for a
    // connection that one thread opens, uses and closes (a bulk read takes the engine's
    // mutex once per cell otherwise).
    enum class Threads { Shared, OneThread };
    // Opens (and, for ReadWrite, creates when missing) the file. ReadOnly is how the
    // engine sees a file on a read-only medium.
    explicit Connection(const QString &path, Access access = Access::ReadWrite, Threads threads = Threads::Shared);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs SQL that takes no parameters (PRAGMAs, DDL, BEGIN/COMMIT), discarding rows.
    void exec(std::string_view sql);
    sqlite3 *handle() const;
    bool is_open() const { return db_ != nullptr; }
    void close();

    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;

    // Throws DatabaseError built from the connection's current error state.
    [[noreturn]] void throw_error(int rc) const;

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    // Prepares exactly one statement; trailing SQL other than white space is refused.
    Statement(Connection &conn, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binding by 1-based index.
    Statement &bind(int index, std::nullptr_t);
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement &bind(int index, double value);
    // Always text (a null QString binds ''); NULL comes only from nullptr or an empty optional.
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, QUtf8StringView value);
    Statement &bind(int index, const char *utf8) = delete;  // wrap in QString on purpose
    template <typename T> Statement &bind(int index, const std::optional<T> &value)
    {
        if (value)
            return bind(index, *value);
        return bind(index, nullptr);
    }

    // Binds all values from index 1 on, in order.
    template <typename... Args> Statement &bind_all(const Args &...args)
    {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances; true when a row is available.
    bool step();
    // Runs a statement that returns no rows (or ignores them) to completion.
    void run();
    void reset();

    int column_count() const;
    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> optional_text(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    std::optional<double> optional_real(int column) const;

private:
    Connection &conn_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Commits on commit(); rolls back when it goes out of scope without one.
class Transaction {
public:
    enum class Mode { Deferred, Immediate };
    explicit Transaction(Connection &conn, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &conn_;
    bool done_ = false;
};

} // namespace tarvik::lite
