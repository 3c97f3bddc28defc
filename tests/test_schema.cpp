#include "base/errors.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/file_modes.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace tarvik;

namespace {

struct ColumnInfo {
    QString name, type;
    bool notnull;
    QString dflt; // "<null>" when the column has no default
    // SQLite's position of the column within the primary key, counted from 1; 0 means the column
    // is not part of the key.
    int pk;
    bool operator==(const ColumnInfo &) const = default;
};

// Both the expected and the actual side go through this text form, so a failed comparison shows
// the whole column at once. An id column reads "id INTEGER notnull=0 default=<null> pk=1".
QString describe(const ColumnInfo &c)
{
    return QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
        .arg(c.name, c.type)
        .arg(c.notnull)
        .arg(c.dflt)
        .arg(c.pk);
}

// Lists the columns in the order of the table, which is why tests may compare the whole list or
// take last() to see an appended column. A table that does not exist gives no rows and therefore
// an empty list, not an error.
QStringList table_info(sql::Connection &conn, const QString &table)
{
    sql::Statement stmt(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
    stmt.bind(1, table);
    QStringList rows;
    while (stmt.step()) {
        // dflt_value is the SQL text of the default, so a text default keeps its quotes ('viewer')
        // and a number has none (0). NULL is turned into a word of its own, which keeps "no
        // default" apart from an empty text.
        rows << describe({stmt.text(0), stmt.text(1), stmt.int64(2) != 0,
                          stmt.is_null(3) ? QStringLiteral("<null>") : stmt.text(3), int(stmt.int64(4))});
    }
    return rows;
}

// Gives one line per reference, such as "category_id -> categories(id) ON DELETE SET NULL". The
// rows come in SQLite's own order; the tables compared here have at most one reference, so no
// sorting is needed.
QStringList foreign_keys(sql::Connection &conn, const QString &table)
{
    sql::Statement stmt(conn, "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?1)");
    stmt.bind(1, table);
    QStringList rows;
    while (stmt.step())
        rows << QStringLiteral("%1 -> %2(%3) ON DELETE %4").arg(stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3));
    return rows;
}

// Reads the first column of the first row. No row gives a null QString, which compares equal to an
// empty text, so callers should compare with a text that is not empty.
QString scalar_text(sql::Connection &conn, std::string_view sql_text)
{
    sql::Statement stmt(conn, sql_text);
    return stmt.step() ? stmt.text(0) : QString();
}

// The -1 for "no row" cannot be mistaken for a count or an id, so a query that finds nothing fails
// the comparison instead of looking like 0.
std::int64_t scalar_int(sql::Connection &conn, std::string_view sql_text)
{
    sql::Statement stmt(conn, sql_text);
    return stmt.step() ? stmt.int64(0) : -1;
}

// Writes an old-style file with the given statements, outside the store.
void make_file(const QString &path, std::initializer_list<std::string_view> statements)
{
    // The connection is local, so the file is closed again when the helper returns and the
    // Database opened next is its only user. The statements run one by one in the order given; a
    // table must come before the rows that go into it.
    sql::Connection conn(path);
    for (std::string_view s : statements)
        conn.exec(s);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies the rows for the slot without that ending, and init() runs before each of those rows
// too.
class TestSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void new_file_has_exact_columns_data();
    void new_file_has_exact_columns();
    void references_are_table_constraints();
    void connection_settings();
    void ids_are_never_reused();
    void references_are_enforced();
    void zero_byte_file_gets_the_schema();
    void users_table_of_an_old_file_is_upgraded();
    void missing_audit_log_and_category_column_are_added();
    void reopening_changes_nothing();
    void older_movements_table_gets_user_and_indexes_once();
    void file_of_a_newer_version_is_refused_untouched();
    void history_and_ledger_sums_read_through_indexes();
    void not_a_database_is_left_untouched_data();
    void not_a_database_is_left_untouched();
    void ensure_user_db_creates_an_empty_file_without_seed();
    void ensure_user_db_copies_the_seed();
    void ensure_user_db_keeps_an_existing_file();
    void uncreatable_data_folder_fails_the_constructor();
    void backup_holds_rows_still_in_the_wal();
    void backup_to_default_folder();
    void backup_failure_returns_nothing();
    void closed_store_refuses_work();
    void owner_only_files_whatever_the_umask_data();
    void owner_only_files_whatever_the_umask();

private:
    // Set anew by init(), so path() gives a different full name for the same short name in each
    // test; a path must not be kept from one test to the next.
    QString dir_;
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
};

// The counter is static because it has to outlive the single call: the folders become case1, case2
// and so on, with a new number for each data row as well. That is why tests can reuse names such
// as new.db without removing anything first.
void TestSchema::init()
{
    static int n = 0;
    const auto *env = test::TestEnvironment::instance();
    dir_ = QDir(env->root()).filePath(QStringLiteral("case%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // The default file and the packaged seed are looked up through these two settings, so
    // Database() and ensure_user_db() stay inside the test's folder. Both are set again for each
    // test because some tests point APPDATA elsewhere. Neither folder is created here.
    qputenv("APPDATA", QDir(dir_).filePath("appdata").toLocal8Bit());
    set_base_dir_override(QDir(dir_).filePath("resources"));
}

// The lists are exact: a column added to, removed from or moved within a new file has to be
// changed here as well. The id columns read notnull = false because SQLite does not report a
// primary key as NOT NULL unless the declaration says so.
void TestSchema::new_file_has_exact_columns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // A null dflt stands for a column without a default. The text goes through describe() like the
    // rows read from the file, so a change of that format reaches both sides together.
    const auto c = [](const char *name, const char *type, bool notnull, const char *dflt, int pk) {
        return describe({QString::fromLatin1(name), QString::fromLatin1(type), notnull,
                         dflt ? QString::fromLatin1(dflt) : QStringLiteral("<null>"), pk});
    };
    QTest::newRow("categories") << "categories"
                                << QStringList{c("id", "INTEGER", false, nullptr, 1),
                                               c("category_name", "TEXT", true, nullptr, 0)};
    QTest::newRow("users") << "users"
                           << QStringList{c("id", "INTEGER", false, nullptr, 1),
                                          c("username", "TEXT", true, nullptr, 0),
                                          c("password_hash", "TEXT", true, nullptr, 0),
                                          c("password_salt", "TEXT", false, nullptr, 0),
                                          c("must_change_pw", "INTEGER", false, "0", 0),
                                          c("role", "TEXT", false, "'viewer'", 0),
                                          c("failed_attempts", "INTEGER", false, "0", 0),
                                          c("locked_until", "REAL", false, "0", 0)};
    QTest::newRow("audit_log") << "audit_log"
                               << QStringList{c("id", "INTEGER", false, nullptr, 1),
                                              c("ts", "TEXT", true, nullptr, 0),
                                              c("username", "TEXT", false, nullptr, 0),
                                              c("action", "TEXT", true, nullptr, 0),
                                              c("detail", "TEXT", false, nullptr, 0)};
    QTest::newRow("products") << "products"
                              << QStringList{c("id", "INTEGER", false, nullptr, 1),
                                             c("product_name", "TEXT", true, nullptr, 0),
                                             c("product_code", "TEXT", true, nullptr, 0),
                                             c("barcode", "TEXT", false, nullptr, 0),
                                             c("quantity", "INTEGER", true, nullptr, 0),
                                             c("price", "REAL", false, nullptr, 0),
                                             c("price_currency", "TEXT", false, nullptr, 0),
                                             c("warranty_period", "TEXT", false, nullptr, 0),
                                             c("serial_number", "TEXT", false, nullptr, 0),
                                             c("supplier", "TEXT", false, nullptr, 0),
                                             c("project_name", "TEXT", false, nullptr, 0),
                                             c("customer", "TEXT", false, nullptr, 0),
                                             c("invoice_number", "TEXT", false, nullptr, 0),
                                             c("notes", "TEXT", false, nullptr, 0),
                                             c("image_path", "TEXT", false, nullptr, 0),
                                             c("category_id", "INTEGER", false, nullptr, 0)};
    QTest::newRow("stock_movements") << "stock_movements"
                                     << QStringList{c("id", "INTEGER", false, nullptr, 1),
                                                    c("product_id", "INTEGER", true, nullptr, 0),
                                                    c("quantity_change", "INTEGER", true, nullptr, 0),
                                                    c("movement_type", "TEXT", true, nullptr, 0),
                                                    c("movement_date", "TEXT", true, nullptr, 0),
                                                    c("customer", "TEXT", false, nullptr, 0),
                                                    c("invoice_number", "TEXT", false, nullptr, 0),
                                                    c("notes", "TEXT", false, nullptr, 0),
                                                    c("username", "TEXT", false, nullptr, 0),
                                                    c("operation_id", "TEXT", false, nullptr, 0)};
}

// The store builds its tables in the constructor, so the file is ready to be inspected as soon as
// db exists. Each row looks at one table of a newly made file.
void TestSchema::new_file_has_exact_columns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    Database db(path("new.db"));
    QCOMPARE(table_info(db.connection(), table), expected);
}

// The two delete rules differ on purpose of the data they guard: products outlive their category
// and merely lose the link, while movements go together with their product.
// references_are_enforced() shows the same rules at work on rows.
void TestSchema::references_are_table_constraints()
{
    Database db(path("fk.db"));
    QCOMPARE(foreign_keys(db.connection(), "products"),
             QStringList{"category_id -> categories(id) ON DELETE SET NULL"});
    QCOMPARE(foreign_keys(db.connection(), "stock_movements"),
             QStringList{"product_id -> products(id) ON DELETE CASCADE"});
    // Tables are created in a fixed order, each with its own AUTOINCREMENT id.
    sql::Statement stmt(db.connection(),
                        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid");
    // Sorting by rowid gives the order in which the tables were created. sqlite_sequence is left
    // out of the query because SQLite makes that table itself as soon as one table uses
    // AUTOINCREMENT.
    QStringList names;
    while (stmt.step()) {
        names << stmt.text(0);
        // sqlite_master keeps the column definitions as they were written, so this is a comparison
        // of text: another spacing or letter case in the store's CREATE TABLE would fail here
        // although the table behaved the same.
        QVERIFY2(stmt.text(1).contains("id INTEGER PRIMARY KEY AUTOINCREMENT"), qPrintable(stmt.text(1)));
    }
    QCOMPARE(names, (QStringList{"categories", "users", "audit_log", "products", "stock_movements"}));
}

// Foreign keys, synchronous and the busy timeout belong to a connection and are not stored in the
// file. They must be read through the store's own connection; a second one opened beside it would
// show its own values. The timeout is in milliseconds, so 5000 is five seconds.
void TestSchema::connection_settings()
{
    Database db(path("settings.db"));
    QCOMPARE(scalar_text(db.connection(), "PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(scalar_int(db.connection(), "PRAGMA foreign_keys"), 1);
    QCOMPARE(scalar_int(db.connection(), "PRAGMA synchronous"), 1); // NORMAL
    QCOMPARE(scalar_int(db.connection(), "PRAGMA busy_timeout"), 5000);
}

// Rows a and b get ids 1 and 2, and b is deleted. A plain INTEGER PRIMARY KEY would then hand out
// the highest id plus one, which is 2 again; AUTOINCREMENT remembers that 2 was used and gives 3.
void TestSchema::ids_are_never_reused()
{
    Database db(path("ids.db"));
    auto &c = db.connection();
    c.exec("INSERT INTO categories (category_name) VALUES ('a')");
    c.exec("INSERT INTO categories (category_name) VALUES ('b')");
    c.exec("DELETE FROM categories WHERE category_name = 'b'");
    c.exec("INSERT INTO categories (category_name) VALUES ('c')");
    QCOMPARE(scalar_int(c, "SELECT id FROM categories WHERE category_name = 'c'"), 3);
}

// Needs the store's connection, because SQLite ignores references on a connection where
// foreign_keys is off. The ids are written as 1 since the file is new and each first row gets that
// number.
void TestSchema::references_are_enforced()
{
    Database db(path("refs.db"));
    auto &c = db.connection();
    c.exec("INSERT INTO categories (category_name) VALUES ('Kablo')");
    c.exec("INSERT INTO products (product_name, product_code, quantity, category_id) VALUES ('p', 'P1', 5, 1)");
    c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
           "VALUES (1, 5, 'Giriş', '2026-01-01 10:00:00')");
    // Category 99 does not exist, so the insert has to fail. It also leaves product P1 as the
    // single product, which the next query relies on when it reads one row.
    QVERIFY_THROWS_EXCEPTION(sql::DatabaseError,
                             c.exec("INSERT INTO products (product_name, product_code, quantity, category_id) "
                                    "VALUES ('q', 'P2', 1, 99)"));
    c.exec("DELETE FROM categories");
    // The query finds the product only if it survived the delete and lost its category. If it had
    // been deleted too, or still pointed at category 1, no row would come back and the empty text
    // would differ from "5".
    QVERIFY(scalar_text(c, "SELECT quantity FROM products WHERE category_id IS NULL") == "5");
    c.exec("DELETE FROM products");
    // The movement was never deleted directly; it is gone because its product is.
    QCOMPARE(scalar_int(c, "SELECT count(*) FROM stock_movements"), 0);
}

// SQLite takes a file of 0 bytes for an empty database, so a named file of that size is filled
// with the tables. The default file is treated differently: see
// ensure_user_db_creates_an_empty_file_without_seed(), where Database() refuses it.
void TestSchema::zero_byte_file_gets_the_schema()
{
    QVERIFY(test::write_all(path("empty.db"), QByteArray()));
    Database db(path("empty.db"));
    QCOMPARE(scalar_int(db.connection(),
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('categories','users','audit_log','products','stock_movements')"),
             5);
    // Looks at the main file while the store is still open, so the growth must have reached that
    // file itself and not just the write-ahead log beside it.
    QVERIFY(QFileInfo(path("empty.db")).size() > 0);
}

// The old table has three columns: id, username and password_hash. The upgrade has to add the
// other five in place, giving eight, and keep both rows with their hashes.
void TestSchema::users_table_of_an_old_file_is_upgraded()
{
    make_file(path("old.db"),
              {"CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
               "password_hash TEXT NOT NULL)",
               "INSERT INTO users (username, password_hash) VALUES ('ayse', 'abc'), ('mehmet', 'def')"});
    Database db(path("old.db"));
    auto &c = db.connection();
    QCOMPARE(table_info(c, "users").size(), 8);
    sql::Statement stmt(c, "SELECT username, password_salt, must_change_pw, failed_attempts, locked_until "
                           "FROM users ORDER BY id");
    int rows = 0;
    while (stmt.step()) {
        ++rows;
        // password_salt has no default, so rows from before the upgrade read NULL there. The other
        // new columns declare a default of 0, and old rows take that value instead.
        QVERIFY(stmt.is_null(1));
        QCOMPARE(stmt.int64(2), 0);
        QCOMPARE(stmt.int64(3), 0);
        QCOMPARE(stmt.real(4), 0.0);
    }
    // The checks in the loop would all pass on an empty table because they would never run; the
    // count makes sure that both accounts were really looked at.
    QCOMPARE(rows, 2);
    // Every role reads "viewer" unless the store made one account administrator.
    QCOMPARE(scalar_int(c, "SELECT count(*) FROM users WHERE role NOT IN ('viewer', 'admin')"), 0);
    QCOMPARE(scalar_text(c, "SELECT password_hash FROM users WHERE username = 'mehmet'"), QStringLiteral("def"));
}

// Starts from a file with neither an audit log nor products.category_id. Both have to appear when
// the store opens it, while product V-1 keeps its quantity of 7.
void TestSchema::missing_audit_log_and_category_column_are_added()
{
    make_file(path("older.db"),
              {"CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, category_name TEXT UNIQUE NOT NULL)",
               "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, product_name TEXT NOT NULL, "
               "product_code TEXT UNIQUE NOT NULL, barcode TEXT UNIQUE, quantity INTEGER NOT NULL)",
               "INSERT INTO products (product_name, product_code, quantity) VALUES ('Vida', 'V-1', 7)",
               "INSERT INTO categories (category_name) VALUES ('Eski')"});
    Database db(path("older.db"));
    auto &c = db.connection();
    // Works with last() because SQLite appends a column added by ALTER TABLE behind the existing
    // ones.
    QCOMPARE(table_info(c, "products").last(), describe({"category_id", "INTEGER", false, "<null>", 0}));
    QVERIFY(foreign_keys(c, "products").isEmpty()); // added without the reference
    QCOMPARE(table_info(c, "audit_log").size(), 5);
    QCOMPARE(scalar_int(c, "SELECT quantity FROM products WHERE product_code = 'V-1'"), 7);
    // Without the reference a deleted category leaves its id behind.
    c.exec("UPDATE products SET category_id = 1");
    // In a new file the same delete would set category_id to NULL. Here the product still says 1
    // afterwards, so code that reads upgraded files has to cope with the id of a category that is
    // gone.
    c.exec("DELETE FROM categories");
    QCOMPARE(scalar_int(c, "SELECT category_id FROM products"), 1);
}

void TestSchema::reopening_changes_nothing()
{
    { Database db(path("again.db")); db.connection().exec("INSERT INTO categories (category_name) VALUES ('x')"); }
    // The first store is closed at the end of its block, so this one opens a finished file. One
    // category and still eight user columns show that the second start neither emptied a table nor
    // added a column again.
    Database db(path("again.db"));
    QCOMPARE(scalar_int(db.connection(), "SELECT count(*) FROM categories"), 1);
    QCOMPARE(table_info(db.connection(), "users").size(), 8);
}

namespace {

// The movements table as files of the first versions have it.
constexpr std::string_view kOldMovements =
    "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER NOT NULL, "
    "quantity_change INTEGER NOT NULL, movement_type TEXT NOT NULL, movement_date TEXT NOT NULL, customer TEXT, "
    "invoice_number TEXT, notes TEXT, FOREIGN KEY (product_id) REFERENCES products (id) ON DELETE CASCADE)";

// Indexes that SQLite makes by itself for UNIQUE columns have names beginning with sqlite_ and are
// filtered out. The names are sorted, so the order in which the store creates its indexes does not
// matter to the comparisons.
QStringList index_names(sql::Connection &conn)
{
    sql::Statement stmt(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'stock_movements' "
                              "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    QStringList names;
    while (stmt.step())
        names << stmt.text(0);
    return names;
}

// EXPLAIN QUERY PLAN does not run the query; it returns one row per step, with the readable
// description in the fourth column, index 3. The steps are joined into one text so that a test can
// search the whole plan and print it on failure.
QString query_plan(sql::Connection &conn, const std::string &query)
{
    sql::Statement stmt(conn, "EXPLAIN QUERY PLAN " + query);
    QStringList steps;
    while (stmt.step())
        steps << stmt.text(3);
    return steps.join(QStringLiteral(" | "));
}

} // namespace

// The prepared file sets no user_version, so it reads 0 and gets the whole upgrade. The first
// block checks the result and goes on booking in the file, the rest checks that a later start does
// not repeat the step.
void TestSchema::older_movements_table_gets_user_and_indexes_once()
{
    make_file(path("v1.db"),
              {"CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, product_name TEXT NOT NULL, "
               "product_code TEXT UNIQUE NOT NULL, barcode TEXT UNIQUE, quantity INTEGER NOT NULL)",
               kOldMovements,
               "INSERT INTO products (product_name, product_code, quantity) VALUES ('Vida', 'V-1', 7)",
               "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
               "VALUES (1, 7, 'Giriş', '2024-01-02 10:00:00')"});
    {
        // The store lives in a block of its own because the file is changed through a bare
        // connection afterwards, and the store has to be closed by then.
        Database db(path("v1.db"));
        auto &c = db.connection();
        QCOMPARE(scalar_int(c, "PRAGMA user_version"), Database::SCHEMA_VERSION);
        QCOMPARE(table_info(c, "stock_movements").last(), describe({"username", "TEXT", false, "<null>", 0}));
        QCOMPARE(index_names(c), (QStringList{"idx_movements_operation", "idx_movements_product_change",
                                              "idx_movements_product_date"}));
        // The movement booked before keeps its values and names nobody.
        const std::vector<MovementRow> history = db.get_movements_for_product(1);
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].quantity_change, 7);
        QCOMPARE(history[0].username, std::optional<QString>());
        QVERIFY(db.update_stock(1, -2, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe")).success);
        // The history comes newest first. The booking just made is dated later than the old one of
        // 2024-01-02, so it is found at the front.
        QCOMPARE(db.get_movements_for_product(1).front().username, std::optional<QString>(QStringLiteral("ayşe")));
        // The program of before writes its movements as it always did.
        c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, customer, "
               "invoice_number, notes) VALUES (1, 1, 'Giriş', '2024-01-03 10:00:00', '', '', '')");
        // The old insert names its columns and leaves the new ones out, so it still works on the
        // upgraded table. The three rows are the old booking of 7, the -2 made by update_stock()
        // and this 1.
        QCOMPARE(db.get_movements_for_product(1).size(), std::size_t(3));
    }
    // A second start finds nothing to do: the version step does not run again.
    {
        sql::Connection raw(path("v1.db"));
        // The missing index is the probe. If the version step ran again at the next start it would
        // create the index once more; since the list below lacks it, the step was skipped because
        // of the version number alone.
        raw.exec("DROP INDEX idx_movements_product_change");
    }
    Database again(path("v1.db"));
    QCOMPARE(scalar_int(again.connection(), "PRAGMA user_version"), Database::SCHEMA_VERSION);
    QCOMPARE(index_names(again.connection()), (QStringList{"idx_movements_operation", "idx_movements_product_date"}));
}

// The file is an ordinary one of this program with just its version raised to 99, so the number is
// the sole reason for the refusal. The refusal has to name that version and leave the bytes as
// they were.
void TestSchema::file_of_a_newer_version_is_refused_untouched()
{
    { Database db(path("newer.db")); }
    {
        sql::Connection raw(path("newer.db"));
        raw.exec("PRAGMA user_version = 99");
    }
    // Taken after the bare connection has closed: the last connection to close moves the
    // write-ahead log into the main file, so these bytes already contain version 99.
    const QByteArray before = test::read_all(path("newer.db"));
    try {
        Database db(path("newer.db"));
        QFAIL("a file of a newer version was opened");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(QStringLiteral("şema 99")), qPrintable(e.message()));
    }
    QCOMPARE(test::read_all(path("newer.db")), before);
}

// The planner decides from the schema, so an empty table is enough. The queries are spelled out
// here and not taken from the store, and the searched words are SQLite's own plan wording.
void TestSchema::history_and_ledger_sums_read_through_indexes()
{
    Database db(path("plans.db"));
    auto &c = db.connection();
    const QString history = query_plan(c, "SELECT movement_date, quantity_change FROM stock_movements "
                                          "WHERE product_id = 1 ORDER BY movement_date DESC, id DESC");
    QVERIFY2(history.contains(QLatin1String("idx_movements_product_date")), qPrintable(history));
    // A temporary B-tree in the plan would mean a separate sorting step. The index must supply the
    // date order along with the choice of product, so that reading it backwards is enough.
    QVERIFY2(!history.contains(QLatin1String("TEMP B-TREE")), qPrintable(history));
    const QString sums = query_plan(c, "SELECT product_id, sum(quantity_change) FROM stock_movements GROUP BY product_id");
    // A covering index holds both columns of the query, so the sums are formed without reading the
    // table's rows, and the entries already lie grouped by product.
    QVERIFY2(sums.contains(QLatin1String("COVERING INDEX idx_movements_product_change")), qPrintable(sums));
}

// Three different shapes: a long text, a text shorter than SQLite's header of 100 bytes, and a
// file that begins with the right 16 bytes but carries nonsense after them. The zero byte is
// appended on its own because a QByteArray made from a literal ends before it.
void TestSchema::not_a_database_is_left_untouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("Bu bir veritabanı değil.\n").repeated(200);
    QTest::newRow("short") << QByteArray("hello");
    QByteArray header("SQLite format 3");
    header.append('\0');
    QTest::newRow("broken header") << header + QByteArray(4096, '\x7f');
}

void TestSchema::not_a_database_is_left_untouched()
{
    QFETCH(QByteArray, content);
    const QString file = path("garbage.db");
    QVERIFY(test::write_all(file, content));
    // The time is noted besides the content, because a file rewritten with the same bytes would
    // pass the comparison of content alone.
    const QDateTime modified = QFileInfo(file).lastModified();
    try {
        Database db(file);
        // Reaching this line means the constructor did not throw. QFAIL then records the failure
        // and leaves the test.
        QFAIL("a file that is not a database was opened");
    } catch (const Error &e) {
        QVERIFY2(!e.message().isEmpty(), "the engine's reason is carried");
    }
    QCOMPARE(test::read_all(file), content);
    QCOMPARE(QFileInfo(file).lastModified(), modified);
}

// The resource folder of a new test is empty, so there is no seed to copy and ensure_user_db()
// makes a file of 0 bytes.
void TestSchema::ensure_user_db_creates_an_empty_file_without_seed()
{
    const QString target = Database::ensure_user_db();
    QCOMPARE(QDir::fromNativeSeparators(target), QDir::fromNativeSeparators(database_path()));
    QVERIFY(QFileInfo(target).isFile());
    QCOMPARE(QFileInfo(target).size(), 0);
    // An empty file found at start is refused and left alone; a first start without a
    // file creates it and builds the store in it.
    QVERIFY_THROWS_EXCEPTION(Error, Database());
    QVERIFY(QFileInfo(target).isFile());
    QCOMPARE(QFileInfo(target).size(), 0);
    // The empty file has to go before the next step, since Database() just refused it. With no
    // file there, the same call takes the path of a first start.
    QVERIFY(QFile::remove(target));
    Database db; // the default file
    // Separators are unified on both sides, so that a path written with backslashes equals the
    // same path written with slashes.
    QCOMPARE(QDir::fromNativeSeparators(db.db_file()), QDir::fromNativeSeparators(target));
    QCOMPARE(scalar_int(db.connection(), "SELECT count(*) FROM products"), 0);
}

void TestSchema::ensure_user_db_copies_the_seed()
{
    const QString seed = QDir(dir_).filePath("resources/stok_takip.db");
    QVERIFY(QDir().mkpath(QFileInfo(seed).absolutePath()));
    make_file(seed, {"CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, category_name TEXT UNIQUE NOT NULL)",
                     "INSERT INTO categories (category_name) VALUES ('Tohum')"});
    // The packaged file is readable by all; the user's copy is his alone.
    QVERIFY(QFile(seed).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther));
    // Forty days back, so that a time kept from the seed cannot be confused with the moment of
    // copying.
    const QDateTime old_time = QDateTime::currentDateTime().addDays(-40);
    {
        // The block closes the file before its bytes are read. Setting the time needs an open
        // file.
        QFile f(seed);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    const QByteArray seed_bytes = test::read_all(seed);

    const QString target = Database::ensure_user_db();
    // Compared before a store opens the copy, because opening it adds the missing tables and
    // changes the bytes.
    QCOMPARE(test::read_all(target), seed_bytes);
    QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
#ifndef Q_OS_WIN
    // The copy must not take over the seed's mode: 0644 lets group and others read, 0600 keeps the
    // file to its owner. The seed itself stays at 0644.
    QCOMPARE(test::mode_of(target), 0600);
    QCOMPARE(test::mode_of(seed), 0644);
#endif

    Database db;
    QCOMPARE(scalar_text(db.connection(), "SELECT category_name FROM categories"), QStringLiteral("Tohum"));
    QCOMPARE(test::read_all(seed), seed_bytes); // the packaged seed is never written
#ifndef Q_OS_WIN
    // The engine's own files take the copy's bits.
    QCOMPARE(test::mode_of(target + "-wal"), 0600);
    // Checked while db is open, since SQLite removes these side files when the last connection
    // closes.
    QCOMPARE(test::mode_of(target + "-shm"), 0600);
#endif
}

// Neither file is a database, yet nothing fails: an existing file is kept without a look at its
// content, and a seed beside it does not replace it.
void TestSchema::ensure_user_db_keeps_an_existing_file()
{
    const QString target = database_path();
    QVERIFY(test::write_all(target, "whatever is there"));
    QVERIFY(test::write_all(QDir(dir_).filePath("resources/stok_takip.db"), "seed"));
    QCOMPARE(Database::ensure_user_db(), target);
    QCOMPARE(test::read_all(target), QByteArray("whatever is there"));
}

// APPDATA names a plain file here, so no folder can be made below it. The constructor has to
// report that with an Error and leave the file in the way with its one byte.
void TestSchema::uncreatable_data_folder_fails_the_constructor()
{
    const QString blocker = path("blocker");
    QVERIFY(test::write_all(blocker, "x"));
    qputenv("APPDATA", blocker.toLocal8Bit());
    QVERIFY_THROWS_EXCEPTION(Error, Database());
    QCOMPARE(test::read_all(blocker), QByteArray("x"));
}

void TestSchema::backup_holds_rows_still_in_the_wal()
{
    Database db(path("live.db"));
    auto &c = db.connection();
    c.exec("INSERT INTO categories (category_name) VALUES ('Kablo')");
    c.exec("INSERT INTO categories (category_name) VALUES ('Şalter')");
    // Makes the test mean something. As long as the rows lie in the log, a plain copy of live.db
    // would miss them, so a complete backup must have been read through the database engine.
    QVERIFY2(QFileInfo(path("live.db-wal")).size() > 0, "the rows must still lie in the write-ahead log");

    const auto copy = db.backup_database(path("copy.db"));
    QVERIFY(copy.has_value());
    QCOMPARE(*copy, path("copy.db"));
    sql::Connection check(*copy);
    QCOMPARE(scalar_int(check, "SELECT count(*) FROM categories"), 2);
    QCOMPARE(scalar_text(check, "SELECT category_name FROM categories WHERE id = 2"), QStringLiteral("Şalter"));

    // An existing destination is replaced by the new copy.
    c.exec("DELETE FROM categories");
    QVERIFY(db.backup_database(path("copy.db")).has_value());
    // The connection check has been open since the first backup. That it now sees no rows shows
    // the second backup was written into the same file; a new file renamed into place would leave
    // this connection reading the old one.
    QCOMPARE(scalar_int(check, "SELECT count(*) FROM categories"), 0);
}

// Without a destination the copy goes to a folder named backups beside the database, which is
// created when needed. The name carries eight digits for the date and six for the time.
void TestSchema::backup_to_default_folder()
{
    Database db(path("main.db"));
    const auto copy = db.backup_database();
    QVERIFY(copy.has_value());
    const QFileInfo info(*copy);
    QCOMPARE(info.absolutePath(), QDir(dir_).filePath("backups"));
    QVERIFY2(QRegularExpression("^stok_takip_\\d{8}_\\d{6}\\.db$").match(info.fileName()).hasMatch(),
             qPrintable(info.fileName()));
    sql::Connection check(*copy);
    QCOMPARE(scalar_int(check, "SELECT count(*) FROM sqlite_master WHERE name = 'stock_movements'"), 1);
}

// A failed backup is reported as an empty optional, not as an exception. A file with other content
// is not taken as destination, and the folder of a chosen path is not created, unlike the default
// one.
void TestSchema::backup_failure_returns_nothing()
{
    Database db(path("src.db"));
    QVERIFY(test::write_all(path("notdb.db"), QByteArray("plain text, not a database").repeated(100)));
    QVERIFY(!db.backup_database(path("notdb.db")).has_value());
    QVERIFY(!db.backup_database(path("no/such/folder/x.db")).has_value());
}

// The two calls report a closed store differently: create_tables() throws, while backup_database()
// returns nothing, and callers have to handle both ways.
void TestSchema::closed_store_refuses_work()
{
    Database db(path("closed.db"));
    db.close();
    QVERIFY_THROWS_EXCEPTION(Error, db.create_tables());
    QVERIFY(!db.backup_database(path("after-close.db")).has_value());
    QVERIFY2(!QFileInfo::exists(path("after-close.db")), "a failed backup leaves no file");
}

// Octal masks. 022 takes the write bit from group and others, 002 from others alone, and 000 takes
// nothing away, so there the result depends entirely on the modes the store asks for.
void TestSchema::owner_only_files_whatever_the_umask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("022") << 0022;
    QTest::newRow("002") << 0002;
    QTest::newRow("000") << 0000;
}

void TestSchema::owner_only_files_whatever_the_umask()
{
#ifdef Q_OS_WIN
    QSKIP("owner-only modes are set on Linux only");
#else
    QFETCH(int, mask);
    const test::ScopedUmask scoped(mask);
    // Neither the data folder nor its parent exist yet.
    const QString appdata = path("home/appdata");
    qputenv("APPDATA", appdata.toLocal8Bit());
    // Must be called while the store is open, because the -wal and -shm files exist only then.
    // QVERIFY2 inside it leaves just the lambda, though the failure is still recorded. The mode is
    // printed in base 8.
    const auto check_store_files = [](const QString &file) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY2(test::mode_of(file + suffix) == 0600,
                     qPrintable(QStringLiteral("%1%2: %3").arg(file, suffix).arg(test::mode_of(file + suffix), 0, 8)));
    };

    {
        Database db; // the default file, made empty (no seed)
        db.connection().exec("INSERT INTO categories (category_name) VALUES ('Kablo')");
        check_store_files(db.db_file());
        // Parent and data folder were both missing, so their modes come from the store's own
        // creation of them; 0700 lets the owner alone enter.
        QCOMPARE(test::mode_of(path("home")), 0700);
        QCOMPARE(test::mode_of(appdata), 0700);
        QCOMPARE(test::mode_of(QFileInfo(db.db_file()).absolutePath()), 0700);

        const auto dated = db.backup_database();
        QVERIFY(dated.has_value());
        QCOMPARE(test::mode_of(QFileInfo(*dated).absolutePath()), 0700); // backups/
        QCOMPARE(test::mode_of(*dated), 0600);

        const auto chosen = db.backup_database(path("chosen.db"));
        QVERIFY(chosen.has_value());
        QCOMPARE(test::mode_of(*chosen), 0600);

        // A file that was there, open to all, holds the whole store once the copy is in it.
        QVERIFY(test::write_all(path("old.db"), QByteArray()));
        QVERIFY(QFile::setPermissions(path("old.db"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // An empty file is accepted as destination. It starts at 0644 and must end at 0600, so
        // narrowing the mode has to happen for existing files too and not just at creation.
        QVERIFY(db.backup_database(path("old.db")).has_value());
        QCOMPARE(test::mode_of(path("old.db")), 0600);
        sql::Connection check(path("old.db"));
        QCOMPARE(scalar_text(check, "SELECT category_name FROM categories"), QStringLiteral("Kablo"));
    }
    {
        // A named file takes another way than the default one, with no seed or data folder
        // involved, and its modes have to be just as narrow.
        Database db(path("named.db")); // a file named by the caller, not there yet
        db.connection().exec("INSERT INTO categories (category_name) VALUES ('Priz')");
        check_store_files(path("named.db"));
    }
#endif
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here as
// well; without it the slots could not be found at run time or linked.
TARVIK_TEST_MAIN(TestSchema)
#include "test_schema.moc"
