#include "app/cli.h"

#include "base/logging.h"
#include "base/paths.h"
#include "base/version.h"
#include "store/accounts.h"
#include "store/backups.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/server_migration.h"
#include "store/sql.h"
#include "ui/audit_action_text.h"
#include "base/number_text.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include "app/console_win.h"
#endif

namespace tarvik::cli {
namespace {

enum class Verb { Version, Help, Check, Backup, Restore, Audit, ResetPassword, MigrateToServer };

struct Request {
    Verb verb = Verb::Help;
    QString argument;              // the verb's value, when it takes one
    int count = 0;                 // --audit: how many rows
    std::optional<QString> database;
    std::optional<QString> server; // --server: a PostgreSQL connection text instead of the file
};

constexpr int DEFAULT_AUDIT_ROWS = 20;
constexpr int MAX_AUDIT_ROWS = 1'000'000;

struct VerbInfo {
    const char *name;
    Verb verb;
    enum { None, Optional, Required } value;
};

constexpr VerbInfo VERBS[] = {
    {"--version", Verb::Version, VerbInfo::None},
    {"--help", Verb::Help, VerbInfo::None},
    {"--check", Verb::Check, VerbInfo::None},
    {"--backup", Verb::Backup, VerbInfo::Optional},
    {"--restore", Verb::Restore, VerbInfo::Required},
    {"--audit", Verb::Audit, VerbInfo::Optional},
    {"--reset-password", Verb::ResetPassword, VerbInfo::Required},
    {"--migrate-to-server", Verb::MigrateToServer, VerbInfo::Required},
};

const VerbInfo *find_verb(const QString &arg)
{
    if (arg == QLatin1String("-h"))
        return &VERBS[1];
    for (const VerbInfo &v : VERBS) {
        if (arg == QLatin1String(v.name))
            return &v;
    }
    return nullptr;
}

// Reads the arguments into a request, or gives the message that says what is wrong.
std::optional<Request> parse(const QStringList &args, const TextTable &t, QString &error)
{
    Request request;
    const VerbInfo *verb = nullptr;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--database") || arg == QLatin1String("--server")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                error = t.format(u"cli.missing_value", {arg});
                return std::nullopt;
            }
            (arg == QLatin1String("--server") ? request.server : request.database) = args[++i];
            continue;
        }
        const VerbInfo *found = find_verb(arg);
        if (!found) {
            error = t.format(arg.startsWith(u'-') ? u"cli.unknown_verb" : u"cli.extra_argument", {arg});
            return std::nullopt;
        }
        if (verb) {
            error = t.format(u"cli.one_verb", {QLatin1String(verb->name), arg});
            return std::nullopt;
        }
        verb = found;
        request.verb = found->verb;
        const bool next_is_value = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"));
        if (found->value == VerbInfo::Required && !next_is_value) {
            error = t.format(u"cli.missing_value", {arg});
            return std::nullopt;
        }
        if (found->value != VerbInfo::None && next_is_value)
            request.argument = args[++i];
    }
    if (!verb) {
        error = t[u"cli.no_verb"];
        return std::nullopt;
    }
    if (request.server && request.database) {
        error = t[u"cli.server_and_database"];
        return std::nullopt;
    }
    if (request.verb == Verb::Audit) {
        bool ok = true;
        request.count = request.argument.isEmpty() ? DEFAULT_AUDIT_ROWS : request.argument.toInt(&ok);
        if (!ok || request.count < 1 || request.count > MAX_AUDIT_ROWS) {
            error = t.format(u"cli.bad_count", {request.argument});
            return std::nullopt;
        }
    }
    return request;
}

// Text that came from users (names, details) goes to a terminal: control characters
// there could move the cursor, recolour or retitle it, so they are shown as '?'; line
// breaks and tabs become spaces so that each row stays one line.
QString terminal_safe(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
        else if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return safe;
}

// What was wrong, the usage line (the help's first) and where to find the rest.
void report_usage_error(const QString &error, QTextStream &err, const TextTable &t)
{
    err << terminal_safe(error) << u'\n'
        << t[u"cli.help"].section(u'\n', 0, 0) << u'\n'
        << t[u"cli.see_help"] << Qt::endl;
}

int print_audit(Database &db, const Request &request, QTextStream &out, const TextTable &t)
{
    const std::vector<AuditRow> rows = db.get_recent_audit(request.count);
    if (rows.empty()) {
        out << t[u"cli.audit_empty"] << Qt::endl;
        return EXIT_OK;
    }
    // Times and action names as the audit window shows them, in the same language.
    for (const AuditRow &row : rows) {
        out << terminal_safe(date_time_text(row.ts, t.language())) << u'\t'
            << terminal_safe(row.username.value_or(QStringLiteral("-"))) << u'\t'
            << terminal_safe(audit_action_text(t, row.action)) << u'\t' << terminal_safe(row.detail.value_or(QString()))
            << u'\n';
    }
    out.flush();
    return EXIT_OK;
}

// The full check: the file's own integrity, its references and every product's stock
// against its movements.
int check(Database &db, QTextStream &out)
{
    LedgerCheck ledger(db);
    const LedgerReport report = ledger.run(LedgerReport::Depth::Full);
    for (const QString &line : report.lines(saved_language_table()))
        out << terminal_safe(line) << u'\n';
    out.flush();
    return report.ok() ? EXIT_OK : EXIT_PROBLEMS;
}

// A copy of the store, made through a connection of its own while other copies of the
// program may go on working; a damaged store still gets copied as far as the engine can.
int backup(const QString &db_file, const Request &request, QTextStream &out, QTextStream &err, const TextTable &t)
{
    std::optional<QString> destination;
    if (!request.argument.isEmpty())
        destination = QDir::current().absoluteFilePath(request.argument);
    const BackupOutcome outcome = backup_now(db_file, destination, std::nullopt, QDateTime::currentDateTime());
    if (outcome.status != BackupOutcome::Status::Done) {
        err << terminal_safe(t.format(u"backup.failed", {outcome.error})) << Qt::endl;
        return EXIT_FAILED;
    }
    out << t.format(u"backup.done", {QDir::toNativeSeparators(outcome.path)}) << Qt::endl;
    return EXIT_OK;
}

// The same checks and safety as the window's restore: a refused file changes nothing,
// and the data replaced is kept as a pre-restore copy first.
int restore(const QString &db_file, const Request &request, QTextStream &out, QTextStream &err, const TextTable &t)
{
    RestoreOptions options;
    const QString source = QDir::current().absoluteFilePath(request.argument);
    const RestoreOutcome outcome = restore_from_file(db_file, source, options);
    switch (outcome.status) {
    case RestoreOutcome::Status::Restored:
        out << t.format(u"cli.restored", {QDir::toNativeSeparators(outcome.pre_restore_copy)}) << Qt::endl;
        if (!outcome.left_out.isEmpty())
            out << terminal_safe(t.format(u"restore.left_out", {outcome.left_out.join(QStringLiteral(", "))})) << Qt::endl;
        return EXIT_OK;
    case RestoreOutcome::Status::UpgradeFailed:
        err << terminal_safe(t.format(u"restore.upgrade_failed", {outcome.detail, outcome.pre_restore_copy})) << Qt::endl;
        return EXIT_CANNOT_OPEN;
    case RestoreOutcome::Status::Busy:
        err << t[u"cli.busy"] << Qt::endl;
        return EXIT_BUSY;
    default:
        err << terminal_safe(outcome.refusal_text(t)) << Qt::endl;
        return EXIT_FAILED;
    }
}

// The file copied into an empty server database through a read-only connection of its
// own; the file is never opened as a store, so nothing in it changes.
int migrate(const QString &db_file, const Request &request, QTextStream &out, QTextStream &err,
            const TextTable &t)
{
    const MigrationReport report = migrate_to_server(db_file, request.argument);
    QTextStream &stream = report.ok() ? out : err;
    for (const QString &line : report.lines(t))
        stream << terminal_safe(line) << u'\n';
    stream.flush();
    switch (report.status) {
    case MigrationReport::Status::Copied:
        return EXIT_OK;
    case MigrationReport::Status::FileUnreadable:
    case MigrationReport::Status::WrongVersion:
    case MigrationReport::Status::BadValue:
        return EXIT_CANNOT_OPEN;
    default:
        return EXIT_FAILED;
    }
}

// Who ran the command, as far as the system says: the audit row names the system
// account, since nobody signed in.
QString system_account()
{
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("?");
}

int reset_password(Database &db, const Request &request, QTextStream &out, QTextStream &err, const TextTable &t)
{
    const QString &username = request.argument;
    if (!db._get_user_row(username)) {
        err << t.format(u"cli.unknown_user", {terminal_safe(username)}) << Qt::endl;
        return EXIT_UNKNOWN_USER;
    }
    const QString password = _generate_strong_password();
    // New password, lifted lock-out and the audit row: all or nothing.
    if (!db.reset_password_from_command_line(username, password, system_account())) {
        err << t.format(u"cli.unknown_user", {terminal_safe(username)}) << Qt::endl;
        return EXIT_UNKNOWN_USER;
    }
    // Shown this once and kept nowhere else.
    out << t.format(u"cli.password_reset", {terminal_safe(username), password}) << Qt::endl;
    return EXIT_OK;
}

} // namespace

bool is_qt_option(const QString &argument)
{
    // Those of QGuiApplication (X11's -display and -geometry among them) and QApplication.
    static constexpr QLatin1StringView NAMES[] = {
        QLatin1StringView("platform"),     QLatin1StringView("platformpluginpath"),
        QLatin1StringView("platformtheme"), QLatin1StringView("plugin"),
        QLatin1StringView("qwindowgeometry"), QLatin1StringView("qwindowicon"),
        QLatin1StringView("qwindowtitle"), QLatin1StringView("reverse"),
        QLatin1StringView("session"),      QLatin1StringView("display"),
        QLatin1StringView("geometry"),     QLatin1StringView("style"),
        QLatin1StringView("stylesheet"),   QLatin1StringView("widgetcount"),
        QLatin1StringView("testability"),  QLatin1StringView("nograb"),
        QLatin1StringView("dograb"),       QLatin1StringView("qmljsdebugger"),
    };
    // These take their value after '=' as well.
    static constexpr QLatin1StringView WITH_EQUALS[] = {
        QLatin1StringView("style="), QLatin1StringView("stylesheet="), QLatin1StringView("qmljsdebugger="),
    };
    QStringView name(argument);
    if (!name.startsWith(u'-'))
        return false;
    // Qt reads "--name" as "-name".
    name = name.sliced(name.startsWith(u"--") ? 2 : 1);
    for (QLatin1StringView known : NAMES) {
        if (name == known)
            return true;
    }
    for (QLatin1StringView prefix : WITH_EQUALS) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

bool wants_command_line(const QStringList &arguments)
{
    // "--server CONNINFO" may come first either way: alone it starts the window.
    qsizetype first = 0;
    if (first < arguments.size() && arguments[first] == QLatin1String("--server"))
        first += 2;
    if (first >= arguments.size())
        return false;
    const QString &arg = arguments[first];
    if (arg == QLatin1String("--database") || find_verb(arg) != nullptr)
        return true;
    // A typo of a verb ("--bakup") must not open the window: a scheduled job would wait
    // on it for ever, and the window makes a database and credentials where there were
    // none. The command line refuses it with its usage line instead.
    return arg.startsWith(u'-') && !is_qt_option(arg);
}

std::optional<QString> server_option(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--server"));
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= arguments.size() || arguments[at + 1].startsWith(QLatin1String("--")))
        return QString();
    return arguments[at + 1];
}

bool wants_command_line(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return wants_command_line(arguments);
}

int execute(const QStringList &arguments, QTextStream &out, QTextStream &err, const QString &database)
{
    const TextTable &t = saved_language_table();
    QString error;
    const std::optional<Request> request = parse(arguments, t, error);
    if (!request) {
        report_usage_error(error, err, t);
        return EXIT_USAGE;
    }
    switch (request->verb) {
    case Verb::Version:
        out << QStringLiteral("Tarvik %1").arg(QLatin1String(APP_VERSION)) << Qt::endl;
        return EXIT_OK;
    case Verb::Help:
        out << t[u"cli.help"] << QStringLiteral("\n\n") << t[u"cli.help_server"] << Qt::endl;
        return EXIT_OK;
    default:
        break;
    }

    // A server's copies are made with the server's own tools; nothing is opened for them.
    if (request->server && (request->verb == Verb::Backup || request->verb == Verb::Restore)) {
        err << t.format(u"cli.server_backup", {request->verb == Verb::Backup ? QStringLiteral("--backup")
                                                                              : QStringLiteral("--restore")})
            << Qt::endl;
        return EXIT_USAGE;
    }
    const QString path = request->database.value_or(database);
    // Opening a missing file would make an empty database: a verb never does.
    if (!request->server && !QFileInfo(path).isFile()) {
        err << t.format(u"cli.no_database", {path}) << Qt::endl;
        return EXIT_NO_DATABASE;
    }
    // Both work on the file through connections of their own: a store too damaged to
    // open is exactly what a restore is for.
    if (request->verb == Verb::Backup)
        return backup(path, *request, out, err, t);
    if (request->verb == Verb::Restore)
        return restore(path, *request, out, err, t);
    if (request->verb == Verb::MigrateToServer)
        return migrate(path, *request, out, err, t);
    try {
        const std::unique_ptr<Database> store =
            request->server ? Database::open_server(*request->server) : std::make_unique<Database>(path);
        Database &db = *store;
        switch (request->verb) {
        case Verb::Check:
            return check(db, out);
        case Verb::Audit:
            return print_audit(db, *request, out, t);
        case Verb::ResetPassword:
            return reset_password(db, *request, out, err, t);
        default:
            return EXIT_USAGE;
        }
    } catch (const sql::DatabaseError &e) {
        if (e.is_busy()) {
            err << t[u"cli.busy"] << Qt::endl;
            return EXIT_BUSY;
        }
        err << t.format(u"cli.cannot_open", {e.message()}) << Qt::endl;
        return EXIT_CANNOT_OPEN;
    } catch (const std::exception &e) {
        err << t.format(u"cli.cannot_open", {QString::fromLocal8Bit(e.what())}) << Qt::endl;
        return EXIT_CANNOT_OPEN;
    }
}

int run(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // A window program has no console of its own: borrow the one it was started from.
    attach_parent_console();
#endif
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        // Wrong usage is answered before anything is made, the log and data folders
        // included, and so are the verbs that need neither.
        const TextTable &t = saved_language_table();
        QString error;
        const std::optional<Request> request = parse(arguments, t, error);
        if (!request) {
            report_usage_error(error, err, t);
            return EXIT_USAGE;
        }
        if (request->verb == Verb::Version || request->verb == Verb::Help)
            return execute(arguments, out, err, QString());
        // The log file still gets the store's lines; the terminal gets only the answer.
        setup_logging(LogLevel::Info, /*console=*/false);
        return execute(arguments, out, err, database_path());
    } catch (const std::exception &e) {
        err << saved_language_table()[u"msg.unexpected_error"] << u' ' << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return EXIT_FAILED;
    }
}

} // namespace tarvik::cli
