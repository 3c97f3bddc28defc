#pragma once

// The program's data store: an SQLite file, or a database on a PostgreSQL server that
// several PCs share, behind one connection used by the thread that made it (the
// window's). Work on another thread either gets a copy of what it needs or opens a
// Database of its own. Operations on accounts, the catalogue and stock live in the
// other store/database_*.cpp files of the same class.

#include "base/errors.h"
#include "store/accounts.h"
#include "store/records.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvik {

namespace sql {
class Connection;
struct Address;
}

// The file opens but cannot be written (read-only file, folder or medium): nobody could
// sign in, since every sign-in writes.
class ReadOnlyDatabaseError : public Error {
public:
    using Error::Error;
};

class Database {
public:
    // The file's schema version (PRAGMA user_version) that this program writes; a file
    // with a higher one is refused at open.
    static constexpr std::int64_t SCHEMA_VERSION = 3;

    // Opens `db_file`, or the default per-user file (created from the packaged seed or
    // empty when missing), and prepares it: connection settings, tables, upgrades and
    // the administrator account. Throws ReadOnlyDatabaseError, before anything is written,
    // when the file cannot be written, and tarvik::Error when it cannot be opened.
    explicit Database(const std::optional<QString> &db_file = std::nullopt);
    ~Database();

    // Connects to a PostgreSQL server (a libpq connection text: "host=... dbname=... user=..."
    // or a URI) and prepares its schema and administrator account as the constructor does
    // for a file. Waits on the network for up to the connect time-out, so a window calls
    // it on a worker thread; `cancel` set from another thread gives up the wait. The store
    // may then be used by another thread, one thread at a time. A text that carries a
    // password is refused. Throws tarvik::Error (sql::DatabaseError for engine failures).
    static std::unique_ptr<Database> open_server(const QString &conninfo,
                                                 const std::atomic_bool *cancel = nullptr);
    // A store of its own on the data at `store` (a file, or a server as open_server does):
    // for a worker thread, since a store's connection belongs to one thread at a time.
    static std::unique_ptr<Database> open(const sql::Address &store);
    // Whether the store is on a server rather than in a file.
    bool is_server() const;
    // Where the store is, for messages and the title: the file's path, or the server's
    // "postgresql://host:port/database".
    QString location() const;
    // The connection text a server store was opened with (empty for a file): a worker
    // opens a connection of its own with it.
    const QString &server_conninfo() const { return conninfo_; }
    // What a worker opens a connection of its own with (sql::open).
    sql::Address address() const;

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Later stores open their file as on a read-only medium. Tests use it: they may run
    // as root, for whom no file mode makes a file read-only.
    static void simulate_read_only_medium(bool on);

    // The default file's path, creating it first when it is missing.
    static QString ensure_user_db();

    void create_tables();
    void _check_and_update_schema();

    // Copies the whole database (including what is still in the write-ahead log) to
    // `destination`, or to backups/stok_takip_<time>.db beside the file. Returns the
    // copy's path, or no value when the copy failed.
    std::optional<QString> backup_database(const std::optional<QString> &destination = std::nullopt);

    void close();

    // SQLite's data_version of this connection: it changes whenever another connection
    // (another copy of the program, say) has committed to the file, and never for this
    // connection's own writes. Cheap enough to ask every few seconds. Always 0 on a
    // server, whose changes are announced instead (pg::ProductChangeListener).
    std::int64_t data_version();

    const QString &db_file() const { return db_file_; }
    sql::Connection &connection();

    // Every change below is one transaction with its audit row (store/audit_text.h): a
    // refused or failed write leaves no row, and a row that cannot be written fails the
    // write. `by` / `username` is who made the change (empty: nobody named); inside a
    // caller's transaction the change and its row go in with the rest.

    // Catalogue: categories and products ------------------------------------------
    // Writes give false when a table constraint refused them; other engine failures
    // throw sql::DatabaseError, except where a comment says otherwise. A category name,
    // product name or product code that is empty or only whitespace gives false too,
    // before anything is written.
    bool add_category(const QString &name, const QString &by = QString());
    bool update_category(std::int64_t category_id, const QString &new_name, const QString &by = QString());
    bool delete_category(std::int64_t category_id, const QString &by = QString()); // any failure: false
    std::int64_t get_category_usage_count(std::int64_t category_id);
    bool reassign_category(std::int64_t old_category_id, // any failure: false
                           std::int64_t new_category_id, const QString &by = QString());
    std::vector<CategoryRow> get_all_categories();        // by name, byte order
    std::optional<QString> get_category_name_by_id(std::optional<std::int64_t> category_id);
    std::vector<ProductRow> get_all_products();           // newest first
    std::int64_t product_count();
    // The same rows, handed one at a time to `on_row` (the row is reused: copy what you
    // keep), so that no list of them is ever held. A failure part-way throws after some
    // rows were handed out.
    void for_each_product(const std::function<void(const ProductRow &)> &on_row);
    // The same rows as the store's bytes, without a QString made for any of them.
    void for_each_product_cells(const std::function<void(const ProductCells &)> &on_row);
    // The same again through a connection of its own on `db_file`, opened and closed
    // here: for a worker thread, since a Database's connection belongs to its thread.
    static void read_product_cells(const sql::Address &store,
                                   const std::function<void(const ProductCells &)> &on_row);
    // The same rows read as `parts` ranges of ids at once, each on a thread of its own
    // through a connection of its own, all from one state of the file: `on_row(part,
    // cells)` runs on the part's thread. Part 0 holds the newest products and each part
    // comes newest first, so the parts one after the other are the store's order. Fewer
    // parts are used (down to one) for a few products, or when the file changed while the
    // readers were starting.
    // A server's rows come in one part, through one connection.
    static void read_product_cells_in_parts(const sql::Address &store, int parts,
                                            const std::function<void(int part, const ProductCells &)> &on_row);
    std::optional<ProductRow> get_product_by_id(std::int64_t product_id);
    // The product whose barcode is exactly `code`, else the one whose product code is:
    // what a scanner's code means. One probe of a unique index each.
    std::optional<std::int64_t> find_product_by_scan(const QString &code);
    bool add_product(const ProductFormData &data);
    // add_product that tells the new product's id; no value where add_product gives false.
    // A quantity above 0 is booked as the product's opening movement, by `username`.
    std::optional<std::int64_t> add_product_returning_id(const ProductFormData &data,
                                                         const QString &username = QString());
    // Writes all fifteen values, quantity included.
    // A changed quantity is booked as an adjustment movement in the same transaction.
    bool update_product(std::int64_t product_id, const ProductFormData &data, const QString &username = QString());
    // Writes everything but the quantity, which keeps whatever is stored at the moment
    // of the write; the edit command uses this so that a booking made meanwhile (by
    // another copy of the program) is never overwritten.
    bool update_product_details(std::int64_t product_id, const ProductFormData &data,
                                const QString &username = QString());
    bool delete_product(std::int64_t product_id, const QString &username = QString()); // any failure: false

    // Stock ------------------------------------------------------------------------
    // Never throws: every failure ends in one of the STOCK_* error codes.
    // `username`: who booked it, stored with the movement (empty: nobody named).
    // `operation_id`: the booking's own id (new_operation_id(); empty: a new one), stored
    // with the movement under a unique index. A booking whose id the store already holds
    // books nothing and succeeds: a retry after an unknown outcome is safe. When the link
    // breaks during the commit the store is asked again before anything is reported.
    StockResult update_stock(std::int64_t product_id, std::int64_t quantity_change,
                             const QString &movement_type, const QString &customer = QString(),
                             const QString &invoice = QString(), const QString &notes = QString(),
                             const QString &username = QString(), const QString &operation_id = QString());
    // A random 128-bit id for a booking, as text.
    static QString new_operation_id();
    // Whether a movement with this operation id is stored.
    bool has_operation(const QString &operation_id);
    std::vector<MovementRow> get_movements_for_product(std::int64_t product_id); // newest first

    // Accounts, sign-in and audit log ---------------------------------------------
    static QByteArray _generate_salt();
    static QString _pbkdf2_hash(const QString &password, const QByteArray &salt);
    static QString _legacy_sha256(const QString &password);
    void _write_initial_credentials(const QString &username, const QString &password);
    std::optional<UserRow> _get_user_row(const QString &username);

    bool add_user(const QString &username, const QString &password,
                  const QString &role = QStringLiteral("viewer"), bool must_change = false,
                  const QString &by = QString());
    bool delete_user(const QString &username, const QString &by = QString());
    bool verify_user(const QString &username, const QString &password);
    LockStatus is_locked_out(const QString &username);
    void record_login_failure(const QString &username);
    void record_login_success(const QString &username);
    // For sign-in records and rows that must never fail what they record (changes of the
    // data write their own rows). Never fails its caller: a row that cannot be written
    // ends in a warning line.
    void log_event(const std::optional<QString> &username, const QString &action,
                   const QString &detail = QString());
    std::vector<AuditRow> get_recent_audit(int limit = 200);
    bool needs_password_change(const QString &username);
    // The audit row names `username` as the one who changed it.
    bool change_password(const QString &username, const QString &old_password,
                         const QString &new_password);
    bool set_password_admin(const QString &username, const QString &new_password,
                            bool force_change = true, const QString &by = QString());
    // The command line's reset: the new password (to be changed at the next sign-in), the
    // lock-out lifted and the audit row naming the system account, all or nothing. False
    // when there is no such account.
    bool reset_password_from_command_line(const QString &username, const QString &new_password,
                                          const QString &system_account);
    QString get_user_role(const QString &username);
    // No audit row when the role stays what it was.
    bool set_user_role(const QString &username, const QString &role, const QString &by = QString());
    bool update_user_role(const QString &username, const QString &role) { return set_user_role(username, role); }
    bool is_admin(const QString &username) { return get_user_role(username) == QLatin1String("admin"); }
    bool admin_exists() { return count_admins() > 0; }
    int count_admins();
    QStringList list_usernames();
    std::vector<UserRoleRow> get_all_users();

    // Wall-clock seconds since 1970-01-01 UTC, fraction included; tests set their own.
    // On a server it is the server's clock, so that every PC agrees on lock-outs and on
    // the order of what they write.
    using Clock = std::function<double()>;
    void set_clock(Clock clock);
    double now();
    // The time written with movements and audit rows: local "yyyy-MM-dd HH:mm:ss" of this
    // PC's clock, or of the server's on a server.
    QString timestamp_text();

private:
    Database(std::unique_ptr<sql::Connection> server, const QString &conninfo);
    // On a server, takes the lock that makes the last-administrator rules hold between
    // PCs: two demotions at once cannot both see two administrators. Call inside the
    // rule's transaction; a file's write lock already does the same.
    void _lock_users_for_admin_rule();
    void _apply_pragmas();
    void _add_default_user();
    void _ensure_admin_user();

    void _store_password(std::int64_t user_id, const QString &password, std::optional<int> must_change);

    QString db_file_;
    QString conninfo_;
    Clock clock_;
    std::recursive_mutex _lock;
    std::unique_ptr<sql::Connection> conn;
};

} // namespace tarvik
