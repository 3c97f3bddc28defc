#pragma once

// What the store speaks SQL through, whichever engine holds the data: a SQLite file
// (store/sqlite.h) or a PostgreSQL server (store/engine/postgres.h). Both layers have the
// same shape; this one hands every call to the layer of its connection, so the store's
// operations are written once. SQL is written once too: numbered placeholders (?1, ?2),
// `INSERT ... RETURNING id` for a new row's id, and nothing either engine lacks; where
// the engines differ (file settings, server locks) the store asks engine().

#include "store/engine/database_error.h"
#include "store/engine/postgres.h"
#include "store/sqlite.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;

namespace tarvik::sql {

enum class Engine { SQLite, PostgreSQL };

class Connection {
public:
    using Access = lite::Connection::Access;
    using Threads = lite::Connection::Threads;
    // A SQLite file, as lite::Connection opens it.
    explicit Connection(const QString &path, Access access = Access::ReadWrite, Threads threads = Threads::Shared);
    // A PostgreSQL server connection, already made.
    explicit Connection(std::unique_ptr<pg::Connection> server);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Engine engine() const { return server_ ? Engine::PostgreSQL : Engine::SQLite; }
    bool is_server() const { return server_ != nullptr; }
    // The layer underneath: exactly one of them is there.
    lite::Connection *sqlite() const { return file_.get(); }
    pg::Connection *server() const { return server_.get(); }

    // Runs SQL that takes no parameters, discarding rows.
    void exec(std::string_view sql);
    bool is_open() const;
    void close();
    // Rows the last statement inserted, updated or deleted.
    std::int64_t changes() const;
    bool in_transaction() const;

    // SQLite only (a server connection throws): the engine's handle, for what only the
    // file has (backups, its own functions, page reads).
    sqlite3 *handle() const;
    std::int64_t last_insert_rowid() const;
    [[noreturn]] void throw_error(int rc) const;

private:
    lite::Connection &file() const;
    std::unique_ptr<lite::Connection> file_;
    std::unique_ptr<pg::Connection> server_;
};

class Statement {
public:
    Statement(Connection &conn, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::nullptr_t);
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement &bind(int index, double value);
    // Always text (a null QString binds ''); NULL comes only from nullptr or an empty optional.
    Statement &bind(int index, const QString &value);
    // Text that is UTF-8 already, as a plan of many rows keeps it.
    Statement &bind(int index, QUtf8StringView value);
    Statement &bind(int index, const char *utf8) = delete;  // wrap in QString on purpose
    template <typename T> Statement &bind(int index, const std::optional<T> &value)
    {
        if (value)
            return bind(index, *value);
        return bind(index, nullptr);
    }
    template <typename... Args> Statement &bind_all(const Args &...args)
    {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    bool step();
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
    std::optional<lite::Statement> file_;
    std::optional<pg::Statement> server_;
};

// Where a store is: a SQLite file, or a PostgreSQL server's connection text.
struct Address {
    QString file;
    QString conninfo;
    bool is_server() const { return !conninfo.isEmpty(); }
};

// A connection of its own to the store at `where`, for a worker thread: a file opens as
// `access` says; a server connection is made with the layer's time-outs (the wait for it
// is up to the connect time-out).
std::unique_ptr<Connection> open(const Address &where, Connection::Access access = Connection::Access::ReadWrite,
                                 Connection::Threads threads = Connection::Threads::Shared);

// Commits on commit(); rolls back when it goes out of scope without one.
class Transaction {
public:
    // Immediate: the file's write lock at once (SQLite); a plain transaction on the
    // server, whose rows lock as they are written or read FOR UPDATE. Serializable: the
    // server refuses (Kind::Retryable) what could not have happened one transaction after
    // the other; the file is serial anyway and takes it as Immediate. Snapshot: reads
    // only, all from one state of the data (a file's deferred read transaction does that).
    enum class Mode { Deferred, Immediate, Serializable, Snapshot };
    explicit Transaction(Connection &conn, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    std::optional<lite::Transaction> file_;
    std::optional<pg::Transaction> server_;
};

} // namespace tarvik::sql
