// The sign-in window and the backup commands on a real server store, on the private
// PostgreSQL server that CTest starts (fixture pg_server).

#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "base/paths.h"
#include "store/database.h"
#include "tests/pg_test_server.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/backup_actions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;
using State = LoginWindow::StoreState;

// A test server that cannot be opened fails the tests that need it.
#define NEED_SERVER_STORES() QVERIFY2(unavailable_.isEmpty(), qPrintable(unavailable_))

// initTestCase() finds the server once for the whole class; init() and cleanup() give each test,
// and each data row, its own folder, prompt recorder and application. Tests of the sign-in window
// go through start(), while the backup tests open a store directly.
class TestServerSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signs_in_on_the_server();
    void password_in_the_text_is_refused();
    void unreachable_server_is_said();
    void copies_are_refused_data();
    void copies_are_refused();
    void no_automatic_copy();

private:
    void start(const QString &conninfo);

    QString conninfo_;
    // Empty when the trial opening in initTestCase() worked; otherwise the exception's text, which
    // NEED_SERVER_STORES prints as it fails the test.
    QString unavailable_;
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<MainApplication> app_;
    // argv_ holds bare pointers into these arrays, so they are members and live on after start()
    // returns.
    QByteArray arg0_ = "tarvik", arg1_ = "--server", arg2_;
    char *argv_[4] = {};
    int argc_ = 3;
};

void TestServerSignIn::initTestCase()
{
    setup_logging();
    QString why;
    // An empty text means there is no server, with the reason in why. Failing here keeps Qt Test
    // from running the tests at all.
    conninfo_ = test::pg_test_conninfo(why);
    QVERIFY2(!conninfo_.isEmpty(), qPrintable(why));
    try {
        // A trial: the returned store is dropped at once, and what counts is whether opening it
        // throws.
        Database::open_server(conninfo_);
    } catch (const std::exception &e) {
        // Said once here; every test that needs a server store skips with it.
        unavailable_ = QString::fromUtf8(e.what());
    }
}

void TestServerSignIn::init()
{
    // Static, so the number goes on from test to test. In a full run the two rows of
    // copies_are_refused() get server4 and server5.
    static int n = 0;
    const QString dir = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("server%1").arg(++n));
    // Set before a test builds its application or store, so a look-up of APPDATA from then on
    // gives this test's folder.
    qputenv("APPDATA", dir.toLocal8Bit());
    set_base_dir_override(QDir(dir).filePath("no-resources"));
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    prompts_ = std::make_unique<test::RecordingPrompts>();
}

void TestServerSignIn::cleanup()
{
    // The application goes first, so that the recorder still exists while it shuts down.
    app_.reset();
    prompts_.reset();
}

void TestServerSignIn::start(const QString &conninfo)
{
    // Filled before data() is taken: assigning may move the bytes, and an older pointer in argv_
    // would then dangle.
    arg2_ = conninfo.toLocal8Bit();
    argv_[0] = arg0_.data();
    argv_[1] = arg1_.data();
    argv_[2] = arg2_.data();
    argv_[3] = nullptr;
    app_ = std::make_unique<MainApplication>(argc_, argv_); // the real opener
    QVERIFY(app_->login_window);
}

void TestServerSignIn::signs_in_on_the_server()
{
    NEED_SERVER_STORES();
    start(conninfo_);
    LoginWindow *w = app_->login_window;
    // Connecting goes on after the constructor has returned, so the test waits with events
    // running. It waits for the end of Connecting, not for Ready, so a failure shows at once
    // instead of after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(w->store_state() != State::Connecting, 30000);
    QCOMPARE(w->store_state(), State::Ready);
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(app_->db && app_->db->is_server());
    QVERIFY(app_->db->location().startsWith(QLatin1String("postgresql://")));
    QCOMPARE(w->location_label->toolTip(), app_->db->location());
    QVERIFY(app_->db->admin_exists());
    // Nothing was made on this PC's file meanwhile.
    QVERIFY(!QFileInfo::exists(database_path()));
}

void TestServerSignIn::password_in_the_text_is_refused()
{
    NEED_SERVER_STORES();
    // The same connection text opens in signs_in_on_the_server(), so it is the added password that
    // makes this one fail.
    start(conninfo_ + QStringLiteral(" password=Gizli-S3cret"));
    LoginWindow *w = app_->login_window;
    QTRY_VERIFY_WITH_TIMEOUT(w->store_state() != State::Connecting, 30000);
    QCOMPARE(w->store_state(), State::Failed);
    QVERIFY(!app_->db);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].title, TR[u"login.t.connect_failed"]);
    // The engine layer's own words, and never the password itself.
    QVERIFY2(prompts_->shown[0].text.contains(QLatin1String("password")), qPrintable(prompts_->shown[0].text));
    QVERIFY(!prompts_->shown[0].text.contains(QLatin1String("Gizli-S3cret")));
}

void TestServerSignIn::unreachable_server_is_said()
{
    NEED_SERVER_STORES();
    // Nothing listens on port 1: refused at once, well inside the connect time-out.
    start(QStringLiteral("host=127.0.0.1 port=1 dbname=tarvik user=kasa"));
    LoginWindow *w = app_->login_window;
    QTRY_VERIFY_WITH_TIMEOUT(w->store_state() != State::Connecting, 30000);
    QCOMPARE(w->store_state(), State::Failed);
    QCOMPARE(prompts_->shown.size(), 1);
    // The expected start is the translated text up to its {}, with the location put in that place.
    // For a text like "abc {} def" indexOf gives 4 and left(4) keeps "abc ". What follows the
    // location is left open.
    QVERIFY(prompts_->shown[0].text.startsWith(
        TR[u"login.connect_failed"].left(TR[u"login.connect_failed"].indexOf(QLatin1String("{}")))
        + QStringLiteral("postgresql://127.0.0.1:1/tarvik")));
    QVERIFY(w->retry_button->isVisible());
    QVERIFY(!QFileInfo::exists(database_path()));
}

void TestServerSignIn::copies_are_refused_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("back up now") << false;
    QTest::newRow("restore") << true;
}

void TestServerSignIn::copies_are_refused()
{
    QFETCH(bool, restore);
    NEED_SERVER_STORES();
    const std::unique_ptr<Database> store = Database::open_server(conninfo_);
    QMainWindow window;
    BackupActions actions(&window, *store, QStringLiteral("zelvoran"), EN);
    QSignalSpy finished(&actions, &BackupActions::backup_finished);
    QSignalSpy refused(&actions, &BackupActions::restore_refused);
    // A file is offered all the same, in case a dialog were asked for.
    prompts_->file_answers = {QDir(test::TestEnvironment::instance()->root()).filePath("copy.db")};
    prompts_->answers = {true};
    if (restore)
        actions.restore_action()->trigger();
    else
        actions.backup_now_action()->trigger();
    // No event loop runs between the trigger and these checks, so the refusal has to be complete
    // when trigger() returns.
    QVERIFY(!actions.running());
    QVERIFY(prompts_->asked.isEmpty());
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Information);
    QCOMPARE(prompts_->shown[0].title, EN[restore ? u"restore.t" : u"backup.t"]);
    QCOMPARE(prompts_->shown[0].text, EN[restore ? u"restore.server" : u"backup.server"]);
    // Each action reports through its own signal: a refused backup still sends backup_finished
    // once, a refused restore sends restore_refused.
    QCOMPARE(finished.size(), restore ? 0 : 1);
    QCOMPARE(refused.size(), restore ? 1 : 0);
    QVERIFY(!QFileInfo::exists(prompts_->file_answers.value(0)));
}

void TestServerSignIn::no_automatic_copy()
{
    NEED_SERVER_STORES();
    const std::unique_ptr<Database> store = Database::open_server(conninfo_);
    QMainWindow window;
    BackupActions actions(&window, *store, QStringLiteral("zelvoran"), TR);
    QSignalSpy finished(&actions, &BackupActions::automatic_backup_finished);
    actions.start_automatic_backup();
    QCOMPARE(finished.size(), 1);
    // The first argument stays empty and the second carries the reason. The user did not ask for
    // this copy, so the refusal goes to the status bar and not to a prompt.
    QCOMPARE(finished[0][0].toString(), QString());
    QCOMPARE(finished[0][1].toString(), TR[u"backup.auto_server"]);
    QVERIFY(!actions.running());
    QCOMPARE(window.statusBar()->currentMessage(), TR[u"backup.auto_server"]);
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!QFileInfo::exists(user_path(QStringLiteral("backups"))));
}

TARVIK_GUI_TEST_MAIN(TestServerSignIn)
#include "test_server_signin.moc"
