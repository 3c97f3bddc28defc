// The libpq layer and the server schema, against the private server that the
// pg_server_start test starts (scripts/pg_test_server.sh). Each test works in a schema
// of its own, made in init() and dropped in cleanup().

#include "base/errors.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_pool.h"
#include "store/engine/postgres_schema.h"
#include "store/sql.h"
#include "tests/pg_test_server.h"
#include "tests/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace tarvik;
using Kind = pg::DatabaseError::Kind;

// Kind is a column type in errors_have_kinds_data(), so Qt has to know it as a meta type.
Q_DECLARE_METATYPE(Kind)

namespace {

// A TCP port on 127.0.0.1. Listening: the kernel completes every handshake, and nobody
// ever answers. Not listening: the port was free a moment ago, so a connect is refused.
class LocalPort {
public:
    // Binds to port 0, which lets the kernel pick a free port, and then asks for the number it
    // chose. Tests running side by side therefore do not fight over a fixed port.
    explicit LocalPort(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, which leaves the port at 0 for bind().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The chain stops at the first step that fails. qFatal() ends the program, since a
        // constructor outside a test function cannot report through QVERIFY.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || (listening && ::listen(fd_, 8) != 0))
            qFatal("cannot set up a local port");
        port_ = ntohs(address.sin_port);
        if (!listening) {
            ::close(fd_);
            // Keeps the destructor from closing the number a second time, when it may already
            // belong to another descriptor.
            fd_ = -1;
        }
    }
    ~LocalPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    // Open for as long as the object lives if listening, otherwise -1. The silent-server tests
    // need the object to outlive their connection attempt.
    int fd_ = -1;
    int port_ = 0;
};

// First column of the first row; further rows are not read. No row gives -1, so it cannot pass for
// a count of 0.
std::int64_t scalar_int(pg::Connection &conn, std::string_view sql)
{
    pg::Statement stmt(conn, sql);
    return stmt.step() ? stmt.int64(0) : -1;
}

// The marker text sets a missing row apart from an empty or NULL value.
QString scalar_text(pg::Connection &conn, std::string_view sql)
{
    pg::Statement stmt(conn, sql);
    return stmt.step() ? stmt.text(0) : QStringLiteral("<no row>");
}

// Reads the remaining rows to the end, first column only. With its twin for the SQLite side,
// schema_matches_the_sqlite_file() can compare both engines as plain lists.
QStringList column_of(pg::Statement &stmt)
{
    QStringList values;
    while (stmt.step())
        values << stmt.text(0);
    return values;
}

QStringList column_of(sql::Statement &stmt)
{
    QStringList values;
    while (stmt.step())
        values << stmt.text(0);
    return values;
}

// Text after the first ": ", which is where a message names the file or server.
QString without_location(const QString &message)
{
    // A text without ": " comes back whole. The 2 skips the colon and the blank, so "a.db: too
    // new" becomes "too new".
    const qsizetype at = message.indexOf(QLatin1String(": "));
    return at < 0 ? message : message.mid(at + 2);
}

} // namespace

// One connection, admin_, lasts for the whole run, while the schema changes with each test or data
// row. Tests open their own connections through connect(), whose search_path points at the current
// schema, so plain table names land there and rows do not see each other's tables.
class TestPostgresLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void placeholders_data();
    void placeholders();
    void placeholders_refused_data();
    void placeholders_refused();

    void round_trip_data();
    void round_trip();
    void statement_shape();

    void password_refused_data();
    void password_refused();
    void settings_are_ours();
    void unreachable_data();
    void unreachable();
    void connect_can_be_cancelled();

    void transaction_rolls_back_on_scope_exit();
    void transaction_failed_inside_does_not_commit();
    void errors_have_kinds_data();
    void errors_have_kinds();
    void locked_row_makes_the_second_wait();
    void lock_wait_times_out_as_busy_data();
    void lock_wait_times_out_as_busy();
    void streamed_rows_data();
    void streamed_rows();
    void streamed_read_stopped_by_the_reader();
    void streamed_read_failing_on_the_server();
    void pool_keeps_idle_sessions_data();
    void pool_keeps_idle_sessions();
    void pool_replaces_a_session_the_server_ended();
    void lost_connection_is_reset_by_the_next_command();
    void lost_connection_inside_a_transaction_stays_lost();

    void schema_creation_twice_is_harmless();
    void schema_created_by_two_at_once();
    void schema_matches_the_sqlite_file();
    void newer_schema_is_refused();

private:
    // Built anew on each call because init() changes schema_. It is also the key under which the
    // pool tests keep their sessions.
    QString conninfo() const { return base_ + QStringLiteral(" options='-c search_path=%1'").arg(schema_); }
    std::unique_ptr<pg::Connection> connect(const pg::Connection::Options &options = {})
    {
        return std::make_unique<pg::Connection>(conninfo(), options);
    }
    // Kills the session of `victim` (or of server process `pid`) from another connection
    // and waits until it is gone.
    void terminate(pg::Connection &victim);
    void terminate_session(std::int64_t pid);

    // Connection text without a search_path. admin_ uses it directly, and tests append to it.
    QString base_;
    // Folder of the server's socket, taken out of base_ for the tests that write their own
    // connection texts.
    QString socket_dir_;
    int port_ = 0;
    QString schema_;
    // Also numbers the SQLite files of the schema tests, so that their names do not collide.
    int counter_ = 0;
    // Stays outside the schema under test, and goes on working when a test blocks or kills its own
    // session: it watches for locks, ends sessions and drops the schema.
    std::unique_ptr<pg::Connection> admin_;
};

// Runs once, before init(). If a check fails here, Qt Test runs none of the tests, so they need
// not look for the server themselves.
void TestPostgresLayer::initTestCase()
{
    QString why;
    base_ = test::pg_test_conninfo(why);
    // The reason for an empty text comes back in why and becomes the failure message.
    QVERIFY2(!base_.isEmpty(), qPrintable(why));
    // Host and port are needed one by one: the URI tests place them elsewhere in the text, and
    // unreachable_data() changes the port.
    const auto host = QRegularExpression(QStringLiteral("host=(\\S+)")).match(base_);
    const auto port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(base_);
    QVERIFY(host.hasMatch() && port.hasMatch());
    socket_dir_ = host.captured(1);
    port_ = port.captured(1).toInt();
    admin_ = std::make_unique<pg::Connection>(base_);
}

void TestPostgresLayer::init()
{
    // The process id keeps two runs against one server apart, the counter keeps the rows of one
    // run apart: the third row of process 4711 works in t4711_3.
    schema_ = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter_);
    // The name consists of letters, digits and an underscore, so it needs no quoting.
    admin_->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema_).toStdString());
}

void TestPostgresLayer::cleanup()
{
    // Runs after failed tests too. The test's connections are local to it and gone by now; a
    // transaction still open on one of the tables would make this DROP wait for its locks.
    admin_->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_).toStdString());
}

// Asks the session itself for its process id, so it has to be usable at this moment. For one that
// sits in a pool, use terminate_session() with an id read earlier.
void TestPostgresLayer::terminate(pg::Connection &victim) { terminate_session(scalar_int(victim, "SELECT pg_backend_pid()")); }

void TestPostgresLayer::terminate_session(std::int64_t pid)
{
    // The second argument makes the server wait up to 10000 ms for the process to be gone. Without
    // it the signal would merely be sent, and the next command could still reach the old session.
    pg::Statement kill(*admin_, "SELECT pg_terminate_backend(CAST(?1 AS integer), 10000)");
    kill.bind(1, pid);
    QVERIFY(kill.step());
    // The answer is a boolean read as a number: 0 would mean that the process outlived the wait.
    QCOMPARE(kill.int64(0), 1);
}

// ---------------------------------------------------------------- placeholders

void TestPostgresLayer::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The highest parameter number used, not how many places use one: "?12 + ?1" counts as 12.
    QTest::addColumn<int>("count");

    QTest::newRow("numbered") << "SELECT ?1, ?2" << "SELECT $1, $2" << 2;
    QTest::newRow("repeated") << "WHERE a = ?1 OR b = ?1 OR c = ?2" << "WHERE a = $1 OR b = $1 OR c = $2" << 2;
    QTest::newRow("out of order") << "VALUES (?3, ?1, ?2)" << "VALUES ($3, $1, $2)" << 3;
    // The skipped number is counted, since the server numbers parameters without gaps;
    // statement_shape() runs such a statement.
    QTest::newRow("gap") << "VALUES (?1, ?3)" << "VALUES ($1, $3)" << 3;
    // A bare ? takes the number after the highest so far, as in SQLite: after ?2 come 3 and 4.
    QTest::newRow("bare after numbered") << "?2, ?, ?" << "$2, $3, $4" << 4;
    QTest::newRow("many digits") << "?12 + ?1" << "$12 + $1" << 12;
    QTest::newRow("in a literal") << "SELECT '?1', ?1" << "SELECT '?1', $1" << 1;
    QTest::newRow("doubled quote in a literal") << "SELECT 'it''s ?1', ?2" << "SELECT 'it''s ?1', $2" << 2;
    // In an E'' string the backslash escapes the quote after it, so the literal runs on over ?1 to
    // the next quote.
    QTest::newRow("escape string") << "SELECT E'\\' ?1', ?2" << "SELECT E'\\' ?1', $2" << 2;
    // In a plain literal the backslash is an ordinary character, so the literal ends at the quote
    // and ?1 is a parameter.
    QTest::newRow("backslash in a plain literal") << "SELECT 'a\\', ?1" << "SELECT 'a\\', $1" << 1;
    QTest::newRow("quoted identifier") << "SELECT \"a?1\" FROM t WHERE x = ?1"
                                       << "SELECT \"a?1\" FROM t WHERE x = $1" << 1;
    // A doubled quote does not end the identifier, so ?1 is still part of the name.
    QTest::newRow("doubled quote in an identifier") << "SELECT \"a\"\"?1\", ?2" << "SELECT \"a\"\"?1\", $2" << 2;
    // The comment ends with its line; the ?2 on the next line is a parameter again.
    QTest::newRow("line comment") << "SELECT ?1 -- ?2\n, ?2" << "SELECT $1 -- ?2\n, $2" << 2;
    QTest::newRow("nested block comment") << "/* ?1 /* ?2 */ ?3 */ ?1" << "/* ?1 /* ?2 */ ?3 */ $1" << 1;
    // A dollar quote ends at its own tag and nothing else counts inside it; the lone ' in the
    // second one must not open a literal that swallows ?1.
    QTest::newRow("dollar quoting") << "SELECT $$ ?1 $$, $q$ ?2 '$q$, ?1" << "SELECT $$ ?1 $$, $q$ ?2 '$q$, $1" << 1;
    // A $2 already in the text stays and counts towards the highest number, although only ?1 is
    // rewritten.
    QTest::newRow("dollar parameter counts") << "SELECT $2, ?1" << "SELECT $2, $1" << 2;
    // The translator works on UTF-8 bytes; characters of several bytes have to come through whole,
    // in quotes and around them.
    QTest::newRow("Turkish text around") << "SELECT 'İĞÜ?1' || ?1 AS \"ş?2\"" << "SELECT 'İĞÜ?1' || $1 AS \"ş?2\"" << 1;
    QTest::newRow("none") << "SELECT 1" << "SELECT 1" << 0;
}

void TestPostgresLayer::placeholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(int, count);
    // Has to stay alive through the call, since the string_view merely points into it.
    const QByteArray utf8 = sql.toUtf8();
    // Not 0, so that a count left unwritten shows even in the row that expects 0.
    int found = -1;
    const QByteArray out = pg::translate_placeholders(std::string_view(utf8.constData(), std::size_t(utf8.size())), &found);
    QCOMPARE(QString::fromUtf8(out), expected);
    QCOMPARE(found, count);
}

void TestPostgresLayer::placeholders_refused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("open literal") << "SELECT 'abc, ?1";
    QTest::newRow("open identifier") << "SELECT \"abc, ?1";
    // Two comments are opened and one is closed, so the outer one is still open at the end.
    QTest::newRow("open comment") << "SELECT ?1 /* /* */";
    // $y$ does not close what $x$ opened.
    QTest::newRow("open dollar quote") << "SELECT $x$ ?1 $y$";
    // Parameter numbers start at 1.
    QTest::newRow("zero") << "SELECT ?0";
    // Fits easily into an int, while the number in the next row is too long for 64 bits. The pair
    // checks both the range test and the reading of the digits.
    QTest::newRow("too large") << "SELECT ?40000";
    QTest::newRow("far too large") << "SELECT ?99999999999999999999";
}

void TestPostgresLayer::placeholders_refused()
{
    QFETCH(QString, sql);
    const QByteArray utf8 = sql.toUtf8();
    int count = 0;
    QVERIFY_THROWS_EXCEPTION(pg::DatabaseError,
                             pg::translate_placeholders(std::string_view(utf8.constData(), std::size_t(utf8.size())), &count));
}

// ---------------------------------------------------------------- values

void TestPostgresLayer::round_trip_data()
{
    QTest::addColumn<QString>("column_type");
    // Names the bind() overload that round_trip() is to call, as overloads are chosen when
    // compiling and a table row can only carry data.
    QTest::addColumn<QString>("bind_as");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("null"); // what reads back

    // An invalid QVariant stands for "nothing to bind"; the test turns it into an empty optional.
    const QVariant none;
    QTest::newRow("bigint max") << "bigint" << "int64" << QVariant::fromValue(std::numeric_limits<qint64>::max()) << false;
    QTest::newRow("bigint min") << "bigint" << "int64" << QVariant::fromValue(std::numeric_limits<qint64>::min()) << false;
    QTest::newRow("int") << "integer" << "int" << QVariant(-7) << false;
    QTest::newRow("optional int64") << "bigint" << "optional int64" << QVariant::fromValue(qint64(12)) << false;
    QTest::newRow("empty optional int64") << "bigint" << "optional int64" << none << true;
    QTest::newRow("double tenth") << "double precision" << "double" << QVariant(0.1) << false;
    // 0.30000000000000004, the double next to the one nearest 0.3. A text with 15 digits would
    // read back as 0.3 and lose the difference.
    QTest::newRow("double one ulp off") << "double precision" << "double" << QVariant(0.1 + 0.2) << false;
    QTest::newRow("double largest") << "double precision" << "double" << QVariant(1.7976931348623157e308) << false;
    QTest::newRow("double tiny") << "double precision" << "double" << QVariant(-2.5e-300) << false;
    // Infinity is not written with digits, so it has to survive as a word in the text sent to the
    // server.
    QTest::newRow("double infinity") << "double precision" << "double"
                                     << QVariant(-std::numeric_limits<double>::infinity()) << false;
    QTest::newRow("empty optional double") << "double precision" << "optional double" << none << true;
    QTest::newRow("Turkish") << "text" << "text" << QVariant(QStringLiteral("İĞÜŞÖÇ ığüşöç")) << false;
    // Quotes, a comment, placeholders and dollar quotes: if the value were pasted into the SQL, or
    // translated like it, one of them would take effect.
    QTest::newRow("looks like SQL") << "text" << "text"
                                    << QVariant(QStringLiteral("x'); DROP TABLE v; -- ?1 $1 $$ \"y\" \\' E'")) << false;
    QTest::newRow("empty text") << "text" << "text" << QVariant(QStringLiteral("")) << false;
    // A null QString is bound as '' and reads back as not NULL. To store NULL, a caller passes an
    // empty optional or nullptr, as the last two rows do.
    QTest::newRow("null QString is empty text") << "text" << "null QString" << QVariant(QStringLiteral("")) << false;
    QTest::newRow("optional text") << "text" << "optional text" << QVariant(QStringLiteral("ş")) << false;
    QTest::newRow("empty optional text") << "text" << "optional text" << none << true;
    QTest::newRow("nullptr") << "text" << "nullptr" << none << true;
}

void TestPostgresLayer::round_trip()
{
    QFETCH(QString, column_type);
    QFETCH(QString, bind_as);
    QFETCH(QVariant, value);
    QFETCH(bool, null);
    auto conn = connect();
    // The type is pasted into the text because a parameter cannot stand for a type name; it comes
    // from the table above.
    conn->exec(QStringLiteral("CREATE TABLE v (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, x %1)")
                   .arg(column_type)
                   .toStdString());
    conn->exec("INSERT INTO v (x) VALUES (NULL)"); // so that the new row's id is not simply 1

    // Used twice, for the INSERT and for the search at the end, so both send the value in the same
    // way.
    const auto bind = [&](pg::Statement &stmt) {
        if (bind_as == QLatin1String("int64"))
            stmt.bind(1, std::int64_t(value.toLongLong()));
        else if (bind_as == QLatin1String("int"))
            stmt.bind(1, value.toInt());
        else if (bind_as == QLatin1String("optional int64"))
            stmt.bind(1, value.isValid() ? std::optional<std::int64_t>(value.toLongLong()) : std::nullopt);
        else if (bind_as == QLatin1String("double"))
            stmt.bind(1, value.toDouble());
        else if (bind_as == QLatin1String("optional double"))
            stmt.bind(1, value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
        else if (bind_as == QLatin1String("text"))
            stmt.bind(1, value.toString());
        else if (bind_as == QLatin1String("null QString"))
            stmt.bind(1, QString());
        else if (bind_as == QLatin1String("optional text"))
            stmt.bind(1, value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
        else
            stmt.bind(1, nullptr);
    };
    pg::Statement insert(*conn, "INSERT INTO v (x) VALUES (?1) RETURNING id");
    bind(insert);
    QVERIFY(insert.step());
    const std::int64_t id = insert.int64(0);
    // The NULL row put in before took id 1, so a 1 here would mean that the id did not come from
    // this INSERT.
    QCOMPARE(id, 2);
    // RETURNING yields one row per inserted row, so a second step has to report the end.
    QVERIFY(!insert.step());

    pg::Statement read(*conn, "SELECT x FROM v WHERE id = ?1");
    read.bind(1, id);
    QVERIFY(read.step());
    QCOMPARE(read.is_null(0), null);
    if (column_type == QLatin1String("text")) {
        // A NULL reads as an empty string through text(); only is_null() and optional_text() tell
        // it apart from ''.
        QCOMPARE(read.optional_text(0).has_value(), !null);
        QCOMPARE(read.text(0), null ? QString() : value.toString());
    } else if (column_type == QLatin1String("double precision")) {
        QCOMPARE(read.optional_real(0).has_value(), !null);
        // Exactly (QCOMPARE of doubles is fuzzy): a double travels as the shortest text
        // that reads back the same.
        const double expected = null ? 0.0 : value.toDouble();
        // 17 significant digits, enough to tell any two doubles apart in the failure message.
        QVERIFY2(read.real(0) == expected, qPrintable(QString::number(read.real(0), 'g', 17)));
    } else {
        QCOMPARE(read.optional_int64(0).has_value(), !null);
        // A NULL reads as 0 through int64(), so here too a caller who cares has to ask.
        QCOMPARE(read.int64(0), null ? 0 : value.toLongLong());
    }
    QVERIFY(!read.step());

    // As a parameter of a condition the value finds its row again; nothing of it became
    // SQL on the way (the table is still there, with both rows).
    pg::Statement find(*conn, null ? "SELECT count(*) FROM v WHERE x IS NULL" : "SELECT count(*) FROM v WHERE x = ?1");
    // The IS NULL form of the query has no parameter to bind.
    if (!null)
        bind(find);
    QVERIFY(find.step());
    // For a null value both rows match: the one put in first and the new one.
    QCOMPARE(find.int64(0), null ? 2 : 1);
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM v"), 2);
}

void TestPostgresLayer::statement_shape()
{
    auto conn = connect();
    conn->exec("CREATE TABLE s (n bigint)");
    pg::Statement insert(*conn, "INSERT INTO s (n) SELECT generate_series(1, ?1)");
    // bind() returns the statement, so calls can be chained up to run(). This fills the table with
    // 1 to 5.
    insert.bind(1, 5).run();
    QCOMPARE(conn->changes(), 5);

    pg::Statement update(*conn, "UPDATE s SET n = n * 10 WHERE n > ?1");
    update.bind(1, 2).run();
    // 3, 4 and 5 were changed; the table now holds 1, 2, 30, 40 and 50, which the counts and sums
    // below rely on.
    QCOMPARE(conn->changes(), 3);

    // A number the SQL skips still goes as a (NULL) parameter the server accepts.
    pg::Statement gap(*conn, "SELECT ?1 + ?3");
    // Parameter 2 is left unbound on purpose.
    gap.bind(1, 40).bind(3, 2);
    QVERIFY(gap.step());
    QCOMPARE(gap.int64(0), 42);

    // reset(): runs again, with every parameter NULL until bound anew.
    pg::Statement sum(*conn, "SELECT count(*), sum(n) FROM s WHERE n >= ?1");
    // 30, 40 and 50 match: three rows with the sum 120.
    sum.bind(1, 30);
    QVERIFY(sum.step());
    QCOMPARE(sum.int64(0), 3);
    QCOMPARE(sum.int64(1), 120);
    sum.reset();
    // The earlier 30 must be gone. Comparing with NULL is not true for any row, so the count is 0
    // and the sum is NULL.
    QVERIFY(sum.step());
    QCOMPARE(sum.int64(0), 0);
    QVERIFY(sum.is_null(1));
    sum.reset();
    // Bound anew after the reset, with a value that matches all five rows.
    sum.bind(1, 1);
    QVERIFY(sum.step());
    QCOMPARE(sum.int64(0), 5);
    QCOMPARE(sum.column_count(), 2);

    // Booleans read as numbers.
    QCOMPARE(scalar_int(*conn, "SELECT EXISTS (SELECT 1 FROM s WHERE n = 50)"), 1);
    QCOMPARE(scalar_int(*conn, "SELECT EXISTS (SELECT 1 FROM s WHERE n = 51)"), 0);

    // The statement has a single parameter, so 2 lies past its end and 0 before its start; both
    // are refused when binding, not when running.
    QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, sum.bind(2, 1));
    QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, sum.bind(0, 1));
    // One statement at a time, as with SQLite: the second one never runs.
    QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, conn->exec("SELECT 1; DELETE FROM s"));
    // The same rule when parameters are sent, this time with the DELETE in front: the text is
    // refused as a whole, so not even its first statement takes effect.
    QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, pg::Statement(*conn, "DELETE FROM s; SELECT ?1").bind(1, 1).run());
    // All five rows are left, so neither DELETE ran.
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM s"), 5);
}

// ---------------------------------------------------------------- connecting

void TestPostgresLayer::password_refused_data()
{
    QTest::addColumn<QString>("conninfo");
    // Nothing stands for a host in front of the "/"; the socket folder goes into the query part,
    // where its slashes need no escaping.
    const QString uri_tail = QStringLiteral("/tarvik_test?host=%1&port=%2").arg(socket_dir_).arg(port_);
    // Each would connect: the server trusts everybody and never asks for the password.
    QTest::newRow("key=value") << base_ + QStringLiteral(" password=sekret");
    // Quoted and with a blank inside, and at the start of the text, so a search for one simple
    // form at the end would miss it.
    QTest::newRow("quoted key=value") << QStringLiteral("password='sek ret' ") + base_;
    // An empty password is still a password setting and is refused like the others.
    QTest::newRow("empty key=value") << base_ + QStringLiteral(" password=''");
    QTest::newRow("URI user:password") << QStringLiteral("postgresql://tarvik:sekret@") + uri_tail;
    // "%40" is an encoded "@". The tail has its arguments filled in already, because arg() on the
    // whole text would take %40 for a place marker.
    QTest::newRow("URI encoded") << QStringLiteral("postgres://tarvik:s%40kret@") + uri_tail;
    QTest::newRow("URI query") << QStringLiteral("postgresql://tarvik@") + uri_tail + QStringLiteral("&password=sekret");
}

void TestPostgresLayer::password_refused()
{
    QFETCH(QString, conninfo);
    // Written as try and catch because the kind and the wording are checked, not just the type of
    // the exception.
    try {
        pg::Connection conn(conninfo);
        QFAIL("a connection text with a password was taken");
    } catch (const pg::DatabaseError &e) {
        // Refused is a kind of its own, apart from a server that cannot be reached.
        QCOMPARE(e.kind(), Kind::Refused);
        QVERIFY2(e.message().contains(QLatin1String("password")), qPrintable(e.message()));
        // An error text may end up on screen or in a log, so it must not repeat the password. The
        // fragment looked for is the same whether the encoded form was decoded or not.
        QVERIFY2(!e.message().contains(QLatin1String("kret")), qPrintable(e.message()));
    }
}

void TestPostgresLayer::settings_are_ours()
{
    // What the text asks for is kept where it does not touch ours; ours win where it does.
    pg::Connection::Options options;
    // 4500 is not a whole number of seconds, so the server shows it back in milliseconds; 4000
    // would come back as "4s".
    options.statement_timeout = std::chrono::milliseconds(4500);
    // The text sets an application name and a connect time-out of its own, plus two server options
    // that have to live beside our statement time-out.
    pg::Connection conn(base_ + QStringLiteral(" application_name=other connect_timeout=600"
                                               " options='-c search_path=%1 -c work_mem=8MB'")
                                    .arg(schema_),
                        options);
    // Ours wins over the "other" in the text.
    QCOMPARE(scalar_text(conn, "SHOW application_name"), QStringLiteral("Tarvik"));
    QCOMPARE(scalar_text(conn, "SHOW statement_timeout"), QStringLiteral("4500ms"));
    // This and work_mem come from the options in the text: our own settings are added to them and
    // do not replace them.
    QCOMPARE(scalar_text(conn, "SHOW search_path"), schema_);
    QCOMPARE(scalar_text(conn, "SHOW work_mem"), QStringLiteral("8MB"));
    QCOMPARE(scalar_text(conn, "SHOW client_encoding"), QStringLiteral("UTF8"));
    // location() names the port and the database; error messages start with it, as
    // newer_schema_is_refused() checks.
    QVERIFY(conn.location().contains(QStringLiteral(":%1/tarvik_test").arg(port_)));

    // A URI works as well as key=value pairs.
    pg::Connection uri(QStringLiteral("postgresql://tarvik@/tarvik_test?host=%1&port=%2").arg(socket_dir_).arg(port_));
    // The user comes from the part of the URI before the "@".
    QCOMPARE(scalar_text(uri, "SELECT current_user"), QStringLiteral("tarvik"));
}

void TestPostgresLayer::unreachable_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<bool>("silent"); // the far end accepts and then says nothing
    // The folder exists, but there is no socket for the next port number in it.
    QTest::newRow("no server on the socket") << QStringLiteral("host=%1 port=%2 dbname=x user=x").arg(socket_dir_).arg(port_ + 1)
                                             << false;
    QTest::newRow("refused TCP port") << QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=x")
                                             .arg(LocalPort(false).port())
                                      << false;
    // The port stays open as %1 here. The listener has to be alive while the test connects, so
    // unreachable() makes it and fills in its number.
    QTest::newRow("silent TCP port") << QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=x") << true;
}

void TestPostgresLayer::unreachable()
{
    QFETCH(QString, conninfo);
    QFETCH(bool, silent);
    // Made for every row, though only the silent one connects to it.
    LocalPort listener(true);
    if (silent)
        conninfo = conninfo.arg(listener.port());
    pg::Connection::Options options;
    // The deadline that the silent row is measured against below.
    options.connect_timeout = std::chrono::milliseconds(2000);
    QElapsedTimer timer;
    timer.start();
    try {
        pg::Connection conn(conninfo, options);
        QFAIL("connected to nothing");
    } catch (const pg::DatabaseError &e) {
        const qint64 elapsed = timer.elapsed();
        // A caller sees the same kind for a missing, a refusing and a silent server.
        QCOMPARE(e.kind(), Kind::ConnectionLost);
        // No server answered, so there is no code from one.
        QVERIFY(e.sqlstate().isEmpty());
        QVERIFY2(!e.message().isEmpty(), "no message");
        // Far above the 2 s deadline, so that a slow machine does not fail the test, yet far below
        // waiting without end.
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
        // The other rows fail at once, so a lower bound on the time makes sense only here.
        if (silent) {
            // Our own deadline, not libpq's (which never applies while polling).
            QVERIFY2(elapsed >= 1800, qPrintable(QString::number(elapsed)));
            QVERIFY2(e.message().contains(QLatin1String("within 2 s")), qPrintable(e.message()));
        }
    }
}

void TestPostgresLayer::connect_can_be_cancelled()
{
    LocalPort listener(true);
    // Written by one thread and read by the other, hence atomic. The options hold a pointer to it,
    // so it has to outlive the connection attempt.
    std::atomic_bool cancel{false};
    pg::Connection::Options options;
    // Two minutes, much longer than the 30 s checked at the end: finishing sooner can only be due
    // to the flag.
    options.connect_timeout = std::chrono::milliseconds(120000);
    options.cancel = &cancel;
    std::thread canceller([&cancel] {
        // Gives the attempt time to start, so that the flag is raised while it is waiting for the
        // silent listener.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The outcome is kept and checked after the join. A failing check leaves the function, and
    // destroying a thread that has not been joined ends the program.
    bool refused = false;
    try {
        pg::Connection conn(QStringLiteral("host=127.0.0.1 port=%1 dbname=x user=x").arg(listener.port()), options);
    } catch (const pg::DatabaseError &e) {
        // Cancelling has no kind of its own: it counts as a lost connection, and the message tells
        // the difference.
        refused = e.is_connection_lost() && e.message().contains(QLatin1String("cancelled"));
    }
    canceller.join();
    QVERIFY(refused);
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

// ---------------------------------------------------------------- transactions and errors

void TestPostgresLayer::transaction_rolls_back_on_scope_exit()
{
    auto conn = connect();
    conn->exec("CREATE TABLE r (n bigint)");
    {
        // No commit() in this block, so leaving it has to roll back and the inserted 1 has to
        // vanish.
        pg::Transaction tx(*conn);
        pg::Statement(*conn, "INSERT INTO r VALUES (?1)").bind(1, 1).run();
        QVERIFY(conn->in_transaction());
        // A second guard would only get a warning from the server and carry on inside
        // this one.
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, pg::Transaction{*conn});
    }
    // The guard's end reaches the connection too, which is free for the next transaction.
    QVERIFY(!conn->in_transaction());
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM r"), 0);
    {
        pg::Transaction tx(*conn, pg::Transaction::Mode::Serializable);
        // Asked inside the transaction, because the level given to the guard holds for this
        // transaction and not for the session.
        QCOMPARE(scalar_text(*conn, "SHOW transaction_isolation"), QStringLiteral("serializable"));
        pg::Statement(*conn, "INSERT INTO r VALUES (?1)").bind(1, 2).run();
        tx.commit();
    }
    // Only the 2 is there: the first block was rolled back, this one committed.
    QCOMPARE(scalar_int(*conn, "SELECT sum(n) FROM r"), 2);
}

void TestPostgresLayer::transaction_failed_inside_does_not_commit()
{
    auto conn = connect();
    conn->exec("CREATE TABLE f (n bigint PRIMARY KEY)");
    pg::Statement(*conn, "INSERT INTO f VALUES (?1)").bind(1, 1).run();
    {
        pg::Transaction tx(*conn);
        // Valid by itself; it has to disappear with the failed statement after it.
        pg::Statement(*conn, "INSERT INTO f VALUES (?1)").bind(1, 2).run();
        // The value 1 is there already. After this error the server ignores further work in the
        // transaction until it is rolled back.
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, pg::Statement(*conn, "INSERT INTO f VALUES (?1)").bind(1, 1).run());
        // The server would answer COMMIT with a quiet ROLLBACK.
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, tx.commit());
    }
    // commit() threw, so it was the guard's destructor that ended the transaction.
    QVERIFY(!conn->in_transaction());
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM f"), 1);
    // The connection is fit for the next transaction.
    pg::Transaction tx(*conn);
    pg::Statement(*conn, "INSERT INTO f VALUES (?1)").bind(1, 3).run();
    tx.commit();
    // 1 + 3: the 2 from the failed transaction was not kept.
    QCOMPARE(scalar_int(*conn, "SELECT sum(n) FROM f"), 4);
}

void TestPostgresLayer::errors_have_kinds_data()
{
    QTest::addColumn<QString>("sql");
    // The server's five-character code. Codes starting with 23 are broken constraints, and 57014
    // is a cancelled statement.
    QTest::addColumn<QString>("sqlstate");
    QTest::addColumn<Kind>("kind");
    // The test puts in child 1 of parent 1 beforehand, so this id is taken, while the next rows
    // use the free id 2 and break one other rule each.
    QTest::newRow("unique") << "INSERT INTO child (id, parent_id, n) VALUES (1, 1, 1)" << "23505" << Kind::Constraint;
    QTest::newRow("foreign key") << "INSERT INTO child (id, parent_id, n) VALUES (2, 99, 1)" << "23503" << Kind::Constraint;
    QTest::newRow("not null") << "INSERT INTO child (id, parent_id) VALUES (2, 1)" << "23502" << Kind::Constraint;
    QTest::newRow("check") << "INSERT INTO child (id, parent_id, n) VALUES (2, 1, -1)" << "23514" << Kind::Constraint;
    // VALUE instead of VALUES is the deliberate mistake.
    QTest::newRow("syntax") << "INSERT INTO child VALUE (2)" << "42601" << Kind::Other;
    QTest::newRow("no such table") << "SELECT * FROM nowhere" << "42P01" << Kind::Other;
    // Two statements in one cell. The test splits them at "; " and expects the failure from the
    // last one.
    QTest::newRow("statement time-out") << "SET statement_timeout = 50; SELECT pg_sleep(5)" << "57014" << Kind::Busy;
}

void TestPostgresLayer::errors_have_kinds()
{
    QFETCH(QString, sql);
    QFETCH(QString, sqlstate);
    QFETCH(Kind, kind);
    auto conn = connect();
    conn->exec("CREATE TABLE parent (id bigint PRIMARY KEY)");
    conn->exec("CREATE TABLE child (id bigint PRIMARY KEY, parent_id bigint REFERENCES parent (id), "
               "n bigint NOT NULL CHECK (n >= 0))");
    conn->exec("INSERT INTO parent VALUES (1)");
    conn->exec("INSERT INTO child VALUES (1, 1, 1)");
    // Needed because exec() takes one statement at a time. A cell without "; " gives a single
    // part, and the loop below does nothing.
    const QStringList parts = sql.split(QLatin1String("; "));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        conn->exec(parts[i].toStdString());
    try {
        conn->exec(parts.last().toStdString());
        QFAIL("the statement went through");
    } catch (const pg::DatabaseError &e) {
        QCOMPARE(e.sqlstate(), sqlstate);
        QCOMPARE(e.kind(), kind);
        // The shortcut questions must agree with the kind, both where they are true and where they
        // are false.
        QCOMPARE(e.is_constraint(), kind == Kind::Constraint);
        QCOMPARE(e.is_busy(), kind == Kind::Busy);
        // A failed statement must not look like a lost session, or a caller might connect again
        // for nothing.
        QVERIFY(!e.is_connection_lost());
        QVERIFY(!e.message().isEmpty());
    }
    // The failure left the connection as it was.
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM child"), 1);
}

void TestPostgresLayer::locked_row_makes_the_second_wait()
{
    auto first = connect();
    first->exec("CREATE TABLE stock (id bigint PRIMARY KEY, quantity bigint)");
    first->exec("INSERT INTO stock VALUES (1, 10)");

    // Holds the row lock taken on the next line until commit().
    pg::Transaction tx(*first);
    QCOMPARE(scalar_int(*first, "SELECT quantity FROM stock WHERE id = 1 FOR UPDATE"), 10);

    // Polled while the thread runs, hence atomic. The two variables after it are plain because
    // they are read after the join.
    std::atomic_bool second_started{false};
    std::int64_t seen = -1;
    QString failure;
    // Opens a connection of its own: a session runs one command at a time, and the lock has to be
    // contested by another session.
    std::thread second([&] {
        // An exception that leaves a thread's function ends the program, so its text is carried
        // back and checked after the join.
        try {
            pg::Connection conn(conninfo());
            // Set once connected, so the waiting below does not count the time for connecting
            // against the lock.
            second_started = true;
            pg::Transaction tx2(conn);
            seen = scalar_int(conn, "SELECT quantity FROM stock WHERE id = 1 FOR UPDATE");
            tx2.commit();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    // Until the first commits, the second sits in its SELECT ... FOR UPDATE. Had it not
    // waited it would have read the 10 from before the update below.
    // Should a check below fail, ending the first session lets the second one finish.
    const auto join = qScopeGuard([&] {
        // On the good path the thread has been joined already, and this guard does nothing.
        if (second.joinable()) {
            // Before the join: closing the session frees the row, otherwise join() would wait for
            // a thread that waits for this one.
            first->close();
            second.join();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(second_started.load(), 20000);
    // Waits until the server itself reports a session blocked on a lock; a fixed sleep could be
    // too short. This query contains the words FOR UPDATE as well, but it does not wait for a lock
    // and so does not count itself.
    QTRY_COMPARE_WITH_TIMEOUT(scalar_int(*admin_, "SELECT count(*) FROM pg_stat_activity "
                                                  "WHERE wait_event_type = 'Lock' AND query LIKE '%FOR UPDATE%'"),
                              1, 20000);
    // Done while the second session is known to be waiting: 10 - 3 leaves the 7 it has to see.
    pg::Statement(*first, "UPDATE stock SET quantity = quantity - ?1 WHERE id = 1").bind(1, 3).run();
    tx.commit();
    second.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // At the server's default isolation a waiting SELECT ... FOR UPDATE reads the row again once
    // the lock is free, so it gets the committed 7.
    QCOMPARE(seen, 7);
}

void TestPostgresLayer::lock_wait_times_out_as_busy_data()
{
    QTest::addColumn<bool>("by_lock_timeout"); // or by the connection's statement time-out
    QTest::addColumn<QString>("sqlstate");
    // Two limits can end the same wait and the server reports them with different codes; both have
    // to come out as busy.
    QTest::newRow("lock_timeout") << true << "55P03";
    QTest::newRow("statement time-out") << false << "57014";
}

void TestPostgresLayer::lock_wait_times_out_as_busy()
{
    QFETCH(bool, by_lock_timeout);
    QFETCH(QString, sqlstate);
    auto first = connect();
    first->exec("CREATE TABLE stock (id bigint PRIMARY KEY, quantity bigint)");
    first->exec("INSERT INTO stock VALUES (1, 10)");
    pg::Transaction tx(*first);
    QCOMPARE(scalar_int(*first, "SELECT quantity FROM stock WHERE id = 1 FOR UPDATE"), 10);

    pg::Connection::Options options;
    // Set as an option of the connection in this row, and by a SET command in the other.
    if (!by_lock_timeout)
        options.statement_timeout = std::chrono::milliseconds(300);
    auto second = connect(options);
    if (by_lock_timeout)
        second->exec("SET lock_timeout = 300");
    QElapsedTimer timer;
    timer.start();
    try {
        // The result is not used: the UPDATE has to wait for the row and fail before it can return
        // one.
        scalar_int(*second, "UPDATE stock SET quantity = 0 WHERE id = 1 RETURNING quantity");
        QFAIL("the locked row was written");
    } catch (const pg::DatabaseError &e) {
        QVERIFY2(e.is_busy(), qPrintable(e.message()));
        QCOMPARE(e.sqlstate(), sqlstate);
    }
    // A little under the 300 ms limit. Failing much sooner would mean that the statement had not
    // waited for the lock.
    QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
    // Frees the row for the write below.
    tx.commit();
    // Once the lock is gone the same connection writes.
    pg::Statement(*second, "UPDATE stock SET quantity = ?1 WHERE id = 1").bind(1, 4).run();
    QCOMPARE(second->changes(), 1);
}

// ---------------------------------------------------------------- streamed rows

void TestPostgresLayer::streamed_rows_data()
{
    QTest::addColumn<bool>("in_transaction");
    QTest::newRow("alone") << false;
    QTest::newRow("in the caller's transaction") << true;
}

void TestPostgresLayer::streamed_rows()
{
    QFETCH(bool, in_transaction);
    auto conn = connect();
    conn->exec("CREATE TABLE s (id bigint PRIMARY KEY, label text)");
    // Many rows, so that they arrive over many reads of the socket; every third label is
    // NULL and every third '' (the two must stay apart).
    conn->exec("INSERT INTO s SELECT n, CASE n % 3 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'ürün ' || n END "
               "FROM generate_series(1, 20000) AS n");
    // Optional, so that one body serves both rows: the guard exists only where the caller has a
    // transaction.
    std::optional<pg::Transaction> tx;
    if (in_transaction) {
        tx.emplace(*conn);
        conn->exec("INSERT INTO s VALUES (20001, 'yeni')"); // seen: the same transaction
    }
    // Rows come with the highest id first, so this counts down with them. Ending at 0 shows that
    // none was lost or repeated.
    std::int64_t expected = in_transaction ? 20001 : 20000;
    int mismatches = 0;
    pg::for_each_row_streamed(*conn, "SELECT id, label FROM s ORDER BY id DESC", [&](const pg::Statement &row) {
        // The new row 20001 is tested first below, because 20001 divides by 3 and would otherwise
        // be expected to have a NULL label.
        const std::int64_t id = row.int64(0);
        // A null view stands for NULL and an empty one for ''.
        const QByteArrayView label = row.bytes(1);
        const bool right = id == expected
            && (id == 20001   ? label == "yeni"
                : id % 3 == 0 ? label.isNull()
                : id % 3 == 1 ? !label.isNull() && label.isEmpty()
                              : label == QStringLiteral("ürün %1").arg(id).toUtf8());
        // Counted instead of checked on the spot: a failing QCOMPARE would leave just this
        // callback, and the read would go on.
        mismatches += right ? 0 : 1;
        --expected;
    });
    QCOMPARE(mismatches, 0);
    QCOMPARE(expected, 0);
    if (tx) {
        // The streamed read must neither commit nor end the transaction it was called in.
        QVERIFY(conn->in_transaction());
        tx->commit();
    }
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM s"), in_transaction ? 20001 : 20000);
}

void TestPostgresLayer::streamed_read_stopped_by_the_reader()
{
    auto conn = connect();
    int seen = 0;
    try {
        pg::for_each_row_streamed(*conn, "SELECT n FROM generate_series(1, 50000) AS n", [&](const pg::Statement &row) {
            // Thrown before the count goes up, so 99 rows have been counted, with most of the
            // 50000 still to come.
            if (row.int64(0) == 100)
                throw Error(QStringLiteral("enough"));
            ++seen;
        });
        QFAIL("the reader's exception was lost");
    } catch (const Error &e) {
        // The reader's own exception comes through unchanged, not wrapped in a database error.
        QCOMPARE(e.message(), QStringLiteral("enough"));
    }
    QCOMPARE(seen, 99);
    // The rest of the answer is gone: the next read gets its own.
    std::int64_t next = 0;
    // Rows left over from the stopped read would show up here in place of the 7.
    pg::for_each_row_streamed(*conn, "SELECT 7", [&next](const pg::Statement &row) { next = row.int64(0); });
    QCOMPARE(next, 7);
}

void TestPostgresLayer::streamed_read_failing_on_the_server()
{
    auto conn = connect();
    int seen = 0;
    try {
        // Row 500 divides by zero after 499 rows went out.
        pg::for_each_row_streamed(*conn, "SELECT 1000 / (500 - n) FROM generate_series(1, 1000) AS n",
                                  [&](const pg::Statement &) { ++seen; });
        QFAIL("a failed read was taken for a whole one");
    } catch (const pg::DatabaseError &e) {
        // The server's code for division by zero.
        QCOMPARE(e.sqlstate(), QStringLiteral("22012"));
    }
    // Not compared with 499: how many of those rows reach the reader before the error does is left
    // open. A caller has to treat them as incomplete.
    QVERIFY(seen < 500);
    // The failed read is cleared away, and the same session takes the next command.
    QCOMPARE(scalar_int(*conn, "SELECT 8"), 8);
    terminate(*conn);
    // A session gone under a read fails it as lost; the next command reconnects.
    try {
        // The error is reported even though nothing was read yet; the read is not quietly started
        // again on a new session.
        pg::for_each_row_streamed(*conn, "SELECT 1", [](const pg::Statement &) {});
        QFAIL("a read on a killed session went through");
    } catch (const pg::DatabaseError &e) {
        QVERIFY2(e.is_connection_lost(), qPrintable(e.message()));
    }
    // Works because no transaction was open; lost_connection_inside_a_transaction_stays_lost()
    // shows the other case.
    QCOMPARE(scalar_int(*conn, "SELECT 9"), 9);
}

// ---------------------------------------------------------------- kept connections

void TestPostgresLayer::pool_keeps_idle_sessions_data()
{
    // One of the words below, which pool_keeps_idle_sessions() turns into commands.
    QTest::addColumn<QString>("left_as"); // how the first session is given back
    QTest::addColumn<bool>("kept");
    QTest::newRow("idle") << "idle" << true;
    // Kept as it is, such a session would hand its open transaction and its locks to the next
    // user.
    QTest::newRow("in a transaction") << "transaction" << false;
    QTest::newRow("in a failed transaction") << "failed" << false;
    QTest::newRow("closed") << "closed" << false;
}

void TestPostgresLayer::pool_keeps_idle_sessions()
{
    QFETCH(QString, left_as);
    QFETCH(bool, kept);
    // Room for one idle session per connection text; the end of the test tries to give back two.
    pg::ConnectionPool pool(1);
    std::unique_ptr<pg::Connection> first = pool.take(conninfo());
    // The server process number identifies the session, so equal numbers later on mean that it was
    // reused.
    const std::int64_t pid = scalar_int(*first, "SELECT pg_backend_pid()");
    // Begun by hand: a Transaction guard would end it before the connection goes back.
    if (left_as == QLatin1String("transaction") || left_as == QLatin1String("failed"))
        first->exec("BEGIN");
    // A failing statement after BEGIN leaves the transaction open but unusable, a different state
    // from a plain open one.
    if (left_as == QLatin1String("failed"))
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, first->exec("SELECT * FROM nowhere"));
    if (left_as == QLatin1String("closed"))
        first->close();
    // Ownership goes back to the pool, which decides whether to keep the session or drop it.
    pool.put_back(conninfo(), std::move(first));
    QCOMPARE(pool.idle_count(), std::size_t(kept ? 1 : 0));

    std::unique_ptr<pg::Connection> second = pool.take(conninfo());
    // The number matches exactly when the session was kept. A dropped one is replaced by a new
    // connection, so take() delivers in both cases.
    QCOMPARE(scalar_int(*second, "SELECT pg_backend_pid()") == pid, kept);
    // A session handed out no longer counts as idle and cannot be handed out twice.
    QCOMPARE(pool.idle_count(), std::size_t(0));
    // Another server's reader never gets this one, and one per server is kept.
    std::unique_ptr<pg::Connection> other = pool.take(base_);
    // base_ leads to the same server but is a different text, and so gets a session of its own.
    QVERIFY(scalar_int(*other, "SELECT pg_backend_pid()") != scalar_int(*second, "SELECT pg_backend_pid()"));
    // The second session is still out, so this one has to be opened.
    std::unique_ptr<pg::Connection> third = pool.take(conninfo());
    pool.put_back(conninfo(), std::move(second));
    pool.put_back(conninfo(), std::move(third));
    // The pool was full after the first of the two, so the other was not kept.
    QCOMPARE(pool.idle_count(), std::size_t(1));
}

void TestPostgresLayer::pool_replaces_a_session_the_server_ended()
{
    pg::ConnectionPool pool(1);
    std::unique_ptr<pg::Connection> first = pool.take(conninfo());
    // Read now, while the connection is at hand; once it is in the pool there is nothing to ask.
    const std::int64_t pid = scalar_int(*first, "SELECT pg_backend_pid()");
    pool.put_back(conninfo(), std::move(first));
    // Ends the session behind the pool's back, as a server restart or an idle limit would.
    terminate_session(pid);

    // The first command on what the pool hands out works: the ended session is not it.
    std::unique_ptr<pg::Connection> next = pool.take(conninfo());
    // Both a new session and a first command that does not fail.
    QVERIFY(scalar_int(*next, "SELECT pg_backend_pid()") != pid);
}

void TestPostgresLayer::lost_connection_is_reset_by_the_next_command()
{
    auto conn = connect();
    conn->exec("CREATE TABLE l (n bigint)");
    // Kept to show further down that the connection came back as a different session.
    const std::int64_t pid = scalar_int(*conn, "SELECT pg_backend_pid()");
    terminate(*conn);
    try {
        // This command has to fail and not be repeated: after a break the program cannot know
        // whether the server had already run it.
        conn->exec("INSERT INTO l VALUES (1)");
        QFAIL("a command on a killed session went through");
    } catch (const pg::DatabaseError &e) {
        QVERIFY2(e.is_connection_lost(), qPrintable(e.message()));
    }
    // The loss was noticed by the failed command, and nothing has connected again so far.
    QVERIFY(!conn->is_connected());
    // The next command connects again, with the same settings (search_path among them).
    pg::Statement(*conn, "INSERT INTO l VALUES (?1)").bind(1, 2).run();
    QVERIFY(conn->is_connected());
    // A different server process, so this is a new session.
    QVERIFY(scalar_int(*conn, "SELECT pg_backend_pid()") != pid);
    // Only the 2: the command that failed was not run again behind the caller's back. Finding the
    // table also shows that search_path was set again.
    QCOMPARE(scalar_int(*conn, "SELECT sum(n) FROM l"), 2);
    QCOMPARE(scalar_text(*conn, "SHOW application_name"), QStringLiteral("Tarvik"));
}

void TestPostgresLayer::lost_connection_inside_a_transaction_stays_lost()
{
    auto conn = connect();
    conn->exec("CREATE TABLE l (n bigint)");
    {
        // From here on a new connection would not know about this transaction.
        pg::Transaction tx(*conn);
        pg::Statement(*conn, "INSERT INTO l VALUES (?1)").bind(1, 1).run();
        terminate(*conn);
        // The first command after the kill notices the loss; the one below has to fail as well.
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, conn->exec("INSERT INTO l VALUES (2)"));
        // Reconnecting here would run the rest of the transaction outside one.
        try {
            pg::Statement(*conn, "INSERT INTO l VALUES (?1)").bind(1, 3).run();
            QFAIL("the transaction went on after its connection was lost");
        } catch (const pg::DatabaseError &e) {
            QVERIFY2(e.is_connection_lost(), qPrintable(e.message()));
        }
        // Returning quietly here would tell the caller that the rows had been saved.
        QVERIFY_THROWS_EXCEPTION(pg::DatabaseError, tx.commit());
    }
    // With the guard gone the connection may be opened again, and the table is empty: none of the
    // three inserts was kept.
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM l"), 0);
}

// ---------------------------------------------------------------- schema

void TestPostgresLayer::schema_creation_twice_is_harmless()
{
    auto conn = connect();
    // An empty schema has no version, which is different from version 0.
    QVERIFY(!pg::schema_version(*conn));
    pg::create_schema(*conn);
    QCOMPARE(pg::schema_version(*conn), Database::SCHEMA_VERSION);
    // Rows put in before the repeated calls, to show that these leave data alone.
    pg::Statement(*conn, "INSERT INTO categories (category_name) VALUES (?1)").bind(1, QStringLiteral("Kablo")).run();
    // The inner SELECT has to give one id, which it does because there is a single category so
    // far.
    pg::Statement add(*conn, "INSERT INTO products (product_name, product_code, quantity, category_id) "
                             "VALUES (?1, ?2, ?3, (SELECT id FROM categories)) RETURNING id");
    // bind_all() binds its arguments to the parameters 1, 2, 3 in this order.
    add.bind_all(QStringLiteral("Çelik halat"), QStringLiteral("ÇH-1"), 5);
    QVERIFY(add.step());
    const std::int64_t product = add.int64(0);

    pg::create_schema(*conn);
    auto other = connect();
    // A further run from a second session, as when another program starts against the same server.
    pg::create_schema(*other);
    QCOMPARE(pg::schema_version(*conn), Database::SCHEMA_VERSION);
    // The version is kept in one row; repeated runs must not add more.
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM tarvik_schema"), 1);
    pg::Statement read(*conn, "SELECT p.product_name, c.category_name FROM products p JOIN categories c "
                              "ON c.id = p.category_id WHERE p.id = ?1");
    read.bind(1, product);
    QVERIFY(read.step());
    QCOMPARE(read.text(0), QStringLiteral("Çelik halat"));
    QCOMPARE(read.text(1), QStringLiteral("Kablo"));
    QVERIFY(!conn->in_transaction());

    // Ids given by the copier are kept.
    pg::Statement(*conn, "INSERT INTO categories (id, category_name) VALUES (?1, ?2)")
        .bind_all(1000, QStringLiteral("Vida"))
        .run();
    // The id column makes up its own numbers but accepts one that is given.
    QCOMPARE(scalar_int(*conn, "SELECT id FROM categories WHERE category_name = 'Vida'"), 1000);
    // Text orders by its bytes, as SQLite's does, whatever the server's locale.
    pg::Statement(*conn, "INSERT INTO categories (category_name) VALUES (?1), (?2), (?3)")
        .bind_all(QStringLiteral("ığne"), QStringLiteral("Zımba"), QStringLiteral("alet"))
        .run();
    // In UTF-8, capital ASCII letters come before small ones and the first byte of "ı" comes after
    // both. A language's own order would usually put "alet" first.
    pg::Statement sorted(*conn, "SELECT category_name FROM categories ORDER BY category_name");
    QCOMPARE(column_of(sorted), (QStringList{QStringLiteral("Kablo"), QStringLiteral("Vida"), QStringLiteral("Zımba"),
                                             QStringLiteral("alet"), QStringLiteral("ığne")}));
}

void TestPostgresLayer::schema_created_by_two_at_once()
{
    // Two programs starting on an empty server: without taking turns the later one
    // fails on the tables and types the earlier one is making.
    auto first = connect();
    // Both connections are opened before the threads start, so the time for connecting does not
    // pull the two apart.
    auto second = connect();
    QString failures[2];
    // A starting gate: each side adds one and then spins until both have arrived, so the two calls
    // of create_schema() begin as close together as possible.
    std::atomic_int ready{0};
    // Runs both in the thread and directly below. Exceptions become text, as one leaving the
    // thread would end the program, and each side writes its own element of failures.
    const auto create = [&](pg::Connection &conn, QString &failure) {
        try {
            ++ready;
            while (ready.load() < 2) {
            }
            pg::create_schema(conn);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    };
    // std::ref is needed because std::thread copies its arguments, and the function wants
    // references to these very objects.
    std::thread other(create, std::ref(*second), std::ref(failures[1]));
    create(*first, failures[0]);
    other.join();
    QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0]));
    QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1]));
    QCOMPARE(pg::schema_version(*first), Database::SCHEMA_VERSION);
    // The slower of the two must not have added a second version row.
    QCOMPARE(scalar_int(*first, "SELECT count(*) FROM tarvik_schema"), 1);
}

void TestPostgresLayer::schema_matches_the_sqlite_file()
{
    // The file a fresh Database makes is what the server's tables must mirror.
    const QString file = test::TestEnvironment::instance()->root() + QStringLiteral("/mirror_%1.db").arg(counter_);
    { Database db(file); }
    // Opened after the Database in the block above is closed, and read-only, since it merely
    // serves as the pattern.
    sql::Connection lite(file, sql::Connection::Access::ReadOnly);
    auto conn = connect();
    pg::create_schema(*conn);

    // Translates a type declared in SQLite into the server's name for it. An unknown one gets a "?
    // " in front, which matches no server type, so the comparison fails and shows it.
    const auto pg_type = [](QString declared) {
        declared = declared.toUpper();
        if (declared == QLatin1String("INTEGER"))
            return QStringLiteral("bigint");
        if (declared == QLatin1String("REAL"))
            return QStringLiteral("double precision");
        if (declared == QLatin1String("TEXT"))
            return QStringLiteral("text");
        return QStringLiteral("? ") + declared;
    };
    // Leaves out SQLite's internal tables, whose names start with "sqlite_".
    sql::Statement tables(lite, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name");
    const QStringList table_names = column_of(tables);
    // Guards the loop below: with an empty list it would check nothing and pass. The number has to
    // be changed when a table is added.
    QCOMPARE(table_names.size(), 5);
    for (const QString &table : table_names) {
        // Columns: names in order, types, NOT NULL, and the byte-order collation of text.
        sql::Statement lite_columns(lite, "SELECT name, type, \"notnull\" OR pk FROM pragma_table_info(?1) ORDER BY cid");
        lite_columns.bind(1, table);
        QStringList expected;
        // One line per column, such as "note text notnull=0 C" for a text that may be NULL. The
        // query counts key columns as NOT NULL, because PostgreSQL makes them so, while SQLite
        // does not list an integer key that way.
        while (lite_columns.step()) {
            const QString type = pg_type(lite_columns.text(1));
            expected << QStringLiteral("%1 %2 notnull=%3%4")
                            .arg(lite_columns.text(0), type)
                            .arg(lite_columns.int64(2))
                            .arg(type == QLatin1String("text") ? QStringLiteral(" C") : QString());
        }
        // Builds the same line on the server. The collation name is NULL for numbers and for text
        // with the default order, so a text column lacking the "C" collation shows up as a
        // difference.
        pg::Statement pg_columns(*conn, "SELECT column_name || ' ' || data_type || ' notnull=' "
                                        "|| CASE is_nullable WHEN 'NO' THEN 1 ELSE 0 END "
                                        "|| coalesce(' ' || collation_name, '') "
                                        "FROM information_schema.columns WHERE table_schema = current_schema() "
                                        "AND table_name = ?1 ORDER BY ordinal_position");
        pg_columns.bind(1, table);
        // Compared as lists, so the order of the columns counts too.
        QCOMPARE(column_of(pg_columns), expected);

        // Unique constraints and references, in the server's own words.
        sql::Statement lite_unique(lite, "SELECT 'UNIQUE (' || (SELECT group_concat(name, ', ') FROM pragma_index_info(l.name)) "
                                         "|| ')' FROM pragma_index_list(?1) l WHERE l.origin = 'u' ORDER BY 1");
        // The query spells the constraint as pg_get_constraintdef() does, so the two texts can be
        // compared directly.
        lite_unique.bind(1, table);
        sql::Statement lite_refs(lite, "SELECT 'FOREIGN KEY (' || \"from\" || ') REFERENCES ' || \"table\" || '(' || \"to\" "
                                       "|| ') ON DELETE ' || on_delete FROM pragma_foreign_key_list(?1) ORDER BY 1");
        lite_refs.bind(1, table);
        QStringList lite_constraints = column_of(lite_unique) + column_of(lite_refs);
        // Sorted here and not by the engines, which may order text differently; the server's list
        // is treated the same way.
        lite_constraints.sort();
        // Only unique ('u') and foreign key ('f') constraints, matching the two SQLite queries.
        pg::Statement pg_constraints(*conn, "SELECT pg_get_constraintdef(c.oid) FROM pg_constraint c "
                                            "WHERE c.conrelid = to_regclass(?1) AND c.contype IN ('u', 'f') ORDER BY 1");
        // The bare table name is looked up along search_path, which leads to this test's schema.
        pg_constraints.bind(1, table);
        QStringList server_constraints = column_of(pg_constraints);
        server_constraints.sort();
        QCOMPARE(server_constraints, lite_constraints);
    }

    // Indexes beyond the constraints: same names, same columns in the same order.
    sql::Statement lite_indexes(lite, "SELECT m.name || ' ON ' || m.tbl_name || ' (' || "
                                      "(SELECT group_concat(name, ', ') FROM (SELECT name FROM pragma_index_info(m.name) "
                                      "ORDER BY seqno)) || ')' FROM sqlite_master m "
                                      "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name");
    // Leaves out indexes that belong to a constraint. The SQLite query does the same through "sql
    // IS NOT NULL", as the indexes SQLite makes for constraints have no SQL text.
    pg::Statement pg_indexes(*conn, "SELECT c.relname || ' ON ' || t.relname || ' (' || "
                                    "(SELECT string_agg(pg_get_indexdef(i.indexrelid, k, true), ', ' ORDER BY k) "
                                    "FROM generate_series(1, i.indnatts) k) || ')' "
                                    "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                                    "JOIN pg_class t ON t.oid = i.indrelid "
                                    "WHERE c.relnamespace = current_schema()::regnamespace "
                                    "AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid) "
                                    "ORDER BY 1");
    const QStringList expected_indexes = column_of(lite_indexes);
    // As with the tables, an empty list on both sides would otherwise pass; adding an index means
    // changing this number.
    QCOMPARE(expected_indexes.size(), 6);
    QCOMPARE(column_of(pg_indexes), expected_indexes);
}

void TestPostgresLayer::newer_schema_is_refused()
{
    // The words the SQLite file gets.
    const QString file = test::TestEnvironment::instance()->root() + QStringLiteral("/newer_%1.db").arg(counter_);
    {
        // In a block of its own, so the file is closed before Database opens it.
        sql::Connection raw(file);
        raw.exec("PRAGMA user_version = " + std::to_string(Database::SCHEMA_VERSION + 1));
    }
    QString file_message;
    try {
        Database db(file);
        QFAIL("a newer file was opened");
    } catch (const Error &e) {
        // Kept to be compared with the server's wording at the end.
        file_message = e.message();
    }

    auto conn = connect();
    pg::create_schema(*conn);
    // The schema is made in the normal way first, so the version number is all that marks it as
    // newer.
    pg::Statement(*conn, "UPDATE tarvik_schema SET version = ?1").bind(1, Database::SCHEMA_VERSION + 1).run();
    // A probe: if create_schema() ran its steps before looking at the version, the index would be
    // back, and the last check would find it.
    conn->exec("DROP INDEX idx_audit_ts");
    try {
        pg::create_schema(*conn);
        QFAIL("a newer schema was taken");
    } catch (const pg::DatabaseError &e) {
        // This handler comes first, so that a failure reported by the server is not mistaken for
        // the refusal.
        QFAIL(qPrintable(QStringLiteral("an engine failure instead of a refusal: ") + e.message()));
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(conn->location() + QLatin1String(": ")), qPrintable(e.message()));
        // Without the file name and the server name the two messages must be the same.
        QCOMPARE(without_location(e.message()), without_location(file_message));
    }
    // Nothing was touched.
    QVERIFY(!conn->in_transaction());
    // The version was not set back to the one this program knows.
    QCOMPARE(pg::schema_version(*conn), Database::SCHEMA_VERSION + 1);
    QCOMPARE(scalar_int(*conn, "SELECT count(*) FROM pg_indexes WHERE indexname = 'idx_audit_ts' "
                                      "AND schemaname = current_schema()"), 0);
}

TARVIK_TEST_MAIN(TestPostgresLayer)
#include "test_postgres_layer.moc"
