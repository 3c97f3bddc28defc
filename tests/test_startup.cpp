/*
 * Runs whole application start-ups inside the test process and checks what the user, the disk and
 * the log show afterwards. Each test works in a numbered folder of its own, and the base directory
 * and APPDATA are pointed there before a MainApplication is built. A start that works leaves a
 * visible login window, an open store and no exit code. One whose store cannot be opened or
 * written leaves exit code 1, a single critical prompt, an error in the log and the files as they
 * were. The log stays in the APPDATA the process began with, so the tests share it.
 */
#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace tarvik;

namespace {
// Writable storage, because argv holds char * and a string literal does not convert to that. The
// list ends in nullptr, which argc_ does not count, as with main's own arguments.
char arg0[] = "tarvik";
char *argv_[] = {arg0, nullptr};
int argc_ = 1;

// The text may also hold what earlier tests logged, so a search is specific to one start only when
// it includes a path from that test's own folder.
QString log_text()
{
    // Logging is configured once per process, in the APPDATA of the process start.
    return QString::fromUtf8(test::read_all(test::TestEnvironment::instance()->appdata() + "/Tarvik/logs/tarvik.log"));
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void first_start_creates_the_data_folder();
    void login_window_is_laid_out_as_required();
    void missing_stylesheet_keeps_the_default_look();
    void unopenable_store_stops_start_up_data();
    void unopenable_store_stops_start_up();
    void read_only_store_is_said_at_start_data();
    void read_only_store_is_said_at_start();

private:
    // Root of the current test's files; the store is expected below it in appdata/Tarvik.
    QString dir_;
    QString resources_;
};

void TestStartup::initTestCase()
{
    // Configured once, here, so that the log lands in the process's own APPDATA.
    setup_logging();
}

void TestStartup::init()
{
    // Qt Test calls init() before every data row too, so the folders run start1, start2 and so on,
    // and no row finds a store left by another.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("start%1").arg(++n));
    resources_ = QDir(dir_).filePath("resources");
    QVERIFY(QDir().mkpath(resources_ + "/icons"));
    QVERIFY(test::write_all(resources_ + "/styles.qss", "QLabel#TitleLabel { color: #123456; }"));
    // Both settings must be in place before a MainApplication or Database is created, because the
    // stylesheet and the store are found through them.
    set_base_dir_override(resources_);
    qputenv("APPDATA", QDir(dir_).filePath("appdata").toLocal8Bit());
}

// Undoes what outlives a single test. Qt Test calls this after a failed or skipped test as well,
// so the tests can return early without restoring anything themselves.
void TestStartup::cleanup()
{
    Database::simulate_read_only_medium(false);
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).remove(QStringLiteral("language"));
    // Gives the owner full access again after the rows that take write permission away, so that
    // the folder's entries can be removed. Where a path does not exist, setPermissions just
    // returns false, which is ignored here.
    for (const QString &path : {QDir(dir_).filePath("appdata/Tarvik/stok_takip.db"), QDir(dir_).filePath("appdata/Tarvik")})
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qApp->setStyleSheet(QString());
    set_base_dir_override({});
}

void TestStartup::first_start_creates_the_data_folder()
{
    // Must exist before the application, whose constructor already does the start-up work and may
    // prompt.
    test::RecordingPrompts prompts;
    MainApplication application(argc_, argv_);
    QVERIFY(!application.startup_exit_code());
    QVERIFY(prompts.shown.isEmpty());

    const QString data = QDir(dir_).filePath("appdata/Tarvik");
    QVERIFY(QFileInfo(data + "/stok_takip.db").isFile());
    sql::Connection check(data + "/stok_takip.db");
    sql::Statement tables(check, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                 "('categories','users','audit_log','products','stock_movements')");
    // An aggregate without GROUP BY yields exactly one row, and table names are unique in a
    // database, so 5 means that each of the named tables exists.
    QVERIFY(tables.step());
    QCOMPARE(tables.int64(0), 5);
    // WAL mode is stored in the database file itself, so this separate connection can report it.
    sql::Statement mode(check, "PRAGMA journal_mode");
    QVERIFY(mode.step());
    QCOMPARE(mode.text(0), QStringLiteral("wal"));

    QVERIFY(QFileInfo(test::TestEnvironment::instance()->appdata() + "/Tarvik/logs/tarvik.log").isFile());
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QLabel#TitleLabel { color: #123456; }"));
    QVERIFY(application.login_window);
    QVERIFY(application.login_window->isVisible());
    QVERIFY(application.db);
}

void TestStartup::login_window_is_laid_out_as_required()
{
    LoginWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("LoginWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Tarvik - Giriş"));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(w.minimumSize(), QSize(400, 550));
    QCOMPARE(w.maximumSize(), QSize(400, 550));
    QCOMPARE(w.username_input->objectName(), QStringLiteral("InputField"));
    QCOMPARE(w.password_input->objectName(), QStringLiteral("InputField"));
    QCOMPARE(w.username_input->placeholderText(), QStringLiteral("Kullanıcı Adı"));
    QCOMPARE(w.password_input->placeholderText(), QStringLiteral("Şifre"));
    QCOMPARE(w.password_input->echoMode(), QLineEdit::Password);
    QCOMPARE(w.login_button->text(), QStringLiteral("GİRİŞ"));
    QCOMPARE(w.login_button->objectName(), QStringLiteral("LoginButton"));
    QCOMPARE(w.login_button->height(), 50);
    auto *title = w.findChild<QLabel *>(QStringLiteral("TitleLabel"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("GİRİŞ YAP"));
    // Tab order follows the layout: name, password, button.
    QCOMPARE(w.username_input->nextInFocusChain(), static_cast<QWidget *>(w.password_input));
    // The focus chain contains every widget, even those that take no focus, so anything sitting
    // between these three would fail the comparison.
    QCOMPARE(w.password_input->nextInFocusChain(), static_cast<QWidget *>(w.login_button));
}

void TestStartup::missing_stylesheet_keeps_the_default_look()
{
    QVERIFY(QFile::remove(resources_ + "/styles.qss"));
    test::RecordingPrompts prompts;
    MainApplication application(argc_, argv_);
    QVERIFY(!application.startup_exit_code());
    // Relies on cleanup() having cleared the sheet that an earlier start put on the shared qApp.
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(application.login_window && application.login_window->isVisible());
    QVERIFY2(log_text().contains("[WARNING] tarvik: styles.qss bulunamadı: " +
                                 QDir::toNativeSeparators(resources_ + "/styles.qss")),
             qPrintable(log_text()));
}

void TestStartup::unopenable_store_stops_start_up_data()
{
    // Both rows must end the same way, though one fails on the store file and the other before
    // there is a folder to hold it.
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("data folder cannot be created") << "blocked folder";
}

void TestStartup::unopenable_store_stops_start_up()
{
    QFETCH(QString, kind);
    QString precious;
    QByteArray content;
    if (kind == "garbage") {
        // SQLite takes an empty file for a new database, so the file needs content that does not
        // begin with its header.
        precious = QDir(dir_).filePath("appdata/Tarvik/stok_takip.db");
        content = QByteArray("Bunu silme: müşteri listesi\n").repeated(100);
    } else {
        // A plain file takes the place of the parent folder, so appdata/Tarvik cannot be created
        // inside it.
        precious = QDir(dir_).filePath("appdata");
        content = "a file where the data folder should be";
    }
    QVERIFY(test::write_all(precious, content));

    test::RecordingPrompts prompts;
    MainApplication application(argc_, argv_);
    QCOMPARE(application.startup_exit_code(), std::optional<int>(1));
    // run() has to hand back the start-up code at once; entering the event loop would leave the
    // test hanging.
    QCOMPARE(application.run(), 1);
    QVERIFY(!application.login_window);
    QVERIFY(!application.db);
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].kind, ui::Prompts::Kind::Critical);
    QVERIFY(prompts.shown[0].text.contains("Veritabanı açılamadı"));
    // The reason is the part after the last blank line, and it needs more than three characters to
    // count. The same part is then looked for in the log.
    QVERIFY2(prompts.shown[0].text.count('\n') >= 2 && prompts.shown[0].text.split("\n\n").last().size() > 3,
             "the reason is shown");
    QVERIFY(log_text().contains("[ERROR] tarvik: Veritabanı açılamadı: " + prompts.shown[0].text.split("\n\n").last()));
    QCOMPARE(test::read_all(precious), content);
}

void TestStartup::read_only_store_is_said_at_start_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    const QString tr = QStringLiteral("Veritabanı salt okunur: giriş ve değişiklik yapılamaz.");
    const QString en = QStringLiteral("read-only: sign-in and changes are not possible");
    // The engine opening the file read-only is what a read-only medium looks like, and
    // works when the tests run as root, for whom file modes change nothing.
    QTest::newRow("read-only medium") << "medium" << "TR" << tr;
    QTest::newRow("read-only medium, English") << "medium" << "EN" << en;
    QTest::newRow("file mode 0444") << "file" << "TR" << tr;
    QTest::newRow("folder mode 0555") << "folder" << "EN" << en;
}

void TestStartup::read_only_store_is_said_at_start()
{
    QFETCH(QString, how);
    QFETCH(QString, language);
    QFETCH(QString, expected);
#ifndef Q_OS_WIN
    if (how != "medium" && ::geteuid() == 0)
        QSKIP("root writes whatever the file modes say");
#endif
    const QString folder = QDir(dir_).filePath("appdata/Tarvik");
    const QString file = folder + "/stok_takip.db";
    {
        // A store that has been in use: tables, the administrator, a product.
        Database earlier;
        ProductFormData p;
        p.name = "Vida";
        p.code = "V-1";
        p.quantity = 3;
        QVERIFY(earlier.add_product(p));
    }
    // Read once the block above has closed the store: the last SQLite connection to close moves
    // the WAL content into the main file and removes the side files.
    const QByteArray before = test::read_all(file);
    QVERIFY(before.size() > 4096);
    const QStringList entries_before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), language);
    // The store is made read-only only now, since filling it needed writes. Taking write
    // permission from the folder is enough, because SQLite in WAL mode has to create files beside
    // the database.
    if (how == "medium")
        Database::simulate_read_only_medium(true);
    else if (how == "file")
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    else
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    test::RecordingPrompts prompts;
    MainApplication application(argc_, argv_);
    QCOMPARE(application.startup_exit_code(), std::optional<int>(1));
    QCOMPARE(application.run(), 1);
    QVERIFY(!application.login_window);
    QVERIFY(!application.db);
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].kind, ui::Prompts::Kind::Critical);
    QCOMPARE(prompts.shown[0].title, language == "EN" ? QStringLiteral("Tarvik - Database Error")
                                                      : QStringLiteral("Tarvik - Veritabanı Hatası"));
    QVERIFY2(prompts.shown[0].text.contains(expected), qPrintable(prompts.shown[0].text));
    QVERIFY2(prompts.shown[0].text.contains(QDir::toNativeSeparators(file)), qPrintable(prompts.shown[0].text));
    // The log entry is Turkish in the English rows too; only the prompt follows the language
    // setting.
    QVERIFY(log_text().contains("[ERROR] tarvik: Veritabanı salt okunur: " + QDir::toNativeSeparators(file)));

    // Untouched: the same bytes, and no journal or lock files left beside it.
    QCOMPARE(test::read_all(file), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries_before);
}

// The class is defined in a source file, so the moc output has to be included after it, or its
// meta-object would be missing at link time.
TARVIK_GUI_TEST_MAIN(TestStartup)
#include "test_startup.moc"
