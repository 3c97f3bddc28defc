/*
 * Puts one Connection, Statement and Transaction in front of two engines, a SQLite file and a
 * PostgreSQL server. open() picks the engine from the address, and the Connection then holds
 * either file_ or server_. A Statement or Transaction asks its connection for the engine once,
 * when constructed, and forwards every later call to that one. Operations that only SQLite can
 * answer throw a DatabaseError on a server connection.
 */
#include "store/sql.h"

namespace tarvik::sql {
namespace {

// Must not return: file() and handle() dereference file_ straight after the check that calls this.
[[noreturn]] void file_only(const char *what)
{
    throw DatabaseError(QStringLiteral("%1 is only for a database file, not a server.").arg(QLatin1String(what)),
                        QString(), DatabaseError::Kind::Other);
}

} // namespace

// ---------------------------------------------------------------- Connection

Connection::Connection(const QString &path, Access access, Threads threads)
{
    // SQLite takes an empty name for a private temporary database: whatever was written
    // there would be gone without a word. A store without a file is a server's.
    if (path.isEmpty())
        throw DatabaseError(QStringLiteral("No database file was named."), QString(), DatabaseError::Kind::Other);
    file_ = std::make_unique<lite::Connection>(path, access, threads);
}

// Takes ownership of the server connection, which must not be null: the other methods take an
// empty server_ to mean that file_ is set.
Connection::Connection(std::unique_ptr<pg::Connection> server) : server_(std::move(server)) {}

Connection::~Connection() = default;

lite::Connection &Connection::file() const
{
    if (!file_)
        file_only("This operation");
    return *file_;
}

void Connection::exec(std::string_view sql)
{
    if (server_)
        server_->exec(sql);
    else
        file_->exec(sql);
}

bool Connection::is_open() const { return server_ ? server_->is_open() : file_->is_open(); }

void Connection::close()
{
    if (server_)
        server_->close();
    else
        file_->close();
}

std::int64_t Connection::changes() const { return server_ ? server_->changes() : file_->changes(); }

bool Connection::in_transaction() const { return server_ ? server_->in_transaction() : file_->in_transaction(); }

sqlite3 *Connection::handle() const
{
    if (server_)
        file_only("The SQLite handle");
    return file_->handle();
}

// PostgreSQL has no rowid to ask for; code that must run on both engines needs another way to
// learn a new id, such as INSERT ... RETURNING.
std::int64_t Connection::last_insert_rowid() const
{
    if (server_)
        file_only("last_insert_rowid");
    return file_->last_insert_rowid();
}

// On a server connection file() throws first, so the caller gets the "only for a database file"
// error and rc is not looked at.
void Connection::throw_error(int rc) const { file().throw_error(rc); }

std::unique_ptr<Connection> open(const Address &where, Connection::Access access, Connection::Threads threads)
{
    // A server address ignores access and threads; they matter only to a file. An address that is
    // no server and has an empty file name ends in the constructor's "No database file was named."
    if (where.is_server())
        return std::make_unique<Connection>(std::make_unique<pg::Connection>(where.conninfo));
    return std::make_unique<Connection>(where.file, access, threads);
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection &conn, std::string_view sql)
{
    // The SQL text is handed on unchanged by this layer, so a statement used with both engines has
    // to suit both.
    if (pg::Connection *server = conn.server())
        server_.emplace(*server, sql);
    else
        file_.emplace(*conn.sqlite(), sql);
}

Statement::~Statement() = default;

// Every call goes to whichever layer the statement was made on.
#define TARVIK_FORWARD(call) (server_ ? server_->call : file_->call)

// Returns this wrapper, not the engine's statement, so calls can be chained whichever engine is
// underneath. The other overloads do the same.
Statement &Statement::bind(int index, std::nullptr_t)
{
    if (server_)
        server_->bind(index, nullptr);
    else
        file_->bind(index, nullptr);
    return *this;
}
Statement &Statement::bind(int index, std::int64_t value)
{
    if (server_)
        server_->bind(index, value);
    else
        file_->bind(index, value);
    return *this;
}
Statement &Statement::bind(int index, double value)
{
    if (server_)
        server_->bind(index, value);
    else
        file_->bind(index, value);
    return *this;
}
Statement &Statement::bind(int index, QUtf8StringView value)
{
    if (server_)
        server_->bind(index, value);
    else
        file_->bind(index, value);
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    if (server_)
        server_->bind(index, value);
    else
        file_->bind(index, value);
    return *this;
}

// The macro's conditional expression needs both engines' methods to return types that convert to a
// common one.
bool Statement::step() { return TARVIK_FORWARD(step()); }
void Statement::run()
{
    if (server_)
        server_->run();
    else
        file_->run();
}
void Statement::reset()
{
    if (server_)
        server_->reset();
    else
        file_->reset();
}
int Statement::column_count() const { return TARVIK_FORWARD(column_count()); }
bool Statement::is_null(int column) const { return TARVIK_FORWARD(is_null(column)); }
std::int64_t Statement::int64(int column) const { return TARVIK_FORWARD(int64(column)); }
double Statement::real(int column) const { return TARVIK_FORWARD(real(column)); }
QString Statement::text(int column) const { return TARVIK_FORWARD(text(column)); }
std::optional<QString> Statement::optional_text(int column) const { return TARVIK_FORWARD(optional_text(column)); }
std::optional<std::int64_t> Statement::optional_int64(int column) const
{
    return TARVIK_FORWARD(optional_int64(column));
}
std::optional<double> Statement::optional_real(int column) const { return TARVIK_FORWARD(optional_real(column)); }

#undef TARVIK_FORWARD

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection &conn, Mode mode)
{
    // The server tells all four modes apart; whatever is not one of the three named falls to
    // Immediate.
    if (pg::Connection *server = conn.server()) {
        server_.emplace(*server, mode == Mode::Serializable ? pg::Transaction::Mode::Serializable
                                 : mode == Mode::Snapshot   ? pg::Transaction::Mode::Snapshot
                                 : mode == Mode::Deferred   ? pg::Transaction::Mode::Deferred
                                                            : pg::Transaction::Mode::Immediate);
    } else {
        // SQLite gets two modes for the four. Deferred takes no lock until the first statement,
        // and in a read transaction later reads see the same snapshot. Serializable joins
        // Immediate, which takes the write lock at the start: SQLite allows one writer at a time,
        // so no other write can come between this transaction's reads and its own writes.
        const bool reads = mode == Mode::Deferred || mode == Mode::Snapshot;
        file_.emplace(*conn.sqlite(), reads ? lite::Transaction::Mode::Deferred : lite::Transaction::Mode::Immediate);
    }
}

Transaction::~Transaction() = default;

// An engine's exception passes straight to the caller and nothing is retried here. PostgreSQL can
// refuse a Serializable transaction as late as its commit; the work is then undone, and the whole
// transaction has to be run again from its first read.
void Transaction::commit()
{
    if (server_)
        server_->commit();
    else
        file_->commit();
}

} // namespace tarvik::sql
