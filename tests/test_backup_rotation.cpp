// The daily copy's rotation when the clock is wrong: set back, set forward, set right
// again. The history of copies must survive every one of them.

#include "base/logging.h"
#include "base/paths.h"
#include "store/backups.h"
#include "store/database.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>

using namespace tarvik;

namespace {

QDateTime local(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        qFatal("bad time in a test: %s", qPrintable(text));
    return t;
}

QString automatic_name(const QString &time) { return backup_file_name(BackupKind::Automatic, local(time)); }

// A year of daily copies as the rotation left them on Wednesday 2026-03-18: the last 7
// days, the Sundays of the weeks before, the last day of each month back to April.
const QStringList &history()
{
    static const QStringList times = {
        "2025-04-30 09:00:00", "2025-05-31 09:00:00", "2025-06-30 09:00:00", "2025-07-31 09:00:00",
        "2025-08-31 09:00:00", "2025-09-30 09:00:00", "2025-10-31 09:00:00", "2025-11-30 09:00:00",
        "2025-12-31 09:00:00", "2026-01-31 09:00:00", "2026-02-28 09:00:00", "2026-03-01 09:00:00",
        "2026-03-08 09:00:00", "2026-03-12 09:00:00", "2026-03-13 09:00:00", "2026-03-14 09:00:00",
        "2026-03-15 09:00:00", "2026-03-16 09:00:00", "2026-03-17 09:00:00", "2026-03-18 09:00:00"};
    return times;
}

// Never rotated, whatever the clock says.
const QStringList &other_copies()
{
    static const QStringList names = {backup_file_name(BackupKind::Manual, local("2024-05-01 12:00:00")),
                                      backup_file_name(BackupKind::PreRestore, local("2026-03-17 12:00:00")),
                                      QStringLiteral("stok_takip_20240101_120000.db")};
    return names;
}

QStringList without(QStringList times, const QStringList &gone)
{
    for (const QString &t : gone) {
        if (times.removeAll(t) != 1)
            qFatal("not in the list: %s", qPrintable(t));
    }
    return times;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

std::vector<BackupName> parsed(const QStringList &names)
{
    std::vector<BackupName> out;
    for (const QString &name : names) {
        if (std::optional<BackupName> b = parse_backup_name(name))
            out.push_back(*b);
    }
    return out;
}

QStringList names_of(const std::vector<BackupName> &copies)
{
    QStringList names;
    for (const BackupName &b : copies)
        names << b.file_name;
    return names;
}

} // namespace

class TestBackupRotation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setup_logging(); }

    void a_wrong_clock_keeps_the_history_data();
    void a_wrong_clock_keeps_the_history();
    void plan_data();
    void plan();
    void the_daily_copy_deletes_only_what_is_safe_and_logs_it();
};

void TestBackupRotation::a_wrong_clock_keeps_the_history_data()
{
    QTest::addColumn<QStringList>("starts");    // the clock at each start, in order
    QTest::addColumn<bool>("held");             // the last start deleted nothing for the clock
    QTest::addColumn<QStringList>("surviving"); // the automatic copies' times afterwards

    const QStringList &h = history();
    QTest::newRow("normal: the next morning")
        << QStringList{"2026-03-19 08:00:00"} << false
        << without(h, {"2026-03-12 09:00:00"}) + QStringList{"2026-03-19 08:00:00"};
    QTest::newRow("set back within the day: today's copy lies ahead, one is made")
        << QStringList{"2026-03-18 07:00:00"} << false << h + QStringList{"2026-03-18 07:00:00"};
    QTest::newRow("set back a month") << QStringList{"2026-02-18 08:00:00"} << true
                                      << h + QStringList{"2026-02-18 08:00:00"};
    QTest::newRow("forward 40 days") << QStringList{"2026-04-27 08:00:00"} << true
                                     << h + QStringList{"2026-04-27 08:00:00"};
    // The copy of the day before makes the dates agree: the calendar of the new date
    // applies, less the 7 newest.
    QTest::newRow("forward 40 days, then the next day")
        << QStringList{"2026-04-27 08:00:00", "2026-04-28 08:00:00"} << false
        << without(h, {"2025-04-30 09:00:00", "2026-03-01 09:00:00", "2026-03-08 09:00:00", "2026-03-12 09:00:00",
                       "2026-03-13 09:00:00"})
               + QStringList{"2026-04-27 08:00:00", "2026-04-28 08:00:00"};
    QTest::newRow("forward 2 years") << QStringList{"2028-03-18 08:00:00"} << true
                                     << h + QStringList{"2028-03-18 08:00:00"};
    QTest::newRow("forward 2 years, then the next day")
        << QStringList{"2028-03-18 08:00:00", "2028-03-19 08:00:00"} << false
        << QStringList{"2026-03-14 09:00:00", "2026-03-15 09:00:00", "2026-03-16 09:00:00", "2026-03-17 09:00:00",
                       "2026-03-18 09:00:00", "2028-03-18 08:00:00", "2028-03-19 08:00:00"};
    QTest::newRow("forward 2 years, then back again")
        << QStringList{"2028-03-18 08:00:00", "2026-03-19 08:00:00"} << false
        << without(h, {"2026-03-12 09:00:00"}) + QStringList{"2026-03-19 08:00:00", "2028-03-18 08:00:00"};
    QTest::newRow("two days 2 years ahead, then back again a few days on")
        << QStringList{"2028-03-18 08:00:00", "2028-03-19 08:00:00", "2026-03-21 08:00:00"} << true
        << QStringList{"2026-03-14 09:00:00", "2026-03-15 09:00:00", "2026-03-16 09:00:00", "2026-03-17 09:00:00",
                       "2026-03-18 09:00:00", "2026-03-21 08:00:00", "2028-03-18 08:00:00", "2028-03-19 08:00:00"};
    QTest::newRow("set back a day: that day has its copy, nothing happens")
        << QStringList{"2026-03-17 20:00:00"} << false << h;
}

void TestBackupRotation::a_wrong_clock_keeps_the_history()
{
    QFETCH(QStringList, starts);
    QFETCH(bool, held);
    QFETCH(QStringList, surviving);

    std::vector<BackupName> folder = parsed(other_copies());
    for (const QString &t : history())
        folder.push_back(*parse_backup_name(automatic_name(t)));

    bool last_held = false;
    for (const QString &start : starts) {
        // Each start as the program makes it: the copy when due, then the plan with it.
        const QDateTime now = local(start);
        last_held = false;
        if (!plan_rotation(folder, now).copy_due)
            continue;
        folder.push_back(*parse_backup_name(automatic_name(start)));
        const RotationPlan plan = plan_rotation(folder, now);
        last_held = plan.held;
        if (plan.held)
            QVERIFY(plan.to_delete.empty());
        for (const BackupName &doomed : plan.to_delete) {
            QVERIFY2(doomed.kind == BackupKind::Automatic, qPrintable(doomed.file_name));
            QVERIFY2(doomed.time <= now, qPrintable(doomed.file_name));
            const auto at = std::find_if(folder.begin(), folder.end(),
                                         [&](const BackupName &b) { return b.file_name == doomed.file_name; });
            QVERIFY2(at != folder.end(), qPrintable(doomed.file_name));
            folder.erase(at);
        }
    }
    QCOMPARE(last_held, held);

    QStringList expected = names_of(parsed(other_copies()));
    for (const QString &t : surviving)
        expected << automatic_name(t);
    QCOMPARE(sorted(names_of(folder)), sorted(expected));
}

void TestBackupRotation::plan_data()
{
    QTest::addColumn<QStringList>("automatic");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("deleted");

    // Ten daily copies up to this morning: the last 7 days, and Sunday the 15th for its
    // week; nothing older than the 7 newest is protected.
    QStringList ten;
    for (int d = 0; d < 10; ++d)
        ten << QDate(2026, 3, 18).addDays(-d).toString(QStringLiteral("yyyy-MM-dd 09:00:00"));
    QTest::newRow("daily copies: the calendar decides")
        << ten << "2026-03-18 10:00:00" << false << false
        << QStringList{"2026-03-09 09:00:00", "2026-03-10 09:00:00", "2026-03-11 09:00:00"};
    QTest::newRow("no copies at all") << QStringList{} << "2026-03-18 10:00:00" << true << false << QStringList{};
    // The calendar would let all but the newest go; the 7 newest stay whatever their dates.
    QTest::newRow("three copies of one day and four old ones")
        << QStringList{"2026-03-18 06:00:00", "2026-03-18 07:00:00", "2026-03-18 08:00:00", "2026-03-17 09:00:00",
                       "2024-01-10 09:00:00", "2024-01-11 09:00:00", "2024-01-12 09:00:00", "2024-01-13 09:00:00"}
        << "2026-03-18 10:00:00" << false << false << QStringList{"2024-01-10 09:00:00"};
    // Judged by days, not hours: yesterday just after midnight to today just before is
    // nearly two days, and still the day before.
    QTest::newRow("yesterday's copy, whatever the hours")
        << QStringList{"2026-03-17 00:30:00", "2026-02-01 09:00:00"} << "2026-03-18 23:30:00" << true << false
        << QStringList{};
    QTest::newRow("the day before yesterday: held")
        << QStringList{"2026-03-16 09:00:00", "2026-03-15 09:00:00"} << "2026-03-18 08:00:00" << true << true
        << QStringList{};
    // Only copies after now: nothing to judge the clock by, nothing the calendar may take.
    QTest::newRow("every copy lies ahead")
        << QStringList{"2026-05-01 09:00:00", "2026-05-02 09:00:00"} << "2026-03-18 08:00:00" << true << false
        << QStringList{};
    QTest::newRow("a copy later today does not count as today's")
        << QStringList{"2026-03-18 23:00:00", "2026-03-17 09:00:00"} << "2026-03-18 08:00:00" << true << false
        << QStringList{};
}

void TestBackupRotation::plan()
{
    QFETCH(QStringList, automatic);
    QFETCH(QString, now);
    QFETCH(bool, due);
    QFETCH(bool, held);
    QFETCH(QStringList, deleted);

    QStringList names = other_copies();
    for (const QString &t : automatic)
        names << automatic_name(t);
    const RotationPlan plan = plan_rotation(parsed(names), local(now));
    QCOMPARE(plan.copy_due, due);
    QCOMPARE(plan.held, held);
    QStringList expected;
    for (const QString &t : deleted)
        expected << automatic_name(t);
    QCOMPARE(sorted(names_of(plan.to_delete)), sorted(expected));
}

void TestBackupRotation::the_daily_copy_deletes_only_what_is_safe_and_logs_it()
{
    const QString dir = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("rotation"));
    QVERIFY(QDir().mkpath(dir));
    const QString store = QDir(dir).filePath(QStringLiteral("stok_takip.db"));
    {
        Database db(store);
        QVERIFY(db.add_product(test::sample_product(QStringLiteral("R-1"))));
    }
    const QString backups = backups_dir_for(store);
    QStringList before = other_copies();
    for (const QString &t : history())
        before << automatic_name(t);
    for (const QString &name : before)
        QVERIFY(test::write_all(QDir(backups).filePath(name), "x"));

    const QString log_file = QDir(logs_dir()).filePath(QLatin1String(LOG_FILE_NAME));
    const qsizetype log_start = test::read_all(log_file).size();
    const auto files = [&] { return sorted(QDir(backups).entryList(QDir::Files)); };

    // Two years ahead: today's copy is made, nothing goes, and the log says why.
    const BackupOutcome ahead = run_automatic_backup(store, local("2028-03-18 08:00:00"));
    QCOMPARE(int(ahead.status), int(BackupOutcome::Status::Done));
    QVERIFY(ahead.rotated.isEmpty());
    QCOMPARE(files(), sorted(before + QStringList{automatic_name("2028-03-18 08:00:00")}));
    QVERIFY(QString::fromUtf8(test::read_all(log_file).mid(log_start)).contains(QStringLiteral("Eski otomatik yedekler silinmedi")));

    // The next day on the same clock the calendar applies, the 7 newest stay, and each
    // copy deleted is named in the log.
    const BackupOutcome next = run_automatic_backup(store, local("2028-03-19 08:00:00"));
    QCOMPARE(int(next.status), int(BackupOutcome::Status::Done));
    QStringList kept = other_copies();
    for (const char *t : {"2026-03-14 09:00:00", "2026-03-15 09:00:00", "2026-03-16 09:00:00", "2026-03-17 09:00:00",
                          "2026-03-18 09:00:00", "2028-03-18 08:00:00", "2028-03-19 08:00:00"})
        kept << automatic_name(QString::fromLatin1(t));
    QCOMPARE(files(), sorted(kept));
    QCOMPARE(next.rotated.size(), history().size() + 2 - 7);
    const QString log = QString::fromUtf8(test::read_all(log_file).mid(log_start));
    for (const QString &path : next.rotated) {
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY2(log.contains(QStringLiteral("Eski otomatik yedek silindi: %1").arg(name)), qPrintable(name));
    }
}

TARVIK_TEST_MAIN(TestBackupRotation)
#include "test_backup_rotation.moc"
