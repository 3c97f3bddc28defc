#pragma once

// Copies of the store: the daily automatic copy with its rotation, a copy made on demand,
// and putting a copy back. Plain functions over a file path, each opening connections of
// its own, so that any thread may run them (the window runs them on a worker) and the
// command line can call them as they are. Nothing here prints or shows anything.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik {

class TextTable;

enum class BackupKind { Automatic, Manual, PreRestore };

// A copy in the backups folder as its name describes it.
struct BackupName {
    QString file_name;
    QDateTime time; // UTC
    BackupKind kind = BackupKind::Automatic;
};

// "backups" beside the store's file.
QString backups_dir_for(const QString &db_file);

// stok_takip_<yyyyMMdd_HHmmss>Z_<auto|manual|prerestore>.db, the time in UTC so that the
// names sort by time whatever the time zone or summer time does.
QString backup_file_name(BackupKind kind, const QDateTime &time);
// The name's time and kind; no value for any other file (older copies named without a
// kind among them, which are therefore never rotated away).
std::optional<BackupName> parse_backup_name(const QString &file_name);
// The copies named as above in `dir`.
std::vector<BackupName> list_backups(const QString &dir);

// The calendar's part of the rotation: which automatic copies it no longer needs at
// `now`: all but the newest of each of the last 7 days, of each of the last 4 weeks
// (Monday to Sunday) and of each of the last 12 months, in local time, the current day,
// week and month included. Manual and pre-restore copies never go, nor does a copy dated
// after `now` (a clock set back must not cost the copies made before). The daily copy
// deletes only what plan_rotation() names, which trusts the calendar only while the
// clock agrees with the copies.
std::vector<BackupName> backups_to_delete(const std::vector<BackupName> &backups, const QDateTime &now);
// Deletes in `dir` what backups_to_delete names (the calendar alone), logging each copy
// deleted; returns the paths deleted.
QStringList rotate_backups(const QString &dir, const QDateTime &now);

// True when no automatic copy dated today (local time) and not after `now` is there: a
// clock set back to a day that has its copy makes none, one set back to a day without
// makes one, and a copy dated later than `now` (made while the clock was ahead) does not
// stand in for today's.
bool automatic_backup_due(const std::vector<BackupName> &backups, const QDateTime &now);

// The daily copy's whole decision at `now` over the copies in the folder.
struct RotationPlan {
    bool copy_due = false; // automatic_backup_due()
    // The clock is more than a day past the newest automatic copy dated before today: a
    // clock set forward (or a long pause) would let the calendar sweep away the history,
    // so nothing is deleted until a copy of the day before makes the dates agree again.
    bool held = false;
    // What the calendar lets go, less the 7 newest automatic copies up to `now` (kept
    // whatever their dates) and anything dated after `now`; empty while held.
    std::vector<BackupName> to_delete;
};
RotationPlan plan_rotation(const std::vector<BackupName> &backups, const QDateTime &now);

// How many of the newest automatic copies are never deleted.
inline constexpr int kAlwaysKeptCopies = 7;

// Told the pages copied so far and the total; returning false stops the copy (nothing is
// left behind, nothing changed).
using CopyProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct BackupOutcome {
    enum class Status {
        Done,      // `path` holds the copy
        NotDue,    // automatic only: today's copy exists
        Cancelled, // the progress callback said stop
        Failed,    // `error` says why; no copy left behind
    };
    Status status = Status::Failed;
    QString path;
    QString error;
    QStringList rotated; // automatic only: older copies deleted
};

// The whole store (what its write-ahead log holds included) as one consistent snapshot
// in `destination`, read through a connection of its own, so that writers go on
// meanwhile. Never touches an existing `destination` unless the copy succeeds.
BackupOutcome copy_database(const QString &db_file, const QString &destination, const CopyProgress &progress = {});

// The first start of the day's copy: when due at `now`, a copy into the backups folder,
// then what plan_rotation() names is deleted (each copy named in the log).
BackupOutcome run_automatic_backup(const QString &db_file, const QDateTime &now, const CopyProgress &progress = {});

// A copy on demand, to `destination` or into the backups folder, with an audit row
// ("backup", the copy's path) by `username`.
BackupOutcome backup_now(const QString &db_file, const std::optional<QString> &destination,
                         const std::optional<QString> &username, const QDateTime &now,
                         const CopyProgress &progress = {});

struct RestoreOutcome {
    enum class Status {
        Restored,        // the store holds the chosen file's data (upgraded when older)
        NotFound,        // no such file, or not readable
        SameFile,        // the chosen file is the store itself
        NotADatabase,    // not an SQLite file
        Damaged,         // the engine's integrity check found faults
        MissingTables,   // an SQLite file, but not one of ours (`detail`: which tables lack)
        NewerSchema,     // written by a newer program (`detail`: its schema version)
        NotUpgradable,   // the start's upgrade failed on the scratch copy (`detail`)
        MissingColumns,  // upgraded, yet without columns the program reads (`detail`: "table.column, ...")
        SumsUnreadable,  // the stock movements cannot be added up (`detail`: the engine's words)
        Busy,            // another connection kept its write lock past the busy time-out
        PreRestoreFailed,// the current data could not be saved first
        UpgradeFailed,   // restored, but the store then failed to open (`detail`); the pre-restore copy has the old data
        Failed,          // any other engine or file failure (`detail`)
    };
    Status status = Status::Failed;
    QString detail;
    QString pre_restore_copy; // set once the current data was saved
    std::int64_t source_schema_version = 0;
    // Schema objects of the file that Tarvik does not create ("trigger name", ...): left
    // out of what is restored, so that none of them reaches the store.
    QStringList left_out;

    // Why the store was left as it was, for a message box or a terminal.
    QString refusal_text(const TextTable &T) const;
};

struct RestoreOptions {
    std::optional<QString> username; // for the audit row
    QDateTime now = QDateTime::currentDateTime();
    // How long to wait for another connection's write lock before giving up.
    int busy_timeout_ms = 5000;
    CopyProgress progress; // only for the copy into the store; it cannot stop it
};

// Checks `source` as a restore would, without changing it: a readable SQLite file with our
// tables and a schema version not newer than ours, copied to a scratch file in the
// temporary folder without the schema objects Tarvik does not create, upgraded there by
// the code a start runs, then integrity "ok", every column the program reads, and stock
// movements that add up. Restored on success (`left_out` names what a restore leaves out).
RestoreOutcome check_restore_source(const QString &source);

// Puts `source` in place of the data of the store `db_file`: the checks above, on a
// scratch copy in a folder of its own beside the store, then the current data saved as a
// pre-restore copy in the backups folder, then the scratch copy with its audit row
// ("restore") copied into the store in one write transaction through the engine (never a
// file replaced under open connections: other connections see the restored data at their
// next read), then the store opened as a start opens it. Until the copy commits, every
// failure leaves the store as it was, byte for byte.
RestoreOutcome restore_from_file(const QString &db_file, const QString &source, const RestoreOptions &options = {});

} // namespace tarvik
