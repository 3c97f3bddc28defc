/*
 * Exercises the logger front end, the message formatter and the rotating file, from outside and
 * mostly by comparing bytes. The logging tests send records through get_logger or setup_logging,
 * then read the log with its numbered copies and, through StdoutCapture, the console, and hold the
 * two against each other. Logging is configured once per process, so slot order matters, and cases
 * needing a different first setup start this same program again through run_child and read its
 * output. The formatter is checked from a table of patterns, and RotatingFile is driven directly
 * with small limits in a temporary folder renewed for each test.
 */
#include "base/logging.h"

#include "tests/file_modes.h"
#include "tests/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows C runtime spells these descriptor calls with a leading underscore; the aliases let
// StdoutCapture be written once for both platforms.
#define tarvik_dup _dup
#define tarvik_dup2 _dup2
#define tarvik_close _close
#define tarvik_fileno _fileno
#else
#include <unistd.h>
#define tarvik_dup dup
#define tarvik_dup2 dup2
#define tarvik_close close
#define tarvik_fileno fileno
#endif

// Lets QTest carry a LogLevel in a data column, which levels_data() and the QFETCH in levels()
// depend on.
Q_DECLARE_METATYPE(tarvik::LogLevel)

using namespace tarvik;
using tarvik::test::read_all;
using tarvik::test::write_all;

namespace {

#ifdef Q_OS_WIN
// Log and console output are compared as raw bytes, so the terminator has to be the platform's
// own. The RotatingFile tests do not use it: they write a bare '\n' themselves and expect it back
// unchanged.
const QByteArray LINE_END = "\r\n";
#else
const QByteArray LINE_END = "\n";
#endif

// Set for a copy of this program started by a test that needs a process of its own.
constexpr char CHILD_MARKER[] = "TARVIK_LOGGING_CHILD";

// Captures are 1 the time stamp, 2 the level, 3 the logger name and 4 the message. After "tarvik."
// only lowercase letters match, so a logger with a digit or a second dot in its name would not
// count as a record here.
const QRegularExpression RECORD(
    QStringLiteral(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) \[(DEBUG|INFO|WARNING|ERROR)\] )"
                   R"((tarvik(?:\.[a-z]+)?): (.*)$)"));

QString log_file()
{
    return QDir(test::TestEnvironment::instance()->appdata()).filePath(QStringLiteral("Tarvik/logs/tarvik.log"));
}

// A higher n is an older copy: tarvik.log.1 is the newest one, tarvik.log.2 the one before it.
QString copy_of(const QString &file, int n) { return file + QLatin1Char('.') + QString::number(n); }

// Lines without their terminator; a last piece without one is kept so that it shows up.
QList<QByteArray> split_lines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    // With "\n" as terminator, "a\nb\n" gives "a" and "b", because start then equals the size and
    // no empty last line is added. "a\nb" gives the same two, the second through the break. Empty
    // input gives an empty list.
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf(LINE_END, start);
        if (end < 0) {
            lines << bytes.mid(start);
            break;
        }
        lines << bytes.mid(start, end - start);
        start = end + LINE_END.size();
    }
    return lines;
}

// Everything the log holds, oldest copy first.
QList<QByteArray> all_log_lines()
{
    QList<QByteArray> lines;
    // Counting down and ending with the live file restores the order of writing, which
    // more_than_a_megabyte_rolls_over needs to match hit i with message i.
    for (int n = LOG_BACKUP_COUNT; n >= 1; --n)
        lines << split_lines(read_all(copy_of(log_file(), n)));
    lines << split_lines(read_all(log_file()));
    return lines;
}

QList<QByteArray> containing(const QList<QByteArray> &lines, const QString &needle)
{
    QList<QByteArray> hits;
    // The log is UTF-8, so the needle is encoded once and compared as bytes. A line counts once
    // however often the needle occurs in it.
    const QByteArray n = needle.toUtf8();
    for (const QByteArray &line : lines) {
        if (line.contains(n))
            hits << line;
    }
    return hits;
}

// Sends standard output (the descriptor, so that stdio and direct writes both land) to a
// file until finish().
class StdoutCapture {
public:
    StdoutCapture()
    {
        path_ = QDir(dir_.path()).filePath(QStringLiteral("stdout.txt"));
        // Text already buffered belongs to the old target; without this flush it would end up in
        // the capture file.
        std::fflush(stdout);
        sink_ = std::fopen(QFile::encodeName(path_).constData(), "wb");
        if (!sink_)
            return;
        // Keeps a second descriptor for the real standard output, since the next call makes
        // descriptor 1 refer to the file. A value of 0 or more also tells finish() that there is
        // something to restore.
        saved_ = tarvik_dup(1);
        tarvik_dup2(tarvik_fileno(sink_), 1);
    }
    // Runs before the members are destroyed, so the file is closed by the time dir_ removes its
    // folder, and output is restored even when a failed check leaves the test early.
    ~StdoutCapture() { finish(); }

    // May be called repeatedly: saved_ and sink_ are reset once released, so the destructor's
    // later call only reads the file again.
    QByteArray finish()
    {
        if (saved_ >= 0) {
            // Must come before the descriptor is switched back, or text still in the stdio buffer
            // would go to the real console and be absent from the result.
            std::fflush(stdout);
            tarvik_dup2(saved_, 1);
            tarvik_close(saved_);
            saved_ = -1;
        }
        if (sink_) {
            std::fclose(sink_);
            sink_ = nullptr;
        }
        return read_all(path_);
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::FILE *sink_ = nullptr;
    int saved_ = -1;
};

// The exit code says something about the test only when finished is true; otherwise the child did
// not start, ran out of time or crashed.
struct ChildRun {
    bool finished = false;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one test function of this program in a fresh process, where logging has not been
// configured yet; it gets a temporary user folder of its own.
ChildRun run_child(const QString &function)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child_ tests skip themselves unless this is set, so an ordinary run of the program
    // passes over them.
    env.insert(QLatin1String(CHILD_MARKER), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    // QTest takes a function name as its argument, and "function:row" picks a single data row.
    p.start(QCoreApplication::applicationFilePath(), {function});
    ChildRun run;
    // False when the child fails to start, takes longer than two minutes or crashes. A child still
    // running after that is killed when p goes out of scope.
    run.finished = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    run.exit_code = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Used as the failure text, so that a failed check in the parent also shows what the child
// printed.
QByteArray describe(const ChildRun &run)
{
    return "exit code " + QByteArray::number(run.exit_code) + "\n--- stdout:\n" + run.out + "\n--- stderr:\n" + run.err;
}

// Lines of `out` that look like log records.
QList<QByteArray> records_in(const QByteArray &out)
{
    // The child's standard output also carries QTest's own progress lines; matching against RECORD
    // leaves those out.
    QList<QByteArray> records;
    for (const QByteArray &line : split_lines(out)) {
        if (RECORD.match(QString::fromUtf8(line)).hasMatch())
            records << line;
    }
    return records;
}

// Goes through the method for each level, so those are what levels() tests. The text is passed as
// an argument under a fixed "%s", so a percent sign in it would not be read as a specifier.
void log_at(Logger &logger, LogLevel level, const QString &text)
{
    switch (level) {
    case LogLevel::Debug:
        logger.debug("%s", text);
        break;
    case LogLevel::Info:
        logger.info("%s", text);
        break;
    case LogLevel::Warning:
        logger.warning("%s", text);
        break;
    case LogLevel::Error:
        logger.error("%s", text);
        break;
    }
}

} // namespace

// QTest runs the slots in order of declaration, and a slot ending in _data supplies the rows for
// the one it is named after. The child_ tests can stand first because they skip before touching
// logging. first_get_logger_configures_at_info has to run before any other test that logs in this
// process, as it expects that no log file exists yet.
class TestLogging : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path(const QString &name) const { return QDir(dir_->path()).filePath(name); }

    // What stands in the way of the log file, relative to APPDATA.
    static void unwritable_cases()
    {
        // The blocker is the path of a file to create. In the first row that file takes the place
        // of the log folder; in the second its parent, tarvik.log, has to be a folder, so no file
        // can be opened under that name.
        QTest::addColumn<QString>("blocker");
        QTest::newRow("log folder is a file") << "Tarvik/logs";
        QTest::newRow("log file is a folder") << "Tarvik/logs/tarvik.log/keep";
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and each data row. Replacing the pointer deletes the previous
        // folder, so an app.log from one row cannot change the starting size in the next.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // ---- run only inside a child process started by the tests further down

    void child_unwritable_log_folder_data() { unwritable_cases(); }
    void child_unwritable_log_folder()
    {
        // Has to come before the first logging call; otherwise a normal run would configure
        // logging here and spoil the tests that rely on being first.
        if (!qEnvironmentVariableIsSet(CHILD_MARKER))
            QSKIP("runs in a child process of unwritable_log_folder_logs_to_console_only");
        QFETCH(QString, blocker);
        // Something in the way of the log file; unlike permissions, this stops root too.
        const QString appdata = test::TestEnvironment::instance()->appdata();
        const QString blocker_path = QDir(appdata).filePath(blocker);
        QVERIFY(write_all(blocker_path, "in the way"));

        Logger &root = setup_logging();
        root.info("Konsol kaydı %s", "tek");
        get_logger(QStringLiteral("database")).warning("Veritabanı %d", 42);

        // The blocker must be intact and must be the only file under the user folder, hidden ones
        // included, so no substitute log may appear elsewhere. That the two records reached the
        // console is checked by the parent.
        QCOMPARE(read_all(blocker_path), QByteArray("in the way"));
        QStringList files;
        QDirIterator it(appdata, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        QCOMPARE(files, QStringList{blocker_path});
    }

    void child_first_setup_sets_level()
    {
        if (!qEnvironmentVariableIsSet(CHILD_MARKER))
            QSKIP("runs in a child process of first_setup_level_is_kept");
        Logger &root = setup_logging(LogLevel::Debug);
        // A later call returns the same root logger and its level is ignored; the debug record
        // below would be dropped if Error had taken effect.
        QCOMPARE(&setup_logging(LogLevel::Error), &root);
        Logger &db = get_logger(QStringLiteral("database"));
        QVERIFY(db.is_enabled_for(LogLevel::Debug));
        db.debug("Ayrıntı %d", 7);

        // Only the file is checked here; first_setup_level_is_kept finds the same record in this
        // process's standard output.
        const QList<QByteArray> hits = containing(all_log_lines(), QStringLiteral("Ayrıntı 7"));
        QCOMPARE(hits.size(), 1);
        QVERIFY(hits[0].endsWith(" [DEBUG] tarvik.database: Ayrıntı 7"));
    }

    // ---- these share the one logging configuration of this process; the first makes it

    void first_get_logger_configures_at_info()
    {
        QVERIFY(!QFile::exists(log_file()));
        Logger &db = get_logger(QStringLiteral("database"));
        // The file is created by configuring, before any record is written.
        QVERIFY(QFile::exists(log_file()));

        // Too late to change anything.
        Logger &root = setup_logging(LogLevel::Debug);
        QCOMPARE(root.name(), QStringLiteral("tarvik"));
        QVERIFY(!root.is_enabled_for(LogLevel::Debug));
        QVERIFY(root.is_enabled_for(LogLevel::Info));
        QVERIFY(!db.is_enabled_for(LogLevel::Debug));

        QCOMPARE(db.name(), QStringLiteral("tarvik.database"));
        // Addresses are compared, so these show one shared object per logger: the short name and
        // the name with the "tarvik." prefix lead to the same one, and no name or plain "tarvik"
        // leads to the root.
        QCOMPARE(&get_logger(QStringLiteral("database")), &db);
        QCOMPARE(&get_logger(QStringLiteral("tarvik.database")), &db);
        QCOMPARE(&get_logger(), &root);
        QCOMPARE(&get_logger(QStringLiteral("tarvik")), &root);
        QCOMPARE(&setup_logging(), &root);
        QVERIFY(&get_logger(QStringLiteral("ui")) != &db);
        QCOMPARE(get_logger(QStringLiteral("ui")).name(), QStringLiteral("tarvik.ui"));
    }

    void record_written_once_to_file_and_console()
    {
        // Repeated setup must not attach the outputs again, or the single record below would
        // appear twice.
        setup_logging();
        setup_logging(LogLevel::Warning);
        const QDateTime now = QDateTime::currentDateTime();
        // Cuts the start time to a whole second. A record logged at 12:00:05.700 is stamped
        // 12:00:05, which would otherwise seem earlier than a start at 12:00:05.600.
        const QDateTime before = now.addMSecs(-now.time().msec()); // the stamp has whole seconds
        StdoutCapture capture;
        get_logger(QStringLiteral("database")).info("Ürün %s eklendi, adet %d", QStringLiteral("Kalem"), 12);
        const QByteArray out = capture.finish();
        const QDateTime after = QDateTime::currentDateTime();

        const QList<QByteArray> in_file = containing(all_log_lines(), QStringLiteral("Ürün Kalem eklendi"));
        QCOMPARE(in_file.size(), 1);
        // Compares the whole console output, so this allows neither a second copy nor any other
        // text next to the record.
        QCOMPARE(out, in_file[0] + LINE_END);
        QVERIFY(read_all(log_file()).endsWith(in_file[0] + LINE_END));

        const QRegularExpressionMatch m = RECORD.match(QString::fromUtf8(in_file[0]));
        QVERIFY2(m.hasMatch(), in_file[0].constData());
        QCOMPARE(m.captured(2), QStringLiteral("INFO"));
        QCOMPARE(m.captured(3), QStringLiteral("tarvik.database"));
        QCOMPARE(m.captured(4), QStringLiteral("Ürün Kalem eklendi, adet 12"));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(stamp.isValid());
        QVERIFY2(before <= stamp && stamp <= after, in_file[0].constData());
    }

    void levels_data()
    {
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("written");
        // Debug is below the Info level this process was configured with, so this row expects no
        // line in either output.
        QTest::newRow("debug") << LogLevel::Debug << "DEBUG" << false;
        QTest::newRow("info") << LogLevel::Info << "INFO" << true;
        QTest::newRow("warning") << LogLevel::Warning << "WARNING" << true;
        QTest::newRow("error") << LogLevel::Error << "ERROR" << true;
    }

    void levels()
    {
        QFETCH(LogLevel, level);
        QFETCH(QString, tag);
        QFETCH(bool, written);
        // The log is not emptied between rows, so the level is made part of the text to tell this
        // row's line from the others.
        const QString text = QStringLiteral("Düzey sınaması ") + tag.toLower();

        StdoutCapture capture;
        log_at(get_logger(QStringLiteral("ui")), level, text);
        const QByteArray out = capture.finish();

        const QList<QByteArray> in_file = containing(all_log_lines(), text);
        const QList<QByteArray> on_console = containing(split_lines(out), text);
        QCOMPARE(in_file.size(), written ? 1 : 0);
        QCOMPARE(on_console.size(), written ? 1 : 0);
        if (written) {
            const QByteArray tail = (QStringLiteral(" [%1] tarvik.ui: ").arg(tag) + text).toUtf8();
            QVERIFY2(in_file[0].endsWith(tail), in_file[0].constData());
            QCOMPARE(on_console[0], in_file[0]);
        }
    }

    void message_with_line_breaks_stays_one_line()
    {
        StdoutCapture capture;
        // Breaks come both from the pattern and as "\r\n" just before the argument. The checks
        // require all three parts in one record but do not fix what stands in place of the breaks.
        get_logger().error("İlk satır\nikinci satır\r\n%s", "üçüncü satır");
        capture.finish();

        const QList<QByteArray> lines = all_log_lines();
        const QList<QByteArray> hits = containing(lines, QStringLiteral("İlk satır"));
        QCOMPARE(hits.size(), 1);
        QVERIFY(RECORD.match(QString::fromUtf8(hits[0])).hasMatch());
        QVERIFY(hits[0].contains("ikinci satır"));
        QVERIFY(hits[0].contains("üçüncü satır"));
        QCOMPARE(containing(lines, QStringLiteral("ikinci satır")).size(), 1);
    }

    void qt_messages_are_not_logged()
    {
        // Were logging to take over Qt's message handler, QTest would never see this one.
        QTest::ignoreMessage(QtWarningMsg, "Qt warning 4711");
        qWarning("Qt warning 4711");
        QVERIFY(containing(all_log_lines(), QStringLiteral("4711")).isEmpty());
    }

    void two_threads_never_mix_lines()
    {
        constexpr int per_thread = 2000;
        // Long enough lines that the file rolls over a few times while both threads write.
        const QString padding = QStringLiteral("çğıöşü ÇĞİÖŞÜ ").repeated(20);
        // Captures by reference, which holds because both threads are joined before the locals go
        // out of scope.
        auto run = [&](const QString &logger, const QString &tag) {
            Logger &log = get_logger(logger);
            for (int i = 0; i < per_thread; ++i)
                log.info("Eşzamanlı %s satır %d %s", tag, i, padding);
        };

        StdoutCapture capture;
        std::thread a(run, QStringLiteral("ui"), QStringLiteral("A"));
        std::thread b(run, QStringLiteral("updater"), QStringLiteral("B"));
        a.join();
        b.join();
        // Taken only after both joins, so neither thread is writing while the descriptor is
        // switched back.
        const QByteArray out = capture.finish();

        // The padding is 520 bytes in UTF-8, so the 4000 records come to over two million bytes.
        // Matching it in full up to the end of the line makes a record fail if bytes of another
        // one got into it or part of it was cut off.
        const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\[INFO\\] "
                                                      "tarvik\\.(ui|updater): Eşzamanlı ([AB]) satır (\\d+) ")
                                       + QRegularExpression::escape(padding) + QLatin1Char('$'));
        // A failed QVERIFY or QCOMPARE returns from this lambda only, which is why each call is
        // followed by a look at currentTestFailed().
        const auto check = [&](const QList<QByteArray> &lines, const char *where) {
            QList<int> seen_a(per_thread, 0), seen_b(per_thread, 0);
            const QList<QByteArray> hits = containing(lines, QStringLiteral("Eşzamanlı"));
            for (const QByteArray &line : hits) {
                const QRegularExpressionMatch m = shape.match(QString::fromUtf8(line));
                QVERIFY2(m.hasMatch(), (where + (": " + line)).constData());
                const bool is_a = m.captured(2) == QLatin1String("A");
                QCOMPARE(m.captured(1), is_a ? QStringLiteral("ui") : QStringLiteral("updater"));
                const int i = m.captured(3).toInt();
                QVERIFY(i >= 0 && i < per_thread);
                // Counting each index finds what a total would hide: one lost line and one doubled
                // line still add up to 4000.
                ++(is_a ? seen_a : seen_b)[i];
            }
            QCOMPARE(hits.size(), 2 * per_thread);
            QCOMPARE(seen_a, QList<int>(per_thread, 1));
            QCOMPARE(seen_b, QList<int>(per_thread, 1));
        };
        const QList<QByteArray> in_file = all_log_lines();
        check(in_file, "file");
        if (QTest::currentTestFailed())
            return;
        const QList<QByteArray> on_console = split_lines(out);
        check(on_console, "console");
        if (QTest::currentTestFailed())
            return;
        // Both outputs tell the same story, in the same order.
        QVERIFY(containing(in_file, QStringLiteral("Eşzamanlı")) == containing(on_console, QStringLiteral("Eşzamanlı")));
    }

    void more_than_a_megabyte_rolls_over()
    {
        // A record here takes at least 156 bytes with a one-byte line end, so 9000 of them exceed
        // 1.4 million bytes.
        constexpr int count = 9000;
        const QString padding = QStringLiteral("x").repeated(100);
        StdoutCapture capture;
        Logger &log = get_logger(QStringLiteral("database"));
        for (int i = 0; i < count; ++i)
            log.info("Doldurma %d %s", i, padding);
        capture.finish();

        QVERIFY(QFile::exists(log_file()));
        QVERIFY(QFile::exists(copy_of(log_file(), 1)));
        QVERIFY(!QFile::exists(copy_of(log_file(), LOG_BACKUP_COUNT + 1)));

        // Each copy was closed exactly when the next line would have brought it to the limit.
        QString newer = log_file();
        for (int n = 1; n <= LOG_BACKUP_COUNT && QFile::exists(copy_of(log_file(), n)); ++n) {
            const QString copy = copy_of(log_file(), n);
            const qint64 size = QFileInfo(copy).size();
            // The first line of the newer file is the one that caused the roll-over, so its length
            // with the terminator is what would have been added to this copy.
            const QByteArray first_of_newer = split_lines(read_all(newer)).value(0) + LINE_END;
            QVERIFY2(size < LOG_MAX_BYTES, qPrintable(copy));
            // Together with the check above this fixes the exact point: the copy is still under
            // the limit, and one more line would have reached or passed it.
            QVERIFY2(size + first_of_newer.size() >= LOG_MAX_BYTES, qPrintable(copy));
            newer = copy;
        }
        QVERIFY(QFileInfo(log_file()).size() < LOG_MAX_BYTES);

        // Nothing lost or doubled across the roll-over.
        const QList<QByteArray> hits = containing(all_log_lines(), QStringLiteral("Doldurma "));
        QCOMPARE(hits.size(), count);
        // The lines come back oldest first, so the message number must equal the position; a
        // swapped, lost or repeated record shows up at its index.
        for (int i = 0; i < count; ++i) {
            const QByteArray want = "Doldurma " + QByteArray::number(i) + ' ' + padding.toLatin1();
            QVERIFY2(hits[i].endsWith(want), hits[i].constData());
        }
    }

    // ---- behaviour that needs a process of its own

    void unwritable_log_folder_logs_to_console_only_data() { unwritable_cases(); }
    void unwritable_log_folder_logs_to_console_only()
    {
        // Both data functions use unwritable_cases(), so the current row's tag names the matching
        // row in the child.
        const ChildRun run = run_child(QStringLiteral("child_unwritable_log_folder:")
                                       + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY2(run.finished && run.exit_code == 0, describe(run).constData());
        // Not a word about the missing file, from us or from Qt.
        QVERIFY2(run.err.isEmpty(), describe(run).constData());
        // QTest prints Qt messages on standard output under these labels, so an empty standard
        // error would not be enough to show that Qt stayed quiet.
        for (const char *kind : {"QDEBUG", "QINFO", "QWARN", "QCRITICAL", "QSYSTEM"})
            QVERIFY2(!run.out.contains(kind), describe(run).constData());

        const QList<QByteArray> records = records_in(run.out);
        QCOMPARE(records.size(), 2);
        QVERIFY(records[0].endsWith(" [INFO] tarvik: Konsol kaydı tek"));
        QVERIFY(records[1].endsWith(" [WARNING] tarvik.database: Veritabanı 42"));
    }

    void first_setup_level_is_kept()
    {
        const ChildRun run = run_child(QStringLiteral("child_first_setup_sets_level"));
        QVERIFY2(run.finished && run.exit_code == 0, describe(run).constData());
        const QList<QByteArray> records = records_in(run.out);
        // The child makes two setup calls but logs once, so exactly one record is expected.
        QCOMPARE(records.size(), 1);
        QVERIFY(records[0].endsWith(" [DEBUG] tarvik.database: Ayrıntı 7"));
    }

    // ---- message patterns

    void format_message_data()
    {
        // The formatter runs while this table is built; format_message() only compares the two
        // strings of each row.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << format_log_message("Ürün %s eklendi", {"Kalem"}) << "Ürün Kalem eklendi";
        QTest::newRow("turkish argument")
            << format_log_message("Kullanıcı %s giriş yaptı", {QStringLiteral("Şükrü Çağlayan")})
            << "Kullanıcı Şükrü Çağlayan giriş yaptı";
        QTest::newRow("std::string and string_view")
            << format_log_message("%s/%s", {std::string("ığ"), std::string_view("öş")}) << "ığ/öş";
        QTest::newRow("integer as text") << format_log_message("%s adet", {12}) << "12 adet";
        QTest::newRow("integer") << format_log_message("Stok %d", {-5}) << "Stok -5";
        QTest::newRow("64-bit integer") << format_log_message("%d bayt", {qint64(9000000000)}) << "9000000000 bayt";
        QTest::newRow("text under %d") << format_log_message("%d", {"abc"}) << "abc";
        QTest::newRow("bool and double") << format_log_message("%s %s", {true, 2.5}) << "True 2.5";
        QTest::newRow("exception")
            << format_log_message("Hata: %s", {std::runtime_error("disk dolu")}) << "Hata: disk dolu";
        // Read from left to right, "%%" gives a percent sign and the "%d" after it takes 100,
        // hence "%100 tamam".
        QTest::newRow("percent") << format_log_message("%%%d tamam", {100}) << "%100 tamam";
        QTest::newRow("percent takes no argument") << format_log_message("%% %s", {"x"}) << "% x";
        // The first two characters are used up as a percent sign, so the "s" is plain text and the
        // argument goes unused.
        QTest::newRow("percent then s") << format_log_message("%%s", {"x"}) << "%s";
        // Inserted text is not searched for specifiers: "%s%d" from the first argument stays as it
        // is and "b" goes to the second "%s".
        QTest::newRow("arguments are not scanned")
            << format_log_message("%s %s", {"%s%d", "b"}) << "%s%d b";
        QTest::newRow("too few arguments") << format_log_message("%s ve %d", {"a"}) << "a ve %d";
        // Specifiers without an argument stay in the text, yet "%%" still becomes a single percent
        // sign.
        QTest::newRow("no arguments") << format_log_message("%s %d %%", {}) << "%s %d %";
        QTest::newRow("too many arguments") << format_log_message("%s", {"a", "b", 3}) << "a";
        QTest::newRow("unknown specifier kept") << format_log_message("%x %s", {"a"}) << "%x a";
        QTest::newRow("trailing percent") << format_log_message("yüzde 100%", {}) << "yüzde 100%";
        // The letter takes two bytes in UTF-8; an unknown specifier must be kept without splitting
        // them.
        QTest::newRow("percent before a Turkish letter")
            << format_log_message("%ş %s", {"a"}) << "%ş a";
        QTest::newRow("empty") << format_log_message("", {"a"}) << "";
        // The stray byte must decode just as QString::fromUtf8 decodes it, and must not keep the
        // following "%s" from being filled.
        QTest::newRow("invalid UTF-8")
            << format_log_message("\xff%s", {"a"}) << QString::fromUtf8("\xff") + QStringLiteral("a");
    }

    void format_message()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // ---- the rotating file on its own

    void rollover_threshold_data()
    {
        // With a limit of 100 bytes.
        QTest::addColumn<int>("existing");
        // True puts the existing bytes on disk before the file is opened, so its size has to be
        // picked up from there; false writes them through the object, so its own writes have to
        // count.
        QTest::addColumn<bool>("before_opening");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("rolls");
        QTest::newRow("empty, line one short of the limit") << 0 << true << 99 << false;
        // An empty file takes a line of any length without rolling, since that would only produce
        // an empty copy.
        QTest::newRow("empty, line as long as the limit") << 0 << true << 100 << false;
        // Reaching the limit is enough: 99 + 1 = 100 rolls, while 98 + 1 = 99 in the next row does
        // not.
        QTest::newRow("found one short, line reaches the limit") << 99 << true << 1 << true;
        QTest::newRow("found two short, line stays below") << 98 << true << 1 << false;
        QTest::newRow("found half, line reaches the limit") << 50 << true << 50 << true;
        QTest::newRow("found half, line stays below") << 50 << true << 49 << false;
        QTest::newRow("found over the limit") << 150 << true << 1 << true;
        QTest::newRow("written one short, line reaches the limit") << 99 << false << 1 << true;
        QTest::newRow("written two short, line stays below") << 98 << false << 1 << false;
        QTest::newRow("written half, line passes the limit") << 50 << false << 60 << true;
    }

    void rollover_threshold()
    {
        QFETCH(int, existing);
        QFETCH(bool, before_opening);
        QFETCH(int, line);
        QFETCH(bool, rolls);
        const QString file = path(QStringLiteral("app.log"));
        const QByteArray old_bytes = QByteArray(existing, 'a');
        // The newline is part of the length, so line = 1 gives just "\n" and line must be at least
        // 1.
        const QByteArray new_line = QByteArray(line - 1, 'b') + '\n';

        if (before_opening && existing > 0)
            QVERIFY(write_all(file, old_bytes));
        RotatingFile rf(file, 100, 5);
        QVERIFY(rf.is_open());
        if (!before_opening && existing > 0)
            rf.write(old_bytes);
        // Opening must neither empty nor roll the file, even at 150 bytes, and bytes written
        // through the object must already be on disk.
        QCOMPARE(QFileInfo(file).size(), qint64(existing));
        rf.write(new_line);

        // On a roll-over the old content moves to copy 1 whole and the new line starts the fresh
        // file; a line is not divided between the two.
        if (rolls) {
            QCOMPARE(read_all(copy_of(file, 1)), old_bytes);
            QCOMPARE(read_all(file), new_line);
        } else {
            QVERIFY(!QFile::exists(copy_of(file, 1)));
            QCOMPARE(read_all(file), old_bytes + new_line);
        }
    }

    void many_rollovers_keep_five_copies()
    {
        const QString file = path(QStringLiteral("app.log"));
        // 20-byte lines against a 50-byte limit: two lines per file.
        const auto line = [](int i) { return QByteArray("satir ").append(QByteArray::number(i).rightJustified(2, '0')).leftJustified(19, '.') + '\n'; };
        {
            RotatingFile rf(file, 50, 5);
            for (int i = 0; i < 30; ++i)
                rf.write(line(i));
        }
        QCOMPARE(read_all(file), line(28) + line(29));
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(read_all(copy_of(file, n)), line(28 - 2 * n) + line(29 - 2 * n));
        const QStringList names = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(names, (QStringList{"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.4", "app.log.5"}));
    }

    void copy_that_cannot_be_replaced_loses_no_line()
    {
        // A folder in the way of the copy: neither removable as a file nor a rename target.
        const QString file = path(QStringLiteral("app.log"));
        QVERIFY(write_all(copy_of(file, 1) + QStringLiteral("/inside"), "x"));
        // 95 bytes plus the 11 of the first line make 106, so that write already calls for a
        // roll-over, and so does the second. Neither can succeed, so both lines must be appended
        // to the existing file.
        const QByteArray old_bytes(95, 'a');
        QVERIFY(write_all(file, old_bytes));

        RotatingFile rf(file, 100, 1);
        rf.write("first line\n");
        rf.write("second line\n");
        QCOMPARE(read_all(file), old_bytes + "first line\nsecond line\n");
        QVERIFY(QFileInfo(copy_of(file, 1)).isDir());
    }

    void log_files_are_owner_only_data()
    {
        // The mask only takes bits away from the mode asked for at creation. A usual 0666 would
        // become 0644, 0664 and 0666 in these rows, so 0600 in all of them has to be asked for
        // explicitly.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("copies");
        QTest::newRow("022, rolled into copies") << 0022 << 2;
        QTest::newRow("002, rolled into copies") << 0002 << 2;
        QTest::newRow("000, started afresh") << 0000 << 0;
    }

    void log_files_are_owner_only()
    {
#ifdef Q_OS_WIN
        QSKIP("owner-only modes are set on Linux only");
#else
        QFETCH(int, mask);
        QFETCH(int, copies);
        // Has to be in force before the file is created and stay so through the roll-overs, which
        // create further files.
        const test::ScopedUmask scoped(mask);
        const QString file = path(QStringLiteral("app.log"));
        {
            RotatingFile rf(file, 50, copies);
            QVERIFY(rf.is_open());
            QCOMPARE(test::mode_of(file), 0600);
            // Eight lines make four files' worth. With two copies the oldest pair is dropped; with
            // none the file starts again and no ".1" may appear.
            for (int i = 0; i < 8; ++i)
                rf.write(QByteArray(19, 'x') + '\n'); // two lines a file
        }
        QCOMPARE(test::mode_of(file), 0600);
        for (int n = 1; n <= copies; ++n)
            QVERIFY2(test::mode_of(copy_of(file, n)) == 0600, qPrintable(copy_of(file, n)));
        QVERIFY(!QFile::exists(copy_of(file, copies + 1)));
#endif
    }

    void unopenable_path_is_harmless()
    {
        const QString blocker = path(QStringLiteral("blocker"));
        QVERIFY(write_all(blocker, "file"));
        // A file cannot have children, so this path cannot be opened whatever rights the user has.
        RotatingFile rf(blocker + QStringLiteral("/app.log"), 10, 5);
        QVERIFY(!rf.is_open());
        // Each line is 10 bytes, as long as the limit, so repeated writes must neither open a file
        // nor leave anything behind through a roll-over.
        for (int i = 0; i < 5; ++i)
            rf.write("some line\n");
        QVERIFY(!rf.is_open());
        QCOMPARE(read_all(blocker), QByteArray("file"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("blocker")});
    }
};

TARVIK_TEST_MAIN(TestLogging)
#include "test_logging.moc"
