#pragma once

// A thin RAII layer over libpq, the PostgreSQL client library, in the same calling shape
// as the SQLite one (store/sqlite.h): Connection, Statement with bind(index, ...) / step /
// column getters, Transaction that rolls back unless committed, one exception type.
// Values always travel as parameters of PQexecParams; SQL text is never built from them.
// libpq-fe.h stays out of this header.
//
// SQL is written once for both engines with SQLite's numbered placeholders (?1, ?2, ...),
// which are turned into PostgreSQL's $1, $2 here. The id of a new row comes from
// `INSERT ... RETURNING id` (SQLite understands that too), never from lastval(), which
// would answer for whatever sequence the statement touched last (a trigger's, say).
//
// A connection belongs to one thread at a time. Connecting waits on the network (up to
// the connect time-out), so a window opens its connection on a worker thread; the wait
// can be cut short from another thread through Options::cancel.

#include "store/engine/database_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tarvik::pg {

// Both engines' layers throw the same type; kind_of() reads a SQLSTATE.
using DatabaseError = sql::DatabaseError;

// SQLite's ?N placeholders as PostgreSQL's $N, outside quoted literals ('...', E'...',
// $tag$...$tag$), quoted identifiers ("...") and comments. A bare ? takes the number after
// the highest one so far, as in SQLite. `parameter_count` receives the highest number used
// (a $N already in the text counts too); `used` (optional) which of 1..count appear.
// Throws DatabaseError for a number out of range or a literal, identifier or comment left
// open. A ? is always a placeholder outside those: PostgreSQL's ?-operators (jsonb) are
// not available through this layer.
QByteArray translate_placeholders(std::string_view sql, int *parameter_count, std::vector<bool> *used = nullptr);

// The keywords a connection text sets, each with its value, in libpq's order. Throws
// DatabaseError (Kind::Refused) for a text libpq cannot read.
std::vector<std::pair<QString, QString>> connection_settings(const QString &conninfo);

class Connection {
public:
    struct Options {
        // The longest wait for a connection (or a reconnection), kept to the
        // millisecond by our own polling: libpq's connect_timeout (whole seconds) does
        // not apply to a connection whose caller polls it, as this one does.
        std::chrono::milliseconds connect_timeout{5000};
        // The longest any one statement may run (0: no limit). A statement that waits for
        // a lock longer fails as busy. Long jobs (a check of the whole ledger, a copy)
        // raise it for their own connection.
        std::chrono::milliseconds statement_timeout{30000};
        // Set from another thread to give up a connect (or reconnect) under way.
        const std::atomic_bool *cancel = nullptr;
    };

    // Connects with a libpq connection text: key=value pairs ("host=db.local dbname=tarvik
    // user=anna") or a URI ("postgresql://anna@db.local/tarvik"). A text that carries a
    // password is refused (Kind::Refused): the password belongs in libpq's password file
    // (~/.pgpass, on Windows %APPDATA%\postgresql\pgpass.conf) or a service file, never in
    // a settings file of ours. Whatever the text says, the connect time-out, TCP
    // keepalives (a dropped link fails within seconds), the statement time-out, UTF-8
    // and the application name "Tarvik" are ours. Throws DatabaseError.
    explicit Connection(const QString &conninfo);
    Connection(const QString &conninfo, const Options &options);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs one SQL statement that takes no parameters (DDL, SET, BEGIN/COMMIT).
    void exec(std::string_view sql);
    pg_conn *handle() const;
    bool is_open() const { return conn_ != nullptr; }
    void close();

    // Rows the last statement of this connection inserted, updated or deleted.
    std::int64_t changes() const { return changes_; }
    bool in_transaction() const;
    // Whether the link to the server is up, as far as libpq knows.
    bool is_connected() const;
    // Up, with no transaction open and no command under way: fit to be kept for later.
    bool is_idle() const;
    // Reads, without waiting, whatever the server sent while this connection lay idle
    // (the notice of a server closing it, say; notifications are dropped). False when
    // the link turns out to be gone.
    bool read_idle_input();
    // Where this connection goes, for messages: "postgresql://host:port/dbname".
    QString location() const;

    // Reconnects now. Commands do this on their own after a lost connection, except while
    // a Transaction is open: its work is gone with the connection, and carrying on
    // outside it would commit the rest piecemeal.
    void reconnect();

    // Throws DatabaseError for a failed result (nullptr: out of memory or no connection).
    [[noreturn]] void throw_error(const pg_result *result) const;

    // Used by Statement: reconnects first when the link was lost and no Transaction is
    // open, or throws ConnectionLost.
    void prepare_for_command();
    void set_changes(std::int64_t n) { changes_ = n; }

private:
    friend class Transaction;
    void wait_until_connected(bool resetting);

    pg_conn *conn_ = nullptr;
    Options options_;
    std::int64_t changes_ = 0;
    int open_transactions_ = 0;
};

class Statement {
public:
    // Translates the placeholders; the server checks the SQL when it first runs. One
    // statement only: the server refuses a second one in the same text.
    Statement(Connection &conn, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binding by 1-based index; unbound parameters are NULL.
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

    template <typename... Args> Statement &bind_all(const Args &...args)
    {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Runs the statement on the first call, then moves through its rows; true while a
    // row is available. The whole result is read at once, which suits the store's
    // one-row queries and pages; a listing of the whole catalogue goes through
    // for_each_row_streamed instead, so as not to hold every row twice.
    bool step();
    // Runs a statement whose rows are not wanted.
    void run();
    // Back to before the first row, with every parameter NULL again.
    void reset();

    int column_count() const;
    bool is_null(int column) const;
    // A number column as a number; a boolean as 1 or 0.
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // A text cell's UTF-8 bytes, valid until the statement moves on; a null view
    // (isNull()) for NULL, an empty one that is not null for ''.
    QByteArrayView bytes(int column) const;
    std::optional<QString> optional_text(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    std::optional<double> optional_real(int column) const;

private:
    friend void for_each_row_streamed(Connection &, std::string_view, const std::function<void(const Statement &)> &);
    // Takes over a result read elsewhere; rows as after a run of this statement.
    void adopt(pg_result *result);

    struct Parameter {
        QByteArray value;  // text form
        bool null = true;
        unsigned type = 0; // 0: the server infers the type from the SQL
    };
    void execute();
    void clear_result();
    Parameter &parameter(int index);
    const char *cell(int column) const;

    Connection &conn_;
    QByteArray sql_;
    std::vector<Parameter> params_;
    std::vector<bool> used_;
    pg_result *result_ = nullptr;
    int row_ = -1;
    int rows_ = 0;
};

// Every row of `select_sql` (no parameters), handed to `on_row` positioned on it as the
// server sends it (libpq's single-row mode): the caller works on one row while the server
// makes the next, and neither side ever holds the whole answer. One statement, so one
// state of the data, inside the caller's transaction or not; the statement time-out
// covers the whole read, so `on_row` must keep up (building rows in memory does). When
// `on_row` throws, the rest of the rows are read off and dropped before the exception
// goes on.
void for_each_row_streamed(Connection &conn, std::string_view select_sql,
                           const std::function<void(const Statement &row)> &on_row);

// For tests only: the next Transaction::commit on any connection loses its link, once.
// AnswerLost: the server commits, and the session ends before the answer is read.
// BeforeCommit: the session ends before COMMIT is sent, so the server rolls back. Either
// way commit() throws ConnectionLost as a real broken link would. `then` (optional) runs
// after the link is gone: a test stops the server there, say. No effect unless set.
enum class CommitFault { None, AnswerLost, BeforeCommit };
void set_commit_fault_for_tests(CommitFault fault, std::function<void()> then = {});

// BEGIN on construction, COMMIT on commit(), ROLLBACK when it goes out of scope without
// one. PostgreSQL aborts a transaction at its first failed statement: whatever the
// caller does next in it fails, and commit() of such a transaction throws instead of
// quietly rolling back.
class Transaction {
public:
    // Immediate and Deferred are the same here (plain BEGIN, READ COMMITTED): rows are
    // locked as they are written or read FOR UPDATE. Serializable: the server refuses
    // (Kind::Retryable) what could not have happened one transaction after the other.
    // Snapshot: reads only, all of them from one state of the data (REPEATABLE READ).
    enum class Mode { Deferred, Immediate, Serializable, Snapshot };
    explicit Transaction(Connection &conn, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &conn_;
    bool done_ = false;
};

} // namespace tarvik::pg
