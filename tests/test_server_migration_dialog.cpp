// "Move to Server..." through a real main window: the admin's Data menu entry, and the
// dialog copying the window's own file into the private server that pg_server_start
// starts, on a worker, with its outcome through the prompts double. Each test copies into
// a schema of its own.

#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"
#include "store/server_migration.h"
#include "tests/pg_test_server.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/server_migration_dialog.h"
#include "ui/main_window.h"
#include "ui/server_migration_commands.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;
using Status = MigrationReport::Status;

// Lets a QVariant hold a MigrationReport. QSignalSpy records signal arguments as QVariants, and
// the tests take the report back out with value<MigrationReport>(). The macro has to stand outside
// the tarvik namespace, hence the qualified name.
Q_DECLARE_METATYPE(tarvik::MigrationReport)

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int kCopyWaitMs = 60000;

// Gives the first column of the first row, or -1 when the query yields no row, so an empty table
// (0) can't be confused with a missing result.
std::int64_t scalar(pg::Connection &conn, const std::string &sql)
{
    pg::Statement s(conn, sql);
    return s.step() ? s.int64(0) : -1;
}

} // namespace

// The server connection and the temporary directory last for the whole run, while init() gives
// each test, and each data row, a fresh schema, store file and prompts double that cleanup() takes
// away. Windows are locals of the test functions, so they are gone before cleanup() destroys the
// store they refer to.
class TestServerMigrationDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void entry_is_the_admins_data();
    void entry_is_the_admins();
    void entry_follows_the_language();
    void copies_the_windows_file();
    void refusal_keeps_the_dialog_open();
    void connection_text_is_needed();
    void cancel_while_the_server_is_busy();

private:
    // The search_path option makes unqualified table names resolve inside this test's schema, for
    // the dialog's copy as well as for the checks. The option is appended as a key=value pair, so
    // base_ has to be in that form and not a URI.
    QString conninfo() const { return base_ + QStringLiteral(" options='-c search_path=%1'").arg(schema_); }
    std::unique_ptr<MainWindow> window_for(const QString &role, const QString &language = QStringLiteral("EN"));
    // Opens the dialog through the window's Data menu entry.
    ServerMigrationDialog *open_dialog(MainWindow &window);
    std::int64_t server_rows(const QString &table);

    QString base_;
    QString schema_;
    // Never reset, so schema and file names don't repeat within a run.
    int counter_ = 0;
    // Connected with plain base_, without the search_path, so statements sent through it must name
    // the schema themselves.
    std::unique_ptr<pg::Connection> admin_;
    QTemporaryDir dir_;
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
};

void TestServerMigrationDialog::initTestCase()
{
    // Run-time registration, which Qt needs to carry the type by name through queued signals and
    // signal spies.
    qRegisterMetaType<MigrationReport>();
    QString why;
    base_ = test::pg_test_conninfo(why);
    QVERIFY2(!base_.isEmpty(), qPrintable(why));
    admin_ = std::make_unique<pg::Connection>(base_);
    QVERIFY(dir_.isValid());
}

void TestServerMigrationDialog::init()
{
    // The process id keeps parallel runs on one server apart: the third init() of process 4711
    // gives d4711_3. The leading lower-case letter keeps the name valid in SQL without quotes.
    schema_ = QStringLiteral("d%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter_);
    admin_->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema_).toStdString());
    prompts_ = std::make_unique<test::RecordingPrompts>();
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("store%1.db").arg(counter_));
    db_ = std::make_unique<Database>(path);
    QVERIFY(db_->add_category(QStringLiteral("Kablolar")));
    for (int i = 1; i <= 30; ++i)
        QVERIFY(db_->add_product(test::sample_product(QStringLiteral("MIG-%1").arg(i), 1)));
}

void TestServerMigrationDialog::cleanup()
{
    db_.reset();
    prompts_.reset();
    // CASCADE is needed because the schema still holds the tables a test created; a plain DROP
    // SCHEMA would be refused.
    admin_->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_).toStdString());
}

std::unique_ptr<MainWindow> TestServerMigrationDialog::window_for(const QString &role, const QString &language)
{
    const QString name = QStringLiteral("kisi_") + role;
    // Adds the user only when the store doesn't have it yet, so a test may ask for the same role
    // more than once.
    if (!db_->_get_user_row(name))
        db_->add_user(name, QStringLiteral("Parola2026x"), role);
    // The window takes the language saved in the settings over the one it is given.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), language);
    auto window = std::make_unique<MainWindow>(*db_, name, language);
    window->show();
    return window;
}

// Needs a window whose entry is enabled, since trigger() does nothing on a disabled action. The
// dialog is asked for right after the trigger, so opening it must not block; callers check the
// result for null.
ServerMigrationDialog *TestServerMigrationDialog::open_dialog(MainWindow &window)
{
    test::named(window, "migrate_to_server_action")->trigger();
    return test::named<ServerMigrationCommands>(window, "ServerMigrationCommands")->dialog();
}

// Counts over a new connection, so it sees only committed rows. The table name is pasted into the
// SQL and must be a plain identifier.
std::int64_t TestServerMigrationDialog::server_rows(const QString &table)
{
    pg::Connection c(conninfo());
    return scalar(c, ("SELECT count(*) FROM " + table).toStdString());
}

void TestServerMigrationDialog::entry_is_the_admins_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("editor") << "editor" << false;
    QTest::newRow("viewer") << "viewer" << false;
}

// The entry is in the menu for every role tested; only its enabled state differs.
void TestServerMigrationDialog::entry_is_the_admins()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    const auto window = window_for(role, QStringLiteral("TR"));
    const test::WindowParts ui(*window);
    QAction *entry = test::named(*window, "migrate_to_server_action");
    QVERIFY(ui.data_menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("Sunucuya Taşı..."));
    QCOMPARE(entry->isEnabled(), allowed);
}

void TestServerMigrationDialog::entry_follows_the_language()
{
    const auto window = window_for(QStringLiteral("admin"), QStringLiteral("TR"));
    const test::WindowParts ui(*window);
    // The entry is looked up only after the switch, so the check holds whether the action is
    // retitled or replaced.
    ui.switch_language(QStringLiteral("EN"));
    // The entry is still in the Data menu, in the new language.
    QAction *entry = test::named(*window, "migrate_to_server_action");
    QVERIFY(ui.data_menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("Move to Server..."));
    QVERIFY(entry->isEnabled());
    ui.switch_language(QStringLiteral("TR"));
}

void TestServerMigrationDialog::copies_the_windows_file()
{
    const auto window = window_for(QStringLiteral("admin"));
    // The dialog deletes itself after a successful copy; QPointer then turns null where a raw
    // pointer would dangle.
    QPointer<ServerMigrationDialog> dialog = open_dialog(*window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Attached before the click, so the signal can't be missed.
    QSignalSpy finished(dialog.data(), &ServerMigrationDialog::copy_finished);
    dialog->conninfo_edit->setText(conninfo());
    dialog->start_button->click();

    // The click came back at once: the copy runs on a worker, and its end is only
    // delivered by the event loop.
    QVERIFY(dialog->running());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!dialog->start_button->isEnabled());
    QVERIFY(dialog->conninfo_edit->isReadOnly());
    QVERIFY(dialog->cancel_button->isVisible());
    QVERIFY(dialog->progress_bar->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kCopyWaitMs);
    const auto report = finished.first().first().value<MigrationReport>();
    QVERIFY2(report.ok(), qPrintable(report.lines(EN).join(u'\n')));
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown.first().kind, Kind::Information);
    const QString text = prompts_->shown.first().text;
    // The expected figure comes from the source store: the 30 products added by init() give
    // "Products: 30".
    QVERIFY2(text.contains(QStringLiteral("Products: %1").arg(db_->product_count())), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Connection")), qPrintable(text));
    QCOMPARE(server_rows(QStringLiteral("products")), db_->product_count());
    QCOMPARE(server_rows(QStringLiteral("users")), std::int64_t(db_->list_usernames().size()));
    // Done: the dialog goes.
    QTRY_VERIFY(dialog.isNull());
}

// One row already in the target's categories table is enough to make the copy refuse. The seeding
// connection closes with its block, before the copy starts.
void TestServerMigrationDialog::refusal_keeps_the_dialog_open()
{
    {
        pg::Connection c(conninfo());
        pg::create_schema(c);
        c.exec("INSERT INTO categories (category_name) VALUES ('Var')");
    }
    const auto window = window_for(QStringLiteral("admin"));
    QPointer<ServerMigrationDialog> dialog = open_dialog(*window);
    QVERIFY(dialog);
    QSignalSpy finished(dialog.data(), &ServerMigrationDialog::copy_finished);
    dialog->conninfo_edit->setText(conninfo());
    dialog->start_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kCopyWaitMs);

    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown.first().kind, Kind::Warning);
    // The warning names the occupied table with its row count.
    QVERIFY2(prompts_->shown.first().text.contains(QLatin1String("categories (1)")),
             qPrintable(prompts_->shown.first().text));
    // Ready for another try, with the text as typed.
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->running());
    QVERIFY(dialog->start_button->isEnabled());
    QVERIFY(!dialog->conninfo_edit->isReadOnly());
    QCOMPARE(dialog->conninfo_edit->text(), conninfo());
    QVERIFY(dialog->close_button->isVisible());
    QVERIFY(!dialog->cancel_button->isVisible());
    QCOMPARE(server_rows(QStringLiteral("products")), 0);
    // Still just the seeded row: had the source's own category been copied too, this would be 2.
    QCOMPARE(server_rows(QStringLiteral("categories")), 1);
}

// Spaces alone count as no text. The refusal comes within the click itself, so nothing has to be
// waited for.
void TestServerMigrationDialog::connection_text_is_needed()
{
    const auto window = window_for(QStringLiteral("admin"));
    QPointer<ServerMigrationDialog> dialog = open_dialog(*window);
    QVERIFY(dialog);
    dialog->conninfo_edit->setText(QStringLiteral("   "));
    dialog->start_button->click();
    QVERIFY(!dialog->running());
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown.first().kind, Kind::Warning);
    QCOMPARE(prompts_->shown.first().text, EN[u"migrate.need_conninfo"]);
}

void TestServerMigrationDialog::cancel_while_the_server_is_busy()
{
    // Another session holds the products table: the copy waits for it.
    pg::Connection holder(conninfo());
    // The tables must exist before one can be locked. They stay empty, so the copy isn't refused
    // as in the test above.
    pg::create_schema(holder);
    // A table lock lasts until its transaction ends; the pointer lets the test end it midway.
    auto hold = std::make_unique<pg::Transaction>(holder);
    holder.exec("LOCK TABLE products IN ACCESS EXCLUSIVE MODE");

    const auto window = window_for(QStringLiteral("admin"));
    QPointer<ServerMigrationDialog> dialog = open_dialog(*window);
    QVERIFY(dialog);
    QSignalSpy finished(dialog.data(), &ServerMigrationDialog::copy_finished);
    dialog->conninfo_edit->setText(conninfo());
    dialog->start_button->click();
    // Counts lock requests still waiting on this schema's products table. The name is qualified,
    // as in 'd4711_8.products'::regclass, because admin_ has no search_path for it.
    const std::string waiting = "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + schema_.toStdString()
                                + ".products'::regclass";
    // Once a request is waiting, the worker is known to be in the middle of its copy, so the
    // cancel below can't come too early or too late.
    QTRY_VERIFY_WITH_TIMEOUT(scalar(*admin_, waiting) > 0, kCopyWaitMs);

    // Closing the dialog while it copies is a cancel; it stays until the copy has ended.
    dialog->reject();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->cancel_button->isEnabled());
    hold.reset(); // rolled back: the table is free again
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kCopyWaitMs);

    const auto report = finished.first().first().value<MigrationReport>();
    QCOMPARE(report.status, Status::Cancelled);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown.first().kind, Kind::Warning);
    QVERIFY(prompts_->shown.first().text.contains(QLatin1String("cancelled")));
    // The source has rows for categories, users and products, so zeros here show that a cancelled
    // copy leaves nothing behind, not even in tables other than the locked one.
    for (const QString &table : {QStringLiteral("categories"), QStringLiteral("users"), QStringLiteral("audit_log"),
                                 QStringLiteral("products"), QStringLiteral("stock_movements")})
        QCOMPARE(server_rows(table), 0);
    // Unlike after a success, the dialog stays open and can start another copy.
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->start_button->isEnabled());
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// and it must come after the class definition.
TARVIK_GUI_TEST_MAIN(TestServerMigrationDialog)
#include "test_server_migration_dialog.moc"
