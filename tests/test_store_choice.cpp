// Choosing the store outside any window: "--server" on the command line, the location a
// connection text names, and StoreConnector opening a store on a worker thread.

#include "base/logging.h"
#include "app/cli.h"
#include "app/store_connector.h"
#include "store/database.h"
#include "tests/gated_opener.h"
#include "tests/test_support.h"
#include "base/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextStream>
#include <QThread>

using namespace tarvik;
using tarvik::test::GatedOpener;

namespace {

// Runs one command line inside the test process and returns its exit code. Both streams write
// straight into the caller's strings, so a test can tell what went to the output from what went to
// the error stream. The last argument is a path in the temporary root that the tests here never
// create.
int run_cli(const QStringList &args, QString &out_text, QString &err_text)
{
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    return cli::execute(args, out, err, QDir(test::TestEnvironment::instance()->root()).filePath("no_such.db"));
}

} // namespace

// QTest calls initTestCase() once, and init() before every test function and again before each
// data row. A slot ending in _data fills the table from which the slot of the same name fetches
// its arguments. Objects live inside the single tests; what the rows share is the folder path.
class TestStoreChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void server_option_data();
    void server_option();
    void wants_command_line_data();
    void wants_command_line();
    void server_copies_are_refused_data();
    void server_copies_are_refused();
    void server_with_database_is_refused();
    void help_names_the_server_option();
    void password_is_never_echoed();
    void server_location_text_data();
    void server_location_text();
    void connector_hands_over_the_store();
    void connector_reports_failure();
    void cancelled_attempt_is_never_handed_over();
    void new_attempt_replaces_the_one_under_way();
    void destructor_gives_up_and_waits();

private:
    // Folder of the running test or data row, set by init(). Its name changes each time, so
    // nothing written for one row can be found by the next.
    QString dir_;
};

void TestStoreChoice::initTestCase() { setup_logging(); }

void TestStoreChoice::init()
{
    // Static, so the count goes on over all rows of the process: the first call gives "choice1",
    // the second "choice2".
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("choice%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
}

void TestStoreChoice::server_option_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("value");
    QTest::newRow("absent") << QStringList{} << false << "";
    QTest::newRow("other options only") << QStringList{"-platform", "offscreen"} << false << "";
    QTest::newRow("alone") << QStringList{"--server", "host=db.lan dbname=stok user=kasa"} << true
                           << "host=db.lan dbname=stok user=kasa";
    QTest::newRow("after Qt options") << QStringList{"-style", "fusion", "--server", "postgresql://kasa@db.lan/stok"}
                                      << true << "postgresql://kasa@db.lan/stok";
    QTest::newRow("before a verb") << QStringList{"--server", "service=dukkan", "--check"} << true << "service=dukkan";
    QTest::newRow("without a value") << QStringList{"--server"} << true << "";
    // The argument after "--server" is itself a verb, so it is not taken as the connection text.
    // The option still counts as given, with an empty value, exactly as when nothing follows it.
    QTest::newRow("a verb where the value goes") << QStringList{"--server", "--check"} << true << "";
}

void TestStoreChoice::server_option()
{
    QFETCH(QStringList, args);
    QFETCH(bool, given);
    QFETCH(QString, value);
    // Two kinds of nothing are kept apart: no value in the optional means the option is absent, an
    // empty string means it stands there without a text. The value is compared only when one is
    // expected, because an empty optional must not be dereferenced.
    const std::optional<QString> found = cli::server_option(args);
    QCOMPARE(found.has_value(), given);
    if (given)
        QCOMPARE(*found, value);
}

void TestStoreChoice::wants_command_line_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("command_line");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("server alone starts the window") << QStringList{"--server", "host=db.lan"} << false;
    QTest::newRow("server without a value starts the window (which says so)") << QStringList{"--server"} << false;
    QTest::newRow("server then Qt option") << QStringList{"--server", "host=db.lan", "-platform", "xcb"} << false;
    QTest::newRow("server then verb") << QStringList{"--server", "host=db.lan", "--check"} << true;
    // The order does not matter: a verb in front of "--server" asks for the command line just as
    // one behind it does. "--server" by itself, with or without a value, never does.
    QTest::newRow("verb then server") << QStringList{"--audit", "5", "--server", "host=db.lan"} << true;
    QTest::newRow("server then database") << QStringList{"--server", "host=db.lan", "--database", "a.db"} << true;
    QTest::newRow("verb alone") << QStringList{"--backup"} << true;
    QTest::newRow("database first") << QStringList{"--database", "a.db", "--check"} << true;
}

void TestStoreChoice::wants_command_line()
{
    QFETCH(QStringList, args);
    QFETCH(bool, command_line);
    QCOMPARE(cli::wants_command_line(args), command_line);
}

void TestStoreChoice::server_copies_are_refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("verb");
    QTest::newRow("backup to a path") << QStringList{"--server", "host=db.lan dbname=stok", "--backup", "copy.db"}
                                      << "--backup";
    // Neither a path for the copy nor the order of the options may change the answer: the verb
    // together with a server is enough for the refusal.
    QTest::newRow("backup, server last") << QStringList{"--backup", "--server", "host=db.lan"} << "--backup";
    QTest::newRow("restore") << QStringList{"--server", "host=db.lan", "--restore", "copy.db"} << "--restore";
}

void TestStoreChoice::server_copies_are_refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, verb);
    // A file of that name beside the tests must stay untouched either way.
    const QString copy = QDir(dir_).filePath("copy.db");
    QVERIFY(test::write_all(copy, "not touched"));
    // "copy.db" in the arguments is a relative path, so the process moves into dir_ for the call.
    // It moves back before the first check, since a failing QCOMPARE leaves the function at once
    // and later tests would run in the wrong folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir_);
    QString out, err;
    const int code = run_cli(args, out, err);
    QDir::setCurrent(before);
    QCOMPARE(code, int(cli::EXIT_USAGE));
    QVERIFY(out.isEmpty());
    // The whole message is compared, with the refused verb filled in. A usage error raised for
    // another reason would give the same exit code but not this text.
    QCOMPARE(err.trimmed(), saved_language_table().format(u"cli.server_backup", {verb}));
    QVERIFY(err.contains("pg_dump"));
    QCOMPARE(test::read_all(copy), QByteArray("not touched"));
    // The listing catches a backup written under some other name, and folders too; the content
    // check above catches a restore or backup that went over the existing file.
    QCOMPARE(QDir(dir_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"copy.db"});
}

void TestStoreChoice::server_with_database_is_refused()
{
    // The database is made and closed again before the command runs, so the refusal cannot be put
    // down to a file that is not there.
    const QString file = QDir(dir_).filePath("stok.db");
    { Database db(file); }
    QString out, err;
    QCOMPARE(run_cli({"--database", file, "--server", "host=db.lan", "--check"}, out, err), int(cli::EXIT_USAGE));
    // Only the start is compared, which leaves room for more text behind the message.
    QVERIFY(err.startsWith(saved_language_table()[u"cli.server_and_database"]));
}

void TestStoreChoice::help_names_the_server_option()
{
    QString out, err;
    QCOMPARE(run_cli({"--help"}, out, err), int(cli::EXIT_OK));
    QVERIFY(out.contains(saved_language_table()[u"cli.help"]));
    QVERIFY(out.contains("--server"));
}

void TestStoreChoice::password_is_never_echoed()
{
    // Refused before or at the connect, whichever layer sees it first; the password never
    // reaches the terminal.
    QString out, err;
    // The connection text is well formed and points at port 1 of this machine, so the command gets
    // as far as having a password in hand when it fails.
    const int code = run_cli({"--server", "host=127.0.0.1 port=1 dbname=stok user=kasa password=Gizli-S3cret", "--check"},
                             out, err);
    QCOMPARE(code, int(cli::EXIT_CANNOT_OPEN));
    // Without this check a command that fails silently would pass the next one as well.
    QVERIFY(!err.isEmpty());
    QVERIFY2(!err.contains("Gizli-S3cret") && !out.contains("Gizli-S3cret"), qPrintable(err));
}

void TestStoreChoice::server_location_text_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("location");
    QTest::newRow("the dialog's text") << "host='db.lan' port='5433' dbname='stok' user='kasa' sslmode='verify-full'"
                                       << "postgresql://db.lan:5433/stok";
    // Without a port the colon goes too. The rows above and below show that a port is kept, while
    // user and sslmode are dropped from both ways of writing a connection.
    QTest::newRow("no port") << "host=10.0.0.5 dbname=tarvik" << "postgresql://10.0.0.5/tarvik";
    QTest::newRow("URI") << "postgresql://kasa@db.lan:6000/stok?sslmode=require" << "postgresql://db.lan:6000/stok";
    QTest::newRow("address only") << "hostaddr=192.168.1.10 dbname=stok" << "postgresql://192.168.1.10/stok";
    // A service names no host, so the part between the slashes stays empty and the service goes
    // behind the question mark.
    QTest::newRow("service file") << "service=dukkan" << "postgresql:///?service=dukkan";
    // A password is never part of what is shown.
    QTest::newRow("with a password") << "host=db.lan dbname=stok password=Gizli" << "postgresql://db.lan/stok";
    // The quote is never closed. Text that cannot be parsed gives an empty location, not a part of
    // the input, which might hold a password.
    QTest::newRow("unreadable") << "host=db.lan dbname='stok" << "";
}

void TestStoreChoice::server_location_text()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, location);
    QCOMPARE(tarvik::server_location_text(conninfo), location);
}

void TestStoreChoice::connector_hands_over_the_store()
{
    // The gate holds the opener on the worker thread until release(), which makes "still
    // connecting" a state the test can look at for as long as it likes.
    GatedOpener gate(QDir(dir_).filePath("server.db"));
    StoreConnector connector(gate.opener());
    QSignalSpy connected(&connector, &StoreConnector::connected);
    QSignalSpy failed(&connector, &StoreConnector::failed);
    connector.start("host=db.lan dbname=stok");
    QVERIFY(connector.connecting());
    // Held on the worker: this thread goes on with its events meanwhile.
    QTest::qWait(100);
    QCOMPARE(connected.size(), 0);
    QCOMPARE(gate.asked(), QStringList{"host=db.lan dbname=stok"});
    gate.release();
    // The result arrives through this thread's event loop, so it has to be waited for with events
    // running. Reading the count right after release() could still find 0.
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!connector.connecting());
    std::unique_ptr<Database> store = connector.take_store();
    QVERIFY(store);
    QCOMPARE(store->db_file(), QDir(dir_).filePath("server.db"));
    // Usable on this thread.
    QVERIFY(store->admin_exists());
    // Ownership went to the caller with the first take_store(), so a second one gives null.
    QVERIFY(!connector.take_store());
}

void TestStoreChoice::connector_reports_failure()
{
    GatedOpener gate(QDir(dir_).filePath("server.db"));
    // Set before start(), so the worker cannot read the text while this thread writes it.
    gate.failure = "could not connect to server: Connection refused";
    StoreConnector connector(gate.opener());
    QSignalSpy connected(&connector, &StoreConnector::connected);
    QSignalSpy failed(&connector, &StoreConnector::failed);
    connector.start("host=db.lan");
    gate.release();
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), gate.failure);
    QCOMPARE(connected.size(), 0);
    QVERIFY(!connector.connecting());
    QVERIFY(!connector.take_store());
}

void TestStoreChoice::cancelled_attempt_is_never_handed_over()
{
    GatedOpener gate(QDir(dir_).filePath("server.db"));
    StoreConnector connector(gate.opener());
    QSignalSpy connected(&connector, &StoreConnector::connected);
    QSignalSpy failed(&connector, &StoreConnector::failed);
    connector.start("host=db.lan");
    // Waits until the worker is inside the opener. Cancelling earlier could stop an attempt that
    // had not begun, which is a different case.
    QTRY_COMPARE(gate.asked().size(), 1);
    connector.cancel();
    // The connector answers at once, although its worker is still held at the gate.
    QVERIFY(!connector.connecting());
    // The opener ignores the cancel and succeeds late: what it opened is dropped.
    gate.release();
    QTRY_COMPARE(gate.finished.load(), 1);
    // finished tells that the opener is through, not that its result has been dealt with here. The
    // wait gives a late signal time to come in before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(connected.size(), 0);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!connector.take_store());
}

void TestStoreChoice::new_attempt_replaces_the_one_under_way()
{
    GatedOpener gate(QDir(dir_).filePath("server.db"));
    StoreConnector connector(gate.opener());
    QSignalSpy connected(&connector, &StoreConnector::connected);
    QSignalSpy failed(&connector, &StoreConnector::failed);
    connector.start("host=first");
    QTRY_COMPARE(gate.asked().size(), 1);
    connector.start("host=second");
    // Both attempts are now held at the same gate, so the single release() below lets the replaced
    // one and the current one finish together, in either order.
    QTRY_COMPARE(gate.asked().size(), 2);
    gate.release();
    QTRY_COMPARE(gate.finished.load(), 2);
    QTRY_COMPARE(connected.size(), 1);
    // One signal has come; the pause would let a second one from "host=first" show up.
    QTest::qWait(200);
    QCOMPARE(connected.size(), 1); // only the second one's
    QCOMPARE(failed.size(), 0);
    QVERIFY(connector.take_store());
}

void TestStoreChoice::destructor_gives_up_and_waits()
{
    GatedOpener gate(QDir(dir_).filePath("server.db"));
    gate.honour_cancel = true;
    {
        // The gate is never released here, so the worker can end only by heeding the cancel that
        // the destructor sends. The gate is declared outside the block because the worker uses it
        // until the connector is gone. The count is then read without waiting: a destructor that
        // did not wait could leave it at 0.
        StoreConnector connector(gate.opener());
        connector.start("host=db.lan");
        QTRY_COMPARE(gate.asked().size(), 1);
    }
    // The worker had ended by the time the destructor returned.
    QCOMPARE(gate.finished.load(), 1);
}

TARVIK_TEST_MAIN(TestStoreChoice)
#include "test_store_choice.moc"
