#include "store/engine/postgres.h"

#include "store/engine/socket_wait.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <mutex>

namespace tarvik::pg {
namespace {

// Type oids of the parameters that are sent typed (pg_type.h is a server header).
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

// SQLite's own limit for ?NNN; PostgreSQL takes at most 65535 parameters.
constexpr int kMaxParameter = 32766;

using Kind = DatabaseError::Kind;

QString trimmed_utf8(const char *text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

[[noreturn]] void throw_lost(const QString &message)
{
    throw DatabaseError(message, QString(), Kind::ConnectionLost);
}

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Server notices ("relation already exists, skipping") would otherwise go to stderr.
void ignore_notice(void *, const char *) {}

bool is_identifier_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
           || static_cast<unsigned char>(c) >= 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void throw_sql_text(const QString &what)
{
    throw DatabaseError(what, QStringLiteral("42601"), Kind::Other);
}

// Waits until the socket is ready for what libpq asked for, or up to `slice`.
// True when ready; throws on a failed wait.
bool wait_socket(int fd, bool for_reading, std::chrono::milliseconds slice)
{
    std::string error;
    switch (wait_for_socket(fd, for_reading, int(slice.count()), error)) {
    case SocketWait::Ready:
        return true;
    case SocketWait::TimedOut:
    case SocketWait::Interrupted:
        return false;
    case SocketWait::Failed:
        break;
    }
    throw_lost(QStringLiteral("Waiting for the server failed: %1").arg(QString::fromLocal8Bit(error.c_str())));
}

} // namespace

// ---------------------------------------------------------------- errors

} // namespace tarvik::pg

namespace tarvik::sql {

DatabaseError::Kind DatabaseError::kind_of(const QString &sqlstate)
{
    if (sqlstate.startsWith(QLatin1String("23")))
        return Kind::Constraint;
    if (sqlstate == QLatin1String("40001") || sqlstate == QLatin1String("40P01"))
        return Kind::Retryable;
    if (sqlstate == QLatin1String("55P03") || sqlstate == QLatin1String("57014"))
        return Kind::Busy;
    // 57P01-57P03: the server ends the session (terminated, shutting down, starting up).
    if (sqlstate.startsWith(QLatin1String("08")) || sqlstate == QLatin1String("57P01")
        || sqlstate == QLatin1String("57P02") || sqlstate == QLatin1String("57P03"))
        return Kind::ConnectionLost;
    return Kind::Other;
}

} // namespace tarvik::sql

namespace tarvik::pg {

// ---------------------------------------------------------------- placeholders

QByteArray translate_placeholders(std::string_view sql, int *parameter_count, std::vector<bool> *used)
{
    QByteArray out;
    out.reserve(qsizetype(sql.size()) + 8);
    int highest = 0;
    std::vector<bool> seen;
    const auto note = [&](long number) {
        if (number < 1 || number > kMaxParameter)
            throw_sql_text(QStringLiteral("Parameter number %1 is out of range (1 to %2).").arg(number).arg(kMaxParameter));
        highest = std::max(highest, int(number));
        if (seen.size() < std::size_t(number))
            seen.resize(std::size_t(number), false);
        seen[std::size_t(number) - 1] = true;
    };
    // Reads the digits at sql[i...] (i moves past them); -1 when there are none.
    const auto read_number = [&](std::size_t &i) -> long {
        const std::size_t start = i;
        long number = 0;
        while (i < sql.size() && is_digit(sql[i])) {
            if (number <= kMaxParameter)
                number = number * 10 + (sql[i] - '0');
            ++i;
        }
        return i == start ? -1 : number;
    };
    const auto copy_until = [&](std::size_t &i, std::string_view closing, const char *what, bool backslash) {
        while (i < sql.size()) {
            if (backslash && sql[i] == '\\' && i + 1 < sql.size()) {
                out.append(sql.data() + i, 2);
                i += 2;
                continue;
            }
            if (sql.compare(i, closing.size(), closing) == 0) {
                // A doubled quote is a quote inside: the literal goes on as it was
                // (an E'...' one with its backslash escapes).
                if (closing.size() == 1 && i + 1 < sql.size() && sql[i + 1] == closing[0]) {
                    out.append(sql.data() + i, 2);
                    i += 2;
                    continue;
                }
                out.append(closing.data(), qsizetype(closing.size()));
                i += closing.size();
                return;
            }
            out.append(sql[i++]);
        }
        throw_sql_text(QStringLiteral("The SQL text ends inside %1.").arg(QLatin1String(what)));
    };

    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const bool after_identifier = i > 0 && is_identifier_char(sql[i - 1]);
        if (c == '\'') {
            // E'...' takes backslash escapes; '' inside any literal is a quote.
            const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e')
                                 && !(i > 1 && is_identifier_char(sql[i - 2]));
            out.append(c);
            ++i;
            copy_until(i, "'", "a quoted literal", escapes);
        } else if (c == '"') {
            out.append(c);
            ++i;
            copy_until(i, "\"", "a quoted identifier", false);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n')
                out.append(sql[i++]);
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            // PostgreSQL's block comments nest.
            int depth = 0;
            do {
                if (sql.compare(i, 2, "/*") == 0) {
                    ++depth;
                    out.append("/*");
                    i += 2;
                } else if (sql.compare(i, 2, "*/") == 0) {
                    --depth;
                    out.append("*/");
                    i += 2;
                } else {
                    out.append(sql[i++]);
                }
            } while (depth > 0 && i < sql.size());
            if (depth > 0)
                throw_sql_text(QStringLiteral("The SQL text ends inside a comment."));
        } else if (c == '?') {
            ++i;
            long number = read_number(i);
            if (number < 0)
                number = highest + 1;
            note(number);
            out.append('$').append(QByteArray::number(qlonglong(number)));
        } else if (c == '$' && !after_identifier && i + 1 < sql.size() && is_digit(sql[i + 1])) {
            out.append(c);
            ++i;
            const std::size_t start = i;
            note(read_number(i));
            out.append(sql.data() + start, qsizetype(i - start));
        } else if (c == '$' && !after_identifier) {
            // $$...$$ or $tag$...$tag$; a lone $ is left as it is.
            std::size_t j = i + 1;
            while (j < sql.size() && is_identifier_char(sql[j]))
                ++j;
            if (j < sql.size() && sql[j] == '$') {
                const std::string_view tag = sql.substr(i, j - i + 1);
                out.append(tag.data(), qsizetype(tag.size()));
                i = j + 1;
                copy_until(i, tag, "a dollar-quoted literal", false);
            } else {
                out.append(sql[i++]);
            }
        } else {
            out.append(c);
            ++i;
        }
    }
    if (parameter_count)
        *parameter_count = highest;
    if (used)
        *used = std::move(seen);
    return out;
}

// ---------------------------------------------------------------- Connection

Connection::Connection(const QString &conninfo) : Connection(conninfo, Options{}) {}

std::vector<std::pair<QString, QString>> connection_settings(const QString &conninfo)
{
    const QByteArray text = conninfo.toUtf8();
    char *parse_error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(text.constData(), &parse_error);
    if (!parsed) {
        const QString why = parse_error ? trimmed_utf8(parse_error) : QStringLiteral("out of memory");
        PQfreemem(parse_error);
        throw DatabaseError(QStringLiteral("The connection text is not valid: %1").arg(why), QString(),
                            DatabaseError::Kind::Refused);
    }
    std::vector<std::pair<QString, QString>> settings;
    for (const PQconninfoOption *o = parsed; o->keyword; ++o) {
        if (o->val)
            settings.emplace_back(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(parsed);
    return settings;
}

Connection::Connection(const QString &conninfo, const Options &options) : options_(options)
{
    const QByteArray text = conninfo.toUtf8();
    // Read here only to look inside; libpq reads it again when connecting.
    bool has_password = false;
    QByteArray user_options;
    for (const auto &[keyword, value] : connection_settings(conninfo)) {
        if (keyword == u"password")
            has_password = true;
        else if (keyword == u"options")
            user_options = value.toUtf8();
    }
    if (has_password)
        throw DatabaseError(QStringLiteral("The connection text holds a password. Keep the password in the PostgreSQL "
                                           "password file (pgpass) or a service file instead."),
                            QString(), Kind::Refused);

    using std::chrono::milliseconds;
    // libpq counts whole seconds and takes 1 as 2; the deadline of our own wait is exact.
    const auto seconds = std::max<long long>(2, (options_.connect_timeout.count() + 999) / 1000);
    const QByteArray connect_timeout = QByteArray::number(seconds);
    QByteArray server_options = user_options;
    if (!server_options.isEmpty())
        server_options += ' ';
    server_options += "-c statement_timeout=" + QByteArray::number(qlonglong(options_.statement_timeout.count()));

    // The text comes first and is expanded in place; what follows it overrides it.
    const char *keywords[] = {"dbname", "connect_timeout", "keepalives", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name", "client_encoding", "options", nullptr};
    const char *values[] = {text.constData(), connect_timeout.constData(), "1", "5", "2", "3",
                            // unacknowledged data (a link gone while sending) gives up after 10 s
                            "10000", "Tarvik", "UTF8", server_options.constData(), nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (!conn_)
        throw_lost(QStringLiteral("Out of memory while connecting to the server."));
    try {
        if (PQstatus(conn_) == CONNECTION_BAD)
            throw_lost(trimmed_utf8(PQerrorMessage(conn_)));
        wait_until_connected(false);
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

Connection::~Connection() { close(); }

void Connection::close()
{
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

void Connection::wait_until_connected(bool resetting)
{
    const auto deadline = std::chrono::steady_clock::now() + options_.connect_timeout;
    // Both polls expect to be called first as though the socket were writable.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (state == PGRES_POLLING_OK)
            return;
        if (state == PGRES_POLLING_FAILED)
            throw_lost(trimmed_utf8(PQerrorMessage(conn_)));
        const int fd = PQsocket(conn_);
        if (fd < 0)
            throw_lost(trimmed_utf8(PQerrorMessage(conn_)));
        bool ready = false;
        while (!ready) {
            if (options_.cancel && options_.cancel->load())
                throw_lost(QStringLiteral("Connecting to %1 was cancelled.").arg(location()));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw_lost(QStringLiteral("No answer from %1 within %2 s.")
                               .arg(location())
                               .arg(double(options_.connect_timeout.count()) / 1000.0));
            // Short slices, so that a cancel is noticed soon.
            ready = wait_socket(fd, state == PGRES_POLLING_READING,
                                std::min(left, std::chrono::milliseconds(100)));
        }
        state = resetting ? PQresetPoll(conn_) : PQconnectPoll(conn_);
    }
}

pg_conn *Connection::handle() const
{
    if (!conn_)
        throw_lost(QStringLiteral("Cannot operate on a closed connection."));
    return conn_;
}

bool Connection::is_connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool Connection::is_idle() const
{
    return is_connected() && PQtransactionStatus(conn_) == PQTRANS_IDLE && open_transactions_ == 0;
}

bool Connection::read_idle_input()
{
    // Whatever has come, until the socket has nothing more: a server that ends the
    // session sends its reason and then closes, and only reading past the reason finds
    // the close. libpq's socket never blocks.
    for (int reads = 0; reads < 64 && is_idle(); ++reads) {
        try {
            if (!wait_socket(PQsocket(conn_), true, std::chrono::milliseconds(0)))
                break;
        } catch (const DatabaseError &) {
            return false;
        }
        if (!PQconsumeInput(conn_))
            return false;
        while (PGnotify *notice = PQnotifies(conn_))
            PQfreemem(notice);
    }
    return is_idle();
}

bool Connection::in_transaction() const
{
    if (!conn_)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

QString Connection::location() const
{
    if (!conn_)
        return QStringLiteral("postgresql://(closed)");
    return QStringLiteral("postgresql://%1:%2/%3")
        .arg(QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)), QString::fromUtf8(PQdb(conn_)));
}

void Connection::reconnect()
{
    if (!PQresetStart(handle()))
        throw_lost(trimmed_utf8(PQerrorMessage(conn_)));
    wait_until_connected(true);
}

void Connection::prepare_for_command()
{
    if (PQstatus(handle()) == CONNECTION_OK)
        return;
    if (open_transactions_ > 0)
        throw_lost(QStringLiteral("The connection to %1 was lost during a transaction; nothing of it was saved.")
                       .arg(location()));
    reconnect();
}

void Connection::throw_error(const pg_result *result) const
{
    if (!conn_)
        throw_lost(QStringLiteral("Cannot operate on a closed connection."));
    QString message;
    QString sqlstate;
    if (result) {
        sqlstate = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        message = trimmed_utf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        if (const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            message += QLatin1Char('\n') + trimmed_utf8(detail);
        if (message.isEmpty())
            message = trimmed_utf8(PQresultErrorMessage(result));
    }
    if (message.isEmpty())
        message = trimmed_utf8(PQerrorMessage(conn_));
    // However the server worded it, a connection that is gone is gone.
    const Kind kind = PQstatus(conn_) == CONNECTION_BAD ? Kind::ConnectionLost : DatabaseError::kind_of(sqlstate);
    throw DatabaseError(message, sqlstate, kind);
}

void Connection::exec(std::string_view sql)
{
    Statement stmt(*this, sql);
    stmt.run();
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection &conn, std::string_view sql) : conn_(conn)
{
    int count = 0;
    sql_ = translate_placeholders(sql, &count, &used_);
    params_.resize(std::size_t(count));
}

Statement::~Statement() { clear_result(); }

void Statement::clear_result()
{
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    rows_ = 0;
}

Statement::Parameter &Statement::parameter(int index)
{
    if (index < 1 || std::size_t(index) > params_.size())
        throw DatabaseError(QStringLiteral("Parameter %1 is out of range: the statement takes %2.")
                                .arg(index)
                                .arg(params_.size()),
                            QString(), Kind::Other);
    return params_[std::size_t(index) - 1];
}

Statement &Statement::bind(int index, std::nullptr_t)
{
    Parameter &p = parameter(index);
    p = Parameter{};
    return *this;
}

// Numbers go typed, so that `SELECT ?1` gives a number back and a large one is not read
// as an integer of 32 bits. Text goes untyped, so that the server takes its type from
// where it stands, much as SQLite does; a NULL whose type nothing in the SQL tells
// (`?1 IS NULL` alone) needs a CAST, which SQLite accepts as well.
Statement &Statement::bind(int index, std::int64_t value)
{
    Parameter &p = parameter(index);
    p.value = QByteArray::number(qlonglong(value));
    p.null = false;
    p.type = kInt8Oid;
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    Parameter &p = parameter(index);
    if (std::isnan(value)) {
        p.value = "NaN";
    } else if (std::isinf(value)) {
        p.value = value > 0 ? "Infinity" : "-Infinity";
    } else {
        // The shortest text that reads back as the same double.
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
        p.value = QByteArray(buffer, qsizetype(r.ptr - buffer));
    }
    p.null = false;
    p.type = kFloat8Oid;
    return *this;
}

Statement &Statement::bind(int index, QUtf8StringView value)
{
    Parameter &p = parameter(index);
    p.value = QByteArray(value.data(), value.size());
    p.null = false;
    p.type = 0;
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    Parameter &p = parameter(index);
    p.value = value.toUtf8();
    p.null = false;
    p.type = 0;
    return *this;
}

void Statement::execute()
{
    clear_result();
    conn_.prepare_for_command();
    const int n = int(params_.size());
    std::vector<const char *> values(params_.size());
    std::vector<Oid> types(params_.size());
    for (std::size_t i = 0; i < params_.size(); ++i) {
        values[i] = params_[i].null ? nullptr : params_[i].value.constData();
        // A number the SQL skips (?1 and ?3 only) still needs a type.
        types[i] = (i < used_.size() && used_[i]) ? params_[i].type : kTextOid;
    }
    ResultPtr result(PQexecParams(conn_.handle(), sql_.constData(), n, types.data(), values.data(), nullptr,
                                  nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        conn_.throw_error(result.get());
    std::int64_t affected = 0;
    const char *tuples = PQcmdTuples(result.get());
    std::from_chars(tuples, tuples + std::strlen(tuples), affected);
    conn_.set_changes(affected);
    rows_ = status == PGRES_TUPLES_OK ? PQntuples(result.get()) : 0;
    row_ = -1;
    result_ = result.release();
}

void Statement::adopt(pg_result *result)
{
    clear_result();
    rows_ = PQntuples(result);
    row_ = -1;
    result_ = result;
}

void for_each_row_streamed(Connection &conn, std::string_view select_sql,
                           const std::function<void(const Statement &row)> &on_row)
{
    Statement rows(conn, select_sql);
    conn.prepare_for_command();
    pg_conn *const handle = conn.handle();
    // The rest of the answer, read off and dropped: the connection takes no other
    // command before it has all come.
    const auto drain = [handle] {
        while (PGresult *rest = PQgetResult(handle))
            PQclear(rest);
    };
    if (!PQsendQueryParams(handle, rows.sql_.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        conn.throw_error(nullptr);
    if (!PQsetSingleRowMode(handle)) {
        drain();
        throw DatabaseError(QStringLiteral("The server's rows could not be read one at a time."), QString(),
                            Kind::Other);
    }
    for (;;) {
        ResultPtr result(PQgetResult(handle));
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            rows.adopt(result.release());
            rows.step();
            try {
                on_row(rows);
            } catch (...) {
                drain();
                throw;
            }
        } else if (status != PGRES_TUPLES_OK) {
            // Rows handed out before a failure are the caller's to drop.
            drain();
            conn.throw_error(result.get());
        }
    }
    conn.set_changes(0);
}

bool Statement::step()
{
    if (!result_)
        execute();
    if (row_ < rows_)
        ++row_;
    return row_ < rows_;
}

void Statement::run()
{
    // As SQLite's: a statement part-way through its rows is finished, not run again; one
    // that has run to its end runs once more.
    if (!result_ || row_ >= rows_)
        execute();
    row_ = rows_;
}

void Statement::reset()
{
    clear_result();
    for (Parameter &p : params_)
        p = Parameter{};
}

int Statement::column_count() const { return result_ ? PQnfields(result_) : 0; }

const char *Statement::cell(int column) const
{
    if (!result_ || row_ < 0 || row_ >= rows_ || column < 0 || column >= PQnfields(result_)
        || PQgetisnull(result_, row_, column))
        return nullptr;
    return PQgetvalue(result_, row_, column);
}

bool Statement::is_null(int column) const { return cell(column) == nullptr; }

std::int64_t Statement::int64(int column) const
{
    const char *value = cell(column);
    if (!value)
        return 0;
    const std::size_t length = std::strlen(value);
    if (length == 1 && (value[0] == 't' || value[0] == 'f'))
        return value[0] == 't' ? 1 : 0;
    std::int64_t number = 0;
    const auto r = std::from_chars(value, value + length, number);
    if (r.ec == std::errc() && r.ptr == value + length)
        return number;
    // A real or numeric column: truncated, as SQLite does.
    return std::int64_t(real(column));
}

double Statement::real(int column) const
{
    const char *value = cell(column);
    if (!value)
        return 0.0;
    // from_chars, not strtod: the process's locale may write its decimal point as a comma.
    const std::size_t length = std::strlen(value);
    double number = 0.0;
    std::from_chars(value, value + length, number);
    return number;
}

QString Statement::text(int column) const
{
    const char *value = cell(column);
    if (!value)
        return {};
    return QString::fromUtf8(value, PQgetlength(result_, row_, column));
}

QByteArrayView Statement::bytes(int column) const
{
    const char *value = cell(column);
    if (!value)
        return {};
    return QByteArrayView(value, PQgetlength(result_, row_, column));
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
    // The server only warns about a BEGIN inside a transaction and carries on in the
    // outer one; SQLite refuses it, and so does this guard.
    if (conn_.in_transaction())
        throw DatabaseError(QStringLiteral("A transaction is already open on this connection."),
                            QStringLiteral("25001"), Kind::Other);
    conn_.exec(mode == Mode::Serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
               : mode == Mode::Snapshot   ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                          : "BEGIN");
    ++conn_.open_transactions_;
}

Transaction::~Transaction()
{
    if (done_)
        return;
    --conn_.open_transactions_;
    // Never throw from here; with the connection gone the server has rolled back already.
    if (conn_.is_connected() && conn_.in_transaction())
        PQclear(PQexec(conn_.handle(), "ROLLBACK"));
}

namespace {

std::mutex commit_fault_lock;
CommitFault commit_fault = CommitFault::None;
std::function<void()> commit_fault_then;

// The session ends itself after `sql` (which may hold a COMMIT): its answers are read
// off unseen, and then this waits until libpq has seen the link go.
void end_own_session(pg_conn *h, const char *sql)
{
    if (PQsendQuery(h, sql)) {
        while (PGresult *unseen = PQgetResult(h))
            PQclear(unseen);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PQstatus(h) == CONNECTION_OK && std::chrono::steady_clock::now() < deadline) {
        const int fd = PQsocket(h);
        if (fd < 0 || (wait_socket(fd, true, std::chrono::milliseconds(100)) && !PQconsumeInput(h)))
            break;
    }
}

} // namespace

void set_commit_fault_for_tests(CommitFault fault, std::function<void()> then)
{
    const std::lock_guard<std::mutex> guard(commit_fault_lock);
    commit_fault = fault;
    commit_fault_then = std::move(then);
}

void Transaction::commit()
{
    done_ = true;
    --conn_.open_transactions_;
    pg_conn *h = conn_.handle();
    if (PQtransactionStatus(h) == PQTRANS_INERROR) {
        // COMMIT would answer "ROLLBACK" without an error.
        PQclear(PQexec(h, "ROLLBACK"));
        throw DatabaseError(QStringLiteral("The transaction was rolled back: a statement in it had failed."),
                            QStringLiteral("25P02"), Kind::Other);
    }
    CommitFault fault = CommitFault::None;
    std::function<void()> then;
    {
        const std::lock_guard<std::mutex> guard(commit_fault_lock);
        std::swap(fault, commit_fault);
        std::swap(then, commit_fault_then);
    }
    if (fault != CommitFault::None) {
        end_own_session(h, fault == CommitFault::AnswerLost
                               ? "COMMIT; SELECT pg_terminate_backend(pg_backend_pid())"
                               : "SELECT pg_terminate_backend(pg_backend_pid())");
        if (then)
            then();
        throw_lost(QStringLiteral("The connection to %1 was lost during the commit (test).").arg(conn_.location()));
    }
    ResultPtr result(PQexec(h, "COMMIT"));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        conn_.throw_error(result.get());
    if (std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        throw DatabaseError(QStringLiteral("The transaction was rolled back by the server."), QStringLiteral("25P02"),
                            Kind::Other);
}

} // namespace tarvik::pg
