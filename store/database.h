#pragma once

// The program's data store: one SQLite file per user, one connection for the life of
// the process. Operations on accounts, the catalogue and stock live in the other
// store/database_*.cpp files of the same class.

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace tarvik {

namespace sql {
class Connection;
}

class Database {
public:
    // Opens `db_file`, or the default per-user file (created from the packaged seed or
    // empty when missing), and prepares it: connection settings, tables, upgrades and
    // the administrator account. Throws tarvik::Error when the file cannot be opened.
    explicit Database(const std::optional<QString> &db_file = std::nullopt);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The default file's path, creating it first when it is missing.
    static QString ensure_user_db();

    void create_tables();
    void _check_and_update_schema();

    // Copies the whole database (including what is still in the write-ahead log) to
    // `destination`, or to backups/stok_takip_<time>.db beside the file. Returns the
    // copy's path, or no value when the copy failed.
    std::optional<QString> backup_database(const std::optional<QString> &destination = std::nullopt);

    void close();

    const QString &db_file() const { return db_file_; }
    sql::Connection &connection();

private:
    void _apply_pragmas();
    void _add_default_user();
    void _ensure_admin_user();

    QString db_file_;
    std::recursive_mutex _lock;
    std::unique_ptr<sql::Connection> conn;
};

} // namespace tarvik
