/*
 * Runs the real application on a new local store and signs in by typing into its window, then
 * judges the outcome by the recorded prompts, the audit rows and the windows left open. init()
 * builds the application in a folder of its own and reads the first administrator's temporary
 * password from the credentials file. Time is the field clock_, which the store reads through
 * set_clock(), so a lock runs out when a test adds seconds. Signing in with the temporary password
 * opens a modal dialog, so a test must arrange its answer with when_modal before calling
 * sign_in().
 */
#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/modal_dialogs.h"
#include "tests/audit_rows.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tarvik;
using tarvik::test::audit;
using tarvik::test::AuditEntry;
using tarvik::test::when_modal;
using Kind = ui::Prompts::Kind;

namespace {
// A writable array, because argv is a char ** and a string literal does not convert to that.
char arg0[] = "tarvik";
char *argv_[] = {arg0, nullptr};
int argc_ = 1;


// Takes the fourth line of the file, split at CRLF, and returns all that follows its first ": ";
// from "x: ab: c" that would be "ab: c". With fewer than four lines value(3) is empty, and so is
// the result.
QString temporary_password(const QString &db_file)
{
    const QString path = QFileInfo(db_file).absoluteDir().filePath("ILK_GIRIS_BILGILERI.txt");
    const QStringList lines = QString::fromUtf8(test::read_all(path)).split("\r\n");
    return lines.value(3).section(": ", 1);
}

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void empty_input_does_nothing_data();
    void empty_input_does_nothing();
    void wrong_password_is_counted_and_cleared();
    void unknown_name_locks_like_a_real_one();
    void unknown_names_are_counted_apart();
    void fifth_failure_locks_the_account();
    void first_sign_in_demands_a_new_password();
    void sign_in_window_names_the_credentials_file_data();
    void sign_in_window_names_the_credentials_file();
    void credentials_line_goes_with_the_file();
    void cancelled_change_keeps_the_flag();
    void switch_user_returns_to_the_sign_in_window();
    void second_return_opens_no_second_window();

private:
    // One prompt as the user saw it. The defaulted == compares all three fields, which lets two
    // whole sequences be compared with one QCOMPARE.
    struct Answer {
        Kind kind;
        QString title, text;
        bool operator==(const Answer &) const = default;
    };
    void sign_in(const QString &name, const QString &password);
    QString credentials_file() const
    {
        return QFileInfo(app_->db->db_file()).absoluteDir().filePath(QLatin1String(CREDENTIALS_FILE_NAME));
    }
    QList<Answer> guess_sequence(const QString &name);
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<MainApplication> app_;
    // Seconds. The lambda given to set_clock() in init() reads this field at each call, so adding
    // to it takes the place of waiting.
    double clock_ = 1'800'000'000.0;
    QString admin_password_;
};

void TestSignIn::initTestCase() { setup_logging(); }

// The folder and the recorder must be in place before the application is built, as its constructor
// already opens the store and shows the window.
void TestSignIn::init()
{
    static int n = 0;
    const QString dir = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("signin%1").arg(++n));
    qputenv("APPDATA", dir.toLocal8Bit());
    set_base_dir_override(QDir(dir).filePath("no-resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    app_ = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app_->db);
    QVERIFY(app_->login_window && app_->login_window->isVisible());
    app_->db->set_clock([this] { return clock_; });
    admin_password_ = temporary_password(app_->db->db_file());
    // A password that could not be found in the file is an empty text and stops the test here, not
    // at a puzzling failed sign-in later.
    QCOMPARE(admin_password_.size(), 14);
}

void TestSignIn::cleanup()
{
    app_.reset();
    prompts_.reset();
}

// Both fields are emptied first, because the window keeps the name after a failure and the
// password after a refusal by a lock. The Return is handled before keyClick() comes back, so
// callers can check the outcome at once.
void TestSignIn::sign_in(const QString &name, const QString &password)
{
    LoginWindow *w = app_->login_window;
    w->username_input->clear();
    QTest::keyClicks(w->username_input, name);
    w->password_input->clear();
    QTest::keyClicks(w->password_input, password);
    QTest::keyClick(w->password_input, Qt::Key_Return);
}

void TestSignIn::empty_input_does_nothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("how");
    QTest::newRow("empty name, button") << "" << "secret12" << "button";
    QTest::newRow("spaces only, Return in name") << "   " << "secret12" << "name";
    QTest::newRow("empty password, Return in password") << "zelvoran" << "" << "password";
}

// Types by itself and not through sign_in(), which always ends with Return in the password field;
// here the button and the name field are tried too.
void TestSignIn::empty_input_does_nothing()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, how);
    LoginWindow *w = app_->login_window;
    QTest::keyClicks(w->username_input, name);
    QTest::keyClicks(w->password_input, password);
    if (how == "button")
        QTest::mouseClick(w->login_button, Qt::LeftButton);
    else
        QTest::keyClick(how == "name" ? w->username_input : w->password_input, Qt::Key_Return);

    QVERIFY(prompts_->shown.isEmpty());
    // This also shows that start-up leaves the trail empty, so the other tests can count audit
    // rows from 0.
    QVERIFY(audit(*app_->db).isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(!app_->main_window);
    QCOMPARE(w->password_input->text(), password);
}

void TestSignIn::wrong_password_is_counted_and_cleared()
{
    sign_in("  zelvoran ", "yanlis-sifre-1");
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Giriş Hatası"));
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Hatalı kullanıcı adı veya şifre!"));
    QVERIFY(app_->login_window->password_input->text().isEmpty());
    QCOMPARE(app_->login_window->username_input->text(), QStringLiteral("  zelvoran "));
    const auto rows = audit(*app_->db);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].username, QStringLiteral("zelvoran")); // trimmed
    QCOMPARE(rows[0].action, QStringLiteral("login_failure"));
    QCOMPARE(rows[0].detail, QString(""));
    QVERIFY(!app_->main_window);

    // A password is compared exactly: surrounding spaces make it a different one.
    sign_in("zelvoran", " " + admin_password_);
    QCOMPARE(prompts_->shown.size(), 2);
    QCOMPARE(prompts_->shown[1].title, QStringLiteral("Giriş Hatası"));
}

QList<TestSignIn::Answer> TestSignIn::guess_sequence(const QString &name)
{
    // Five wrong passwords, one while locked, one after the lock has run out (which locks
    // again: the count only resets on a success), and one more while locked.
    const qsizetype shown_before = prompts_->shown.size();
    // With the lock starting at the fifth guess, the later ones come 1.2, 301.2 and 311.7 seconds
    // after it. Entries 0 to 4 and 6 are plain failures, 5 and 7 refusals by the lock.
    for (int i = 0; i < 5; ++i)
        sign_in(name, "Yanlis123");
    clock_ += 1.2;
    sign_in(name, "Yanlis123");
    clock_ += 300;
    sign_in(name, "Yanlis123");
    clock_ += 10.5;
    sign_in(name, "Yanlis123");
    QList<Answer> answers;
    // Starts at shown_before because the recorder keeps earlier prompts: on the second call,
    // entries 0 to 7 belong to the first name.
    for (qsizetype i = shown_before; i < prompts_->shown.size(); ++i)
        answers.append({prompts_->shown[i].kind, prompts_->shown[i].title, prompts_->shown[i].text});
    return answers;
}

// The same eight guesses are made for a real account and for a name without one, and both the
// prompts and the audit trail must be equal. Otherwise the answers would tell which names exist.
void TestSignIn::unknown_name_locks_like_a_real_one()
{
    QVERIFY(app_->db->add_user("depo", "Depo2026x", "editor"));
    const QList<Answer> real = guess_sequence("depo");
    const QList<Answer> unknown = guess_sequence("kimse");

    QCOMPARE(unknown.size(), 8);
    // Entry 4 is the guess that sets the lock, yet it reads like any other failure; the lock is
    // first told at the next guess.
    for (int i : {0, 4, 6})
        QCOMPARE(unknown[i], (Answer{Kind::Warning, "Giriş Hatası", "Hatalı kullanıcı adı veya şifre!"}));
    // With a lock of 300 seconds, 1.2 of them gone, 298.8 are left and shown as 298. Entry 7 comes
    // 10.5 seconds into the second lock: 289.5, shown as 289.
    QCOMPARE(unknown[5], (Answer{Kind::Warning, "Giriş Engellendi",
                                 "Çok fazla hatalı deneme. Lütfen 298 saniye sonra tekrar deneyin."}));
    QCOMPARE(unknown[7], (Answer{Kind::Warning, "Giriş Engellendi",
                                 "Çok fazla hatalı deneme. Lütfen 289 saniye sonra tekrar deneyin."}));
    QCOMPARE(unknown, real);

    // The same audit trail, and still no account of that name.
    QList<AuditEntry> real_rows, unknown_rows;
    // The names are left blank so that the two trails can be compared row by row.
    for (const AuditEntry &row : audit(*app_->db)) {
        if (row.username == "depo")
            real_rows.append({QString(), row.action, row.detail});
        else if (row.username == "kimse")
            unknown_rows.append({QString(), row.action, row.detail});
    }
    // Guesses 1 to 4 write one row each, the fifth and the seventh two each, account_locked before
    // login_failure, and the two refused ones none: 4 + 2 + 2 = 8.
    QCOMPARE(unknown_rows.size(), 8);
    QCOMPARE(unknown_rows[4], (AuditEntry{QString(), "account_locked", "5 hatalı deneme"}));
    QCOMPARE(unknown_rows[5], (AuditEntry{QString(), "login_failure", ""}));
    QCOMPARE(unknown_rows[6], (AuditEntry{QString(), "account_locked", "6 hatalı deneme"}));
    QCOMPARE(unknown_rows, real_rows);
    QVERIFY(!app_->db->list_usernames().contains("kimse"));
    QVERIFY(!app_->db->_get_user_row("kimse"));
}

void TestSignIn::unknown_names_are_counted_apart()
{
    // Four failures each for two unknown names lock neither; the fifth locks only its own.
    for (int i = 0; i < 4; ++i) {
        // The names take turns, so a count shared by both would lock at the fifth guess and refuse
        // the sixth, still inside this loop.
        sign_in("kimse", "Yanlis123");
        sign_in("yokkimse", "Yanlis123");
    }
    sign_in("kimse", "Yanlis123");
    // This name's fifth failure comes while kimse is already locked, and still gets the plain
    // answer.
    sign_in("yokkimse", "Parola123");
    QCOMPARE(prompts_->shown.size(), 10);
    for (const auto &shown : prompts_->shown)
        QCOMPARE(shown.title, QStringLiteral("Giriş Hatası"));
    clock_ += 2;
    sign_in("kimse", "Parola123");
    QCOMPARE(prompts_->shown.last().title, QStringLiteral("Giriş Engellendi"));
    // A real account's lock-out is not touched by the name next to it.
    sign_in("zelvoran", "Yanlis123");
    QCOMPARE(prompts_->shown.last().title, QStringLiteral("Giriş Hatası"));
    sql::Statement count(app_->db->connection(), "SELECT failed_attempts FROM users WHERE username = 'zelvoran'");
    QVERIFY(count.step());
    // Just the guess above; the eleven made for the other two names added nothing here.
    QCOMPARE(count.int64(0), 1);
}

void TestSignIn::fifth_failure_locks_the_account()
{
    for (int i = 0; i < 5; ++i)
        sign_in("zelvoran", "Yanlis123");
    QCOMPARE(prompts_->shown.size(), 5);
    QCOMPARE(prompts_->shown.last().title, QStringLiteral("Giriş Hatası"));
    const auto rows = audit(*app_->db);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[4].action, QStringLiteral("account_locked"));
    QCOMPARE(rows[4].detail, QStringLiteral("5 hatalı deneme"));
    QCOMPARE(rows[5].action, QStringLiteral("login_failure"));

    // The right password is refused while the lock lasts; nothing is counted or audited.
    clock_ += 1.2;
    sign_in("zelvoran", admin_password_);
    QCOMPARE(prompts_->shown.size(), 6);
    QCOMPARE(prompts_->shown.last().title, QStringLiteral("Giriş Engellendi"));
    QCOMPARE(prompts_->shown.last().text,
             QStringLiteral("Çok fazla hatalı deneme. Lütfen 298 saniye sonra tekrar deneyin."));
    // Unlike a wrong password, one refused by the lock stays in the field.
    QCOMPARE(app_->login_window->password_input->text(), admin_password_);
    QCOMPARE(audit(*app_->db).size(), 6);
    QVERIFY(!app_->main_window);

    // Once the lock has run out the right password signs in.
    clock_ += 300;
    // Set up before sign_in(): the right password opens the change dialog modally, and sign_in()
    // does not return until it is closed.
    when_modal<PasswordChangeDialog>([](PasswordChangeDialog *d) { d->reject(); });
    sign_in("zelvoran", admin_password_);
    QCOMPARE(audit(*app_->db).last().action, QStringLiteral("login_success"));
    QCOMPARE(app_->db->is_locked_out("zelvoran"), LockStatus{});
}

void TestSignIn::first_sign_in_demands_a_new_password()
{
    QString first_error;
    // A failed QCOMPARE or QVERIFY inside the lambda leaves only the lambda. answered is set on
    // its last line, so the check after sign_in() fails the test when the dialog never came or its
    // steps were cut short.
    bool answered = false;
    when_modal<PasswordChangeDialog>([&](PasswordChangeDialog *d) {
        // Two different entries are refused inside the dialog, then a policy breach.
        d->new_password_input->setText("Yeni12345");
        d->repeat_input->setText("Yeni12346");
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        first_error = d->error_label->text();
        // Five characters, below the least of eight; both entries agree, so the length is what is
        // refused.
        d->new_password_input->setText("kısa1");
        d->repeat_input->setText("kısa1");
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        QCOMPARE(d->error_label->text(), QStringLiteral("Şifre en az 8 karakter olmalıdır."));
        QVERIFY(d->isVisible());
        // The temporary password is no new password.
        d->new_password_input->setText(admin_password_);
        d->repeat_input->setText(admin_password_);
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        QCOMPARE(d->error_label->text(), QStringLiteral("Yeni şifre mevcut şifreden farklı olmalıdır."));
        QVERIFY(d->isVisible());
        d->new_password_input->setText("Çiçek2026");
        d->repeat_input->setText("Çiçek2026");
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        answered = true;
    });
    sign_in(" zelvoran", admin_password_);
    QVERIFY(answered);
    QCOMPARE(first_error, QStringLiteral("Girilen şifreler eşleşmiyor."));
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(app_->main_window);
    QVERIFY(app_->main_window->isVisible());
    const test::WindowParts ui(*app_->main_window);
    QCOMPARE(ui.context->user(), QStringLiteral("zelvoran"));
    QCOMPARE(ui.role(), QStringLiteral("admin"));
    QVERIFY(!app_->login_window->isVisible());
    QCOMPARE(app_->current_user, std::optional<QString>("zelvoran"));
    QVERIFY(!app_->db->needs_password_change("zelvoran"));
    QVERIFY(app_->db->verify_user("zelvoran", "Çiçek2026"));
    QVERIFY(!app_->db->verify_user("zelvoran", admin_password_));
    // The temporary password is written down nowhere any more.
    QVERIFY(!QFileInfo::exists(credentials_file()));
    const auto rows = audit(*app_->db);
    QVERIFY(rows.size() >= 2);
    // Signing in is audited first and the change after it, since the dialog opens once the
    // temporary password has been accepted.
    QCOMPARE(rows[rows.size() - 2].action, QStringLiteral("login_success"));
    QCOMPARE(rows.last(), (AuditEntry{"zelvoran", "password_changed", "zelvoran"}));
}

void TestSignIn::sign_in_window_names_the_credentials_file_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("lead");
    QTest::newRow("Turkish") << false << QStringLiteral("İlk giriş: geçici şifre şu dosyada: ");
    QTest::newRow("English") << true << QStringLiteral("First sign-in: the temporary password is in this file: ");
}

void TestSignIn::sign_in_window_names_the_credentials_file()
{
    QFETCH(bool, english);
    QFETCH(QString, lead);
    LoginWindow *w = app_->login_window;
    w->retranslate_ui(english ? EN : TR);
    auto *line = w->findChild<QLabel *>(QStringLiteral("FirstSignInLabel"));
    QVERIFY(line);
    QVERIFY(line->isVisible());
    // The path may break after each folder (zero-width spaces); read as text it is whole.
    QString text = line->text();
    text.remove(QChar(0x200B));
    QCOMPARE(text, lead + QDir::toNativeSeparators(credentials_file()));
    QVERIFY(QFileInfo(credentials_file()).isAbsolute());
    QVERIFY(QFileInfo::exists(credentials_file()));

    // All of it can be read: wrapped inside the window, nothing cut off at its edges.
    w->centralWidget()->layout()->activate();
    const QRect inside = QRect(line->mapTo(w, QPoint(0, 0)), line->size());
    QVERIFY2(w->rect().contains(inside), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inside.x()).arg(inside.y())
                                                        .arg(inside.width()).arg(inside.height())));
    // Asks how much room the text takes when wrapped at the label's width; 10000 is just a height
    // that does not limit it. A piece too long to wrap would come out wider than the label, hence
    // the check of the width too.
    const QRect needed = line->fontMetrics().boundingRect(QRect(0, 0, line->width(), 10000), Qt::TextWordWrap,
                                                          line->text());
    QVERIFY(needed.width() <= line->width());
    QVERIFY(needed.height() <= line->height());
}

void TestSignIn::credentials_line_goes_with_the_file()
{
    auto *line = app_->login_window->findChild<QLabel *>(QStringLiteral("FirstSignInLabel"));
    QVERIFY(line && line->isVisible());

    // The first administrator takes a password of its own: the file goes, and so does
    // the line when the sign-in window comes back.
    when_modal<PasswordChangeDialog>([](PasswordChangeDialog *d) {
        d->new_password_input->setText("Çiçek2026");
        d->repeat_input->setText("Çiçek2026");
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
    });
    sign_in("zelvoran", admin_password_);
    // A QPointer turns null when the window is deleted. That may come later, from the event loop,
    // so the test waits for it with QTRY_VERIFY.
    QPointer<MainWindow> window = app_->main_window;
    QVERIFY(window);
    QVERIFY(!QFileInfo::exists(credentials_file()));
    prompts_->answers = {true};
    test::named(*window, "user_switch_action")->trigger();
    QTRY_VERIFY(!window);
    QVERIFY(app_->login_window->isVisible());
    // The label is the same object as before: the application keeps its sign-in window and hides
    // it during a session.
    QVERIFY(!line->isVisible());
    QVERIFY(line->text().isEmpty());

    // A file put back (or removed by hand) is seen when the window next comes up.
    QVERIFY(test::write_all(credentials_file(), "Tarvik\r\n"));
    // The file is looked for when the window is shown, so hiding and showing it makes the line
    // follow the file.
    app_->login_window->hide();
    app_->login_window->show();
    QVERIFY(line->isVisible());
    QVERIFY(QFile::remove(credentials_file()));
    app_->login_window->hide();
    app_->login_window->show();
    QVERIFY(!line->isVisible());
}

void TestSignIn::cancelled_change_keeps_the_flag()
{
    when_modal<PasswordChangeDialog>([](PasswordChangeDialog *d) { d->reject(); });
    sign_in("zelvoran", admin_password_);
    QVERIFY(!app_->main_window);
    QVERIFY(app_->login_window->isVisible());
    // A cancelled dialog must change nothing: flag, password and credentials file are as before,
    // so the new password is still owed.
    QVERIFY(app_->db->needs_password_change("zelvoran"));
    QVERIFY(app_->db->verify_user("zelvoran", admin_password_));
    QVERIFY(app_->login_window->password_input->text().isEmpty());
    QVERIFY(!app_->current_user);
    QCOMPARE(temporary_password(app_->db->db_file()), admin_password_);
    // The password is still the temporary one, and the window still says where it is.
    QVERIFY(app_->login_window->findChild<QLabel *>(QStringLiteral("FirstSignInLabel"))->isVisible());
    QCOMPARE(audit(*app_->db).last().action, QStringLiteral("login_success"));
}

void TestSignIn::switch_user_returns_to_the_sign_in_window()
{
    QVERIFY(app_->db->add_user("depo", "Depo2026x", "editor"));
    // An account made with add_user() signs in here without the change dialog, so no when_modal is
    // needed.
    sign_in("depo", "Depo2026x");
    QPointer<MainWindow> first = app_->main_window;
    QVERIFY(first && first->isVisible());
    QCOMPARE(test::WindowParts(*first).role(), QStringLiteral("editor"));

    // "No" keeps everything as it is.
    prompts_->answers = {false};
    test::named(*first, "user_switch_action")->trigger();
    QVERIFY(first && first->isVisible());
    QVERIFY(!app_->login_window->isVisible());

    prompts_->answers = {true};
    test::named(*first, "user_switch_action")->trigger();
    QCOMPARE(prompts_->shown.last().kind, Kind::Question);
    QCOMPARE(prompts_->shown.last().text, QStringLiteral("Oturumu kapatıp kullanıcı değiştirmek istiyor musunuz?"));
    QTRY_VERIFY(!first); // closed and dropped
    QVERIFY(app_->login_window->isVisible());
    QCOMPARE(app_->login_window->username_input->text(), QStringLiteral("depo"));
    QVERIFY(app_->login_window->password_input->text().isEmpty());
    QVERIFY(!app_->current_user);
    QVERIFY(!app_->main_window);

    QVERIFY(app_->db->add_user("bakan", "Bakan2026x", "viewer"));
    sign_in("bakan", "Bakan2026x");
    QVERIFY(app_->main_window);
    const test::WindowParts ui(*app_->main_window);
    QCOMPARE(ui.context->user(), QStringLiteral("bakan"));
    QCOMPARE(ui.role(), QStringLiteral("viewer"));
    QVERIFY(!app_->login_window->isVisible());
}

void TestSignIn::second_return_opens_no_second_window()
{
    // A Return pressed twice while the password is checked reaches the sign-in window
    // after it has been hidden; only the first may sign in.
    QVERIFY(app_->db->add_user("depo", "Depo2026x", "editor"));
    sign_in("depo", "Depo2026x");
    QPointer<MainWindow> first = app_->main_window;
    QVERIFY(first);
    // The name is still in its field, so with the password put back the second call has all it
    // would need to sign in.
    app_->login_window->password_input->setText("Depo2026x");
    app_->handle_login();
    QCOMPARE(app_->main_window.data(), first.data());
    int windows = 0;
    // Counts the top-level windows themselves, since a second one could be open without
    // main_window pointing to it.
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += qobject_cast<MainWindow *>(w) ? 1 : 0;
    QCOMPARE(windows, 1);
    int sign_ins = 0;
    for (const auto &row : test::audit(*app_->db))
        sign_ins += row.action == QLatin1String("login_success") ? 1 : 0;
    QCOMPARE(sign_ins, 1);
}

TARVIK_GUI_TEST_MAIN(TestSignIn)
#include "test_signin.moc"
