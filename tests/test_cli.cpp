// The command line: each verb's answer and exit code, on files of the test's own.

#include "app/cli.h"
#include "base/version.h"
#include "store/database.h"
#include "store/sql.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace tarvik;

namespace {

// The code starts at -1, so an Outcome that was never filled in is not taken for a success. The
// two texts are kept apart because a refusal must leave out empty and speak through err alone.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the command line inside the test process, with strings in place of the terminal. The
// database argument is the store used when args name none; a --database in args wins over it.
Outcome run_cli(const QStringList &args, const QString &database)
{
    Outcome o;
    QTextStream out(&o.out);
    QTextStream err(&o.err);
    o.code = cli::execute(args, out, err, database);
    // Both streams write into o's own strings, so they are flushed before o is handed back and
    // read.
    out.flush();
    err.flush();
    return o;
}

// A copy through the engine, as a backup would be.
bool copy_store(const QString &from, const QString &to)
{
    Database db(from);
    return db.backup_database(to).has_value();
}

// Reads the account's row with plain SQL, past the Database class, and packs three values into one
// text so a single comparison covers them. "1/0/0" means the password must be changed, no failed
// attempts are counted and no lock is set.
QString must_change_and_lock(const QString &file, const QString &user)
{
    sql::Connection c(file);
    sql::Statement s(c, "SELECT must_change_pw, failed_attempts, locked_until > 0 FROM users WHERE username = ?1");
    s.bind(1, user);
    // No row for this exact name. The word cannot be mistaken for a real answer, which has two
    // slashes in it.
    if (!s.step())
        return QStringLiteral("missing");
    return QStringLiteral("%1/%2/%3").arg(s.int64(0)).arg(s.int64(1)).arg(s.int64(2));
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the test
// it is named after. The tests share one temporary folder, and those that change a database make a
// store of their own, so they do not depend on each other's data.
class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void only_verbs_start_the_command_line_data();
    void only_verbs_start_the_command_line();
    void wrong_usage_data();
    void wrong_usage();
    void version_and_help_need_no_database();
    void a_verb_never_creates_a_database_data();
    void a_verb_never_creates_a_database();
    void a_file_that_is_not_ours_is_refused_data();
    void a_file_that_is_not_ours_is_refused();
    void check_tells_whether_anything_is_wrong();
    void backup_then_restore_brings_the_data_back();
    void a_refused_restore_changes_nothing_data();
    void a_refused_restore_changes_nothing();
    void audit_prints_newest_rows_safely();
    void audit_names_actions_and_times_as_the_window_does_data();
    void audit_names_actions_and_times_as_the_window_does();
    void reset_password_gives_a_working_temporary_password();
    void reset_password_of_an_unknown_user_changes_nothing();
    void a_busy_file_is_waited_for_then_given_up();
    void the_executable_answers_without_a_window();
    void the_executable_refuses_what_it_does_not_know_data();
    void the_executable_refuses_what_it_does_not_know();

private:
    QString make_store();
    // Lives as long as the test object and is deleted with its contents. Files placed straight in
    // it are seen by later tests and data rows, so a name that must stay absent may not be used
    // for anything else.
    QTemporaryDir dir_;
};

// Qt Test calls this before every test and every data row. The language setting outlives a test,
// so without this a test that switched to Turkish would break the later ones that compare English
// messages.
void TestCli::init()
{
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), QStringLiteral("EN"));
}

// Makes a database holding one account, ayşe, and returns its path. The Database object ends with
// this function, so callers get a file that it no longer holds open and can read its bytes or lock
// it.
QString TestCli::make_store()
{
    static int n = 0;
    // A folder each: copies land in backups/ beside the store.
    const QString folder = dir_.filePath(QStringLiteral("s%1").arg(++n));
    // The folder has to be there first: SQLite creates a missing file but not a missing directory.
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("store.db"));
    Database db(file);
    // Adding the account also writes one audit row, user_added. Tests that count audit rows must
    // reckon with it or delete it.
    db.add_user(QStringLiteral("ayşe"), QStringLiteral("Eski-Parola-123"), QStringLiteral("editor"));
    return file;
}

void TestCli::only_verbs_start_the_command_line_data()
{
    // The column names here must match the names fetched in the test, and each row must supply its
    // values in the same order and types.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("cli");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("qt option") << QStringList{"-platform", "offscreen"} << false;
    // Without its dashes the word is no verb, and a bare word does not keep the window from
    // opening.
    QTest::newRow("stray word") << QStringList{"check"} << false;
    QTest::newRow("version") << QStringList{"--version"} << true;
    QTest::newRow("audit") << QStringList{"--audit", "5"} << true;
    // The verb need not come first; the option before it and that option's value do not hide it.
    QTest::newRow("database first") << QStringList{"--database", "x.db", "--audit"} << true;
    // Not a verb and not Qt's: the command line refuses it rather than open the window.
    QTest::newRow("unknown double dash") << QStringList{"--bogus"} << true;
    QTest::newRow("typo of a verb") << QStringList{"--bakup", "x.db"} << true;
    QTest::newRow("single dash letter") << QStringList{"-x"} << true;
    QTest::newRow("lone dash") << QStringList{"-"} << true;
    // The value after --server is passed over and the word behind it is still examined, so a late
    // typo is caught as well.
    QTest::newRow("typo after a server") << QStringList{"--server", "host=db.lan", "--chek"} << true;
    // Qt takes its own options with one dash or two, so both spellings must be left to the window.
    QTest::newRow("qt option, two dashes") << QStringList{"--platform", "offscreen"} << false;
    QTest::newRow("qt style with equals") << QStringList{"-style=fusion"} << false;
    QTest::newRow("qt reverse") << QStringList{"-reverse"} << false;
    QTest::newRow("qt window title") << QStringList{"-qwindowtitle", "Depo"} << false;
    QTest::newRow("qt debugger") << QStringList{"-qmljsdebugger=port:1234,block"} << false;
    // The name has to match as a whole: -platforms begins with -platform but is not Qt's option.
    QTest::newRow("qt option's name with more") << QStringList{"-platforms", "offscreen"} << true;
    QTest::newRow("qt debugger, value apart") << QStringList{"-qmljsdebugger", "port:1234"} << false;
}

void TestCli::only_verbs_start_the_command_line()
{
    QFETCH(QStringList, args);
    // This local variable has the same name as the namespace. The call below still compiles,
    // because a name in front of :: is looked up only among namespaces, types and templates.
    QFETCH(bool, cli);
    QCOMPARE(cli::wants_command_line(args), cli);
}

void TestCli::wrong_usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no verb") << QStringList{"--database", "x.db"} << "A command is needed.";
    // The verb is valid here, so the only fault is the option left at the end without its value.
    QTest::newRow("database without file") << QStringList{"--audit", "--database"} << "--database needs a value.";
    QTest::newRow("unknown verb") << QStringList{"--audit", "--bogus"} << "Unknown command: --bogus";
    QTest::newRow("two verbs") << QStringList{"--version", "--help"} << "One command at a time";
    QTest::newRow("count not a number") << QStringList{"--audit", "ten"} << "Not a valid number of rows: ten";
    QTest::newRow("count zero") << QStringList{"--audit", "0"} << "Not a valid number of rows: 0";
    // The -3 is taken as the count that belongs to --audit and refused as a number; it is not
    // reported as an unknown command.
    QTest::newRow("count negative") << QStringList{"--audit", "-3"} << "Not a valid number of rows: -3";
    QTest::newRow("restore without file") << QStringList{"--restore"} << "--restore needs a value.";
    QTest::newRow("user missing") << QStringList{"--reset-password"} << "--reset-password needs a value.";
    // A word that is itself a verb is not accepted as the user name, so a forgotten name does not
    // lead to a reset for an account called --audit.
    QTest::newRow("user then verb") << QStringList{"--reset-password", "--audit"} << "--reset-password needs a value.";
    QTest::newRow("extra word") << QStringList{"--version", "now"} << "Unexpected argument: now";
    QTest::newRow("typo of a verb") << QStringList{"--bakup", "x.db"} << "Unknown command: --bakup";
}

// Each row runs against a real, working store. A usage error must therefore come from the
// arguments alone, and the bytes compared at the end show that the store was left as it was.
void TestCli::wrong_usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString store = make_store();
    const QByteArray before = test::read_all(store);
    const Outcome o = run_cli(args, store);
    QCOMPARE(o.code, int(cli::EXIT_USAGE));
    // Only a part of the text is looked for, since the usage lines follow it on the same stream.
    // The full text is shown if the check fails.
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY(o.err.contains(QStringLiteral("Usage: tarvik [--database FILE] COMMAND\n")));
    QVERIFY(o.err.contains(QStringLiteral("tarvik --help")));
    QVERIFY(o.out.isEmpty());
    QCOMPARE(test::read_all(store), before);
}

void TestCli::version_and_help_need_no_database()
{
    // This path is never created, so an answer of EXIT_OK shows that neither verb needed a store.
    const QString missing = dir_.filePath(QStringLiteral("nowhere.db"));
    const Outcome v = run_cli({"--version"}, missing);
    QCOMPARE(v.code, int(cli::EXIT_OK));
    QCOMPARE(v.out.trimmed(), QStringLiteral("Tarvik %1").arg(QLatin1String(APP_VERSION)));
    const Outcome h = run_cli({"--help"}, missing);
    QCOMPARE(h.code, int(cli::EXIT_OK));
    QVERIFY(h.out.contains(QStringLiteral("--reset-password USER")));
    QVERIFY(h.out.contains(QStringLiteral("Exit codes:")));
    QVERIFY(!QFileInfo::exists(missing));

    // The help follows the language chosen in the window.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), QStringLiteral("TR"));
    // The setting was changed after the earlier runs in this same process, so the language must be
    // read anew for each run and not kept from the first one.
    QVERIFY(run_cli({"--help"}, missing).out.contains(QStringLiteral("Çıkış kodları:")));
}

void TestCli::a_verb_never_creates_a_database_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("audit") << QStringList{"--audit"};
    QTest::newRow("check") << QStringList{"--check"};
    QTest::newRow("backup") << QStringList{"--backup", "copy.db"};
    // The copy to restore from is not made here either, yet the expected answer is the one for a
    // missing store. A missing copy beside a good store gives EXIT_FAILED instead.
    QTest::newRow("restore") << QStringList{"--restore", "copy.db"};
    QTest::newRow("reset password") << QStringList{"--reset-password", "admin"};
}

void TestCli::a_verb_never_creates_a_database()
{
    QFETCH(QStringList, args);
    // All rows use the same name. That works only as long as no run creates the file, which is the
    // rule under test.
    const QString missing = dir_.filePath(QStringLiteral("missing.db"));
    const Outcome o = run_cli(args, missing);
    QCOMPARE(o.code, int(cli::EXIT_NO_DATABASE));
    QVERIFY(o.err.contains(missing));
    QVERIFY(!QFileInfo::exists(missing));

    // Named with --database, the same.
    const QString other = dir_.filePath(QStringLiteral("other.db"));
    // The fallback store handed over here is a good one. If the run ignored --database and used
    // it, the code would not be EXIT_NO_DATABASE.
    QCOMPARE(run_cli(QStringList{"--database", other} + args, make_store()).code, int(cli::EXIT_NO_DATABASE));
    QVERIFY(!QFileInfo::exists(other));
}

void TestCli::a_file_that_is_not_ours_is_refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    QTest::newRow("newer version") << "newer";
}

void TestCli::a_file_that_is_not_ours_is_refused()
{
    QFETCH(QString, kind);
    QString file;
    if (kind == QLatin1String("text")) {
        file = dir_.filePath(QStringLiteral("notes.db"));
        // 43 bytes repeated 200 times give 8600, well beyond the 100 bytes of an SQLite header.
        // The file is thus refused for what it holds, not for being too short.
        QVERIFY(test::write_all(file, QByteArray("these are not the rows you are looking for\n").repeated(200)));
    } else {
        file = make_store();
        sql::Connection c(file);
        // user_version is a number SQLite keeps in the file header for the application's use. The
        // tables stay as make_store left them, so the number is the only thing that marks the file
        // as newer.
        c.exec("PRAGMA user_version = 999");
    }
    // Taken after the block above has ended, so the connection that set the version is gone and
    // its change is part of the bytes compared later.
    const QByteArray before = test::read_all(file);
    const Outcome o = run_cli({"--audit"}, file);
    QCOMPARE(o.code, int(cli::EXIT_CANNOT_OPEN));
    QVERIFY(o.err.startsWith(QStringLiteral("The database could not be opened")));
    QCOMPARE(test::read_all(file), before);
}

void TestCli::check_tells_whether_anything_is_wrong()
{
    const QString file = make_store();
    {
        Database db(file);
        ProductFormData data;
        // The name carries a terminal colour sequence. The report on this product is later checked
        // for the escape character, which must not get through.
        data.name = QStringLiteral("Vida \x1b[31m4 mm");
        data.code = QStringLiteral("V-4");
        data.quantity = 10;
        QVERIFY(db.add_product_returning_id(data, QStringLiteral("ayşe")));
    }
    const Outcome clean = run_cli({"--check"}, file);
    QCOMPARE(clean.code, int(cli::EXIT_OK));
    // One line break means the good result is a single line, with no list of findings.
    QCOMPARE(clean.out.count(u'\n'), 1);

    // Stock changed behind the movements' back (an older program, a hand edit).
    {
        sql::Connection c(file);
        // The product was added with 10 pieces and no movement accounts for the 3 that vanish
        // here. The stored 7 no longer agrees with the movements, and --check must name the
        // product.
        c.exec("UPDATE products SET quantity = 7 WHERE product_code = 'V-4'");
    }
    const Outcome off = run_cli({"--check"}, file);
    QCOMPARE(off.code, int(cli::EXIT_PROBLEMS));
    QVERIFY2(off.out.contains(QStringLiteral("V-4")), qPrintable(off.out));
    QVERIFY(!off.out.contains(QChar(0x1b)));
    QVERIFY(off.out != clean.out);
}

void TestCli::backup_then_restore_brings_the_data_back()
{
    const QString file = make_store();
    const QString copy = dir_.filePath(QStringLiteral("copies/before.db"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    const Outcome b = run_cli({"--backup", copy}, file);
    QCOMPARE(b.code, int(cli::EXIT_OK));
    // The path is printed with the separators of the platform, so on Windows the expected text has
    // backslashes.
    QVERIFY(b.out.contains(QDir::toNativeSeparators(copy)));

    // Without a path: into backups/ beside the store.
    const Outcome beside = run_cli({"--backup"}, file);
    QCOMPARE(beside.code, int(cli::EXIT_OK));
    // Exactly one also shows that the first run, which was given a path, left no second copy in
    // this folder.
    QCOMPARE(QDir(QFileInfo(file).dir().filePath(QStringLiteral("backups"))).entryList({"*_manual.db"}).size(), 1);

    {
        Database db(file);
        // The account goes after the copy was made, so it exists in the copy only and its return
        // can come from nothing but the restore. The block closes this Database before the restore
        // replaces the data.
        QVERIFY(db.delete_user(QStringLiteral("ayşe")));
    }
    const Outcome r = run_cli({"--restore", copy}, file);
    QCOMPARE(r.code, int(cli::EXIT_OK));
    QVERIFY(r.err.isEmpty());
    Database db(file);
    // Signing in with the old password shows that the stored credentials came back, not just the
    // name.
    QVERIFY(db.verify_user(QStringLiteral("ayşe"), QStringLiteral("Eski-Parola-123")));
    // The data it replaced was kept.
    QCOMPARE(QDir(QFileInfo(file).dir().filePath(QStringLiteral("backups"))).entryList({"*_prerestore.db"}).size(), 1);
}

void TestCli::a_refused_restore_changes_nothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "missing" << int(cli::EXIT_FAILED);
    QTest::newRow("text file") << "text" << int(cli::EXIT_FAILED);
    QTest::newRow("newer version") << "newer" << int(cli::EXIT_FAILED);
    QTest::newRow("store busy") << "busy" << int(cli::EXIT_BUSY);
}

// Each kind spoils one thing: "missing" leaves the source absent, "text" is no database, "newer"
// has a version of 999, and "busy" offers a good copy while the store is locked. In every case the
// account deleted below must still be gone afterwards.
void TestCli::a_refused_restore_changes_nothing()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    const QString file = make_store();
    const QString source = dir_.filePath(QStringLiteral("offered-%1.db").arg(kind));
    if (kind == QLatin1String("text")) {
        QVERIFY(test::write_all(source, QByteArray("not a database\n").repeated(500)));
    } else if (kind != QLatin1String("missing")) {
        // Copied while ayşe still exists. If a refused restore went through after all, the account
        // would reappear and the last check would fail.
        QVERIFY(copy_store(file, source));
        if (kind == QLatin1String("newer")) {
            sql::Connection c(source);
            c.exec("PRAGMA user_version = 999");
        }
    }
    {
        Database db(file);
        QVERIFY(db.delete_user(QStringLiteral("ayşe")));
    }
    // Held by pointer so that the lock lasts through the run and can be dropped before the store
    // is opened again for the final check.
    std::unique_ptr<sql::Connection> holder;
    if (kind == QLatin1String("busy")) {
        holder = std::make_unique<sql::Connection>(file);
        // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would wait for the first
        // write.
        holder->exec("BEGIN IMMEDIATE");
        // WHERE 0 matches no row, so the statement is a write that changes no data.
        holder->exec("UPDATE users SET failed_attempts = failed_attempts WHERE 0");
    }
    const Outcome o = run_cli({"--restore", source}, file);
    QCOMPARE(o.code, code);
    QVERIFY(o.out.isEmpty());
    QVERIFY(!o.err.isEmpty());
    holder.reset();
    Database db(file);
    QVERIFY(!db._get_user_row(QStringLiteral("ayşe")));
}

void TestCli::audit_prints_newest_rows_safely()
{
    const QString file = make_store();
    {
        Database db(file);
        for (int i = 1; i <= 30; ++i)
            db.log_event(QStringLiteral("ayşe"), QStringLiteral("stock_in"), QStringLiteral("row %1").arg(i));
        // A name typed into the program may hold anything; a terminal must not obey it.
        db.log_event(QStringLiteral("kötü\x1b]0;owned\x07"), QStringLiteral("product_add"),
                     QStringLiteral("line one\nline two\x1b[2J"));
    }
    // The fallback path does not exist, so an answer of EXIT_OK can only come from the file named
    // with --database. The option may also follow the verb and its count.
    const Outcome o = run_cli({"--audit", "3", "--database", file}, QStringLiteral("/nonexistent/ignored.db"));
    QCOMPARE(o.code, int(cli::EXIT_OK));
    const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    // The newest row's detail holds a line break. Printed as it is, it would give a fourth line.
    QCOMPARE(lines.size(), 3);
    QVERIFY(!o.out.contains(QChar(0x1b)));
    QVERIFY(!o.out.contains(QChar(0x07)));
    const QStringList newest = lines[0].split(u'\t');
    // The fields are time, user, action and detail, with a tab between them.
    QCOMPARE(newest.size(), 4);
    // The escape and bell characters each become a question mark, while the Turkish letters around
    // them stay. In the detail below, the line break becomes a space instead.
    QCOMPARE(newest[1], QStringLiteral("kötü?]0;owned?"));
    QCOMPARE(newest[2], QStringLiteral("product_add"));
    QCOMPARE(newest[3], QStringLiteral("line one line two?[2J"));
    QVERIFY(lines[1].endsWith(QStringLiteral("\trow 30")));
    QVERIFY(lines[2].endsWith(QStringLiteral("\trow 29")));

    // Without a count: twenty rows.
    QCOMPARE(run_cli({"--audit"}, file).out.count(u'\n'), 20);
}

void TestCli::audit_names_actions_and_times_as_the_window_does_data()
{
    QTest::addColumn<QString>("language");
    // Each text is one whole output line. A row without a user shows a dash, and an empty detail
    // leaves the line ending in a tab.
    QTest::addColumn<QStringList>("expected"); // newest first
    QTest::newRow("Turkish") << "TR"
                             << QStringList{"16.12.2026 18:52:35\tayşe\tŞifre sıfırlandı\tdepo",
                                            "dün\t-\tbir_eylem\tx",
                                            "01.01.2026 00:00:05\tayşe\tOturum açıldı\t"};
    QTest::newRow("English") << "EN"
                             << QStringList{"16 Dec 2026 18:52:35\tayşe\tPassword reset\tdepo",
                                            "dün\t-\tbir_eylem\tx",
                                            "1 Jan 2026 00:00:05\tayşe\tSigned in\t"};
}

void TestCli::audit_names_actions_and_times_as_the_window_does()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    // Replaces the English set by init for this data row; the next init sets it back.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), language);
    const QString file = make_store();
    {
        // Stamps of the test's own; an action without a name and a time that is no time
        // stamp (an older program, a hand edit) come out as stored.
        sql::Connection c(file);
        // Only these rows: not the one of the account's adding.
        c.exec("DELETE FROM audit_log");
        // Newest means last inserted, not latest by time text. Sorted by the text, "dün" would
        // come before both dates, yet it is expected in the middle, where it was inserted.
        const char *rows[][4] = {{"2026-01-01 00:00:05", "ayşe", "login_success", ""},
                                 {"dün", nullptr, "bir_eylem", "x"},
                                 {"2026-12-16 18:52:35", "ayşe", "password_reset", "depo"}};
        for (const auto &row : rows) {
            sql::Statement insert(c, "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
            // A null name is bound as SQL NULL, not as an empty text, since the dash in the output
            // stands for a row that has no user.
            insert.bind_all(QString::fromUtf8(row[0]),
                            row[1] ? std::optional<QString>(QString::fromUtf8(row[1])) : std::nullopt,
                            QString::fromUtf8(row[2]), QString::fromUtf8(row[3]));
            insert.run();
        }
    }
    const Outcome o = run_cli({"--audit"}, file);
    QCOMPARE(o.code, int(cli::EXIT_OK));
    // Every line ends in a line break, and splitting leaves an empty last part. Skipping empty
    // parts removes it so the lists can be compared whole.
    QCOMPARE(o.out.split(u'\n', Qt::SkipEmptyParts), expected);
}

void TestCli::reset_password_gives_a_working_temporary_password()
{
    const QString file = make_store();
    {
        Database db(file);
        for (int i = 0; i < 10; ++i)
            db.record_login_failure(QStringLiteral("ayşe"));
        // Makes sure the account really is locked before the run; otherwise the later check that
        // the lock was lifted would prove nothing.
        QVERIFY(db.is_locked_out(QStringLiteral("ayşe")).locked);
    }
    const Outcome o = run_cli({"--reset-password", "ayşe"}, file);
    QCOMPARE(o.code, int(cli::EXIT_OK));
    // The capture runs to the next white space, so it relies on the password containing none and
    // standing alone after the colon.
    const QRegularExpression pattern(QStringLiteral("New temporary password for ayşe: (\\S+)"));
    const QRegularExpressionMatch m = pattern.match(o.out);
    QVERIFY2(m.hasMatch(), qPrintable(o.out));
    const QString password = m.captured(1);
    QVERIFY(password.size() >= 12);

    // The reset must do three things at once: demand a new password at the next sign-in, clear the
    // count of failures and lift the lock.
    QCOMPARE(must_change_and_lock(file, QStringLiteral("ayşe")), QStringLiteral("1/0/0"));
    Database db(file);
    QVERIFY(!db.verify_user(QStringLiteral("ayşe"), QStringLiteral("Eski-Parola-123")));
    QVERIFY(db.verify_user(QStringLiteral("ayşe"), password));
    // The two sign-in checks above write no audit row, so the newest one is still that of the
    // reset.
    const std::vector<AuditRow> audit = db.get_recent_audit(1);
    QCOMPARE(audit.size(), std::size_t(1));
    QCOMPARE(audit[0].action, QStringLiteral("password_reset"));
    // Nobody is signed in on the command line, so the row has no user. The account concerned is
    // named in the detail, whose wording is Turkish even while the language is English.
    QVERIFY(!audit[0].username);
    QVERIFY(audit[0].detail->startsWith(QStringLiteral("ayşe (komut satırından")));
    // The log can be read by others later, so the password may appear in the command's answer
    // only.
    QVERIFY(!audit[0].detail->contains(password));

    // Another run, another password.
    const Outcome again = run_cli({"--reset-password", "ayşe"}, file);
    QCOMPARE(again.code, int(cli::EXIT_OK));
    QVERIFY(!again.out.contains(password));
}

void TestCli::reset_password_of_an_unknown_user_changes_nothing()
{
    const QString file = make_store();
    const QByteArray before = test::read_all(file);
    const Outcome o = run_cli({"--reset-password", "Ayşe"}, file);   // names are exact
    QCOMPARE(o.code, int(cli::EXIT_UNKNOWN_USER));
    QVERIFY(o.out.isEmpty());
    QVERIFY(o.err.contains(QStringLiteral("No such user: Ayşe")));
    Database db(file);
    QVERIFY(db.verify_user(QStringLiteral("ayşe"), QStringLiteral("Eski-Parola-123")));
    // Only the row of the account's adding.
    const std::vector<AuditRow> audit = db.get_recent_audit(1000);
    // A single row means that the refused reset was not logged either.
    QCOMPARE(audit.size(), std::size_t(1));
    QCOMPARE(audit[0].action, QStringLiteral("user_added"));
    // Closed before the bytes are compared, so this test's own open connection has no part in the
    // result.
    db.close();
    QCOMPARE(test::read_all(file), before);
}

void TestCli::a_busy_file_is_waited_for_then_given_up()
{
    const QString file = make_store();
    // Another copy of the program in the middle of a long write.
    sql::Connection holder(file);
    holder.exec("BEGIN IMMEDIATE");
    holder.exec("UPDATE users SET failed_attempts = failed_attempts WHERE 0");

    QElapsedTimer timer;
    timer.start();
    const Outcome o = run_cli({"--reset-password", "ayşe"}, file);
    QCOMPARE(o.code, int(cli::EXIT_BUSY));
    // An answer that came at once would also be EXIT_BUSY. The elapsed time shows that the run
    // kept trying for at least four seconds before it gave up.
    QVERIFY2(timer.elapsed() >= 4000, "the busy time-out is waited for first");
    QVERIFY(o.out.isEmpty());
    QVERIFY(o.err.contains(QStringLiteral("held busy")));

    // Reading is not held up by a writer.
    QCOMPARE(run_cli({"--audit"}, file).code, int(cli::EXIT_OK));
    // The writer's transaction stays open up to here, so the --audit run above really did read
    // beside it.
    holder.exec("ROLLBACK");
    holder.close();
    Database db(file);
    // The old password still works, so the reset that gave up left no half-done change behind.
    QVERIFY(db.verify_user(QStringLiteral("ayşe"), QStringLiteral("Eski-Parola-123")));
}

void TestCli::the_executable_answers_without_a_window()
{
    // No display and no platform plug-in: a verb must not need either.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The program looks for its default database under APPDATA. Pointing that into the temporary
    // folder keeps the runs away from the real data of whoever runs the tests.
    env.insert(QStringLiteral("APPDATA"), dir_.filePath(QStringLiteral("appdata")));
    // Runs the built program and returns its exit code with its output. A run that does not finish
    // within 30 seconds gives -1 and a crash gives -2, so neither passes for one of the expected
    // codes.
    const auto start = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARVIK_EXECUTABLE), args);
        if (!p.waitForFinished(30000))
            return std::pair<int, QByteArray>{-1, QByteArray()};
        // Both streams are joined, so comparing the whole text also shows that nothing extra was
        // written to the error stream.
        return std::pair<int, QByteArray>{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
                                          p.readAllStandardOutput() + p.readAllStandardError()};
    };
    const auto [version_code, version_text] = start({"--version"});
    QCOMPARE(version_code, int(cli::EXIT_OK));
    QCOMPARE(QString::fromUtf8(version_text).trimmed(), QStringLiteral("Tarvik %1").arg(QLatin1String(APP_VERSION)));

    // The user's own database does not exist in this APPDATA: exit 3, and still none.
    const auto [audit_code, audit_text] = start({"--audit"});
    QCOMPARE(audit_code, int(cli::EXIT_NO_DATABASE));
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("appdata/Tarvik/stok_takip.db"))));

    const QString file = make_store();
    const auto [reset_code, reset_text] = start({"--database", file, "--reset-password", "ayşe"});
    QCOMPARE(reset_code, int(cli::EXIT_OK));
    // The answer alone: the store's log lines go to the log file, not here.
    const QStringList lines = QString::fromUtf8(reset_text).trimmed().split(u'\n');
    // Two lines are the whole answer, with the password on the first. A log line on either stream
    // would raise the count.
    QCOMPARE(lines.size(), 2);
    // English is expected because the child process reads the language that init stored.
    QVERIFY2(lines[0].startsWith(QStringLiteral("New temporary password for ayşe: ")), reset_text.constData());
}

void TestCli::the_executable_refuses_what_it_does_not_know_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("window"); // the window starts (and is still up a while later)
    QTest::newRow("typo of backup") << QStringList{"--bakup", "x.db"} << false;
    QTest::newRow("typo of restore") << QStringList{"--restor"} << false;
    QTest::newRow("made up") << QStringList{"--frobnicate"} << false;
    QTest::newRow("single letter") << QStringList{"-x", "x.db"} << false;
    QTest::newRow("typo after a server") << QStringList{"--server", "host=127.0.0.1", "--chek"} << false;
    QTest::newRow("no arguments") << QStringList{} << true;
    QTest::newRow("a Qt option") << QStringList{"-platform", "offscreen"} << true;
}

// Starts the built program with each row's arguments. A refusal must end with the usage code and
// leave the prepared folders empty, while a row that opens the window must still be running after
// three seconds.
void TestCli::the_executable_refuses_what_it_does_not_know()
{
    QFETCH(QStringList, args);
    QFETCH(bool, window);
    // An empty home of its own: whatever the run makes shows up here.
    static int n = 0;
    const QDir root(dir_.filePath(QStringLiteral("unknown%1").arg(++n)));
    for (const char *sub : {"appdata", "home", "work"})
        QVERIFY(QDir().mkpath(root.filePath(QLatin1String(sub))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), root.filePath(QStringLiteral("appdata")));
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    // On Linux QSettings keeps its files here, so any settings written would show up in the home
    // folder. The language stored by init is not seen from here, so the checks below avoid words
    // that depend on it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The window, where it starts, needs a platform: the one in the arguments or this.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess p;
    p.setProcessEnvironment(env);
    // A relative name such as x.db would be created in this folder, where the last check finds it.
    p.setWorkingDirectory(root.filePath(QStringLiteral("work")));
    p.start(QStringLiteral(TARVIK_EXECUTABLE), args);
    QVERIFY(p.waitForStarted(30000));
    // Here the time-out is the success: the wait is expected to fail, and only then is the program
    // stopped by force.
    if (window) {
        // A refusal comes at once; the window stays until closed.
        const bool ended = p.waitForFinished(3000);
        const QByteArray said = p.readAllStandardError();
        if (!ended) {
            // Waiting after the kill lets the process end before p is destroyed and the next row
            // starts.
            p.kill();
            p.waitForFinished(30000);
        }
        QVERIFY2(!ended, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(QString::fromUtf8(said))));
        // A program that stays up but prints the refusal's hint would be wrong too.
        QVERIFY2(!said.contains("tarvik --help"), said.constData());
        return;
    }
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), int(cli::EXIT_USAGE));
    QVERIFY(p.readAllStandardOutput().isEmpty());
    // The offending argument, the usage line and where the help is, in either language.
    const QString said = QString::fromUtf8(p.readAllStandardError());
    // With three arguments the typo comes last, after --server and its value, as in --chek. With
    // one or two it is the first, as in --bakup x.db.
    const QString offending = args.size() > 2 ? args[2] : args[0];
    QVERIFY2(said.contains(offending), qPrintable(said));
    // Cut off before the word for the file, so it holds whatever the language puts there.
    QVERIFY2(said.contains(QStringLiteral("tarvik [--database ")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("tarvik --help")), qPrintable(said));
    // Nothing made: no database, no credentials, no log or data folder, no settings.
    for (const char *sub : {"appdata", "home", "work"}) {
        const QString folder = root.filePath(QLatin1String(sub));
        // Hidden entries are included because a folder such as .config would otherwise go
        // unnoticed. The . and .. entries are left out, or no folder would ever count as empty.
        QVERIFY2(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(folder));
    }
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
TARVIK_TEST_MAIN(TestCli)
#include "test_cli.moc"
