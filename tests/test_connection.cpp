// The Connection dialog, and the sign-in window choosing, opening and changing its store,
// with a stand-in for the server that holds its worker until the test lets it go.

#include "base/logging.h"
#include "app/cli.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/database.h"
#include "tests/audit_rows.h"
#include "tests/gated_opener.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/dialogs/connection_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

#include <memory>

using namespace tarvik;
using tarvik::test::GatedOpener;
using tarvik::test::when_modal;
using Kind = ui::Prompts::Kind;
using State = LoginWindow::StoreState;

// Lets a whole TextTable travel as one column of the data tables, as the rows holding TR and EN
// do. The macro specialises a Qt template, so it stands outside every namespace and ahead of the
// first use.
Q_DECLARE_METATYPE(tarvik::TextTable)

namespace {

// Each call opens a new object on the same stored settings. A temporary such as the one in
// app_settings().clear() writes its changes out when it is destroyed at the end of the statement,
// so the next call sees them.
QSettings app_settings() { return QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")); }

ServerSettings shop_server()
{
    ServerSettings s;
    s.host = QStringLiteral("db.dukkan.lan");
    s.port = 5433;
    s.database = QStringLiteral("tarvik");
    s.user = QStringLiteral("kasa");
    s.tls_mode = QStringLiteral("verify-full");
    return s;
}

// Stores a choice as if an earlier run had made it. The application picks its store while it
// starts, so this has to come before start().
void save_location(StoreLocation::Kind kind, const ServerSettings &server = shop_server())
{
    StoreLocation location;
    location.kind = kind;
    location.server = server;
    QSettings settings = app_settings();
    location.save(settings);
}

// Reads through a new settings object, so the tests compare what was really stored and not what a
// dialog or window still holds.
StoreLocation saved_location()
{
    QSettings settings = app_settings();
    return StoreLocation::load(settings);
}

// The password stands on the fourth line of the credentials file beside the database, after the
// first ": ". Everything behind that separator is kept, so "x: ab: c" gives "ab: c". A missing
// file line gives an empty string, and the sign-in that uses it then fails.
QString temporary_password(const QString &db_file)
{
    const QString path = QFileInfo(db_file).absoluteDir().filePath(QLatin1String(CREDENTIALS_FILE_NAME));
    const QStringList lines = QString::fromUtf8(test::read_all(path)).split("\r\n");
    return lines.value(3).section(": ", 1);
}

// Selects the server as well as filling its fields, so a test that wants the file must check
// local_choice afterwards. A TLS mode that is not in the list makes findData() return -1, which
// leaves the box with nothing selected.
void fill_server(ConnectionDialog &d, const QString &host, int port, const QString &database, const QString &user,
                 const QString &tls)
{
    d.server_choice->setChecked(true);
    d.host_input->setText(host);
    d.port_input->setValue(port);
    d.database_input->setText(database);
    d.user_input->setText(user);
    d.tls_input->setCurrentIndex(d.tls_input->findData(tls));
}

// The mnemonic letter of a button's text, or a null character.
QChar mnemonic(const QString &text)
{
    // A doubled "&&" is a literal ampersand, so the search jumps over both characters. In "A &&
    // &B" it finds the pair at 2, goes on from 4, finds the "&" at 5 and returns 'B'. An "&" at
    // the very end has no letter after it and ends the loop. Upper case makes "&k" and "&K" count
    // as the same key.
    for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 2)) {
        if (text.at(i + 1) != u'&')
            return text.at(i + 1).toUpper();
    }
    return {};
}

} // namespace

// Each test, and each row of a data test, runs between init() and cleanup() with its own
// directory, empty settings, a closed gate and recorded prompts. Tests of the window save a
// location if they need one, call start(), look at the state while the worker is held, then
// release the gate and wait for the outcome. Tests of the dialog alone never call start().
class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void dialog_round_trip_data();
    void dialog_round_trip();
    void dialog_checks_the_server_fields_data();
    void dialog_checks_the_server_fields();
    void dialog_offers_the_tls_modes();

    void saved_server_connects_on_a_worker();
    void cancel_gives_up_and_try_again_connects();
    void unreachable_server_is_said_and_nothing_else_opens();
    void changing_to_a_server_reopens_the_store();
    void changing_to_the_file_reopens_the_store();
    void changing_while_connecting_drops_the_attempt();
    void cancelled_dialog_changes_nothing();
    void command_line_server_is_for_this_run_only();
    void command_line_server_without_a_value_stops();
    void window_texts_follow_the_language_data();
    void window_texts_follow_the_language();

private:
    void start(const QStringList &extra_args = {});
    void sign_in(const QString &name, const QString &password);

    QString dir_;
    // The application is given this gate's opener, so the gate has to outlive it; cleanup()
    // destroys them in that order.
    std::unique_ptr<GatedOpener> gate_;
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<MainApplication> app_;
    // The argument bytes live here and argv_ points into them. Both are members so that they stay
    // valid after start() returns, for as long as the application may look at its arguments.
    std::vector<QByteArray> args_;
    std::vector<char *> argv_;
    int argc_ = 0;
};

void TestConnection::initTestCase() { setup_logging(); }

// Runs before the application exists, because the environment, the resource directory and the
// settings must be in place when start() builds it.
void TestConnection::init()
{
    // Counts across the whole run, so that no test finds a database or credentials file left by an
    // earlier one.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("connection%1").arg(++n));
    qputenv("APPDATA", QDir(dir_).filePath("appdata").toLocal8Bit());
    set_base_dir_override(QDir(dir_).filePath("no-resources"));
    // With nothing saved, start() opens the file on this PC; a location left over from another
    // test would send it to a server instead.
    app_settings().clear();
    // The store a server attempt yields is really a file at this path. Tests tell it from the
    // local store by comparing db_file() with this path or with database_path().
    gate_ = std::make_unique<GatedOpener>(QDir(dir_).filePath("server/stok_takip.db"));
    QVERIFY(QDir().mkpath(QDir(dir_).filePath("server")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
}

void TestConnection::cleanup()
{
    // A worker still held would keep the application's destructor waiting.
    if (gate_)
        gate_->release();
    // The application goes first, while the prompts and the gate it was working with still exist.
    app_.reset();
    prompts_.reset();
    gate_.reset();
    app_settings().clear();
}

// Builds the application as a command line would. The gate, the saved location and any failure
// text have to be set up before this call.
void TestConnection::start(const QStringList &extra_args)
{
    args_.clear();
    args_.push_back("tarvik");
    for (const QString &a : extra_args)
        args_.push_back(a.toLocal8Bit());
    // The pointers are taken only once args_ is complete. data() on a non-const QByteArray gives a
    // writable, null-terminated buffer of its own, as argv needs.
    argv_.clear();
    for (QByteArray &a : args_)
        argv_.push_back(a.data());
    // argv ends with a null pointer that argc does not count: for start({"--server"}) there are
    // three pointers and argc_ is 2.
    argv_.push_back(nullptr);
    argc_ = int(args_.size());
    app_ = std::make_unique<MainApplication>(argc_, argv_.data(), gate_->opener());
}

// Goes through the Return key in the password field, as a user would, not through the button. The
// key is delivered before the call returns, so a dialog the sign-in may open has to have its
// answer arranged beforehand.
void TestConnection::sign_in(const QString &name, const QString &password)
{
    LoginWindow *w = app_->login_window;
    w->username_input->setText(name);
    w->password_input->setText(password);
    QTest::keyClick(w->password_input, Qt::Key_Return);
}

// --- the dialog ------------------------------------------------------------------

void TestConnection::dialog_round_trip_data()
{
    // "server" says which choice is selected when OK is clicked. typed_host and host are separate
    // columns because the dialog trims what was typed.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("typed_host");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("tls");
    QTest::newRow("server, verify-full") << true << "db.dukkan.lan" << "db.dukkan.lan" << 5433 << "tarvik" << "kasa"
                                         << "verify-full";
    QTest::newRow("server, no encryption") << true << "192.168.1.10" << "192.168.1.10" << 5432 << "stok" << "tezgah"
                                           << "disable";
    // "  db.lan  " has to be stored as "db.lan". 65535 is the highest port there is, and the next
    // row takes the lowest usable one, 1.
    QTest::newRow("spaces around are dropped") << true << "  db.lan  " << "db.lan" << 65535 << "stok" << "kasa"
                                               << "require";
    QTest::newRow("quotes and backslashes kept") << true << "db.lan" << "db.lan" << 1 << "stok 'ana'" << "k\\a"
                                                 << "verify-ca";
    // Switching back to the file keeps the server's fields for next time.
    QTest::newRow("file, server fields kept") << false << "10.0.0.5" << "10.0.0.5" << 6000 << "tarvik" << "kasa"
                                              << "prefer";
}

void TestConnection::dialog_round_trip()
{
    QFETCH(bool, server);
    QFETCH(QString, typed_host);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, tls);

    {
        // The inner block destroys the dialog and the settings object before anything is read
        // back, so the values below can only come from the stored settings.
        ConnectionDialog d(StoreLocation{}, "/veri/stok_takip.db", TR);
        QVERIFY(d.local_choice->isChecked());
        fill_server(d, typed_host, port, database, user, tls);
        // fill_server() has just selected the server. For the file row this switches back with the
        // fields already filled; for the others the button is off already and nothing changes.
        d.local_choice->setChecked(!server);
        QTest::mouseClick(d.ok_button, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QSettings settings = app_settings();
        d.chosen().save(settings);
    }
    const StoreLocation loaded = saved_location();
    QCOMPARE(loaded.kind, server ? StoreLocation::Kind::Server : StoreLocation::Kind::LocalFile);
    QCOMPARE(loaded.server.host, host);
    QCOMPARE(loaded.server.port, port);
    QCOMPARE(loaded.server.database, database);
    QCOMPARE(loaded.server.user, user);
    QCOMPARE(loaded.server.tls_mode, tls);

    // And the form shows what was saved.
    ConnectionDialog again(loaded, "/veri/stok_takip.db", EN);
    QCOMPARE(again.server_choice->isChecked(), server);
    // With the file chosen the server's fields are disabled but still filled, which is why the
    // texts below are compared for both kinds.
    QCOMPARE(again.host_input->isEnabled(), server);
    QCOMPARE(again.host_input->text(), host);
    QCOMPARE(again.port_input->value(), port);
    QCOMPARE(again.database_input->text(), database);
    QCOMPARE(again.user_input->text(), user);
    QCOMPARE(again.tls_input->currentData().toString(), tls);
}

void TestConnection::dialog_checks_the_server_fields_data()
{
    QTest::addColumn<TextTable>("T");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("error_key"); // empty: taken
    // Each row that is refused has exactly one field missing or blank, so the expected message can
    // only come from that field.
    QTest::newRow("complete") << TR << true << "db.lan" << "stok" << "kasa" << "";
    QTest::newRow("no address") << TR << true << "" << "stok" << "kasa" << "conn.err.host";
    QTest::newRow("blank address") << EN << true << "   " << "stok" << "kasa" << "conn.err.host";
    QTest::newRow("no database") << EN << true << "db.lan" << "" << "kasa" << "conn.err.database";
    // A tab counts as blank too, not only spaces.
    QTest::newRow("blank database") << TR << true << "db.lan" << " \t" << "kasa" << "conn.err.database";
    QTest::newRow("no user") << TR << true << "db.lan" << "stok" << "" << "conn.err.user";
    QTest::newRow("blank user") << EN << true << "db.lan" << "stok" << "  " << "conn.err.user";
    QTest::newRow("file needs no server fields") << TR << false << "" << "" << "" << "";
}

void TestConnection::dialog_checks_the_server_fields()
{
    QFETCH(TextTable, T);
    QFETCH(bool, server);
    QFETCH(QString, host);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, error_key);

    ConnectionDialog d(StoreLocation{}, "/veri/stok_takip.db", T);
    // Shown because the checks below ask isVisible(), which is false for any child of a window
    // that is not on screen.
    d.show();
    fill_server(d, host, 5432, database, user, "prefer");
    d.local_choice->setChecked(!server);
    QTest::mouseClick(d.ok_button, Qt::LeftButton);
    if (error_key.isEmpty()) {
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        // isHidden() asks whether the label itself was hidden. isVisible() would say nothing here,
        // since the closed dialog makes all its children invisible.
        QVERIFY(d.error_label->isHidden());
        return;
    }
    // Rejected is also the result a dialog has before it is ever closed, so the next line is what
    // proves that OK left it open.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(d.isVisible());
    QVERIFY(d.error_label->isVisible());
    QCOMPARE(d.error_label->text(), T[error_key]);
    // Put right, the same dialog takes it.
    fill_server(d, "db.lan", 5432, "stok", "kasa", "prefer");
    QTest::mouseClick(d.ok_button, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TestConnection::dialog_offers_the_tls_modes()
{
    const QStringList offered = {"disable", "prefer", "require", "verify-ca", "verify-full"};
    // Compares the data behind each entry, which is the mode itself; the visible text depends on
    // the language.
    auto modes = [](const ConnectionDialog &d) {
        QStringList list;
        for (int i = 0; i < d.tls_input->count(); ++i)
            list << d.tls_input->itemData(i).toString();
        return list;
    };
    ConnectionDialog fresh(StoreLocation{}, "/veri/stok_takip.db", EN);
    QCOMPARE(modes(fresh), offered);
    QCOMPARE(fresh.tls_input->currentData().toString(), QStringLiteral("prefer"));
    QCOMPARE(fresh.tls_input->currentText(), EN[u"conn.tls.prefer"]);

    // A saved "allow" is shown as it is, not silently changed.
    StoreLocation with_allow;
    with_allow.kind = StoreLocation::Kind::Server;
    with_allow.server = shop_server();
    with_allow.server.tls_mode = "allow";
    ConnectionDialog allow(with_allow, "/veri/stok_takip.db", TR);
    // The five modes on offer and the saved "allow" make six.
    QCOMPARE(modes(allow).size(), 6);
    // Nothing was touched in this dialog, so opening it and pressing OK would leave the saved mode
    // as it was.
    QCOMPARE(allow.chosen().server.tls_mode, QStringLiteral("allow"));

    // Where the password goes is said; never a field for it.
    qputenv("PGPASSFILE", "/ev/kasa/.pgpass-dukkan");
    ConnectionDialog note(StoreLocation{}, "/veri/stok_takip.db", TR);
    // Unset before the first check, because a failing QVERIFY returns at once and would leave the
    // variable set for the tests that follow. The note keeps the text it got while the dialog was
    // built.
    qunsetenv("PGPASSFILE");
    QVERIFY(note.password_note->text().contains(QDir::toNativeSeparators("/ev/kasa/.pgpass-dukkan")));
    // A password field would hide its characters with another echo mode. The search also finds the
    // line edit inside the port's spin box, which passes as well.
    for (QLineEdit *field : note.findChildren<QLineEdit *>())
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
}

// --- the sign-in window ----------------------------------------------------------

void TestConnection::saved_server_connects_on_a_worker()
{
    // The gate stays closed until the test opens it, so the connecting state can be examined at
    // leisure without depending on timing.
    save_location(StoreLocation::Kind::Server);
    start();
    LoginWindow *w = app_->login_window;
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->store_state(), State::Connecting);
    QVERIFY(!app_->db);
    QVERIFY(!w->login_button->isEnabled());
    QVERIFY(w->cancel_button->isVisible());
    QVERIFY(!w->retry_button->isVisible());
    QCOMPARE(w->status_label->text(), TR[u"login.connecting"]);
    // The address shown carries the host, port and database, but neither the user nor the TLS
    // mode.
    QCOMPARE(w->location_label->text(),
             TR.format(u"login.where.server", {QStringLiteral("postgresql://db.dukkan.lan:5433/tarvik")}));
    // The worker reaches the opener in its own time, so this waits for it. What it asks for must
    // be the saved server's connection string and nothing more.
    QTRY_COMPARE(gate_->asked(), QStringList{shop_server().conninfo()});

    // While the worker waits, the window goes on: timers fire and typing lands.
    bool fired = false;
    // The timer can only fire if the event loop turns, so a window blocked by the connection
    // attempt would fail here.
    QTimer::singleShot(20, [&] { fired = true; });
    QTRY_VERIFY(fired);
    QTest::keyClicks(w->username_input, "zelvoran");
    QCOMPARE(w->username_input->text(), QStringLiteral("zelvoran"));
    // Return does nothing yet, and the file on this PC is never made.
    QTest::keyClick(w->username_input, Qt::Key_Return);
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!QFileInfo::exists(database_path()));

    gate_->release();
    // The worker's result reaches the window through the event loop, so the state has to be waited
    // for and cannot be read right after the release.
    QTRY_COMPARE(w->store_state(), State::Ready);
    QVERIFY(app_->db);
    const QString server_file = QDir(dir_).filePath("server/stok_takip.db");
    QCOMPARE(app_->db->db_file(), server_file);
    QVERIFY(w->login_button->isEnabled());
    QVERIFY(!w->status_label->isVisible());
    QVERIFY(w->location_label->toolTip() == app_->db->location());

    // Signing in goes to the store that was handed over.
    when_modal<PasswordChangeDialog>([](PasswordChangeDialog *d) { d->reject(); });
    sign_in("zelvoran", temporary_password(server_file));
    const auto rows = test::audit(*app_->db);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().action, QStringLiteral("login_success"));
    QVERIFY(!QFileInfo::exists(database_path()));
}

void TestConnection::cancel_gives_up_and_try_again_connects()
{
    save_location(StoreLocation::Kind::Server);
    start();
    LoginWindow *w = app_->login_window;
    // Waits until the worker has really asked, so the click below cancels an attempt that is under
    // way and not one still about to begin.
    QTRY_COMPARE(gate_->asked().size(), 1);
    QTest::mouseClick(w->cancel_button, Qt::LeftButton);
    QCOMPARE(w->store_state(), State::Failed);
    QCOMPARE(w->status_label->text(), TR[u"login.cancelled"]);
    QVERIFY(w->retry_button->isVisible());
    QVERIFY(!w->cancel_button->isVisible());
    QVERIFY(!w->login_button->isEnabled());

    // The held worker finishes late with a store: it is not taken.
    gate_->release();
    QTRY_COMPARE(gate_->finished.load(), 1);
    // finished only says that the worker is done. The wait gives the event loop time to deliver
    // its late result, so the checks below would notice a store being taken.
    QTest::qWait(200);
    QVERIFY(!app_->db);
    QCOMPARE(w->store_state(), State::Failed);
    QVERIFY(prompts_->shown.isEmpty());

    // The gate was released above and stays open, so the second attempt goes through without
    // another release.
    QTest::mouseClick(w->retry_button, Qt::LeftButton);
    QTRY_COMPARE(w->store_state(), State::Ready);
    QCOMPARE(gate_->asked().size(), 2);
    QVERIFY(app_->db);
    QCOMPARE(app_->db->db_file(), QDir(dir_).filePath("server/stok_takip.db"));
}

void TestConnection::unreachable_server_is_said_and_nothing_else_opens()
{
    save_location(StoreLocation::Kind::Server);
    // Set before start(), as the worker may read it as soon as it runs. The prompt has to repeat
    // this text in full.
    gate_->failure = "connection to server at \"db.dukkan.lan\" (10.0.0.7), port 5433 failed: No route to host";
    start();
    LoginWindow *w = app_->login_window;
    gate_->release();
    QTRY_COMPARE(w->store_state(), State::Failed);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts_->shown[0].title, TR[u"login.t.connect_failed"]);
    QCOMPARE(prompts_->shown[0].text,
             TR.format(u"login.connect_failed", {"postgresql://db.dukkan.lan:5433/tarvik", gate_->failure}));
    QCOMPARE(w->status_label->text(), TR[u"login.not_connected"]);
    QVERIFY(w->retry_button->isVisible());

    // No store, so no sign-in, and the local file was not opened instead.
    QVERIFY(!app_->db);
    sign_in("zelvoran", "Parola2026x");
    // Still the one prompt from the failed connection: pressing Return without a store neither
    // signs in nor brings up a second message.
    QCOMPARE(prompts_->shown.size(), 1);
    QVERIFY(!app_->main_window);
    QVERIFY(!QFileInfo::exists(database_path()));

    // Trying again asks the server again.
    gate_->failure.clear();
    // The failure text is cleared first, while no worker is running, so this attempt succeeds. It
    // is the second request after the one made by start().
    QTest::mouseClick(w->retry_button, Qt::LeftButton);
    QTRY_COMPARE(w->store_state(), State::Ready);
    QCOMPARE(gate_->asked().size(), 2);
}

void TestConnection::changing_to_a_server_reopens_the_store()
{
    start();
    LoginWindow *w = app_->login_window;
    QCOMPARE(w->store_state(), State::Ready);
    QVERIFY(app_->db);
    QCOMPARE(app_->db->db_file(), database_path());
    QCOMPARE(w->location_label->toolTip(), QDir::toNativeSeparators(database_path()));
    // Only the words before the "{}" are compared here; the full path is checked in the tool tip
    // above.
    QCOMPARE(w->location_label->text().left(TR[u"login.where.file"].indexOf("{}")),
             TR[u"login.where.file"].left(TR[u"login.where.file"].indexOf("{}")));

    // A failing check inside the callback only leaves the callback. The flag, set as its last
    // step, shows the test that the dialog appeared and that all of its steps ran.
    bool answered = false;
    when_modal<ConnectionDialog>([&](ConnectionDialog *d) {
        QVERIFY(d->local_choice->isChecked());
        const ServerSettings s = shop_server();
        fill_server(*d, s.host, s.port, s.database, s.user, s.tls_mode);
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        answered = true;
    });
    QTest::mouseClick(w->connection_button, Qt::LeftButton);
    QVERIFY(answered);

    // Saved, and the file's store is gone at once: nobody signs in on it meanwhile.
    const StoreLocation saved = saved_location();
    QCOMPARE(saved.kind, StoreLocation::Kind::Server);
    QCOMPARE(saved.server.conninfo(), shop_server().conninfo());
    QVERIFY(!app_->db);
    QCOMPARE(w->store_state(), State::Connecting);
    // The file was opened at the start without going through the gate, so the server is the first
    // and only request recorded.
    QTRY_COMPARE(gate_->asked(), QStringList{shop_server().conninfo()});

    gate_->release();
    QTRY_COMPARE(w->store_state(), State::Ready);
    QCOMPARE(app_->db->db_file(), QDir(dir_).filePath("server/stok_takip.db"));
}

void TestConnection::changing_to_the_file_reopens_the_store()
{
    save_location(StoreLocation::Kind::Server);
    // Opened before the start, since this test is about the switch and not about the time spent
    // connecting.
    gate_->release();
    start();
    LoginWindow *w = app_->login_window;
    QTRY_COMPARE(w->store_state(), State::Ready);
    QCOMPARE(app_->db->db_file(), QDir(dir_).filePath("server/stok_takip.db"));

    when_modal<ConnectionDialog>([](ConnectionDialog *d) {
        QVERIFY(d->server_choice->isChecked());
        QCOMPARE(d->host_input->text(), shop_server().host);
        d->local_choice->setChecked(true);
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
    });
    QTest::mouseClick(w->connection_button, Qt::LeftButton);
    // Compared without waiting: the file is opened by the time the click returns, unlike a server,
    // which goes through a worker.
    QCOMPARE(w->store_state(), State::Ready);
    QVERIFY(app_->db);
    QCOMPARE(app_->db->db_file(), database_path());
    QCOMPARE(w->location_label->toolTip(), QDir::toNativeSeparators(database_path()));
    QCOMPARE(saved_location().kind, StoreLocation::Kind::LocalFile);
    // The server's fields stay saved for a later switch back.
    QCOMPARE(saved_location().server.host, shop_server().host);
    // The single request is the one from the start; going back to the file asks no server.
    QCOMPARE(gate_->asked().size(), 1);
}

void TestConnection::changing_while_connecting_drops_the_attempt()
{
    save_location(StoreLocation::Kind::Server);
    start();
    LoginWindow *w = app_->login_window;
    QTRY_COMPARE(gate_->asked().size(), 1);
    QCOMPARE(w->store_state(), State::Connecting);

    when_modal<ConnectionDialog>([](ConnectionDialog *d) {
        d->local_choice->setChecked(true);
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
    });
    QTest::mouseClick(w->connection_button, Qt::LeftButton);
    QCOMPARE(w->store_state(), State::Ready);
    QCOMPARE(app_->db->db_file(), database_path());
    // The pointer is kept to show later that the very same store is in use, not one reopened at
    // the same path.
    Database *file_store = app_->db.get();

    // The server answers late: the file chosen meanwhile stays.
    gate_->release();
    QTRY_COMPARE(gate_->finished.load(), 1);
    // Time for the dropped attempt's result to arrive, so that the pointer and state below would
    // show it replacing the file's store.
    QTest::qWait(200);
    QCOMPARE(app_->db.get(), file_store);
    QCOMPARE(w->store_state(), State::Ready);
    QVERIFY(prompts_->shown.isEmpty());
}

void TestConnection::cancelled_dialog_changes_nothing()
{
    start();
    LoginWindow *w = app_->login_window;
    Database *before = app_->db.get();
    QVERIFY(before);
    // The fields are filled in properly before the dialog is rejected, so the checks show that
    // valid input is thrown away too.
    when_modal<ConnectionDialog>([](ConnectionDialog *d) {
        const ServerSettings s = shop_server();
        fill_server(*d, s.host, s.port, s.database, s.user, s.tls_mode);
        d->reject();
    });
    QTest::mouseClick(w->connection_button, Qt::LeftButton);
    // The same object as before: the store was not closed and reopened.
    QCOMPARE(app_->db.get(), before);
    QCOMPARE(w->store_state(), State::Ready);
    // The location is saved under keys such as "connection/host", and init() emptied the settings,
    // so any saved location would appear as a group here.
    QVERIFY(app_settings().childGroups().isEmpty());
    QVERIFY(gate_->asked().isEmpty());
}

void TestConnection::command_line_server_is_for_this_run_only()
{
    // The saved choice says one server; the command line names another.
    save_location(StoreLocation::Kind::Server);
    const QString given = "host=yedek.lan port=5544 dbname=stok user=sayim";
    start({"--server", given});
    LoginWindow *w = app_->login_window;
    QCOMPARE(w->store_state(), State::Connecting);
    QCOMPARE(w->location_label->text(), TR.format(u"login.where.server", {"postgresql://yedek.lan:5544/stok"}));
    // The worker gets the command line's string exactly as it was given, not put together anew
    // from its parts.
    QTRY_COMPARE(gate_->asked(), QStringList{given});
    gate_->release();
    QTRY_COMPARE(w->store_state(), State::Ready);
    // Nothing of it was saved.
    QCOMPARE(saved_location().server.conninfo(), shop_server().conninfo());
    // Read by its key as well, so the check does not rest on StoreLocation::load() alone.
    QCOMPARE(app_settings().value("connection/host").toString(), shop_server().host);
}

void TestConnection::command_line_server_without_a_value_stops()
{
    start({"--server"});
    // The constructor does not end the process. It leaves an exit code behind, and no window,
    // store or request to the gate comes about.
    QCOMPARE(app_->startup_exit_code(), std::optional<int>(cli::EXIT_USAGE));
    QVERIFY(!app_->login_window);
    QVERIFY(!app_->db);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QCOMPARE(prompts_->shown[0].text, TR.format(u"cli.missing_value", {"--server"}));
    QVERIFY(gate_->asked().isEmpty());
    QVERIFY(!QFileInfo::exists(database_path()));
}

void TestConnection::window_texts_follow_the_language_data()
{
    QTest::addColumn<TextTable>("T");
    QTest::newRow("TR") << TR;
    QTest::newRow("EN") << EN;
}

void TestConnection::window_texts_follow_the_language()
{
    QFETCH(TextTable, T);
    // Stored before start(), so that the window is built in this language from the beginning.
    app_settings().setValue("language", T.code());
    save_location(StoreLocation::Kind::Server);
    gate_->failure = "timeout expired";
    start();
    LoginWindow *w = app_->login_window;
    gate_->release();
    QTRY_COMPARE(w->store_state(), State::Failed);
    QCOMPARE(w->connection_button->text(), T[u"login.btn.connection"]);
    QCOMPARE(w->retry_button->text(), T[u"login.btn.retry"]);
    QCOMPARE(w->cancel_button->text(), T[u"login.btn.cancel"]);
    QCOMPARE(w->status_label->text(), T[u"login.not_connected"]);
    QCOMPARE(prompts_->shown.last().title, T[u"login.t.connect_failed"]);

    // Each button has its own key, and the Connection entry has one.
    QSet<QChar> letters;
    int marked = 0;
    // Finds the hidden buttons too, so Cancel and Try again are checked against each other
    // although they are not shown at the same time.
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        const QChar m = mnemonic(b->text());
        // A button without a mnemonic cannot clash with another and is left out of the count.
        if (m.isNull())
            continue;
        ++marked;
        QVERIFY2(!letters.contains(m), qPrintable(b->text()));
        letters.insert(m);
    }
    QVERIFY(!mnemonic(w->connection_button->text()).isNull());
    // Keeps the loop above from passing merely because hardly any button had a key to compare.
    QVERIFY(marked >= 2);

    // The window switched to the other language says the same state in that one.
    const TextTable &other = T == TR ? EN : TR;
    // The state stays Failed throughout; only the texts are made again, the address included.
    w->retranslate_ui(other);
    QCOMPARE(w->status_label->text(), other[u"login.not_connected"]);
    QCOMPARE(w->location_label->text(),
             other.format(u"login.where.server", {QStringLiteral("postgresql://db.dukkan.lan:5433/tarvik")}));
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end of that same file.
TARVIK_GUI_TEST_MAIN(TestConnection)
#include "test_connection.moc"
