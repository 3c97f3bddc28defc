#pragma once

// What the store suites do to a store the same way on either engine: make writes to a
// table fail, hold the write lock from another connection, and tell whether anything
// was written at all.

#include "store/database.h"
#include "store/sql.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tarvik::test {

// Every insert into `table` fails with `message` (the engine's whole message) until
// drop() or the end of the scope. Only for the tests' own tables and words: both go
// into the SQL as they are.
class RefuseInserts {
public:
    RefuseInserts(sql::Connection &c, const QString &table, const QString &message) : c_(c), table_(table)
    {
        const std::string name = ("refuse_" + table).toStdString();
        const std::string t = table.toStdString();
        const std::string m = message.toStdString();
        if (c.is_server()) {
            c.exec("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION '" + m
                   + "'; END$$");
            c.exec("CREATE TRIGGER " + name + " BEFORE INSERT ON " + t + " FOR EACH ROW EXECUTE FUNCTION " + name
                   + "()");
        } else {
            c.exec("CREATE TEMP TRIGGER " + name + " BEFORE INSERT ON " + t + " BEGIN SELECT RAISE(ABORT, '" + m
                   + "'); END");
        }
        active_ = true;
    }
    ~RefuseInserts()
    {
        try {
            drop();
        } catch (...) {
        }
    }
    RefuseInserts(const RefuseInserts &) = delete;
    RefuseInserts &operator=(const RefuseInserts &) = delete;

    void drop()
    {
        if (!active_)
            return;
        active_ = false;
        const std::string name = ("refuse_" + table_).toStdString();
        if (c_.is_server()) {
            c_.exec("DROP TRIGGER " + name + " ON " + table_.toStdString());
            c_.exec("DROP FUNCTION " + name + "()");
        } else {
            c_.exec("DROP TRIGGER temp." + name);
        }
    }

private:
    sql::Connection &c_;
    QString table_;
    bool active_ = false;
};

// Another connection holds the write lock of the catalogue and stock tables (another copy
// of the program on the file, another PC on the server) while `db` waits for it only
// briefly: its writes then fail as busy at once. Reading stays possible.
class WriteLockHolder {
public:
    explicit WriteLockHolder(Database &db) : conn_(sql::open(db.address()))
    {
        if (db.is_server()) {
            db.connection().exec("SET lock_timeout = 20");
            tx_.emplace(*conn_);
            conn_->exec("LOCK TABLE categories, products, stock_movements IN EXCLUSIVE MODE");
        } else {
            db.connection().exec("PRAGMA busy_timeout = 20");
            tx_.emplace(*conn_); // BEGIN IMMEDIATE: the file's write lock
        }
    }
    void release() { tx_.reset(); }

private:
    std::unique_ptr<sql::Connection> conn_;
    std::optional<sql::Transaction> tx_;
};

// Changes as a text that differs whenever a row of products or categories has been
// written since the last call, even with the values it already had: SQLite's count of
// changed rows, or on the server the row versions (a rewritten row is a new version).
inline QString write_marks(sql::Connection &c)
{
    sql::Statement stmt(c, c.is_server()
                               ? "SELECT coalesce((SELECT string_agg(xmin::text, ',' ORDER BY id) FROM products), '') "
                                 "|| '/' || coalesce((SELECT string_agg(xmin::text, ',' ORDER BY id) FROM categories), '')"
                               : "SELECT CAST(total_changes() AS TEXT)");
    return stmt.step() ? stmt.text(0) : QString();
}

} // namespace tarvik::test
