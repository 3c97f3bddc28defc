#include "store/backups.h"

#include "base/logging.h"
#include "base/errors.h"
#include "base/paths.h"
#include "store/credentials_file.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/sql.h"
#include "base/texts.h"

#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("backups")); }

// Pages per step of a copy: a few megabytes, so that progress moves and a stop is
// heard soon, while the step's own cost stays small beside the copying.
constexpr int kPagesPerStep = 1024;

constexpr std::array<const char *, 5> kOurTables = {"products", "stock_movements", "users", "categories",
                                                    "audit_log"};

const QString &kind_tag(BackupKind kind)
{
    static const QString automatic = QStringLiteral("auto");
    static const QString manual = QStringLiteral("manual");
    static const QString pre_restore = QStringLiteral("prerestore");
    switch (kind) {
    case BackupKind::Automatic:
        return automatic;
    case BackupKind::Manual:
        return manual;
    case BackupKind::PreRestore:
        break;
    }
    return pre_restore;
}

std::int64_t int_pragma(sql::Connection &conn, std::string_view pragma)
{
    sql::Statement stmt(conn, pragma);
    return stmt.step() ? stmt.int64(0) : 0;
}

// A name in `dir` for a copy of `kind` made at `time`, one second later for each name
// already taken (two copies in one second, or a clock set back onto an earlier copy).
QString free_backup_path(const QString &dir, BackupKind kind, QDateTime time)
{
    const QDir folder(dir);
    for (;;) {
        const QString path = folder.filePath(backup_file_name(kind, time));
        if (!QFileInfo::exists(path))
            return path;
        time = time.addSecs(1);
    }
}

QString local_stamp(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The same row Database::log_event writes, through a connection of the caller's thread.
void write_audit_row(const QString &db_file, const std::optional<QString> &username, const QString &action,
                     const QString &detail, const QDateTime &now)
{
    try {
        sql::Connection conn(db_file);
        conn.exec("PRAGMA busy_timeout = 5000");
        sql::Statement stmt(conn, "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
        stmt.bind_all(local_stamp(now), username, action, detail);
        stmt.run();
    } catch (const std::exception &e) {
        log().warning("audit_log yazılamadı: %s", e);
    }
}

// Runs a backup from `from` into `to` in steps until done. Busy or locked steps are
// tried again until `busy_timeout_ms` has passed. Returns the engine's last result:
// SQLITE_DONE, SQLITE_BUSY (gave up waiting), SQLITE_ABORT (the progress said stop) or an
// error, after which the backup is finished (nothing written unless SQLITE_DONE).
int run_backup(sql::Connection &to, sql::Connection &from, const CopyProgress &progress, int busy_timeout_ms,
               QString *error)
{
    sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup) {
        *error = QString::fromUtf8(sqlite3_errmsg(to.handle()));
        return sqlite3_errcode(to.handle());
    }
    QElapsedTimer waited;
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        if (rc == SQLITE_OK || rc == SQLITE_DONE) {
            waited.invalidate();
            const std::int64_t total = sqlite3_backup_pagecount(backup);
            if (progress && !progress(total - sqlite3_backup_remaining(backup), total) && rc != SQLITE_DONE) {
                rc = SQLITE_ABORT;
                break;
            }
            if (rc == SQLITE_DONE)
                break;
            continue;
        }
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            if (!waited.isValid())
                waited.start();
            if (waited.elapsed() < busy_timeout_ms) {
                QThread::msleep(20);
                continue;
            }
            rc = SQLITE_BUSY;
        }
        break;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ABORT && error->isEmpty())
        *error = QString::fromUtf8(sqlite3_errstr(rc));
    const int finish_rc = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finish_rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(to.handle()));
        return finish_rc;
    }
    return rc;
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

} // namespace

QString backups_dir_for(const QString &db_file)
{
    return QFileInfo(db_file).absoluteDir().filePath(QStringLiteral("backups"));
}

QString backup_file_name(BackupKind kind, const QDateTime &time)
{
    return QStringLiteral("stok_takip_%1Z_%2.db")
        .arg(time.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss")), kind_tag(kind));
}

std::optional<BackupName> parse_backup_name(const QString &file_name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^stok_takip_(\\d{8})_(\\d{6})Z_(auto|manual|prerestore)\\.db$"));
    const QRegularExpressionMatch match = pattern.match(file_name);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(match.captured(2), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    BackupName name;
    name.file_name = file_name;
    name.time = QDateTime(date, time, Qt::UTC);
    const QString tag = match.captured(3);
    name.kind = tag == kind_tag(BackupKind::Automatic) ? BackupKind::Automatic
                : tag == kind_tag(BackupKind::Manual)  ? BackupKind::Manual
                                                       : BackupKind::PreRestore;
    return name;
}

std::vector<BackupName> list_backups(const QString &dir)
{
    std::vector<BackupName> found;
    for (const QString &file : QDir(dir).entryList(QDir::Files, QDir::Name)) {
        if (std::optional<BackupName> name = parse_backup_name(file))
            found.push_back(std::move(*name));
    }
    return found;
}

std::vector<BackupName> backups_to_delete(const std::vector<BackupName> &backups, const QDateTime &now)
{
    // Automatic copies up to now, newest first.
    std::vector<std::size_t> automatic;
    for (std::size_t i = 0; i < backups.size(); ++i) {
        if (backups[i].kind == BackupKind::Automatic && backups[i].time <= now)
            automatic.push_back(i);
    }
    std::sort(automatic.begin(), automatic.end(),
              [&](std::size_t a, std::size_t b) { return backups[a].time > backups[b].time; });

    std::set<std::size_t> keep;
    // The newest copy whose local day lies in [first, end).
    const auto keep_newest = [&](const QDate &first, const QDate &end) {
        for (std::size_t i : automatic) {
            const QDate day = backups[i].time.toLocalTime().date();
            if (day >= first && day < end) {
                keep.insert(i);
                return;
            }
        }
    };
    const QDate today = now.toLocalTime().date();
    for (int d = 0; d < 7; ++d)
        keep_newest(today.addDays(-d), today.addDays(-d + 1));
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    for (int w = 0; w < 4; ++w)
        keep_newest(monday.addDays(-7 * w), monday.addDays(-7 * w + 7));
    const QDate first_of_month(today.year(), today.month(), 1);
    for (int m = 0; m < 12; ++m)
        keep_newest(first_of_month.addMonths(-m), first_of_month.addMonths(-m + 1));

    std::vector<BackupName> doomed;
    for (std::size_t i : automatic) {
        if (!keep.count(i))
            doomed.push_back(backups[i]);
    }
    return doomed;
}

namespace {

// Deletes the copies named in `dir`; each one deleted is named in the log, so that a copy
// found missing later can be told apart from one that never was.
QStringList delete_backups(const QString &dir, const std::vector<BackupName> &doomed)
{
    QStringList deleted;
    const QDir folder(dir);
    for (const BackupName &old : doomed) {
        const QString path = folder.filePath(old.file_name);
        if (QFile::remove(path)) {
            deleted << path;
            log().info("Eski otomatik yedek silindi: %s", old.file_name);
        } else {
            log().warning("Eski yedek silinemedi: %s", path);
        }
    }
    return deleted;
}

} // namespace

QStringList rotate_backups(const QString &dir, const QDateTime &now)
{
    return delete_backups(dir, backups_to_delete(list_backups(dir), now));
}

bool automatic_backup_due(const std::vector<BackupName> &backups, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    return std::none_of(backups.begin(), backups.end(), [&](const BackupName &b) {
        return b.kind == BackupKind::Automatic && b.time <= now && b.time.toLocalTime().date() == today;
    });
}

RotationPlan plan_rotation(const std::vector<BackupName> &backups, const QDateTime &now)
{
    RotationPlan plan;
    plan.copy_due = automatic_backup_due(backups, now);

    const QDate today = now.toLocalTime().date();
    std::optional<QDate> newest_before_today;
    std::vector<const BackupName *> up_to_now;
    for (const BackupName &b : backups) {
        if (b.kind != BackupKind::Automatic)
            continue;
        const QDate day = b.time.toLocalTime().date();
        if (day < today && (!newest_before_today || day > *newest_before_today))
            newest_before_today = day;
        if (b.time <= now)
            up_to_now.push_back(&b);
    }
    // Today's own copies say nothing about the clock: they were made by it.
    plan.held = newest_before_today && newest_before_today->daysTo(today) > 1;
    if (plan.held)
        return plan;

    std::sort(up_to_now.begin(), up_to_now.end(), [](const BackupName *a, const BackupName *b) {
        return a->time != b->time ? a->time > b->time : a->file_name > b->file_name;
    });
    std::set<QString> kept;
    for (std::size_t i = 0; i < up_to_now.size() && i < std::size_t(kAlwaysKeptCopies); ++i)
        kept.insert(up_to_now[i]->file_name);
    for (BackupName &doomed : backups_to_delete(backups, now)) {
        if (!kept.count(doomed.file_name))
            plan.to_delete.push_back(std::move(doomed));
    }
    return plan;
}

BackupOutcome copy_database(const QString &db_file, const QString &destination, const CopyProgress &progress)
{
    BackupOutcome outcome;
    if (!QFileInfo(db_file).isFile()) {
        outcome.error = QStringLiteral("%1: dosya yok").arg(QDir::toNativeSeparators(db_file));
        return outcome;
    }
    // The store's own files are never written over: other connections have them open.
    for (const QString &own : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (canonical(destination) == canonical(db_file + own)) {
            outcome.error = QStringLiteral("%1: veritabanının kendi dosyası").arg(QDir::toNativeSeparators(destination));
            return outcome;
        }
    }
    // Written beside the destination under another name and renamed at the end, so that
    // a failed or stopped copy never leaves half a database where a copy is expected.
    const QString part = destination + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    try {
        {
            QFile made(part);
            if (!open_private(made, QIODevice::WriteOnly | QIODevice::NewOnly))
                throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(destination), made.errorString()));
        }
        int rc = SQLITE_OK;
        QString error;
        {
            sql::Connection source(db_file);
            source.exec("PRAGMA busy_timeout = 5000");
            // One read transaction for the whole copy: every step sees the same snapshot,
            // so a writer meanwhile neither restarts the copy nor mixes two states.
            sql::Transaction snapshot(source, sql::Transaction::Mode::Deferred);
            int_pragma(source, "SELECT count(*) FROM sqlite_master");
            sql::Connection copy(part);
            rc = run_backup(copy, source, progress, 5000, &error);
            copy.close();
        }
        if (rc == SQLITE_ABORT) {
            QFile::remove(part);
            outcome.status = BackupOutcome::Status::Cancelled;
            return outcome;
        }
        if (rc != SQLITE_DONE)
            throw Error(error);
        if (QFileInfo::exists(destination) && !QFile::remove(destination))
            throw Error(QStringLiteral("%1: eski dosya silinemedi").arg(QDir::toNativeSeparators(destination)));
        if (!QFile::rename(part, destination))
            throw Error(QStringLiteral("%1: dosya adı verilemedi").arg(QDir::toNativeSeparators(destination)));
        outcome.status = BackupOutcome::Status::Done;
        outcome.path = QDir::toNativeSeparators(destination);
        log().info("Veritabanı yedeği alındı: %s", outcome.path);
    } catch (const std::exception &e) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        outcome.status = BackupOutcome::Status::Failed;
        outcome.error = QString::fromUtf8(e.what());
        log().error("Veritabanı yedeği alınamadı: %s", outcome.error);
    }
    return outcome;
}

BackupOutcome run_automatic_backup(const QString &db_file, const QDateTime &now, const CopyProgress &progress)
{
    const QString dir = backups_dir_for(db_file);
    if (!plan_rotation(list_backups(dir), now).copy_due) {
        BackupOutcome outcome;
        outcome.status = BackupOutcome::Status::NotDue;
        return outcome;
    }
    try {
        make_private_dir(dir);
    } catch (const Error &e) {
        BackupOutcome outcome;
        outcome.error = e.message();
        log().error("Yedek klasörü oluşturulamadı: %s", outcome.error);
        return outcome;
    }
    BackupOutcome outcome = copy_database(db_file, free_backup_path(dir, BackupKind::Automatic, now), progress);
    if (outcome.status == BackupOutcome::Status::Done) {
        // Planned again with today's copy among the others: it is one of the newest kept.
        const RotationPlan plan = plan_rotation(list_backups(dir), now);
        if (plan.held)
            log().warning("Eski otomatik yedekler silinmedi: saat (%s) en yeni yedeğin gününden bir günden fazla "
                          "ileride; tarihler tutarlı olana dek hiçbiri silinmeyecek",
                          local_stamp(now));
        outcome.rotated = delete_backups(dir, plan.to_delete);
    }
    return outcome;
}

BackupOutcome backup_now(const QString &db_file, const std::optional<QString> &destination,
                         const std::optional<QString> &username, const QDateTime &now, const CopyProgress &progress)
{
    QString target;
    if (destination) {
        target = *destination;
    } else {
        const QString dir = backups_dir_for(db_file);
        try {
            make_private_dir(dir);
        } catch (const Error &e) {
            BackupOutcome outcome;
            outcome.error = e.message();
            return outcome;
        }
        target = free_backup_path(dir, BackupKind::Manual, now);
    }
    BackupOutcome outcome = copy_database(db_file, target, progress);
    if (outcome.status == BackupOutcome::Status::Done)
        write_audit_row(db_file, username, QStringLiteral("backup"), outcome.path, now);
    return outcome;
}

namespace {

// A read-only connection to a file in write-ahead logging creates its -wal and -shm
// files but cannot remove them on closing (that needs a write lock on the file). Those it
// made, empty as a reader leaves them, go once it is closed: the file offered is left as
// found.
class LeaveAsFound {
public:
    explicit LeaveAsFound(QString path)
        : path_(std::move(path)), had_wal_(QFileInfo::exists(wal())), had_shm_(QFileInfo::exists(shm()))
    {
    }
    ~LeaveAsFound()
    {
        if (had_wal_ || QFileInfo(wal()).size() > 0)
            return;
        QFile::remove(wal());
        if (!had_shm_)
            QFile::remove(shm());
    }
    LeaveAsFound(const LeaveAsFound &) = delete;
    LeaveAsFound &operator=(const LeaveAsFound &) = delete;

private:
    QString wal() const { return path_ + QStringLiteral("-wal"); }
    QString shm() const { return path_ + QStringLiteral("-shm"); }
    QString path_;
    bool had_wal_;
    bool had_shm_;
};

// The chosen file opened read-only and checked, its read transaction still open so that
// what is copied afterwards is exactly what was checked.
struct CheckedSource {
    std::unique_ptr<LeaveAsFound> tidy; // first made, last gone: after the connection
    std::unique_ptr<sql::Connection> conn;
    std::unique_ptr<sql::Transaction> snapshot;
    RestoreOutcome outcome;
};

RestoreOutcome::Status status_of(const sql::DatabaseError &e)
{
    switch (e.code()) {
    case SQLITE_NOTADB:
        return RestoreOutcome::Status::NotADatabase;
    case SQLITE_CORRUPT:
        return RestoreOutcome::Status::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return RestoreOutcome::Status::NotFound;
    default:
        return RestoreOutcome::Status::Failed;
    }
}

CheckedSource open_checked(const QString &source)
{
    CheckedSource checked;
    RestoreOutcome &outcome = checked.outcome;
    const QFileInfo info(source);
    if (!info.isFile() || !info.isReadable()) {
        outcome.status = RestoreOutcome::Status::NotFound;
        outcome.detail = QDir::toNativeSeparators(source);
        return checked;
    }
    try {
        checked.tidy = std::make_unique<LeaveAsFound>(source);
        checked.conn = std::make_unique<sql::Connection>(source, sql::Connection::Access::ReadOnly);
        sql::Connection &c = *checked.conn;
        c.exec("PRAGMA busy_timeout = 5000");
        checked.snapshot = std::make_unique<sql::Transaction>(c, sql::Transaction::Mode::Deferred);
        // The first read is where the engine finds out what the file is. Its integrity is
        // checked on the scratch copy, which is what reaches the store.
        int_pragma(c, "SELECT count(*) FROM sqlite_master");
        QStringList missing;
        for (const char *table : kOurTables) {
            sql::Statement stmt(c, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
            stmt.bind(1, QString::fromLatin1(table));
            if (!stmt.step())
                missing << QString::fromLatin1(table);
        }
        if (!missing.isEmpty()) {
            outcome.status = RestoreOutcome::Status::MissingTables;
            outcome.detail = missing.join(QStringLiteral(", "));
            return checked;
        }
        outcome.source_schema_version = int_pragma(c, "PRAGMA user_version");
        if (outcome.source_schema_version > Database::SCHEMA_VERSION) {
            outcome.status = RestoreOutcome::Status::NewerSchema;
            outcome.detail = QString::number(outcome.source_schema_version);
            return checked;
        }
        outcome.status = RestoreOutcome::Status::Restored;
    } catch (const sql::DatabaseError &e) {
        outcome.status = status_of(e);
        outcome.detail = e.message();
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::Failed;
        outcome.detail = QString::fromUtf8(e.what());
    }
    return checked;
}

// The chosen file's copy that a restore upgrades and checks before anything touches the
// store. In a folder of its own: a start writes the first administrator's password file
// beside the store it opens.
struct Scratch {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<Database> db; // gone before its folder
};

// What Tarvik does not create goes, triggers first, so that nothing of it runs with the
// drops after it; a table takes its own triggers and indexes along.
void drop_foreign_objects(sql::Connection &c)
{
    static const QStringList order = {QStringLiteral("trigger"), QStringLiteral("view"), QStringLiteral("index"),
                                      QStringLiteral("table")};
    QStringList dropped;
    for (;;) {
        std::vector<SchemaObject> foreign = foreign_schema_objects(c);
        if (foreign.empty())
            return;
        const auto first = std::min_element(foreign.begin(), foreign.end(), [](const SchemaObject &a, const SchemaObject &b) {
            return order.indexOf(a.type) < order.indexOf(b.type);
        });
        // Dropped already and still there, or of a kind no DROP takes: a file made by hand.
        if (!order.contains(first->type) || dropped.contains(first->label()))
            throw Error(QStringLiteral("%1: kaldırılamadı").arg(first->label()));
        QString quoted = first->name;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        c.exec(QStringLiteral("DROP %1 IF EXISTS \"%2\"").arg(first->type.toUpper(), quoted).toStdString());
        dropped << first->label();
    }
}

RestoreOutcome::Status status_of_opening(const sql::DatabaseError &e)
{
    switch (e.code()) {
    case SQLITE_NOTADB:
        return RestoreOutcome::Status::NotADatabase;
    case SQLITE_CORRUPT:
        return RestoreOutcome::Status::Damaged;
    default:
        return RestoreOutcome::Status::NotUpgradable;
    }
}

// `checked`'s file copied into a new scratch store in `parent` (with pages of `page_size`,
// or the file's own when 0), left without what Tarvik does not create, opened by the code
// a start runs (which brings an older file up to date) and checked as the program will
// read it. The chosen file is let go once copied. Restored when the copy may be used.
RestoreOutcome prepare_scratch(CheckedSource &checked, const QString &parent, std::int64_t page_size, Scratch &scratch)
{
    RestoreOutcome outcome = checked.outcome;
    try {
        scratch.dir = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral(".restore-XXXXXX")));
        if (!scratch.dir->isValid())
            throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(parent), scratch.dir->errorString()));
        scratch.path = scratch.dir->filePath(QStringLiteral("restore.db"));
        sql::Connection copy(scratch.path);
        QString error;
        if (run_backup(copy, *checked.conn, {}, 5000, &error) != SQLITE_DONE)
            throw Error(error);
        checked.snapshot.reset();
        checked.conn.reset();
        checked.tidy.reset();
        if (page_size > 0 && int_pragma(copy, "PRAGMA page_size") != page_size) {
            // A store in write-ahead logging cannot take pages of another size. Pages
            // copied from such a store say so; VACUUM can change the page size only in a
            // rollback journal.
            copy.exec("PRAGMA journal_mode = DELETE");
            copy.exec("PRAGMA page_size = " + std::to_string(page_size));
            copy.exec("VACUUM");
        }
        // Before the start's code writes to it: a trigger would run with those writes.
        for (const SchemaObject &o : foreign_schema_objects(copy))
            outcome.left_out << o.label();
        drop_foreign_objects(copy);
    } catch (const sql::DatabaseError &e) {
        outcome.status = status_of(e);
        outcome.detail = e.message();
        return outcome;
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::Failed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    try {
        scratch.db = std::make_unique<Database>(scratch.path);
    } catch (const sql::DatabaseError &e) {
        outcome.status = status_of_opening(e);
        outcome.detail = e.message();
        return outcome;
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::NotUpgradable;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    try {
        sql::Connection &c = scratch.db->connection();
        {
            sql::Statement check(c, "PRAGMA integrity_check(5)");
            QStringList problems;
            while (check.step())
                problems << check.text(0);
            if (problems != QStringList{QStringLiteral("ok")}) {
                outcome.status = RestoreOutcome::Status::Damaged;
                outcome.detail = problems.join(QLatin1Char('\n'));
                return outcome;
            }
        }
        if (const QStringList missing = missing_columns(c); !missing.isEmpty()) {
            outcome.status = RestoreOutcome::Status::MissingColumns;
            outcome.detail = missing.join(QStringLiteral(", "));
            return outcome;
        }
        // What the data check and every stock figure add up; an overflowing sum, say,
        // would fail each of them later.
        try {
            LedgerCheck(*scratch.db).differences();
        } catch (const sql::DatabaseError &e) {
            outcome.status = RestoreOutcome::Status::SumsUnreadable;
            outcome.detail = e.message();
            return outcome;
        }
    } catch (const sql::DatabaseError &e) {
        outcome.status = status_of_opening(e);
        outcome.detail = e.message();
        return outcome;
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::Failed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    outcome.status = RestoreOutcome::Status::Restored;
    return outcome;
}

// The restore's audit row, written into the scratch copy: it reaches the store in the
// same transaction as the data, or not at all.
void write_restore_row(sql::Connection &c, const RestoreOutcome &outcome, const QString &source,
                       const RestoreOptions &options)
{
    QString detail = QStringLiteral("%1 (önceki veriler: %2").arg(source, outcome.pre_restore_copy);
    if (!outcome.left_out.isEmpty())
        detail += QStringLiteral("; alınmayan şema nesneleri: %1").arg(outcome.left_out.join(QStringLiteral(", ")));
    detail += QLatin1Char(')');
    sql::Statement stmt(c, "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
    stmt.bind_all(local_stamp(options.now), options.username, QStringLiteral("restore"), detail);
    stmt.run();
}

} // namespace

RestoreOutcome check_restore_source(const QString &source)
{
    CheckedSource checked = open_checked(source);
    if (checked.outcome.status != RestoreOutcome::Status::Restored)
        return checked.outcome;
    Scratch scratch;
    return prepare_scratch(checked, QDir::tempPath(), 0, scratch);
}

RestoreOutcome restore_from_file(const QString &db_file, const QString &source, const RestoreOptions &options)
{
    if (QFileInfo::exists(source) && canonical(source) == canonical(db_file)) {
        RestoreOutcome outcome;
        outcome.status = RestoreOutcome::Status::SameFile;
        return outcome;
    }
    CheckedSource checked = open_checked(source);
    RestoreOutcome outcome = checked.outcome;
    if (outcome.status != RestoreOutcome::Status::Restored) {
        log().warning("Geri yükleme reddedildi (%s): %s", QDir::toNativeSeparators(source), outcome.detail);
        return outcome;
    }
    const QString native_source = QDir::toNativeSeparators(QFileInfo(source).absoluteFilePath());
    try {
        if (!QFileInfo(db_file).isFile())
            throw Error(QStringLiteral("%1: dosya yok").arg(QDir::toNativeSeparators(db_file)));
        sql::Connection live(db_file);
        live.exec("PRAGMA busy_timeout = " + std::to_string(std::max(0, options.busy_timeout_ms)));

        Scratch scratch;
        outcome = prepare_scratch(checked, QFileInfo(db_file).absolutePath(), int_pragma(live, "PRAGMA page_size"),
                                  scratch);
        if (outcome.status != RestoreOutcome::Status::Restored) {
            log().warning("Geri yükleme reddedildi (%s): %s", native_source, outcome.detail);
            return outcome;
        }
        if (!outcome.left_out.isEmpty())
            log().warning("Geri yüklenen dosyadaki şu şema nesneleri Tarvik'in değil, alınmadı: %s",
                          outcome.left_out.join(QStringLiteral(", ")));

        // Asked before anything is written anywhere: a store that another connection keeps
        // locked gets no pre-restore copy that nobody needs.
        try {
            sql::Transaction probe(live, sql::Transaction::Mode::Immediate);
        } catch (const sql::DatabaseError &e) {
            if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) {
                outcome.status = RestoreOutcome::Status::Busy;
                outcome.detail = e.message();
                return outcome;
            }
            throw;
        }

        const QString dir = backups_dir_for(db_file);
        try {
            make_private_dir(dir);
        } catch (const Error &e) {
            outcome.status = RestoreOutcome::Status::PreRestoreFailed;
            outcome.detail = e.message();
            return outcome;
        }
        const BackupOutcome saved = copy_database(db_file, free_backup_path(dir, BackupKind::PreRestore, options.now));
        if (saved.status != BackupOutcome::Status::Done) {
            outcome.status = RestoreOutcome::Status::PreRestoreFailed;
            outcome.detail = saved.error;
            return outcome;
        }
        outcome.pre_restore_copy = saved.path;
        write_restore_row(scratch.db->connection(), outcome, native_source, options);

        QString error;
        const CopyProgress progress = options.progress ? CopyProgress([&options](std::int64_t done, std::int64_t total) {
            options.progress(done, total);
            return true;
        })
                                                       : CopyProgress();
        const int rc = run_backup(live, scratch.db->connection(), progress, options.busy_timeout_ms, &error);
        if (rc == SQLITE_BUSY) {
            outcome.status = RestoreOutcome::Status::Busy;
            outcome.detail = error;
            return outcome;
        }
        if (rc != SQLITE_DONE)
            throw Error(error);
        // A file without accounts got its first administrator in the scratch copy; the
        // password file goes where the sign-in window looks for it.
        scratch.db.reset();
        const QString made = credentials_file(scratch.path);
        if (QFileInfo::exists(made)) {
            const QString beside = credentials_file(db_file);
            QFile::remove(beside);
            if (QFile::rename(made, beside))
                log().warning("İlk giriş bilgileri veritabanının yanına taşındı: %s", QDir::toNativeSeparators(beside));
            else
                log().error("İlk giriş bilgileri taşınamadı: %s", QDir::toNativeSeparators(beside));
        }
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::Failed;
        outcome.detail = QString::fromUtf8(e.what());
        log().error("Geri yükleme yapılamadı (%s): %s", native_source, outcome.detail);
        return outcome;
    }

    // The store opened as the next start opens it: the scratch copy did, so this one
    // should too.
    try {
        Database restored(db_file);
    } catch (const std::exception &e) {
        outcome.status = RestoreOutcome::Status::UpgradeFailed;
        outcome.detail = QString::fromUtf8(e.what());
        log().error("Geri yüklenen veritabanı açılamadı: %s", outcome.detail);
        return outcome;
    }
    log().info("Veritabanı geri yüklendi: %s (önceki veriler: %s)", native_source, outcome.pre_restore_copy);
    return outcome;
}

QString RestoreOutcome::refusal_text(const TextTable &T) const
{
    using Status = RestoreOutcome::Status;
    switch (status) {
    case Status::NotFound:
        return T.format(u"restore.not_found", {detail});
    case Status::SameFile:
        return T[u"restore.same_file"];
    case Status::NotADatabase:
        return T[u"restore.not_database"];
    case Status::Damaged:
        return T.format(u"restore.damaged", {detail});
    case Status::MissingTables:
        return T.format(u"restore.missing_tables", {detail});
    case Status::NewerSchema:
        return T.format(u"restore.newer_schema", {detail, QString::number(Database::SCHEMA_VERSION)});
    case Status::NotUpgradable:
        return T.format(u"restore.not_upgradable", {detail});
    case Status::MissingColumns:
        return T.format(u"restore.missing_columns", {detail});
    case Status::SumsUnreadable:
        return T.format(u"restore.sums_unreadable", {detail});
    case Status::Busy:
        return T[u"restore.busy"];
    case Status::PreRestoreFailed:
        return T.format(u"restore.pre_restore_failed", {detail});
    case Status::Restored:
    case Status::UpgradeFailed:
    case Status::Failed:
        break;
    }
    return T.format(u"restore.failed", {detail});
}

} // namespace tarvik
