// Lost-data checks with real processes: a booking process killed at random moments, and
// the program started on damaged or unwritable store files.

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"
#include "tests/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tarvik;

namespace {

struct Booking {
    std::int64_t change = 0;
    std::int64_t product_id = 0;
    bool operator==(const Booking &) const = default;
};

QByteArray sha256_of(const QString &path)
{
    return QCryptographicHash::hash(test::read_all(path), QCryptographicHash::Sha256).toHex();
}

// Every entry below `dir` but the log folder, with its bytes' hash (folders: none).
QMap<QString, QByteArray> snapshot_below(const QString &dir)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        if (rel != QLatin1String("logs") && !rel.startsWith(QLatin1String("logs/")))
            entries.insert(rel, QFileInfo(path).isDir() ? QByteArray("folder") : sha256_of(path));
    }
    return entries;
}

QByteArray random_bytes(QRandomGenerator &rng, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void killed_booker_loses_no_reported_booking();
    void bad_store_file_stops_start_up_untouched_data();
    void bad_store_file_stops_start_up_untouched();

private:
    // A real store with a few hundred products, so that it spans many pages; its bytes
    // after a clean close (no log beside it).
    QByteArray valid_store_bytes();
    // A store whose newest rows are still only in its log: the main file's and the log's
    // bytes; empty ones when it could not be made.
    QPair<QByteArray, QByteArray> store_with_log_bytes();
    QString dir_;
};

void TestReliability::initTestCase()
{
    dir_ = test::TestEnvironment::instance()->root();
}

QByteArray TestReliability::valid_store_bytes()
{
    const QString file = QDir(dir_).filePath(QStringLiteral("valid/stok_takip.db"));
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        Database db(file);
        for (int i = 0; i < 400; ++i) {
            ProductFormData p;
            p.name = QStringLiteral("Ürün numarası %1 — uzun bir ad ki sayfalar dolsun").arg(i);
            p.code = QStringLiteral("V-%1").arg(i);
            p.quantity = i;
            p.notes = QString(200, QLatin1Char('n'));
            if (!db.add_product(p))
                qFatal("fixture product refused");
        }
        db.close();
    }
    return test::read_all(file);
}

QPair<QByteArray, QByteArray> TestReliability::store_with_log_bytes()
{
    const QString file = QDir(dir_).filePath(QStringLiteral("with-log/stok_takip.db"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    if (!test::write_all(file, valid_store_bytes()))
        return {};
    Database db(file);
    db.connection().exec("PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < 20; ++i)
        if (!db.add_category(QStringLiteral("Günlükte kalan %1").arg(i)))
            return {};
    // Read while the connection is open: closing it would move the log into the file.
    return {test::read_all(file), test::read_all(file + QStringLiteral("-wal"))};
}

// ------------------------------------------------------------------ kill loop

void TestReliability::killed_booker_loses_no_reported_booking()
{
    const QString file = QDir(dir_).filePath(QStringLiteral("kill/store.db"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    { Database create(file); }

    // Fixed seed and round count: the same kill moments on every run, bounded in time.
    QRandomGenerator rng(20261215);
    constexpr int rounds = 10;
    static const QRegularExpression committed_line(QStringLiteral("^committed (\\d+) (-?\\d+) (\\d+)$"));
    int total_reported = 0;

    for (int round = 0; round < rounds; ++round) {
        const std::int64_t first_seq = std::int64_t(round + 1) * 1000000;
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(KILL_BOOKER_PATH), {file, QString::number(first_seq)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray out;
        while (!out.startsWith("ready\n")) {
            QVERIFY2(child.waitForReadyRead(15000),
                     qPrintable(QStringLiteral("round %1: no ready: %2")
                                    .arg(round)
                                    .arg(QString::fromUtf8(child.readAllStandardError()))));
            out += child.readAllStandardOutput();
        }

        // Let it book for a random while, then kill it without warning. The wait does not
        // read: waking on its output would kill it at the same point of every booking.
        // The pipe holds far more than it prints in that time.
        QThread::msleep(30 + rng.bounded(270));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // Not killed but ended on its own: the booking failed.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("round %1: the booker ended on its own: %2")
                                .arg(round)
                                .arg(QString::fromUtf8(child.readAllStandardError()))));
        out += child.readAllStandardOutput();

        // Only whole lines count: a line cut by the kill was never fully reported.
        QHash<std::int64_t, Booking> reported;
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
        for (const QByteArray &line : lines) {
            const QRegularExpressionMatch m = committed_line.match(QString::fromUtf8(line));
            if (m.hasMatch())
                reported.insert(m.captured(1).toLongLong(), {m.captured(2).toLongLong(), m.captured(3).toLongLong()});
        }
        QVERIFY2(!reported.isEmpty(), qPrintable(QStringLiteral("round %1 booked nothing: %2")
                                                     .arg(round)
                                                     .arg(QString::fromUtf8(child.readAllStandardError()))));
        total_reported += int(reported.size());

        sql::Connection check(file);
        {
            sql::Statement integrity(check, "PRAGMA integrity_check");
            QVERIFY(integrity.step());
            QCOMPARE(integrity.text(0), QStringLiteral("ok"));
            QVERIFY(!integrity.step());
        }
        {
            sql::Statement fk(check, "PRAGMA foreign_key_check");
            QVERIFY2(!fk.step(), "a row points at nothing");
        }

        QHash<std::int64_t, Booking> stored;
        {
            sql::Statement rows(check, "SELECT notes, quantity_change, product_id FROM stock_movements "
                                       "WHERE notes LIKE 'seq %'");
            while (rows.step()) {
                const std::int64_t seq = rows.text(0).mid(4).toLongLong();
                QVERIFY2(!stored.contains(seq), qPrintable(QStringLiteral("booking %1 stored twice").arg(seq)));
                stored.insert(seq, {rows.int64(1), rows.int64(2)});
            }
        }
        for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
            QVERIFY2(stored.contains(it.key()),
                     qPrintable(QStringLiteral("round %1: reported booking %2 is lost").arg(round).arg(it.key())));
            QCOMPARE(stored.value(it.key()), it.value());
        }
        // Of this round's bookings, only the one in flight at the kill may be there unreported.
        int unreported = 0;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (it.key() >= first_seq && it.key() < first_seq + 1000000 && !reported.contains(it.key()))
                ++unreported;
        }
        QVERIFY2(unreported <= 1, qPrintable(QStringLiteral("round %1: %2 bookings never reported")
                                                 .arg(round)
                                                 .arg(unreported)));

        // Quantity and movement are written in one transaction: the two always agree.
        sql::Statement mismatch(check, "SELECT p.product_code, p.quantity, "
                                       "(SELECT total(quantity_change) FROM stock_movements m "
                                       " WHERE m.product_id = p.id) FROM products p "
                                       "WHERE p.quantity != (SELECT total(quantity_change) "
                                       " FROM stock_movements m WHERE m.product_id = p.id)");
        if (mismatch.step()) {
            QFAIL(qPrintable(QStringLiteral("round %1: %2 holds %3 but its movements sum to %4")
                                 .arg(round)
                                 .arg(mismatch.text(0))
                                 .arg(mismatch.int64(1))
                                 .arg(mismatch.text(2))));
        }
    }
    qDebug("%d bookings reported over %d rounds", total_reported, rounds);
}

// ------------------------------------------------------------------ bad files

void TestReliability::bad_store_file_stops_start_up_untouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("damaged"); // false: a sound file that cannot be written
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("random bytes") << "random" << true;
    QTest::newRow("truncated database") << "truncated" << true;
    QTest::newRow("valid header, garbage pages") << "garbage pages" << true;
    // The start reads only the schema and the accounts; the damage is in what it never reads.
    QTest::newRow("sound schema, garbage product pages") << "garbage data" << true;
    QTest::newRow("garbage product pages, newest rows in the log") << "garbage data with log" << true;
    QTest::newRow("read-only file") << "read-only file" << false;
    QTest::newRow("read-only folder") << "read-only folder" << false;
}

void TestReliability::bad_store_file_stops_start_up_untouched()
{
    QFETCH(QString, kind);
    QFETCH(bool, damaged);

    static int n = 0;
    const QString root = QDir(dir_).filePath(QStringLiteral("bad%1").arg(++n));
    const QString data = root + QStringLiteral("/appdata/Tarvik");
    const QString file = data + QStringLiteral("/stok_takip.db");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/logs")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/home")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/settings")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/runtime")));
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QByteArray valid = valid_store_bytes();
    QVERIFY(valid.size() > 16 * 4096);
    QRandomGenerator rng(uint(qHash(kind)));
    QByteArray content;
    if (kind == "empty")
        content = QByteArray();
    else if (kind == "random")
        content = random_bytes(rng, 64 * 1024);
    else if (kind == "truncated")
        content = valid.left(valid.size() / 2 / 4096 * 4096);
    else if (kind == "garbage pages")
        content = valid.left(100) + random_bytes(rng, valid.size() - 100);
    else if (kind == "garbage data")
        content = valid.left(12 * 4096) + random_bytes(rng, valid.size() - 12 * 4096);
    else
        content = valid;
    if (kind == "garbage data with log") {
        const QPair<QByteArray, QByteArray> with_log = store_with_log_bytes();
        QVERIFY(with_log.first.size() > 16 * 4096 && with_log.second.size() > 0);
        content = with_log.first.left(12 * 4096) + random_bytes(rng, with_log.first.size() - 12 * 4096);
        QVERIFY(test::write_all(file + QStringLiteral("-wal"), with_log.second));
    }
    QVERIFY(test::write_all(file, content));

    // Root writes through any mode bits, so as root the start on an unwritable store runs
    // as "nobody", on files that nobody owns; anyone else runs it as themselves.
    bool as_nobody = false;
#ifdef Q_OS_UNIX
    uid_t nobody_uid = 0;
    gid_t nobody_gid = 0;
    if (::geteuid() == 0 && !damaged) {
        const passwd *pw = ::getpwnam("nobody");
        if (!pw)
            QSKIP("running as root without a 'nobody' account: unwritable files cannot be made");
        nobody_uid = pw->pw_uid;
        nobody_gid = pw->pw_gid;
        as_nobody = true;
        // nobody must reach the folder: every folder above it needs search rights.
        QVERIFY(::chmod(QFile::encodeName(dir_).constData(), 0711) == 0);
        for (QDir up(dir_); up.cdUp();) {
            struct stat st {};
            if (::stat(QFile::encodeName(up.absolutePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
                QSKIP(qPrintable(QStringLiteral("%1 is closed to other users").arg(up.absolutePath())));
            if (up.isRoot())
                break;
        }
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QVERIFY(::chown(QFile::encodeName(root).constData(), nobody_uid, nobody_gid) == 0);
        while (it.hasNext())
            QVERIFY(::chown(QFile::encodeName(it.next()).constData(), nobody_uid, nobody_gid) == 0);
    }
    if (kind == "read-only file")
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    if (kind == "read-only folder")
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0555) == 0);
    // Whoever runs the start must really be unable to write there.
    if (!damaged) {
        QProcess probe;
        probe.setProgram(QStringLiteral("/bin/sh"));
        probe.setArguments({QStringLiteral("-c"), kind == "read-only file"
                                                      ? QStringLiteral("exec 3>>\"$0\"")
                                                      : QStringLiteral("touch \"$0\"-probe"),
                            file});
        if (as_nobody) {
            probe.setChildProcessModifier([nobody_uid, nobody_gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid) != 0 || ::setuid(nobody_uid) != 0)
                    ::_exit(99);
            });
        }
        probe.start();
        QVERIFY(probe.waitForFinished(10000));
        QVERIFY2(probe.exitCode() != 0 && probe.exitCode() != 99, "the file can still be written");
    }
#else
    QSKIP("permission rows need a POSIX system");
#endif

    const QByteArray hash_before = sha256_of(file);
    const QMap<QString, QByteArray> entries_before = snapshot_below(data);

    QProcess start;
    start.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), root + QStringLiteral("/appdata"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/settings"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    start.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    if (as_nobody) {
        start.setChildProcessModifier([nobody_uid, nobody_gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid) != 0 || ::setuid(nobody_uid) != 0)
                ::_exit(99);
        });
    }
#endif
    QString program = QStringLiteral(STARTUP_CHILD_PATH);
#ifdef Q_OS_UNIX
    if (as_nobody) {
        // The build folder may be closed to other users (a checkout under a 0700 folder):
        // nobody starts a copy kept in the test's own folder, which it can reach.
        const QString copy = dir_ + QStringLiteral("/startup_child");
        if (!QFileInfo::exists(copy))
            QVERIFY(QFile::copy(program, copy));
        QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        program = copy;
    }
#endif
    start.start(program, {});
    QVERIFY2(start.waitForStarted(10000), qPrintable(start.errorString()));
    QVERIFY2(start.waitForFinished(30000), "start-up hung");
    const QString out = QString::fromUtf8(start.readAllStandardOutput());
    const QString err = QString::fromUtf8(start.readAllStandardError());
    const QString diagnostics = QStringLiteral("stdout:\n%1\nstderr:\n%2").arg(out, err.right(2000));

    // Hand the folder back before checking, so that a failed check leaves nothing locked.
    ::chmod(QFile::encodeName(data).constData(), 0755);

    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QVERIFY2(start.exitCode() != 99, "could not become nobody");
    QVERIFY2(!out.contains(QLatin1String("started")), qPrintable(diagnostics));
    QVERIFY2(start.exitCode() == 1, qPrintable(diagnostics));

    // One clear box: a critical one with a title and a reason.
    static const QRegularExpression box(QStringLiteral("^box:critical\\|([^|\\n]+)\\|([^\\n]+)$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch shown = box.match(out);
    QVERIFY2(shown.hasMatch(), qPrintable(diagnostics));
    QCOMPARE(out.count(QLatin1String("box:")), 1);
    if (damaged) {
        // The store's own box, with the engine's reason after the sentence.
        QVERIFY2(shown.captured(2).startsWith(QString::fromUtf8("Veritabanı açılamadı")), qPrintable(diagnostics));
        QVERIFY2(shown.captured(2).section(QLatin1String("\\n\\n"), 1).trimmed().size() > 3, "the reason is shown");
    }

    // The file byte for byte, and nothing new or changed beside it (no log or journal
    // left behind, a log that was there kept as it was).
    QCOMPARE(sha256_of(file), hash_before);
    QCOMPARE(test::read_all(file).size(), content.size());
    const QMap<QString, QByteArray> entries_after = snapshot_below(data);
    QCOMPARE(entries_after.keys(), entries_before.keys());
    QCOMPARE(entries_after, entries_before);
}

TARVIK_TEST_MAIN(TestReliability)
#include "test_reliability.moc"
