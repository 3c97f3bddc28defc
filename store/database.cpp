#include "store/database.h"

#include "base/logging.h"
#include "base/errors.h"
#include "base/paths.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"
#include "store/engine/schema_shared.h"
#include "store/sql.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("database")); }

constexpr std::array<std::string_view, 5> kCreateTables = {
    R"(CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_name TEXT UNIQUE NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT UNIQUE NOT NULL,
    password_hash TEXT NOT NULL,
    password_salt TEXT,
    must_change_pw INTEGER DEFAULT 0,
    role TEXT DEFAULT 'viewer',
    failed_attempts INTEGER DEFAULT 0,
    locked_until REAL DEFAULT 0
))",
    R"(CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts TEXT NOT NULL,
    username TEXT,
    action TEXT NOT NULL,
    detail TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_name TEXT NOT NULL,
    product_code TEXT UNIQUE NOT NULL,
    barcode TEXT UNIQUE,
    quantity INTEGER NOT NULL,
    price REAL,
    price_currency TEXT,
    warranty_period TEXT,
    serial_number TEXT,
    supplier TEXT,
    project_name TEXT,
    customer TEXT,
    invoice_number TEXT,
    notes TEXT,
    image_path TEXT,
    category_id INTEGER,
    FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE SET NULL
))",
    R"(CREATE TABLE IF NOT EXISTS stock_movements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL,
    quantity_change INTEGER NOT NULL,
    movement_type TEXT NOT NULL,
    movement_date TEXT NOT NULL,
    customer TEXT,
    invoice_number TEXT,
    notes TEXT,
    username TEXT,
    operation_id TEXT,
    FOREIGN KEY (product_id) REFERENCES products (id) ON DELETE CASCADE
))",
};

std::int64_t user_version(sql::Connection &conn)
{
    sql::Statement stmt(conn, "PRAGMA user_version");
    return stmt.step() ? stmt.int64(0) : 0;
}

// Columns that files of earlier versions may lack, added in this order.
struct UserColumn {
    const char *name;
    std::string_view ddl;
};
constexpr std::array<UserColumn, 5> kUserUpgrades = {{
    {"password_salt", "ALTER TABLE users ADD COLUMN password_salt TEXT"},
    {"must_change_pw", "ALTER TABLE users ADD COLUMN must_change_pw INTEGER DEFAULT 0"},
    {"role", "ALTER TABLE users ADD COLUMN role TEXT DEFAULT 'viewer'"},
    {"failed_attempts", "ALTER TABLE users ADD COLUMN failed_attempts INTEGER DEFAULT 0"},
    {"locked_until", "ALTER TABLE users ADD COLUMN locked_until REAL DEFAULT 0"},
}};

QStringList column_names(sql::Connection &conn, const QString &table)
{
    // table_xinfo cannot take a bound table name as a PRAGMA; the table-valued function can.
    sql::Statement stmt(conn, "SELECT name FROM pragma_table_info(?1)");
    stmt.bind(1, table);
    QStringList names;
    while (stmt.step())
        names << stmt.text(0);
    return names;
}

bool index_exists(sql::Connection &conn, const char *index)
{
    sql::Statement stmt(conn, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    stmt.bind(1, QString::fromLatin1(index));
    return stmt.step();
}

bool table_exists(sql::Connection &conn, const QString &table)
{
    sql::Statement stmt(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    stmt.bind(1, table);
    return stmt.step();
}

// Copies the seed with its access and modification times. The copy is owner-only from
// the moment it exists, whatever the packaged file's bits: it is the user's own data
// from then on.
void copy_seed(const QString &seed, const QString &target)
{
    QFile source(seed);
    if (!source.open(QIODevice::ReadOnly))
        throw Error(source.errorString());
    QFile copy(target);
    // NewOnly: never overwrite a file that appeared in the meantime.
    if (!open_private(copy, QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(copy.errorString());
    bool ok = true;
    while (ok && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        ok = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
    }
    ok = ok && copy.flush();
    if (!ok) {
        const QString reason = copy.error() != QFileDevice::NoError ? copy.errorString() : source.errorString();
        copy.close();
        // Half a seed would open as a broken database on the next start.
        QFile::remove(target);
        throw Error(reason);
    }
    const QFileInfo info(seed);
    copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
}

void create_empty(const QString &target)
{
    // NewOnly: never truncate a file that appeared in the meantime.
    QFile file(target);
    if (!open_private(file, QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(file.errorString());
}

// SQLite would create a missing file with the usual 0644; made here first, it is
// owner-only, and the engine gives its -wal and -shm files the same bits. An empty file
// is an empty database to the engine. True when this call made the file.
bool precreate_private(const QString &path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return false;
    QFile file(path);
    // A failure is left for the engine to report in its own words.
    return open_private(file, QIODevice::WriteOnly | QIODevice::NewOnly);
}

// What the engine's quick check finds wrong with the file; empty when it is sound.
QString damage_found(sql::Connection &c)
{
    sql::Statement check(c, "PRAGMA quick_check(1)");
    if (check.step() && check.text(0) != QLatin1String("ok"))
        return check.text(0);
    return {};
}

// Closes the connection to a refused file leaving the file and its log as found: a
// closing connection would otherwise move the log's pages into the damaged file.
void close_leaving_as_found(sql::Connection &c, const QString &file, bool had_shm)
{
    const bool log_has_pages = QFileInfo(file + QStringLiteral("-wal")).size() > 0;
    if (log_has_pages)
        sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    c.close();
    // Kept log or not, the index beside it is only ours when it was not there before.
    if (log_has_pages && !had_shm)
        QFile::remove(file + QStringLiteral("-shm"));
}

} // namespace

QString Database::ensure_user_db()
{
    const QString target = database_path();
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return target;
    const QString seed = resource_path(QLatin1String(DATABASE_FILE_NAME));
    try {
        if (QFileInfo(seed).isFile())
            copy_seed(seed, target);
        else
            create_empty(target);
    } catch (const Error &e) {
        throw Error(QStringLiteral("DB kopyalanamadı/oluşturulamadı: %1").arg(e.message()));
    }
    return target;
}

namespace {

bool g_read_only_medium = false;

// Why `file` cannot be written, or nothing. Asked before the first write, since a sign-in
// would fail on it anyway; the folder matters because the engine's -wal, -shm and journal
// files are created beside the file.
std::optional<QString> read_only_reason(sql::Connection &conn, const QString &file)
{
    if (sqlite3_db_readonly(conn.handle(), "main") == 1)
        return QStringLiteral("read-only");
    const QFileInfo info(file);
    if (!info.exists())
        return std::nullopt; // not a file on disk (yet): the engine creates it
#ifndef Q_OS_WIN
    if (::access(QFile::encodeName(file).constData(), W_OK) != 0)
        return QStringLiteral("file not writable");
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        return QStringLiteral("folder not writable");
#else
    if (!info.isWritable())
        return QStringLiteral("file not writable");
#endif
    return std::nullopt;
}

} // namespace

void Database::simulate_read_only_medium(bool on) { g_read_only_medium = on; }

Database::Database(const std::optional<QString> &db_file)
{
    if (!db_file) {
        // An empty file where the store should be is data lost elsewhere (a failed copy, a
        // full disk), not a first start: never build a fresh store over it.
        const QFileInfo existing(database_path());
        if (existing.isFile() && existing.size() == 0)
            throw Error(QStringLiteral("Veritabanı dosyası boş (0 bayt): %1")
                            .arg(QDir::toNativeSeparators(existing.filePath())));
    }
    db_file_ = db_file ? *db_file : ensure_user_db();
    if (!g_read_only_medium)
        precreate_private(db_file_);
    const bool had_shm = QFileInfo::exists(db_file_ + QStringLiteral("-shm"));
    conn = std::make_unique<sql::Connection>(
        db_file_, g_read_only_medium ? sql::Connection::Access::ReadOnly : sql::Connection::Access::ReadWrite);
    // Asked before anything touches the file, so that a refused one is left as found.
    if (const std::optional<QString> reason = read_only_reason(*conn, db_file_)) {
        conn.reset();
        throw ReadOnlyDatabaseError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(db_file_), *reason));
    }
    // Wait for another copy's write lock rather than failing the check below at once.
    conn->exec("PRAGMA busy_timeout = 5000");
    // A damaged file stops here, before anything is written to it. The engine alone
    // notices damage only on reading a damaged page, which may be in the middle of a
    // booking long after the start.
    if (const QString problem = damage_found(*conn); !problem.isEmpty()) {
        close_leaving_as_found(*conn, db_file_, had_shm);
        throw sql::DatabaseError(QStringLiteral("database disk image is malformed (%1)").arg(problem),
                                 SQLITE_CORRUPT, SQLITE_CORRUPT);
    }
    // A file that a newer Tarvik has changed may hold what this one would misread or undo.
    if (const std::int64_t version = user_version(*conn); version > SCHEMA_VERSION) {
        close_leaving_as_found(*conn, db_file_, had_shm);
        throw Error(schema::newer_schema_message(QDir::toNativeSeparators(db_file_), version, SCHEMA_VERSION));
    }
    // Without enforced references a deleted product would leave its movements behind.
    conn->exec("PRAGMA foreign_keys = ON");
    _apply_pragmas();
    create_tables();
    _check_and_update_schema();
    _add_default_user();  // only when there is no account at all
    _ensure_admin_user();
}

Database::~Database() = default;

void Database::_apply_pragmas()
{
    static constexpr std::array<std::string_view, 3> pragmas = {
        "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA busy_timeout = 5000"};
    try {
        for (std::string_view pragma : pragmas)
            conn->exec(pragma);
    } catch (const sql::DatabaseError &e) {
        log().warning("PRAGMA ayarlanamadı: %s", e.message());
    }
}

sql::Connection &Database::connection()
{
    if (!conn)
        throw sql::DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE,
                                 SQLITE_MISUSE);
    return *conn;
}

void Database::create_tables()
{
    sql::Connection &c = connection();
    // An existing file usually has every table; then no write lock is taken at all.
    static const QStringList tables = {QStringLiteral("categories"), QStringLiteral("users"),
                                       QStringLiteral("audit_log"), QStringLiteral("products"),
                                       QStringLiteral("stock_movements")};
    if (std::all_of(tables.begin(), tables.end(), [&c](const QString &t) { return table_exists(c, t); }))
        return;
    sql::Transaction tx(c);
    for (std::string_view ddl : kCreateTables)
        c.exec(ddl);
    tx.commit();
}

void Database::_check_and_update_schema()
{
    sql::Connection &c = connection();
    // Each step looks first and writes only when something is missing, then looks again
    // under the write lock: two copies of the program starting on one old file must not
    // both add the same column.
    const auto upgrade = [&c](const auto &missing, const auto &apply) {
        if (!missing())
            return;
        sql::Transaction tx(c);
        if (missing())
            apply();
        tx.commit();
    };

    upgrade([&] { return !column_names(c, QStringLiteral("products")).contains(QLatin1String("category_id")); },
            [&] { c.exec("ALTER TABLE products ADD COLUMN category_id INTEGER"); });

    const auto users_lack_a_column = [&] {
        const QStringList have = column_names(c, QStringLiteral("users"));
        for (const UserColumn &column : kUserUpgrades) {
            if (!have.contains(QLatin1String(column.name)))
                return true;
        }
        return false;
    };
    upgrade(users_lack_a_column, [&] {
        const QStringList have = column_names(c, QStringLiteral("users"));
        for (const UserColumn &column : kUserUpgrades) {
            if (!have.contains(QLatin1String(column.name)))
                c.exec(column.ddl);
        }
    });

    upgrade([&] { return !table_exists(c, QStringLiteral("audit_log")); },
            [&] { c.exec(kCreateTables[2]); });

    // A column and an index only, like the audit indexes below: no schema version, so
    // that earlier programs still open the file (their bookings leave the id empty).
    upgrade([&] { return !index_exists(c, "idx_movements_operation"); }, [&] {
        if (!column_names(c, QStringLiteral("stock_movements")).contains(QLatin1String("operation_id")))
            c.exec("ALTER TABLE stock_movements ADD COLUMN operation_id TEXT");
        c.exec(schema::kOperationIdIndex);
    });

    // From here on each step belongs to one schema version and runs once per file; the
    // version is written in the same transaction as the step. Programs that do not know
    // user_version ignore it, and what the steps add is nothing they would trip over.
    const auto version_step = [&](std::int64_t version, const auto &apply) {
        upgrade([&] { return user_version(c) < version; }, [&] {
            apply();
            c.exec("PRAGMA user_version = " + std::to_string(version));
        });
    };
    version_step(2, [&] {
        // Who booked a movement; empty for those booked before.
        if (!column_names(c, QStringLiteral("stock_movements")).contains(QLatin1String("username")))
            c.exec("ALTER TABLE stock_movements ADD COLUMN username TEXT");
        for (std::string_view ddl : schema::kMovementIndexes)
            c.exec(ddl);
    });
    version_step(3, [&] {
        // From here on a product's quantity is the sum of its movements. Files kept before
        // that (a product added with stock, say) get one opening movement of the
        // difference — negative too — so that every figure keeps its explanation.
        // Movements of products that are gone are left out of the sums.
        sql::Statement balance(
            c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, notes) "
               "SELECT p.id, p.quantity - coalesce(m.total, 0), ?1, ?2, ?3 FROM products p "
               "LEFT JOIN (SELECT product_id, sum(quantity_change) AS total FROM stock_movements "
               "GROUP BY product_id) m ON m.product_id = p.id "
               "WHERE p.quantity <> coalesce(m.total, 0)");
        balance.bind_all(MOVEMENT_OPENING, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         QStringLiteral("Önceki kayıtları dengeleyen açılış"));
        balance.run();
    });

    // Indexes only: programs that know nothing of them read and write the file as before,
    // so they get no schema version of their own, which would shut those programs out.
    upgrade([&] { return !index_exists(c, "idx_audit_user") || !index_exists(c, "idx_audit_action")
                         || !index_exists(c, "idx_audit_ts"); },
            [&] {
                for (std::string_view ddl : schema::kAuditIndexes)
                    c.exec(ddl);
            });
}

std::optional<QString> Database::backup_database(const std::optional<QString> &destination)
{
    if (is_server()) {
        // The server's data is copied on the server, with its own tool.
        log().error("Veritabanı yedeği alınamadı: %s", QStringLiteral("sunucudaki veriler pg_dump ile yedeklenir"));
        return std::nullopt;
    }
    try {
        QString target;
        if (destination) {
            target = *destination;
        } else {
            const QDir dir(QFileInfo(db_file_).absoluteDir().filePath(QStringLiteral("backups")));
            try {
                make_private_dir(dir.path());
            } catch (const Error &e) {
                throw Error(QStringLiteral("klasör oluşturulamadı: %1").arg(e.message()));
            }
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
            target = QDir::toNativeSeparators(dir.filePath(QStringLiteral("stok_takip_%1.db").arg(stamp)));
        }

        std::lock_guard guard(_lock);
        sql::Connection &source = connection();
        const bool made_here = precreate_private(target);
        try {
            sql::Connection copy(target);
            sqlite3_backup *backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
            if (!backup)
                copy.throw_error(sqlite3_errcode(copy.handle()));
            const int step_rc = sqlite3_backup_step(backup, -1);
            const int finish_rc = sqlite3_backup_finish(backup);
            if (step_rc != SQLITE_DONE)
                copy.throw_error(step_rc);
            if (finish_rc != SQLITE_OK)
                copy.throw_error(finish_rc);
            copy.close();
        } catch (...) {
            // An empty file of ours would look like a backup that holds nothing.
            if (made_here)
                QFile::remove(target);
            throw;
        }
        // A file that was there before now holds the whole database too.
        restrict_to_owner(target);

        log().info("Veritabanı yedeği alındı: %s", target);
        return target;
    } catch (const std::exception &e) {
        log().error("Veritabanı yedeği alınamadı: %s", e);
        return std::nullopt;
    }
}

void Database::close() { conn.reset(); }

std::unique_ptr<Database> Database::open_server(const QString &conninfo, const std::atomic_bool *cancel)
{
    pg::Connection::Options options;
    options.cancel = cancel;
    auto server = std::make_unique<pg::Connection>(conninfo, options);
    // Tables, indexes and the version row are made (or found) in one transaction; a
    // newer program's schema is refused here, before anything is written.
    pg::create_schema(*server);
    return std::unique_ptr<Database>(new Database(std::make_unique<sql::Connection>(std::move(server)), conninfo));
}

Database::Database(std::unique_ptr<sql::Connection> server, const QString &conninfo)
    : conninfo_(conninfo), conn(std::move(server))
{
    _add_default_user();  // only when there is no account at all
    _ensure_admin_user();
}

std::unique_ptr<Database> Database::open(const sql::Address &store)
{
    if (store.is_server())
        return open_server(store.conninfo);
    return std::make_unique<Database>(store.file);
}

bool Database::is_server() const { return conn && conn->is_server(); }

QString Database::location() const
{
    if (!conninfo_.isEmpty())
        return conn && conn->server() ? conn->server()->location() : conninfo_;
    return QDir::toNativeSeparators(db_file_);
}

sql::Address Database::address() const { return {db_file_, conninfo_}; }

void Database::_lock_users_for_admin_rule()
{
    if (is_server())
        connection().exec("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE");
}

std::int64_t Database::data_version()
{
    if (is_server())
        return 0;
    sql::Statement stmt(connection(), "PRAGMA data_version");
    return stmt.step() ? stmt.int64(0) : 0;
}

} // namespace tarvik
