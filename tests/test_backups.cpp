#include "base/logging.h"
#include "store/backups.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <ctime>
#include <memory>

using namespace tarvik;
using Status = RestoreOutcome::Status;

namespace {

QDateTime local(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        qFatal("bad time in a test: %s", qPrintable(text));
    return t;
}

QStringList product_codes(Database &db)
{
    QStringList codes;
    for (const ProductRow &row : db.get_all_products())
        codes << row.product_code;
    codes.sort();
    return codes;
}

QStringList product_codes_in(const QString &file)
{
    Database db(file);
    return product_codes(db);
}

// Everything a refused restore must leave as it was.
struct LiveState {
    std::vector<ProductRow> products;
    QStringList users;
    QList<test::AuditEntry> audit;
    bool operator==(const LiveState &) const = default;
};

LiveState state_of(Database &db) { return {db.get_all_products(), db.list_usernames(), test::audit(db)}; }

// A store of ours at `path` with three products and the user "kasa".
void make_source(const QString &path, const QString &prefix = QStringLiteral("SRC"))
{
    Database db(path);
    for (int i = 1; i <= 3; ++i)
        QVERIFY(db.add_product(test::sample_product(QStringLiteral("%1-%2").arg(prefix).arg(i))));
    QVERIFY(db.add_user(QStringLiteral("kasa"), QStringLiteral("Kasa2026x"), QStringLiteral("editor")));
}

QStringList files_in(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestBackups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setup_logging(); }
    void init();
    void cleanup();

    void names_round_trip_data();
    void names_round_trip();
    void rotation_keeps_days_weeks_and_months_data();
    void rotation_keeps_days_weeks_and_months();
    void automatic_backup_once_a_day();
    void days_are_local_days();
    void automatic_copy_holds_what_the_log_holds();
    void copy_is_one_snapshot_while_others_write();
    void backup_now_data();
    void backup_now();
    void restore_refuses_data();
    void restore_refuses();
    void restore_refuses_the_store_itself();
    void restore_reaches_a_second_connection();
    void restore_upgrades_an_older_file();
    void restore_takes_another_page_size();
    void restore_gives_up_on_a_busy_store();

private:
    QString dir_;
    QString live_path_;
    QString backups_;
    std::unique_ptr<Database> live_;
};

void TestBackups::init()
{
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("backups%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    live_path_ = QDir(dir_).filePath(QStringLiteral("stok_takip.db"));
    backups_ = QDir(dir_).filePath(QStringLiteral("backups"));
    live_ = std::make_unique<Database>(live_path_);
    QVERIFY(live_->add_product(test::sample_product(QStringLiteral("LIVE-1"))));
    QVERIFY(live_->add_product(test::sample_product(QStringLiteral("LIVE-2"))));
    QVERIFY(live_->add_user(QStringLiteral("depo"), QStringLiteral("Depo2026x"), QStringLiteral("viewer")));
}

void TestBackups::cleanup() { live_.reset(); }

void TestBackups::names_round_trip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<int>("kind");
    QTest::newRow("automatic") << "stok_takip_20260318_090000Z_auto.db" << true << int(BackupKind::Automatic);
    QTest::newRow("manual") << "stok_takip_20260318_090000Z_manual.db" << true << int(BackupKind::Manual);
    QTest::newRow("pre-restore") << "stok_takip_20260318_090000Z_prerestore.db" << true << int(BackupKind::PreRestore);
    // Copies named before kinds existed are never taken for automatic ones.
    QTest::newRow("without kind") << "stok_takip_20260318_090000.db" << false << 0;
    QTest::newRow("impossible date") << "stok_takip_20260231_090000Z_auto.db" << false << 0;
    QTest::newRow("left part") << "stok_takip_20260318_090000Z_auto.db.part" << false << 0;
}

void TestBackups::names_round_trip()
{
    QFETCH(QString, name);
    QFETCH(bool, ours);
    QFETCH(int, kind);
    const std::optional<BackupName> parsed = parse_backup_name(name);
    QCOMPARE(parsed.has_value(), ours);
    if (!ours)
        return;
    QCOMPARE(int(parsed->kind), kind);
    QCOMPARE(parsed->time, QDateTime(QDate(2026, 3, 18), QTime(9, 0), Qt::UTC));
    QCOMPARE(backup_file_name(parsed->kind, parsed->time.toLocalTime()), name);
}

void TestBackups::rotation_keeps_days_weeks_and_months_data()
{
    QTest::addColumn<QStringList>("automatic");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("surviving");

    const auto daily = [](const QDate &from, const QDate &to) {
        QStringList times;
        for (QDate d = from; d <= to; d = d.addDays(1))
            times << d.toString(QStringLiteral("yyyy-MM-dd 09:00:00"));
        return times;
    };
    // 2026-03-18 is a Wednesday: its week began on Monday the 16th.
    QTest::newRow("a year and more of daily copies")
        << daily({2025, 1, 1}, {2026, 3, 18}) << "2026-03-18 10:00:00"
        << QStringList{// the last 7 days
                       "2026-03-12 09:00:00", "2026-03-13 09:00:00", "2026-03-14 09:00:00", "2026-03-15 09:00:00",
                       "2026-03-16 09:00:00", "2026-03-17 09:00:00", "2026-03-18 09:00:00",
                       // the Sundays ending the weeks before
                       "2026-03-01 09:00:00", "2026-03-08 09:00:00",
                       // the last day of each month before, back to April
                       "2025-04-30 09:00:00", "2025-05-31 09:00:00", "2025-06-30 09:00:00", "2025-07-31 09:00:00",
                       "2025-08-31 09:00:00", "2025-09-30 09:00:00", "2025-10-31 09:00:00", "2025-11-30 09:00:00",
                       "2025-12-31 09:00:00", "2026-01-31 09:00:00", "2026-02-28 09:00:00"};
    // 2026-01-05 is a Monday: the weeks before reach into the old year.
    QTest::newRow("across the turn of the year")
        << daily({2025, 1, 1}, {2026, 1, 5}) << "2026-01-05 10:00:00"
        << QStringList{"2025-12-30 09:00:00", "2025-12-31 09:00:00", "2026-01-01 09:00:00", "2026-01-02 09:00:00",
                       "2026-01-03 09:00:00", "2026-01-04 09:00:00", "2026-01-05 09:00:00",
                       "2025-12-21 09:00:00", "2025-12-28 09:00:00",
                       "2025-02-28 09:00:00", "2025-03-31 09:00:00", "2025-04-30 09:00:00", "2025-05-31 09:00:00",
                       "2025-06-30 09:00:00", "2025-07-31 09:00:00", "2025-08-31 09:00:00", "2025-09-30 09:00:00",
                       "2025-10-31 09:00:00", "2025-11-30 09:00:00"};
    QTest::newRow("two copies a day keep the later")
        << QStringList{"2026-03-18 08:00:00", "2026-03-18 09:30:00", "2026-03-17 09:00:00", "2026-03-17 20:00:00"}
        << "2026-03-18 10:00:00" << QStringList{"2026-03-17 20:00:00", "2026-03-18 09:30:00"};
    QTest::newRow("gaps: the newest of a month, the twelfth month back")
        << QStringList{"2026-03-01 09:00:00", "2026-02-10 09:00:00", "2026-02-02 09:00:00", "2025-04-01 09:00:00",
                       "2025-03-31 09:00:00"}
        << "2026-03-18 10:00:00" << QStringList{"2025-04-01 09:00:00", "2026-02-10 09:00:00", "2026-03-01 09:00:00"};
    QTest::newRow("midnight divides the days")
        << QStringList{"2026-03-11 23:59:59", "2026-03-12 00:00:00"} << "2026-03-18 10:00:00"
        << QStringList{"2026-03-12 00:00:00"};
    // Made while the clock was ahead, or before it was set back: in no period of now.
    QTest::newRow("copies after a clock set back stay")
        << QStringList{"2026-06-10 09:00:00", "2026-03-25 09:00:00", "2026-03-10 09:00:00", "2026-03-09 09:00:00",
                       "2026-02-21 09:00:00", "2026-02-20 09:00:00"}
        << "2026-03-18 10:00:00"
        << QStringList{"2026-02-21 09:00:00", "2026-03-10 09:00:00", "2026-03-25 09:00:00", "2026-06-10 09:00:00"};
}

void TestBackups::rotation_keeps_days_weeks_and_months()
{
    QFETCH(QStringList, automatic);
    QFETCH(QString, now);
    QFETCH(QStringList, surviving);

    QVERIFY(QDir().mkpath(backups_));
    QStringList expected;
    for (const QString &t : automatic)
        QVERIFY(test::write_all(QDir(backups_).filePath(backup_file_name(BackupKind::Automatic, local(t))), "x"));
    for (const QString &t : surviving)
        expected << backup_file_name(BackupKind::Automatic, local(t));
    // Never rotated: copies asked for, copies made before a restore, anything else.
    const QStringList others = {backup_file_name(BackupKind::Manual, local("2024-05-01 12:00:00")),
                                backup_file_name(BackupKind::PreRestore, local("2024-06-01 12:00:00")),
                                backup_file_name(BackupKind::Manual, local(automatic.first()).addSecs(-60)),
                                "stok_takip_20240101_120000.db", "notlar.txt"};
    for (const QString &name : others)
        QVERIFY(test::write_all(QDir(backups_).filePath(name), "x"));
    expected << others;
    expected.sort();

    const QStringList deleted = rotate_backups(backups_, local(now));
    QCOMPARE(files_in(backups_), expected);
    QCOMPARE(deleted.size(), automatic.size() - surviving.size());
    // The pure decision agrees with what was deleted: nothing is left to delete.
    QVERIFY(backups_to_delete(list_backups(backups_), local(now)).empty());
}

void TestBackups::automatic_backup_once_a_day()
{
    const auto automatic_copies = [this] {
        QStringList names;
        for (const BackupName &b : list_backups(backups_)) {
            if (b.kind == BackupKind::Automatic)
                names << b.file_name;
        }
        return names;
    };

    BackupOutcome first = run_automatic_backup(live_path_, local("2026-03-18 08:00:00"));
    QCOMPARE(int(first.status), int(BackupOutcome::Status::Done));
    QCOMPARE(automatic_copies(), QStringList{backup_file_name(BackupKind::Automatic, local("2026-03-18 08:00:00"))});
    QCOMPARE(product_codes_in(first.path), product_codes(*live_));

    // A second start the same day, and one on the same day after the clock went back.
    QCOMPARE(int(run_automatic_backup(live_path_, local("2026-03-18 17:30:00")).status),
             int(BackupOutcome::Status::NotDue));
    QCOMPARE(automatic_copies().size(), 1);
    QCOMPARE(int(run_automatic_backup(live_path_, local("2026-03-19 07:00:00")).status),
             int(BackupOutcome::Status::Done));
    QCOMPARE(automatic_copies().size(), 2);
    QCOMPARE(int(run_automatic_backup(live_path_, local("2026-03-18 23:00:00")).status),
             int(BackupOutcome::Status::NotDue));

    // Set back to a day without a copy: one copy, and the later ones stay.
    const BackupOutcome back = run_automatic_backup(live_path_, local("2026-03-10 12:00:00"));
    QCOMPARE(int(back.status), int(BackupOutcome::Status::Done));
    QVERIFY(back.rotated.isEmpty());
    QCOMPARE(automatic_copies().size(), 3);
}

void TestBackups::days_are_local_days()
{
    // Istanbul is three hours ahead of UTC all year: 22:30 UTC is already the next day there.
    const QByteArray saved_tz = qgetenv("TZ");
    qputenv("TZ", "Europe/Istanbul");
    tzset();
    const auto restore_tz = qScopeGuard([&saved_tz] {
        if (saved_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_tz);
        tzset();
    });
    const QDateTime late_utc(QDate(2026, 3, 17), QTime(22, 30), Qt::UTC);
    const std::vector<BackupName> copies = {*parse_backup_name(backup_file_name(BackupKind::Automatic, late_utc))};
    QCOMPARE(copies.front().time.toLocalTime().date(), QDate(2026, 3, 18));
    // The morning of the 18th, local time, has its copy already; the evening of the 17th had none.
    QVERIFY(!automatic_backup_due(copies, QDateTime(QDate(2026, 3, 18), QTime(8, 0))));
    QVERIFY(automatic_backup_due(copies, QDateTime(QDate(2026, 3, 17), QTime(20, 0))));
    // The rotation's days are local days too: 20:30 UTC is the 17th's last copy there,
    // 21:30 UTC an earlier copy of the 18th than the one above.
    std::vector<BackupName> three = copies;
    for (int hour : {20, 21})
        three.push_back(*parse_backup_name(
            backup_file_name(BackupKind::Automatic, QDateTime(QDate(2026, 3, 17), QTime(hour, 30), Qt::UTC))));
    const std::vector<BackupName> doomed = backups_to_delete(three, QDateTime(QDate(2026, 3, 18), QTime(12, 0)));
    QCOMPARE(doomed.size(), std::size_t(1));
    QCOMPARE(doomed.front().time, QDateTime(QDate(2026, 3, 17), QTime(21, 30), Qt::UTC));
}

void TestBackups::automatic_copy_holds_what_the_log_holds()
{
    // Written and committed through the open connection, still in the write-ahead log.
    QVERIFY(live_->add_product(test::sample_product(QStringLiteral("LIVE-3"))));
    QVERIFY(QFileInfo(live_path_ + "-wal").size() > 0);
    const BackupOutcome done = run_automatic_backup(live_path_, QDateTime::currentDateTime());
    QCOMPARE(int(done.status), int(BackupOutcome::Status::Done));
    QCOMPARE(product_codes_in(done.path), (QStringList{"LIVE-1", "LIVE-2", "LIVE-3"}));
    // Nothing half-written is left beside it.
    QCOMPARE(files_in(backups_), QStringList{QFileInfo(done.path).fileName()});
}

void TestBackups::copy_is_one_snapshot_while_others_write()
{
    // Enough pages for the copy to take several steps.
    live_->connection().exec("CREATE TABLE filler (b BLOB)");
    live_->connection().exec("INSERT INTO filler VALUES (zeroblob(6000000))");
    const std::int64_t categories_before = test::scalar_int(live_->connection(), "SELECT count(*) FROM categories");

    // Another copy of the program books between every two steps of the copy.
    sql::Connection writer(live_path_);
    writer.exec("PRAGMA busy_timeout = 5000");
    int steps = 0;
    const QString target = QDir(dir_).filePath("kopya.db");
    const BackupOutcome outcome = copy_database(live_path_, target, [&](std::int64_t, std::int64_t) {
        sql::Statement add(writer, "INSERT INTO categories (category_name) VALUES (?1)");
        add.bind(1, QStringLiteral("arada %1").arg(++steps));
        add.run();
        return steps < 100; // a copy that starts over at every write would never end
    });
    QCOMPARE(int(outcome.status), int(BackupOutcome::Status::Done));
    QVERIFY2(steps > 1 && steps < 100, qPrintable(QString::number(steps)));
    QCOMPARE(test::scalar_int(live_->connection(), "SELECT count(*) FROM categories"), categories_before + steps);
    // The copy is the file as it was when the copy began.
    sql::Connection copy(target);
    QCOMPARE(test::scalar_int(copy, "SELECT count(*) FROM categories"), categories_before);
    QCOMPARE(test::scalar_int(copy, "SELECT length(b) FROM filler"), 6000000);
}

void TestBackups::backup_now_data()
{
    QTest::addColumn<QString>("destination"); // relative to the test folder; empty: the backups folder
    QTest::addColumn<bool>("done");
    QTest::newRow("chosen file") << "elle/yedek.db" << true;
    QTest::newRow("backups folder") << "" << true;
    QTest::newRow("missing folder") << "yok/yok/yedek.db" << false;
    QTest::newRow("the store itself") << "stok_takip.db" << false;
    QTest::newRow("the store's log") << "stok_takip.db-wal" << false;
}

void TestBackups::backup_now()
{
    QFETCH(QString, destination);
    QFETCH(bool, done);
    QVERIFY(QDir().mkpath(QDir(dir_).filePath("elle")));
    const QList<test::AuditEntry> audit_before = test::audit(*live_);
    const QDateTime now = local("2026-03-18 10:15:00");
    std::optional<QString> target;
    if (!destination.isEmpty())
        target = QDir(dir_).filePath(destination);
    const bool existed = target && QFileInfo::exists(*target);

    const BackupOutcome outcome = tarvik::backup_now(live_path_, target, QStringLiteral("zelvoran"), now);

    if (!done) {
        QCOMPARE(int(outcome.status), int(BackupOutcome::Status::Failed));
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(QFileInfo::exists(*target), existed);
        QCOMPARE(test::audit(*live_), audit_before);
        QCOMPARE(product_codes(*live_), (QStringList{"LIVE-1", "LIVE-2"}));
        QVERIFY(files_in(dir_).filter(".part").isEmpty());
        return;
    }
    QCOMPARE(int(outcome.status), int(BackupOutcome::Status::Done));
    if (target)
        QCOMPARE(QDir::fromNativeSeparators(outcome.path), *target);
    else
        QCOMPARE(QFileInfo(outcome.path).fileName(), backup_file_name(BackupKind::Manual, now));
    QCOMPARE(product_codes_in(outcome.path), product_codes(*live_));
    QList<test::AuditEntry> expected = audit_before;
    expected.append({QStringLiteral("zelvoran"), QStringLiteral("backup"), outcome.path});
    QCOMPARE(test::audit(*live_), expected);
}

void TestBackups::restore_refuses_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail"); // what the outcome's detail holds, when it matters
    QTest::newRow("no such file") << "yok.db" << int(Status::NotFound) << "";
    QTest::newRow("text file") << "notlar.db" << int(Status::NotADatabase) << "";
    QTest::newRow("damaged") << "bozuk.db" << int(Status::Damaged) << "";
    QTest::newRow("someone else's database") << "baska.db" << int(Status::MissingTables)
                                             << "products, stock_movements, users, categories, audit_log";
    QTest::newRow("a table short") << "eksik.db" << int(Status::MissingTables) << "audit_log";
    QTest::newRow("empty file") << "bos.db" << int(Status::MissingTables) << "";
    QTest::newRow("newer program") << "yeni.db" << int(Status::NewerSchema)
                                   << QString::number(Database::SCHEMA_VERSION + 1);
}

void TestBackups::restore_refuses()
{
    QFETCH(QString, source);
    QFETCH(int, status);
    QFETCH(QString, detail);
    const QDir dir(dir_);
    const QString path = dir.filePath(source);
    // Only the file of this case is made: each store of ours costs a password hash.
    if (source == "notlar.db") {
        QVERIFY(test::write_all(path, QByteArray("Tarvik değil, düz metin.\n").repeated(400)));
    } else if (source == "bos.db") {
        QVERIFY(test::write_all(path, QByteArray()));
    } else if (source == "baska.db") {
        sql::Connection other(path);
        other.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
        other.exec("INSERT INTO notes (body) VALUES ('x')");
    } else if (source == "eksik.db") {
        make_source(path);
        sql::Connection short_one(path);
        short_one.exec("DROP TABLE audit_log");
    } else if (source == "yeni.db") {
        make_source(path);
        sql::Connection newer(path);
        newer.exec("PRAGMA user_version = " + std::to_string(Database::SCHEMA_VERSION + 1));
    } else if (source == "bozuk.db") {
        make_source(path);
        // The products table's first page gets a page type that does not exist.
        std::int64_t root = 0, page_size = 0;
        {
            sql::Connection c(path);
            root = test::scalar_int(c, "SELECT rootpage FROM sqlite_master WHERE name = 'products'");
            page_size = test::scalar_int(c, "PRAGMA page_size");
        }
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.seek((root - 1) * page_size));
        QCOMPARE(damaged.write(QByteArray(8, '\x7f')), 8);
    }
    const QByteArray source_bytes = test::read_all(path);
    const LiveState before = state_of(*live_);

    RestoreOptions options;
    options.username = QStringLiteral("zelvoran");
    const RestoreOutcome outcome = restore_from_file(live_path_, path, options);

    QCOMPARE(int(outcome.status), status);
    if (!detail.isEmpty())
        QCOMPARE(outcome.detail, detail);
    QVERIFY(outcome.pre_restore_copy.isEmpty());
    QCOMPARE(state_of(*live_), before);
    QVERIFY(!QFileInfo::exists(backups_));
    // The file offered is left exactly as it was, and nothing is left beside it.
    QCOMPARE(test::read_all(path), source_bytes);
    QVERIFY(!QFileInfo::exists(path + "-wal"));
    QVERIFY(!QFileInfo::exists(path + "-shm"));
    // The check alone says the same.
    QCOMPARE(int(check_restore_source(path).status), status);
}

void TestBackups::restore_refuses_the_store_itself()
{
    const LiveState before = state_of(*live_);
    QCOMPARE(int(restore_from_file(live_path_, live_path_).status), int(Status::SameFile));
    QCOMPARE(int(restore_from_file(live_path_, QDir(dir_).filePath("./stok_takip.db")).status), int(Status::SameFile));
    QCOMPARE(state_of(*live_), before);
}

void TestBackups::restore_reaches_a_second_connection()
{
    const QString source = QDir(dir_).filePath("kaynak.db");
    make_source(source);
    const QByteArray source_bytes = test::read_all(source);
    // A second copy of the program on the same file, having read it already.
    Database second(live_path_);
    QCOMPARE(product_codes(second), (QStringList{"LIVE-1", "LIVE-2"}));
    const QStringList live_codes = product_codes(*live_);

    RestoreOptions options;
    options.username = QStringLiteral("zelvoran");
    std::int64_t last_done = 0, last_total = -1;
    options.progress = [&](std::int64_t done, std::int64_t total) {
        last_done = done;
        last_total = total;
        return true;
    };
    const RestoreOutcome outcome = restore_from_file(live_path_, source, options);
    QCOMPARE(int(outcome.status), int(Status::Restored));
    QVERIFY(last_total > 0);
    QCOMPARE(last_done, last_total);

    const QStringList restored = {"SRC-1", "SRC-2", "SRC-3"};
    QCOMPARE(product_codes(*live_), restored);
    QCOMPARE(product_codes(second), restored);
    // Sign-in goes by the restored users: "kasa" came with the file, "depo" went.
    QVERIFY(live_->verify_user(QStringLiteral("kasa"), QStringLiteral("Kasa2026x")));
    QVERIFY(second.verify_user(QStringLiteral("kasa"), QStringLiteral("Kasa2026x")));
    QVERIFY(!live_->_get_user_row(QStringLiteral("depo")));
    // The restore is the restored log's last row (a write below adds rows of its own).
    const QList<test::AuditEntry> rows = test::audit(*live_);
    // Both connections go on writing to the restored data.
    QVERIFY(second.add_product(test::sample_product(QStringLiteral("SRC-4"))));
    QCOMPARE(product_codes(*live_).size(), 4);

    // The data replaced is in the pre-restore copy.
    QCOMPARE(QFileInfo(outcome.pre_restore_copy).absolutePath(), backups_);
    QCOMPARE(int(parse_backup_name(QFileInfo(outcome.pre_restore_copy).fileName())->kind), int(BackupKind::PreRestore));
    QCOMPARE(product_codes_in(outcome.pre_restore_copy), live_codes);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().username, QStringLiteral("zelvoran"));
    QCOMPARE(rows.last().action, QStringLiteral("restore"));
    QVERIFY(rows.last().detail.contains(QFileInfo(source).fileName()));
    QVERIFY(rows.last().detail.contains(outcome.pre_restore_copy));
    QCOMPARE(test::read_all(source), source_bytes);
}

void TestBackups::restore_upgrades_an_older_file()
{
    // A file of schema 1: no user on movements, none of their indexes, and a product
    // whose stock has no movement behind it.
    const QString source = QDir(dir_).filePath("eski.db");
    make_source(source);
    {
        sql::Connection old(source);
        old.exec("DROP INDEX idx_movements_product_date");
        old.exec("DROP INDEX idx_movements_product_change");
        old.exec("ALTER TABLE stock_movements DROP COLUMN username");
        old.exec("INSERT INTO products (product_name, product_code, quantity) VALUES ('Eski ürün', 'OLD-1', 7)");
        old.exec("PRAGMA user_version = 1");
    }
    const RestoreOutcome outcome = restore_from_file(live_path_, source);
    QCOMPARE(int(outcome.status), int(Status::Restored));
    QCOMPARE(outcome.source_schema_version, 1);

    sql::Connection &c = live_->connection();
    QCOMPARE(test::scalar_int(c, "PRAGMA user_version"), Database::SCHEMA_VERSION);
    QCOMPARE(test::scalar_int(c, "SELECT count(*) FROM pragma_table_info('stock_movements') WHERE name = 'username'"), 1);
    // Both movement indexes of schema 2 and the operation ids' unique one.
    QCOMPARE(test::scalar_int(c, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'idx_movements_%'"), 3);
    const std::int64_t old_id = test::scalar_int(c, "SELECT id FROM products WHERE product_code = 'OLD-1'");
    const std::vector<MovementRow> movements = live_->get_movements_for_product(old_id);
    QCOMPARE(movements.size(), std::size_t(1));
    QCOMPARE(movements.front().movement_type, MOVEMENT_OPENING);
    QCOMPARE(movements.front().quantity_change, 7);
    // The upgraded data is in use: a booking goes through.
    QVERIFY(live_->update_stock(old_id, -2, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("kasa")).success);
}

void TestBackups::restore_takes_another_page_size()
{
    // Files made by other tools (or older engines) may use pages of another size; the
    // store, in write-ahead logging, cannot change its own.
    const QString source = QDir(dir_).filePath("kucuk_sayfa.db");
    {
        sql::Connection c(source);
        c.exec("PRAGMA page_size = 1024");
        c.exec("VACUUM");
    }
    make_source(source);
    {
        sql::Connection c(source);
        QCOMPARE(test::scalar_int(c, "PRAGMA page_size"), 1024);
    }
    const std::int64_t live_page_size = test::scalar_int(live_->connection(), "PRAGMA page_size");
    QVERIFY(live_page_size != 1024);

    const RestoreOutcome outcome = restore_from_file(live_path_, source);
    QCOMPARE(int(outcome.status), int(Status::Restored));
    QCOMPARE(product_codes(*live_), (QStringList{"SRC-1", "SRC-2", "SRC-3"}));
    QCOMPARE(test::scalar_int(live_->connection(), "PRAGMA page_size"), live_page_size);
    // Nothing of the staging is left beside the store.
    QStringList left = files_in(dir_);
    left.removeIf([](const QString &name) { return !name.contains("restore"); });
    QCOMPARE(left, QStringList());
}

void TestBackups::restore_gives_up_on_a_busy_store()
{
    const QString source = QDir(dir_).filePath("kaynak.db");
    make_source(source);
    const LiveState before = state_of(*live_);
    {
        // Another copy of the program in the middle of a write.
        sql::Connection writer(live_path_);
        writer.exec("BEGIN IMMEDIATE");
        writer.exec("INSERT INTO categories (category_name) VALUES ('yarım')");

        RestoreOptions options;
        options.busy_timeout_ms = 300;
        const RestoreOutcome outcome = restore_from_file(live_path_, source, options);
        QCOMPARE(int(outcome.status), int(Status::Busy));
        QVERIFY(outcome.pre_restore_copy.isEmpty());
        writer.exec("ROLLBACK");
    }
    QCOMPARE(state_of(*live_), before);
    QVERIFY(!QFileInfo::exists(backups_));
    // Once the lock is gone the same restore goes through.
    QCOMPARE(int(restore_from_file(live_path_, source).status), int(Status::Restored));
}

TARVIK_TEST_MAIN(TestBackups)
#include "test_backups.moc"
