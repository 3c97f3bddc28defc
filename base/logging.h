#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvik {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// One argument of a printf-style log pattern, already turned into text.
// "%s" takes the text of any value; "%d" takes a whole number.
class LogArg {
public:
    LogArg(const QString &s) : text_(s) {}
    LogArg(const char *s) : text_(QString::fromUtf8(s)) {}
    LogArg(const std::string &s) : text_(QString::fromStdString(s)) {}
    LogArg(std::string_view s) : text_(QString::fromUtf8(s.data(), qsizetype(s.size()))) {}
    LogArg(const std::exception &e) : text_(QString::fromUtf8(e.what())) {}
    LogArg(bool b) : text_(b ? QStringLiteral("True") : QStringLiteral("False")) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    LogArg(I n) : text_(QString::number(n)), integer_(true) {}
    LogArg(double d) : text_(QString::number(d, 'g', 12)) {}

    const QString &text() const { return text_; }
    bool is_integer() const { return integer_; }

private:
    QString text_;
    bool integer_ = false;
};

// Puts the arguments into a printf-style pattern, left to right: "%s", "%d" and "%%".
QString format_log_message(std::string_view pattern, std::initializer_list<LogArg> args);

// A named logger of the "tarvik" tree. Children ("tarvik.database", ...) have no outputs
// of their own and share the level of "tarvik"; every record is written once to each
// output of "tarvik".
class Logger {
public:
    explicit Logger(QString full_name) : name_(std::move(full_name)) {}

    const QString &name() const { return name_; }
    bool is_enabled_for(LogLevel level) const;

    template <typename... Args> void debug(std::string_view pattern, const Args &...args) const
    { log(LogLevel::Debug, pattern, {LogArg(args)...}); }
    template <typename... Args> void info(std::string_view pattern, const Args &...args) const
    { log(LogLevel::Info, pattern, {LogArg(args)...}); }
    template <typename... Args> void warning(std::string_view pattern, const Args &...args) const
    { log(LogLevel::Warning, pattern, {LogArg(args)...}); }
    template <typename... Args> void error(std::string_view pattern, const Args &...args) const
    { log(LogLevel::Error, pattern, {LogArg(args)...}); }

    void log(LogLevel level, std::string_view pattern, std::initializer_list<LogArg> args) const;

private:
    QString name_;
};

// Configures the "tarvik" logger on the first call of the process (level, a size-rotated
// UTF-8 "tarvik.log" in the log folder, standard output unless `console` is false) and
// returns it. Later calls return it unchanged and ignore their arguments.
Logger &setup_logging(LogLevel level = LogLevel::Info, bool console = true);

// "tarvik" for "tarvik" (or nothing), otherwise the child "tarvik.<name>". Configures
// logging first when nothing has done so yet.
Logger &get_logger(const QString &name = QStringLiteral("tarvik"));

// The size-rotating file behind the "tarvik" logger, usable on its own: before a line
// would bring the file to `max_bytes` or more, "f" becomes "f.1", "f.1" becomes "f.2"
// and so on; the copy numbered `backup_count` is dropped.
class RotatingFile {
public:
    RotatingFile(QString path, qint64 max_bytes, int backup_count);
    ~RotatingFile();
    RotatingFile(const RotatingFile &) = delete;
    RotatingFile &operator=(const RotatingFile &) = delete;

    bool is_open() const;
    // Writes one already terminated line (UTF-8 bytes); rolls over first when needed.
    void write(const QByteArray &line);

private:
    void roll_over();

    struct Impl;
    Impl *d;
};

inline constexpr qint64 LOG_MAX_BYTES = 1000000;
inline constexpr int LOG_BACKUP_COUNT = 5;
inline constexpr char LOG_FILE_NAME[] = "tarvik.log";

} // namespace tarvik
