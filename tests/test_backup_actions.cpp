// Back Up Now and Restore from Backup through a real main window, answered by the
// prompts double, and the return to the sign-in window after a restore through the
// application object.

#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "base/paths.h"
#include "store/backups.h"
#include "store/database.h"
#include "tests/audit_rows.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/backup_actions.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;

namespace {

// Writable, null-terminated arguments at namespace scope, so they outlive the MainApplication that
// restore_returns_to_sign_in() builds from them; argc_ does not count the closing null.
char arg0[] = "tarvik";
char *argv_[] = {arg0, nullptr};
int argc_ = 1;

// Sorted, so a comparison with an expected list does not depend on the order in which the database
// returns its rows.
QStringList product_codes(Database &db)
{
    QStringList codes;
    for (const ProductRow &row : db.get_all_products())
        codes << row.product_code;
    codes.sort();
    return codes;
}

// Writes the store to restore from: products SRC-1 to SRC-3 and the editor "kasa". None of these
// is in the live data, so what a test reads afterwards tells which store it came from. The
// Database closes on return, before anything else opens the file.
void make_source(const QString &path)
{
    Database db(path);
    for (int i = 1; i <= 3; ++i)
        QVERIFY(db.add_product(test::sample_product(QStringLiteral("SRC-%1").arg(i))));
    QVERIFY(db.add_user(QStringLiteral("kasa"), QStringLiteral("Kasa2026x"), QStringLiteral("editor")));
}

// Takes the path of the database, not of the folder, and gives bare file names. Manual and
// pre-restore copies in the same folder are left out, so the tests can count the automatic ones
// exactly.
QStringList automatic_copies(const QString &db_file)
{
    QStringList names;
    for (const BackupName &b : list_backups(backups_dir_for(db_file))) {
        if (b.kind == BackupKind::Automatic)
            names << b.file_name;
    }
    return names;
}

} // namespace

// Each test row works on its own folder, prompts double and live database, all made by init().
// Windows are locals of the tests and so are gone before cleanup() closes the database they were
// given.
class TestBackupActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setup_logging(); }
    void init();
    void cleanup();

    void entries_are_the_admins_data();
    void entries_are_the_admins();
    void entries_follow_the_language();
    void back_up_now_data();
    void back_up_now();
    void restore_refusal_keeps_everything_data();
    void restore_refusal_keeps_everything();
    void automatic_failure_is_noted_in_the_status_bar();
    void restore_returns_to_sign_in();

private:
    std::unique_ptr<MainWindow> window_for(const QString &role);

    QString dir_;
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
};

void TestBackupActions::init()
{
    // Counts on across all rows, giving actions1, actions2 and so on. A backups folder left by one
    // row would otherwise break the checks in another that no such folder exists or that it holds
    // exactly one copy.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("actions%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    set_base_dir_override(QDir(dir_).filePath("no-resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok_takip.db"));
    // The marker of the live data: a test that still finds exactly LIVE-1 knows the store was not
    // replaced.
    QVERIFY(db_->add_product(test::sample_product(QStringLiteral("LIVE-1"))));
}

void TestBackupActions::cleanup()
{
    // Does nothing after restore_returns_to_sign_in(), which has already closed db_ itself.
    db_.reset();
    prompts_.reset();
}

// Shows a main window for a user named after the role, "kisi_admin" for "admin". The user is added
// only if missing, so a test may ask for the same role twice. The caller owns the window and must
// drop it before db_.
std::unique_ptr<MainWindow> TestBackupActions::window_for(const QString &role)
{
    const QString name = QStringLiteral("kisi_") + role;
    if (!db_->_get_user_row(name))
        db_->add_user(name, QStringLiteral("Parola2026x"), role);
    auto window = std::make_unique<MainWindow>(*db_, name);
    window->show();
    return window;
}

void TestBackupActions::entries_are_the_admins_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("editor") << "editor" << false;
    QTest::newRow("viewer") << "viewer" << false;
    QTest::newRow("user") << "user" << false;
}

// Both entries are in the menu for every role; what the role changes is whether they are enabled.
void TestBackupActions::entries_are_the_admins()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    const auto window = window_for(role);
    // Finding an action by name does not show which menu holds it, so membership of the data menu
    // is checked separately.
    const QList<QAction *> entries = test::WindowParts(*window).data_menu->actions();
    QAction *backup_now = test::named(*window, "backup_now_action");
    QAction *restore = test::named(*window, "restore_action");
    QVERIFY(entries.contains(backup_now));
    QVERIFY(entries.contains(restore));
    QCOMPARE(backup_now->text(), QStringLiteral("Şimdi Yedekle..."));
    QCOMPARE(restore->text(), QStringLiteral("Yedekten Geri Yükle..."));
    QCOMPARE(backup_now->isEnabled(), allowed);
    QCOMPARE(restore->isEnabled(), allowed);
}

void TestBackupActions::entries_follow_the_language()
{
    const auto window = window_for("admin");
    const test::WindowParts ui(*window);
    ui.switch_language(QStringLiteral("EN"));
    // The menus take the other language; the entries stay in theirs.
    QStringList texts;
    for (QAction *a : ui.data_menu->actions())
        texts << a->text();
    QVERIFY2(texts.contains(QStringLiteral("Back Up Now...")), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("Restore from Backup...")), qPrintable(texts.join('|')));
    // Other tests here compare Turkish texts, so the switch is undone in case the choice outlasts
    // this window.
    ui.switch_language(QStringLiteral("TR"));
}

void TestBackupActions::back_up_now_data()
{
    QTest::addColumn<QString>("answer"); // the file dialog's answer; empty cancels
    QTest::addColumn<bool>("written");
    QTest::newRow("chosen file") << "elle/yedek.db" << true;
    QTest::newRow("cancelled") << "" << false;
    // Only "elle" is created by the test; "yok" never is, so the copy fails on writing although a
    // file was chosen.
    QTest::newRow("folder missing") << "yok/yedek.db" << false;
}

void TestBackupActions::back_up_now()
{
    QFETCH(QString, answer);
    QFETCH(bool, written);
    QVERIFY(QDir().mkpath(QDir(dir_).filePath("elle")));
    const auto window = window_for("admin");
    auto *actions = test::named<BackupActions>(*window, "BackupActions");
    // QDir::filePath() of an empty name returns the folder itself, which would not pass for a
    // cancelled dialog; hence the separate empty string.
    const QString target = answer.isEmpty() ? QString() : QDir(dir_).filePath(answer);
    prompts_->file_answers = {target};
    // Connected before the trigger, so a signal sent early is counted too.
    QSignalSpy finished(actions, &BackupActions::backup_finished);

    test::named(*window, "backup_now_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 1);
    // The dialog offers a copy named by its time and kind in the backups folder.
    const QString offered = QFileInfo(prompts_->asked.first().text).fileName();
    QVERIFY2(parse_backup_name(offered) && parse_backup_name(offered)->kind == BackupKind::Manual, qPrintable(offered));
    // A cancelled dialog must start nothing. With no copy running there is no later signal to wait
    // for, so the counts can be checked at once.
    if (answer.isEmpty()) {
        QVERIFY(!actions->running());
        QCOMPARE(finished.size(), 0);
        QVERIFY(prompts_->shown.isEmpty());
        return;
    }
    // The copy may end after trigger() has returned, so the event loop runs until the signal
    // arrives. Success and failure both send it once.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(QFileInfo::exists(target), written);
    QVERIFY(!prompts_->shown.isEmpty());
    const test::RecordingPrompts::Shown box = prompts_->shown.last();
    if (written) {
        QCOMPARE(box.kind, Kind::Information);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(target)), qPrintable(box.text));
        // Opening the copy as a Database and reading its products shows that it is a usable store,
        // not merely a file that exists.
        Database copy(target);
        QCOMPARE(product_codes(copy), QStringList{"LIVE-1"});
        // The audit row is looked for in the live database, not in the copy.
        QCOMPARE(test::audit(*db_).last().action, QStringLiteral("backup"));
    } else {
        QCOMPARE(box.kind, Kind::Critical);
        QVERIFY2(box.text.startsWith(QStringLiteral("Yedek alınamadı")), qPrintable(box.text));
    }
}

void TestBackupActions::restore_refusal_keeps_everything_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("message"); // the start of the refusal shown; empty: none
    QTest::newRow("not confirmed") << "kaynak.db" << false << "";
    QTest::newRow("not a database") << "notlar.db" << true << "Seçilen dosya bir veritabanı dosyası değil.";
    // Only the start is compared; the names of the missing tables follow the colon.
    QTest::newRow("not ours") << "baska.db" << true << "Seçilen dosya bir Tarvik yedeği değil; eksik tablolar:";
}

// All three candidate files are made for every row and the row picks one. Each refusal must leave
// the products, the window and the disk as they were.
void TestBackupActions::restore_refusal_keeps_everything()
{
    QFETCH(QString, file);
    QFETCH(bool, confirm);
    QFETCH(QString, message);
    make_source(QDir(dir_).filePath("kaynak.db"));
    // Plain text under a .db name, so only the content can give it away.
    QVERIFY(test::write_all(QDir(dir_).filePath("notlar.db"), QByteArray("düz metin\n").repeated(300)));
    {
        // A real database without the program's tables. The block closes the connection before the
        // restore reads the file.
        sql::Connection other(QDir(dir_).filePath("baska.db"));
        other.exec("CREATE TABLE notes (body TEXT)");
    }
    const auto window = window_for("admin");
    auto *actions = test::named<BackupActions>(*window, "BackupActions");
    QSignalSpy refused(actions, &BackupActions::restore_refused);
    QSignalSpy restored(actions, &BackupActions::restored);
    prompts_->file_answers = {QDir(dir_).filePath(file)};
    prompts_->answers = {confirm};

    test::named(*window, "restore_action")->trigger();

    // Declining the question counts as a refusal too, so every row waits for the same signal.
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(restored.size(), 0);
    // The question comes first even for an unusable file: "not a database" shows the question,
    // then the error, two boxes in all. "Not confirmed" stops at one.
    QCOMPARE(prompts_->shown.first().kind, Kind::Question);
    // The question says what happens to the data now in use.
    QVERIFY2(prompts_->shown.first().text.contains(QStringLiteral("değiştirilecek")), qPrintable(prompts_->shown.first().text));
    QVERIFY2(prompts_->shown.first().text.contains(QDir::toNativeSeparators(backups_dir_for(db_->db_file()))),
             qPrintable(prompts_->shown.first().text));
    if (message.isEmpty()) {
        QCOMPARE(prompts_->shown.size(), 1);
    } else {
        QCOMPARE(prompts_->shown.size(), 2);
        QCOMPARE(prompts_->shown.last().kind, Kind::Critical);
        QVERIFY2(prompts_->shown.last().text.startsWith(message), qPrintable(prompts_->shown.last().text));
    }
    QCOMPARE(product_codes(*db_), QStringList{"LIVE-1"});
    QVERIFY(window->isVisible());
    // A refused restore must not leave a copy of the live data behind, nor even create the folder
    // for one.
    QVERIFY(!QFileInfo::exists(backups_dir_for(db_->db_file())));
}

void TestBackupActions::automatic_failure_is_noted_in_the_status_bar()
{
    // A file stands where the backups folder should be.
    QVERIFY(test::write_all(backups_dir_for(db_->db_file()), "x"));
    const auto window = window_for("viewer");
    auto *actions = test::named<BackupActions>(*window, "BackupActions");
    QSignalSpy finished(actions, &BackupActions::automatic_backup_finished);
    actions->start_automatic_backup();
    QTRY_COMPARE(finished.size(), 1);
    // An empty path in the signal is how a failed automatic copy is reported.
    QVERIFY(finished.first().at(0).toString().isEmpty());
    QVERIFY2(window->statusBar()->currentMessage().startsWith(QStringLiteral("Otomatik yedek alınamadı")),
             qPrintable(window->statusBar()->currentMessage()));

    // With the folder possible again the copy is made, whoever is signed in.
    QVERIFY(QFile::remove(backups_dir_for(db_->db_file())));
    // Removes the first failure's note, so the empty status bar checked at the end speaks for the
    // second run alone.
    window->statusBar()->clearMessage();
    actions->start_automatic_backup();
    QTRY_COMPARE(finished.size(), 2);
    // The failed attempt does not count as the day's copy, so the second one still makes it.
    QCOMPARE(automatic_copies(db_->db_file()).size(), 1);
    QCOMPARE(QFileInfo(finished.last().at(0).toString()).fileName(), automatic_copies(db_->db_file()).first());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void TestBackupActions::restore_returns_to_sign_in()
{
    // The application opens a database of its own, so the fixture's is closed first.
    db_.reset();
    // Set before the application object is built, so a data folder looked up during construction
    // falls inside this test's folder.
    qputenv("APPDATA", QDir(dir_).filePath("appdata").toLocal8Bit());
    auto app = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app->db && app->login_window);
    QVERIFY(app->db->add_user(QStringLiteral("yonetici"), QStringLiteral("Yonetici2026x"), QStringLiteral("admin")));
    QVERIFY(app->db->add_product(test::sample_product(QStringLiteral("LIVE-9"))));
    const QString source = QDir(dir_).filePath("kaynak.db");
    make_source(source);

    // Reads login_window from the application at each call, so the same helper serves before and
    // after the restore.
    const auto sign_in = [&app](const QString &name, const QString &password) {
        LoginWindow *w = app->login_window;
        w->username_input->setText(name);
        w->password_input->setText(password);
        app->handle_login();
    };
    sign_in("yonetici", "Yonetici2026x");
    // A QPointer turns null when the window is destroyed, which lets the test wait for that
    // without touching a dead object.
    QPointer<MainWindow> window = app->main_window;
    QVERIFY(window && window->isVisible());
    // The day's copy started with the window.
    QTRY_VERIFY(!test::named<BackupActions>(*window, "BackupActions")->running());
    QCOMPARE(automatic_copies(app->db->db_file()).size(), 1);

    prompts_->file_answers = {source};
    prompts_->answers = {true};
    test::named(*window, "restore_action")->trigger();

    // The window goes only once the event loop runs, some time after trigger() returns.
    QTRY_VERIFY(!window);
    QVERIFY(!app->main_window);
    QVERIFY(!app->current_user);
    QVERIFY(app->login_window->isVisible());
    QCOMPARE(prompts_->shown.last().kind, Kind::Information);
    QVERIFY2(prompts_->shown.last().text.startsWith(QStringLiteral("Veriler yedekten geri yüklendi.")),
             qPrintable(prompts_->shown.last().text));

    // The sign-in goes by the restored users.
    sign_in("yonetici", "Yonetici2026x");
    // "yonetici" existed only in the replaced data, so the password that worked before opens no
    // window now.
    QVERIFY(!app->main_window);
    sign_in("kasa", "Kasa2026x");
    QVERIFY(app->main_window);
    const test::WindowParts ui(*app->main_window);
    QCOMPARE(ui.role(), QStringLiteral("editor"));
    // The three SRC products from make_source(); LIVE-9 would have made a different count had the
    // stores been merged.
    QCOMPARE(ui.model->rowCount(), 3);
    // Ends the application while the prompts double still exists; cleanup() releases that
    // afterwards.
    app.reset();
}

TARVIK_GUI_TEST_MAIN(TestBackupActions)
#include "test_backup_actions.moc"
