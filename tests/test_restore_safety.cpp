// A restore that cannot break the store: the chosen file is upgraded and checked on a
// scratch copy first, a file that fails leaves the store byte for byte as it was, and
// schema objects Tarvik does not create never reach the store. The data check names such
// objects in a store.

#include "app/cli.h"
#include "base/logging.h"
#include "store/accounts.h"
#include "store/backups.h"
#include "store/credentials_file.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#include <limits>
#include <memory>

using namespace tarvik;
using Status = RestoreOutcome::Status;

namespace {

QStringList product_codes(Database &db)
{
    QStringList codes;
    for (const ProductRow &row : db.get_all_products())
        codes << row.product_code;
    codes.sort();
    return codes;
}

QStringList labels(const std::vector<SchemaObject> &objects)
{
    QStringList out;
    for (const SchemaObject &o : objects)
        out << o.label();
    return out;
}

void exec_all(sql::Connection &c, const QStringList &statements)
{
    for (const QString &statement : statements)
        c.exec(statement.toStdString());
}

// Copies a closed store (no log beside it) to `to`.
bool copy_file(const QString &from, const QString &to)
{
    return !QFileInfo::exists(from + "-wal") && QFile::copy(from, to);
}

// What the store's file holds on disk: the file and its log.
QByteArray disk_bytes(const QString &file) { return test::read_all(file) + "|" + test::read_all(file + "-wal"); }

struct CliOutcome {
    int code = -1;
    QString out, err;
};

CliOutcome run_cli(const QStringList &args, const QString &database)
{
    CliOutcome o;
    QTextStream out(&o.out);
    QTextStream err(&o.err);
    o.code = cli::execute(args, out, err, database);
    out.flush();
    err.flush();
    return o;
}

// Folders beside the store whose names say they belong to a restore.
QStringList restore_leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*restore*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestRestoreSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void a_fresh_store_has_nothing_foreign();
    void crafted_files_are_refused_data();
    void crafted_files_are_refused();
    void foreign_objects_are_left_out_data();
    void foreign_objects_are_left_out();
    void command_line_check_and_restore_name_foreign_objects();
    void a_file_without_accounts_gets_its_password_file_beside_the_store();

private:
    QString case_file(const QString &name) const { return QDir(dir_).filePath(name); }

    QString templates_;
    QString source_template_;
    QString live_template_;
    QString dir_;
    QString live_path_;
    std::unique_ptr<Database> live_;
};

void TestRestoreSafety::initTestCase()
{
    setup_logging();
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), QStringLiteral("EN"));
    // Each new store costs a password hash: the cases copy these two.
    templates_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("templates"));
    QVERIFY(QDir().mkpath(templates_));
    source_template_ = QDir(templates_).filePath(QStringLiteral("source.db"));
    live_template_ = QDir(templates_).filePath(QStringLiteral("live.db"));
    {
        Database source(source_template_);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(source.add_product(test::sample_product(QStringLiteral("SRC-%1").arg(i))));
        QVERIFY(source.add_user(QStringLiteral("kasa"), QStringLiteral("Kasa2026x"), QStringLiteral("editor")));
    }
    {
        Database live(live_template_);
        QVERIFY(live.add_product(test::sample_product(QStringLiteral("LIVE-1"))));
        QVERIFY(live.add_product(test::sample_product(QStringLiteral("LIVE-2"))));
        QVERIFY(live.add_user(QStringLiteral("depo"), QStringLiteral("Depo2026x"), QStringLiteral("viewer")));
    }
}

void TestRestoreSafety::init()
{
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("case%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    live_path_ = case_file(QStringLiteral("stok_takip.db"));
    QVERIFY(copy_file(live_template_, live_path_));
    live_ = std::make_unique<Database>(live_path_);
    // A write since the last checkpoint: the log holds pages too.
    live_->connection().exec("INSERT INTO categories (category_name) VALUES ('Kablolar')");
    QVERIFY(QFileInfo(live_path_ + "-wal").size() > 0);
}

void TestRestoreSafety::cleanup() { live_.reset(); }

void TestRestoreSafety::a_fresh_store_has_nothing_foreign()
{
    // Every table, column and index the program makes is known as its own; a schema that
    // grows without telling the check would make every store look tampered with.
    const QString fresh = case_file(QStringLiteral("fresh.db"));
    QVERIFY(copy_file(source_template_, fresh));
    Database db(fresh);
    QCOMPARE(labels(foreign_schema_objects(db.connection())), QStringList());
    QCOMPARE(missing_columns(db.connection()), QStringList());
    const LedgerReport report = LedgerCheck(db).run(LedgerReport::Depth::Full);
    QVERIFY(report.foreign_objects.empty());
    QVERIFY(report.ok());
}

void TestRestoreSafety::crafted_files_are_refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail"); // what the outcome's detail holds

    // Our five table names, without most columns, claiming version 2: the upgrade to 3
    // reads products.quantity.
    QTest::newRow("our tables missing columns, version 2") << "hollow" << int(Status::NotUpgradable) << "quantity";
    // Columns that no upgrade adds back.
    QTest::newRow("columns no upgrade adds") << "pared" << int(Status::MissingColumns)
                                             << "products.supplier, audit_log.detail";
    QTest::newRow("a newer schema version") << "newer" << int(Status::NewerSchema)
                                            << QString::number(Database::SCHEMA_VERSION + 1);
    // Two movements whose sum no 64-bit integer holds: every stock figure would fail.
    QTest::newRow("movements that cannot be added up") << "overflow" << int(Status::SumsUnreadable) << "overflow";
    // Damage in the movements' pages: the tables and the version pass, the copy's checks do not.
    QTest::newRow("broken, after our tables") << "damaged" << int(Status::Damaged) << "";
}

void TestRestoreSafety::crafted_files_are_refused()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, detail);
    const QString source = case_file(kind + QStringLiteral(".db"));
    if (kind == QLatin1String("hollow")) {
        sql::Connection c(source);
        exec_all(c, {"CREATE TABLE products (id INTEGER PRIMARY KEY, product_name TEXT, product_code TEXT)",
                     "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY, product_id INTEGER)",
                     "CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT, password_hash TEXT)",
                     "CREATE TABLE categories (id INTEGER PRIMARY KEY, category_name TEXT)",
                     "CREATE TABLE audit_log (id INTEGER PRIMARY KEY, ts TEXT, action TEXT)",
                     "INSERT INTO products (product_name, product_code) VALUES ('Tek', 'ONE')",
                     "INSERT INTO users (username, password_hash) VALUES ('eski', 'x')",
                     "PRAGMA user_version = 2"});
    } else {
        QVERIFY(copy_file(source_template_, source));
        sql::Connection c(source);
        if (kind == QLatin1String("pared"))
            exec_all(c, {"ALTER TABLE products DROP COLUMN supplier", "ALTER TABLE audit_log DROP COLUMN detail"});
        else if (kind == QLatin1String("newer"))
            c.exec("PRAGMA user_version = " + std::to_string(Database::SCHEMA_VERSION + 1));
        else if (kind == QLatin1String("overflow"))
            for (int i = 0; i < 2; ++i)
                c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
                       "SELECT id, " + std::to_string(std::numeric_limits<std::int64_t>::max()) +
                       ", 'IN', '2026-03-18 10:00:00' FROM products WHERE product_code = 'SRC-1'");
    }
    if (kind == QLatin1String("damaged")) {
        // The movements' first page gets a page type that does not exist: the tables and
        // the version pass, the copy's checks do not.
        std::int64_t root = 0, page_size = 0;
        {
            sql::Connection c(source);
            root = test::scalar_int(c, "SELECT rootpage FROM sqlite_master WHERE name = 'stock_movements'");
            page_size = test::scalar_int(c, "PRAGMA page_size");
        }
        QFile damaged(source);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.seek((root - 1) * page_size));
        QCOMPARE(damaged.write(QByteArray(8, '\x7f')), 8);
    }
    const QByteArray source_bytes = test::read_all(source);
    const QByteArray live_bytes = disk_bytes(live_path_);
    const QList<test::AuditEntry> audit_before = test::audit(*live_);

    RestoreOptions options;
    options.username = QStringLiteral("zelvoran");
    const RestoreOutcome outcome = restore_from_file(live_path_, source, options);

    QCOMPARE(int(outcome.status), status);
    QVERIFY2(outcome.detail.contains(detail), qPrintable(outcome.detail));
    QVERIFY(outcome.pre_restore_copy.isEmpty());
    // The store is as it was, byte for byte, and nothing was made beside it.
    QCOMPARE(disk_bytes(live_path_), live_bytes);
    QVERIFY(!QFileInfo::exists(backups_dir_for(live_path_)));
    QCOMPARE(restore_leftovers(dir_), QStringList());
    QCOMPARE(product_codes(*live_), (QStringList{"LIVE-1", "LIVE-2"}));
    QCOMPARE(test::audit(*live_), audit_before);
    QCOMPARE(test::read_all(source), source_bytes);
    // The check alone says the same.
    QCOMPARE(int(check_restore_source(source).status), status);

    // The command line refuses with exit 6, and the store still opens as before.
    live_.reset();
    const QByteArray closed_bytes = disk_bytes(live_path_);
    const CliOutcome cli = run_cli({"--restore", source}, live_path_);
    QCOMPARE(cli.code, int(cli::EXIT_FAILED));
    QVERIFY2(cli.err.contains(QStringLiteral("The current data is unchanged.")), qPrintable(cli.err));
    QCOMPARE(disk_bytes(live_path_), closed_bytes);
    QCOMPARE(restore_leftovers(dir_), QStringList());
    live_ = std::make_unique<Database>(live_path_);
    QCOMPARE(product_codes(*live_), (QStringList{"LIVE-1", "LIVE-2"}));
}

void TestRestoreSafety::foreign_objects_are_left_out_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("left_out");
    QTest::newRow("a trigger that promotes on the next audit row")
        << QStringList{"CREATE TRIGGER promote AFTER INSERT ON audit_log BEGIN "
                       "UPDATE users SET role = 'admin' WHERE username = 'kasa'; END"}
        << QStringList{"trigger promote"};
    QTest::newRow("a view") << QStringList{"CREATE VIEW stock AS SELECT product_code, quantity FROM products"}
                            << QStringList{"view stock"};
    QTest::newRow("a table and its trigger on ours")
        << QStringList{"CREATE TABLE notes (body TEXT UNIQUE)",
                       "CREATE TRIGGER copy_codes AFTER INSERT ON products BEGIN "
                       "INSERT INTO notes VALUES (new.product_code); END"}
        << QStringList{"table notes", "trigger copy_codes"};
    QTest::newRow("an index on our table") << QStringList{"CREATE UNIQUE INDEX one_name ON products (product_name)"}
                                           << QStringList{"index one_name"};
    // Our index's name on another table: the upgrade puts the real one back.
    QTest::newRow("our index name on another table")
        << QStringList{"DROP INDEX idx_audit_ts", "CREATE INDEX idx_audit_ts ON products (product_name)"}
        << QStringList{"index idx_audit_ts"};
    QTest::newRow("a name that needs quoting") << QStringList{"CREATE VIEW \"odd \"\"name\"\"\" AS SELECT 1"}
                                               << QStringList{"view odd \"name\""};
}

void TestRestoreSafety::foreign_objects_are_left_out()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, left_out);
    const QString source = case_file(QStringLiteral("carrying.db"));
    QVERIFY(copy_file(source_template_, source));
    {
        sql::Connection c(source);
        exec_all(c, script);
        QCOMPARE(labels(foreign_schema_objects(c)), left_out);
    }
    const QByteArray source_bytes = test::read_all(source);
    QCOMPARE(check_restore_source(source).left_out, left_out);

    RestoreOptions options;
    options.username = QStringLiteral("zelvoran");
    const RestoreOutcome outcome = restore_from_file(live_path_, source, options);
    QCOMPARE(int(outcome.status), int(Status::Restored));
    QCOMPARE(outcome.left_out, left_out);

    sql::Connection &c = live_->connection();
    QCOMPARE(labels(foreign_schema_objects(c)), QStringList());
    QCOMPARE(test::scalar_int(c, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_audit_ts' AND tbl_name = 'audit_log'"), 1);
    QCOMPARE(product_codes(*live_), (QStringList{"SRC-1", "SRC-2", "SRC-3"}));
    // The restore's own audit row came with the data and names what stayed out.
    const QList<test::AuditEntry> rows = test::audit(*live_);
    QCOMPARE(rows.last().action, QStringLiteral("restore"));
    QCOMPARE(rows.last().username, QStringLiteral("zelvoran"));
    for (const QString &label : left_out)
        QVERIFY2(rows.last().detail.contains(label), qPrintable(rows.last().detail));
    // Neither the restore's audit row nor the next one promotes anybody.
    QCOMPARE(live_->get_user_role(QStringLiteral("kasa")), QStringLiteral("editor"));
    c.exec("INSERT INTO audit_log (ts, username, action, detail) VALUES ('2026-03-18 10:00:00', 'kasa', 'login', '')");
    QCOMPARE(live_->get_user_role(QStringLiteral("kasa")), QStringLiteral("editor"));
    QVERIFY(live_->add_product(test::sample_product(QStringLiteral("SRC-4"))));
    QCOMPARE(product_codes(*live_).size(), 4);
    QVERIFY(LedgerCheck(*live_).run(LedgerReport::Depth::Full).ok());
    // The chosen file keeps all it had.
    QCOMPARE(test::read_all(source), source_bytes);
    QCOMPARE(restore_leftovers(dir_), QStringList());
}

void TestRestoreSafety::command_line_check_and_restore_name_foreign_objects()
{
    const QString promote = QStringLiteral("CREATE TRIGGER promote AFTER INSERT ON audit_log BEGIN "
                                           "UPDATE users SET role = 'admin' WHERE username = 'depo'; END");
    live_->connection().exec(promote.toStdString());
    live_.reset();

    // The check names the trigger as a problem.
    const CliOutcome tampered = run_cli({"--check"}, live_path_);
    QCOMPARE(tampered.code, int(cli::EXIT_PROBLEMS));
    QVERIFY2(tampered.out.contains(QStringLiteral("Schema object Tarvik does not create (added by another tool): trigger promote")),
             qPrintable(tampered.out));
    QCOMPARE(tampered.out.trimmed().count(u'\n'), 0); // that one line

    // A restore of a file with the same trigger says what it left out; afterwards the
    // store holds neither the file's trigger nor its own any more.
    const QString source = case_file(QStringLiteral("carrying.db"));
    QVERIFY(copy_file(source_template_, source));
    {
        sql::Connection c(source);
        c.exec(promote.toStdString());
    }
    const CliOutcome restored = run_cli({"--restore", source}, live_path_);
    QCOMPARE(restored.code, int(cli::EXIT_OK));
    QVERIFY2(restored.out.contains(QStringLiteral("were not restored: trigger promote")), qPrintable(restored.out));
    QVERIFY(restored.err.isEmpty());

    const CliOutcome clean = run_cli({"--check"}, live_path_);
    QCOMPARE(clean.code, int(cli::EXIT_OK));
    QVERIFY2(!clean.out.contains(QStringLiteral("promote")), qPrintable(clean.out));
    live_ = std::make_unique<Database>(live_path_);
    QCOMPARE(product_codes(*live_), (QStringList{"SRC-1", "SRC-2", "SRC-3"}));
}

void TestRestoreSafety::a_file_without_accounts_gets_its_password_file_beside_the_store()
{
    // A file without accounts gets its first administrator as at a start; that account's
    // password file must be where the sign-in window looks, not in the scratch folder.
    const QString source = case_file(QStringLiteral("no_accounts.db"));
    QVERIFY(copy_file(source_template_, source));
    {
        sql::Connection c(source);
        c.exec("DELETE FROM users");
    }
    const QString beside = credentials_file(live_path_);
    QFile::remove(beside);

    const RestoreOutcome outcome = restore_from_file(live_path_, source);
    QCOMPARE(int(outcome.status), int(Status::Restored));
    const QString text = QString::fromUtf8(test::read_all(beside));
    const qsizetype at = text.indexOf(QStringLiteral("Geçici şifre  : "));
    QVERIFY2(at >= 0, qPrintable(text));
    const QString password = text.mid(at + 16).section(QStringLiteral("\r\n"), 0, 0);
    QVERIFY(!password.isEmpty());
    const QString admin = QString::fromLatin1(DEFAULT_ADMIN_USERNAME);
    QVERIFY(live_->verify_user(admin, password));
    QCOMPARE(live_->get_user_role(admin), QStringLiteral("admin"));
    QCOMPARE(restore_leftovers(dir_), QStringList());
}

TARVIK_TEST_MAIN(TestRestoreSafety)
#include "test_restore_safety.moc"
