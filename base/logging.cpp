#include "base/logging.h"

#include "base/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace tarvik {
namespace {

#ifdef Q_OS_WIN
constexpr char LINE_END[] = "\r\n";
#else
constexpr char LINE_END[] = "\n";
#endif

// A plain array, not a QString, so that logging from static initialisers of other files is safe.
constexpr char ROOT_NAME[] = "tarvik";

struct Registry {
    std::once_flag configured;
    std::atomic<int> level{int(LogLevel::Info)};

    // Held while a record is put together and written, so that lines of different
    // threads never mix and reach every output in the same order.
    std::mutex write_mutex;
    std::unique_ptr<RotatingFile> file;
    bool console = false;

    std::mutex children_mutex;
    std::map<QString, std::unique_ptr<Logger>> children;

    Logger root{QLatin1String(ROOT_NAME)};
};

// Never destroyed: code that runs during static destruction may still log, and the
// loggers handed out by reference must outlive it.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

void configure(Registry &r, LogLevel level, bool console)
{
    r.level.store(int(level));
    try {
        auto file = std::make_unique<RotatingFile>(QDir(logs_dir()).filePath(QLatin1String(LOG_FILE_NAME)),
                                                   LOG_MAX_BYTES, LOG_BACKUP_COUNT);
        if (file->is_open())
            r.file = std::move(file);
    } catch (...) {
        // No log folder: the console alone has to do, and there is nowhere to say so.
    }
    r.console = console;
}

Registry &configured_registry()
{
    Registry &r = registry();
    try {
        std::call_once(r.configured, configure, std::ref(r), LogLevel::Info, true);
    } catch (...) {
    }
    return r;
}

const char *level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

// A record is one line whatever the message holds, so that the file can be read line by line.
QString single_line(QString message)
{
    if (message.contains(QLatin1Char('\n')) || message.contains(QLatin1Char('\r'))) {
        message.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        message.replace(QLatin1Char('\r'), QLatin1String("\\n"));
        message.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    return message;
}

} // namespace

QString format_log_message(std::string_view pattern, std::initializer_list<LogArg> args)
{
    QString out;
    out.reserve(qsizetype(pattern.size()) + 16);
    auto next = args.begin();
    std::size_t plain_start = 0;
    auto flush_plain = [&](std::size_t end) {
        // '%' is ASCII, so cutting there never splits a multi-byte UTF-8 sequence.
        if (end > plain_start)
            out += QString::fromUtf8(pattern.data() + plain_start, qsizetype(end - plain_start));
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            ++i;
            continue;
        }
        const char spec = pattern[i + 1];
        if (spec == '%') {
            flush_plain(i);
            out += QLatin1Char('%');
        } else if ((spec == 's' || spec == 'd') && next != args.end()) {
            flush_plain(i);
            // A non-integer under "%d" still shows its text rather than losing the value.
            out += next->text();
            ++next;
        } else {
            // Unknown specifier or no argument left: kept as written.
            i += 2;
            continue;
        }
        i += 2;
        plain_start = i;
    }
    flush_plain(pattern.size());
    return out;
}

bool Logger::is_enabled_for(LogLevel level) const
{
    return int(level) >= registry().level.load(std::memory_order_relaxed);
}

void Logger::log(LogLevel level, std::string_view pattern, std::initializer_list<LogArg> args) const
{
    try {
        Registry &r = configured_registry();
        if (!is_enabled_for(level))
            return;
        const QString message = single_line(format_log_message(pattern, args));

        std::lock_guard lock(r.write_mutex);
        // The time is taken under the lock so that the lines of a file are in time order.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QByteArray line = stamp.toUtf8();
        line += " [";
        line += level_name(level);
        line += "] ";
        line += name_.toUtf8();
        line += ": ";
        line += message.toUtf8();
        line += LINE_END;

        if (r.file)
            r.file->write(line);
        if (r.console) {
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
            std::fflush(stdout);
        }
    } catch (...) {
        // Logging must never take the program down.
    }
}

Logger &setup_logging(LogLevel level, bool console)
{
    Registry &r = registry();
    try {
        std::call_once(r.configured, configure, std::ref(r), level, console);
    } catch (...) {
    }
    return r.root;
}

Logger &get_logger(const QString &name)
{
    Registry &r = configured_registry();
    try {
        const QString root_name = QLatin1String(ROOT_NAME);
        QString child = name;
        if (child.startsWith(root_name + QLatin1Char('.')))
            child = child.mid(root_name.size() + 1);
        else if (child == root_name)
            child.clear();
        if (child.isEmpty())
            return r.root;

        std::lock_guard lock(r.children_mutex);
        std::unique_ptr<Logger> &slot = r.children[child];
        if (!slot)
            slot = std::make_unique<Logger>(root_name + QLatin1Char('.') + child);
        return *slot;
    } catch (...) {
        return r.root;
    }
}

// ---------------------------------------------------------------- RotatingFile

struct RotatingFile::Impl {
    QString path;
    qint64 max_bytes;
    int backup_count;
    QFile file;

    bool open()
    {
        file.setFileName(path);
        // Unbuffered: every line is on disk at once, and nothing is lost when the process
        // ends without running destructors.
        // Owner-only: the lines name users and files. The copies are this file renamed
        // and keep its bits.
        return open_private(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    QString copy_name(int n) const { return path + QLatin1Char('.') + QString::number(n); }
};

RotatingFile::RotatingFile(QString path, qint64 max_bytes, int backup_count)
    : d(new Impl{std::move(path), max_bytes, backup_count, {}})
{
    d->open();
}

RotatingFile::~RotatingFile() { delete d; }

bool RotatingFile::is_open() const { return d->file.isOpen(); }

void RotatingFile::write(const QByteArray &line)
{
    // A failed roll-over may have left the file closed; try again rather than go quiet.
    if (!d->file.isOpen() && !d->open())
        return;
    if (d->max_bytes > 0) {
        // Asked of the file itself, so that a file that was already large when it was
        // opened rolls over in time too.
        const qint64 size = d->file.size();
        // An empty file is never rolled over: a copy of nothing would only push real
        // history out of the last copy.
        if (size > 0 && size + line.size() >= d->max_bytes) {
            roll_over();
            if (!d->file.isOpen())
                return;
        }
    }
    d->file.write(line);
}

void RotatingFile::roll_over()
{
    // Windows refuses to rename an open file.
    d->file.close();
    if (d->backup_count > 0) {
        for (int n = d->backup_count - 1; n >= 1; --n) {
            const QString from = d->copy_name(n);
            if (QFile::exists(from)) {
                QFile::remove(d->copy_name(n + 1));
                QFile::rename(from, d->copy_name(n + 1));
            }
        }
        QFile::remove(d->copy_name(1));
        // When this fails the current file simply keeps growing; losing lines would be worse.
        QFile::rename(d->path, d->copy_name(1));
        d->open();
    } else {
        // No copies wanted: start afresh.
        d->file.setFileName(d->path);
        open_private(d->file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
}

} // namespace tarvik
