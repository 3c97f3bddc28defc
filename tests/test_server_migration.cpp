// A shop's file copied into an empty server database, against the private server that
// the pg_server_start test starts (scripts/pg_test_server.sh). Each test copies into a
// schema of its own, made in init() and dropped in cleanup(). The files are made with the
// store's own operations; a few rows the program would never write are put in by hand.

#include "app/cli.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"
#include "store/server_migration.h"
#include "store/sql.h"
#include "tests/pg_test_server.h"
#include "tests/test_support.h"
#include "base/texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <memory>

using namespace tarvik;
using Status = MigrationReport::Status;

// Lets a Status travel through QVariant, which the data column of
// failure_midway_leaves_the_server_empty() needs. The macro has to stand outside any namespace and
// before that use.
Q_DECLARE_METATYPE(Status)

namespace {

// server_counts() reports in this order, and expected lists take their length from it, as in five
// times "0". Parents come before the tables that refer to them.
const QStringList kTables = {QStringLiteral("categories"), QStringLiteral("users"), QStringLiteral("audit_log"),
                             QStringLiteral("products"), QStringLiteral("stock_movements")};

// A file that cannot be opened gives an empty array, and two such results would compare as equal.
// The content is read through the device, so the file does not have to be held in memory as a
// whole.
QByteArray file_hash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Returns the first column of the first row, or -1 when there is none, which no count or id can
// be.
std::int64_t scalar(pg::Connection &conn, const std::string &sql)
{
    pg::Statement s(conn, sql);
    return s.step() ? s.int64(0) : -1;
}

// The same for the SQLite file. With one name for both connections a test can put the same
// question to either side.
std::int64_t scalar(sql::Connection &conn, const std::string &sql)
{
    sql::Statement s(conn, sql);
    return s.step() ? s.int64(0) : -1;
}

// The id the server gives a new row, or -1 with `error` saying why it refused the row.
std::int64_t insert_returning_id(pg::Connection &conn, const std::string &sql, QString &error)
{
    // The exception is caught so that the calling test can show the server's own reason. The
    // statement must end in RETURNING id, otherwise there is no row to read and the result is -1
    // with error left as it was.
    try {
        pg::Statement s(conn, sql);
        return s.step() ? s.int64(0) : -1;
    } catch (const pg::DatabaseError &e) {
        error = e.message();
        return -1;
    }
}

// Every row of `table` with every column the file has, each cell written with its kind so
// that NULL, '' and 0 differ and a double shows all its digits. The columns come from the
// file's own table, not from the copier.
QStringList column_names(sql::Connection &file, const QString &table, QStringList *types)
{
    // The type is put in upper case because cell() compares it with INTEGER and REAL letter by
    // letter.
    sql::Statement s(file, "SELECT name, upper(type) FROM pragma_table_info(?1) ORDER BY cid");
    s.bind(1, table);
    QStringList names;
    while (s.step()) {
        // The copy does not carry the bookings' operation ids (used only to retry a
        // booking moments after it was made): the server's copies have none.
        if (s.text(0) == u"operation_id")
            continue;
        // Name and type are appended together, after the skip above, so types[i] always belongs to
        // names[i]. The caller passes in an empty types list.
        names << s.text(0);
        *types << s.text(1);
    }
    return names;
}

// The type is the one declared in the file and is used for both sides, so both are read with the
// same getter. A missing value reads NULL, the text 'NULL' reads t:NULL, an empty text t: and the
// number 0 reads i:0. Seventeen significant digits are enough to tell any two doubles apart.
template <typename Stmt> QString cell(const Stmt &s, int column, const QString &type)
{
    if (s.is_null(column))
        return QStringLiteral("NULL");
    if (type == u"INTEGER")
        return QStringLiteral("i:%1").arg(s.int64(column));
    if (type == u"REAL")
        return QStringLiteral("r:%1").arg(s.real(column), 0, 'g', 17);
    return QStringLiteral("t:") + s.text(column);
}

// Works for either database because the two statement classes are used in the same way here. Both
// template arguments have to be given, since Stmt appears in no parameter.
template <typename Conn, typename Stmt>
QList<QStringList> all_rows(Conn &conn, const QString &table, const QStringList &columns, const QStringList &types)
{
    // Rows are later paired by position, and without ORDER BY neither database promises an order.
    // Naming the columns keeps the result independent of their order in the server's table.
    Stmt s(conn, QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns.join(u','), table).toStdString());
    QList<QStringList> rows;
    while (s.step()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row << cell(s, i, types[i]);
        rows << row;
    }
    return rows;
}

// The first row where the server differs from the file, or an empty text.
QString first_differing_row(sql::Connection &file, pg::Connection &server, const QString &table)
{
    // The file decides which columns are compared; the server is then asked for the same names.
    QStringList types;
    const QStringList columns = column_names(file, table, &types);
    const auto in_file = all_rows<sql::Connection, sql::Statement>(file, table, columns, types);
    const auto on_server = all_rows<pg::Connection, pg::Statement>(server, table, columns, types);
    // Has to come before the loop, which uses one index for both lists and would run past the end
    // of a shorter server list.
    if (in_file.size() != on_server.size())
        return QStringLiteral("%1: %2 rows in the file, %3 on the server").arg(table).arg(in_file.size()).arg(on_server.size());
    for (qsizetype i = 0; i < in_file.size(); ++i) {
        if (in_file[i] != on_server[i])
            return QStringLiteral("%1: %2 | %3").arg(table, in_file[i].join(u' '), on_server[i].join(u' '));
    }
    return {};
}

// A product as the program adds it; the quantity becomes its opening movement.
std::int64_t add_product(Database &db, const QString &name, const QString &code, std::int64_t quantity,
                         std::optional<std::int64_t> category = std::nullopt, double price = 10.0)
{
    // Fields not set here keep the defaults of the form. Several callers check the returned id,
    // and the -1 given for a refused product matches none of the ids they expect.
    ProductFormData d;
    d.name = name;
    d.code = code;
    d.quantity = quantity;
    d.category_id = category;
    d.price = price;
    d.currency = QStringLiteral("TRY");
    return db.add_product_returning_id(d, QStringLiteral("admin")).value_or(-1);
}

// A small store: two categories, the admin and one more user, four products with
// bookings. Ids are those of a fresh file: categories 1-2, products 1-4.
void make_small_file(const QString &path)
{
    // Tests rely on the exact rows. Products 1, 2 and 4 open with 40, 5 and 12 as movements 1 to
    // 3; product 3 starts at 0 and gets no opening. Movement 4 is the -15 from product 1, movement
    // 5 the 7 into product 3, leaving quantities 25, 5, 7 and 12. The store closes on return,
    // which matters because tests copy the main file alone.
    Database db(path);
    QVERIFY(db.add_category(QStringLiteral("Kablolar")));
    QVERIFY(db.add_category(QStringLiteral("Ağ cihazları")));
    QVERIFY(db.add_user(QStringLiteral("ayşe"), QStringLiteral("Parola-1234"), QStringLiteral("editor")));
    QCOMPARE(add_product(db, QStringLiteral("Kablo"), QStringLiteral("K-1"), 40, 1), 1);
    QCOMPARE(add_product(db, QStringLiteral("Anahtar"), QStringLiteral("S-1"), 5, 2), 2);
    QCOMPARE(add_product(db, QStringLiteral("Vida"), QStringLiteral("V-1"), 0), 3);
    QCOMPARE(add_product(db, QStringLiteral("Pil"), QStringLiteral("P-1"), 12), 4);
    QVERIFY(db.update_stock(1, -15, MOVEMENT_OUT, QStringLiteral("Müşteri"), QStringLiteral("IRS-1")).success);
    QVERIFY(db.update_stock(3, 7, MOVEMENT_IN).success);
    db.log_event(QStringLiteral("admin"), QStringLiteral("test"), QStringLiteral("küçük dosya"));
}

// Runs SQL on the file outside the store's rules (references not enforced).
void alter_file(const QString &path, const QStringList &statements)
{
    sql::Connection c(path);
    for (const QString &s : statements)
        c.exec(s.toStdString());
}

} // namespace

// The two source files are made once and shared, so a test that needs a change works on a copy
// under another name. The connection admin_ stays open for the whole run and only makes and drops
// schemas; tests open connections of their own through conninfo().
class TestServerMigration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void copies_a_generated_catalogue();
    void new_rows_on_the_server_get_new_ids_data();
    void new_rows_on_the_server_get_new_ids();
    void values_arrive_exactly_data();
    void values_arrive_exactly();
    void rows_of_missing_parents_stay_behind();
    void refuses_a_server_that_holds_rows_data();
    void refuses_a_server_that_holds_rows();
    void refuses_a_file_of_another_version_data();
    void refuses_a_file_of_another_version();
    void failure_midway_leaves_the_server_empty_data();
    void failure_midway_leaves_the_server_empty();
    void difference_found_by_the_check_is_rolled_back_data();
    void difference_found_by_the_check_is_rolled_back();
    void command_line_exit_codes_data();
    void command_line_exit_codes();

private:
    // Sets the search path for the session, so table names without a schema lead to the schema of
    // the current test, in the tests as well as in the copier. The quotes keep the blank inside
    // the one value. It depends on schema_, so a result must not be kept across tests.
    QString conninfo() const { return base_ + QStringLiteral(" options='-c search_path=%1'").arg(schema_); }
    // The folder is shared by all tests and data rows of the run. A copy left there by the row
    // before has to be removed first, since QFile::copy() does not overwrite.
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Rows in each of the five tables of the test's schema, "-" where the table is missing.
    QStringList server_counts();

    QString base_;
    QString schema_;
    int counter_ = 0;
    std::unique_ptr<pg::Connection> admin_;
    QTemporaryDir dir_;
    QString catalogue_;  // the generated 10,000-product file, made once
    QString small_;      // make_small_file's file, made once; tests copy it before changing it
};

// A failure here makes Qt Test skip the remaining tests, so a missing server shows up as one
// message with its reason.
void TestServerMigration::initTestCase()
{
    QString why;
    base_ = test::pg_test_conninfo(why);
    QVERIFY2(!base_.isEmpty(), qPrintable(why));
    admin_ = std::make_unique<pg::Connection>(base_);
    QVERIFY(dir_.isValid());

    small_ = file(QStringLiteral("small.db"));
    make_small_file(small_);
    // The QVERIFY lines inside make_small_file() leave just that helper. Without this question the
    // set-up would go on and the tests would run with a half-made file.
    if (QTest::currentTestFailed())
        return;

    catalogue_ = file(QStringLiteral("catalogue.db"));
    Database db(catalogue_);
    CatalogueOptions options;
    options.products = 10000;
    options.categories = 24;
    const CatalogueSummary made = generate_catalogue(db, options);
    QCOMPARE(made.products_added, 10000);
    // Bookings in and out besides the opening movements, a few users, one locked out.
    for (std::int64_t id = 1; id <= 10000; id += 37) {
        // Starting at 1 in steps of 37 reaches 271 products, the last one 9991, and gives 542
        // bookings. The 3 go in before the 1 goes out, so the booking out finds stock even where a
        // product began at 0. This takes for granted that the products of a new file have ids 1 to
        // 10000.
        QVERIFY(db.update_stock(id, 3, MOVEMENT_IN, QString(), QStringLiteral("FTR-1"), QString(),
                                QStringLiteral("admin")).success);
        QVERIFY(db.update_stock(id, -1, MOVEMENT_OUT, QStringLiteral("Öğrenci Yurdu"), QString(),
                                QStringLiteral("Not: ışık 💡"), QStringLiteral("admin")).success);
    }
    QVERIFY(db.add_user(QStringLiteral("şükrü"), QStringLiteral("Parola-1234"), QStringLiteral("viewer"), true));
    QVERIFY(db.add_user(QStringLiteral("mehmet"), QStringLiteral("Parola-1234"), QStringLiteral("editor")));
    // Repeats the failed login until the limit is reached, so that one of the copied accounts is
    // locked. With the store's own administrator the file now has three users, the number the
    // catalogue test expects.
    for (int i = 0; i < MAX_FAILED_ATTEMPTS; ++i)
        db.record_login_failure(QStringLiteral("mehmet"));
    QVERIFY(db.is_locked_out(QStringLiteral("mehmet")).locked);
}

// The process id keeps two runs against the same server apart, and the counter separates the tests
// and data rows within one run. The leading letter makes the name valid in SQL without quotes.
void TestServerMigration::init()
{
    schema_ = QStringLiteral("m%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter_);
    admin_->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema_).toStdString());
}

// CASCADE is needed because the schema still holds tables, and in some tests a function and
// triggers. Qt Test calls this after a failed test too, so nothing is left for the next one.
void TestServerMigration::cleanup()
{
    admin_->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_).toStdString());
}

QStringList TestServerMigration::server_counts()
{
    // A connection of its own sees just what has been committed, so the counts show what a copy
    // really left behind.
    pg::Connection c(conninfo());
    QStringList counts;
    for (const QString &table : kTables) {
        // to_regclass gives NULL for an unknown name where a plain query would raise an error. The
        // count further down is asked only if the table is there. Five times "-" thus means the
        // server was not touched, five times "0" that the tables exist without rows.
        pg::Statement exists(c, "SELECT to_regclass(?1) IS NOT NULL");
        exists.bind(1, table);
        exists.step();
        counts << (exists.int64(0) ? QString::number(scalar(c, ("SELECT count(*) FROM " + table).toStdString()))
                                   : QStringLiteral("-"));
    }
    return counts;
}

void TestServerMigration::copies_a_generated_catalogue()
{
    const QByteArray before = file_hash(catalogue_);
    QVERIFY(!before.isEmpty());
    std::int64_t last_done = -1;
    std::int64_t last_total = -1;
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    const MigrationReport report = migrate_to_server(catalogue_, conninfo(), [&](std::int64_t done, std::int64_t total) {
        // last_done begins at -1, so a first call with 0 is accepted. The macro leaves only the
        // callback; the copy goes on, but the test is marked as failed.
        QVERIFY(done >= last_done); // never backwards
        last_done = done;
        last_total = total;
        ++calls;
    });
    const qint64 ms = clock.elapsed();
    QVERIFY2(report.ok(), qPrintable(report.lines(EN).join(u'\n')));
    qInfo("10,000 products copied in %lld ms (the copier counts %.2f s)", ms, report.seconds);

    // The file is exactly as it was.
    QCOMPARE(file_hash(catalogue_), before);

    // The report's figures are the file's, counted here on our own.
    sql::Connection f(catalogue_, sql::Connection::Access::ReadOnly);
    // The products and users are known from initTestCase(): the 10,000 generated ones, and the
    // administrator with the two accounts added there. The other figures are asked of the file
    // itself.
    QCOMPARE(report.file.products, 10000);
    QCOMPARE(report.file.categories, scalar(f, "SELECT count(*) FROM categories"));
    QCOMPARE(report.file.users, 3);
    QCOMPARE(report.file.audit_log, scalar(f, "SELECT count(*) FROM audit_log"));
    QCOMPARE(report.file.stock_movements, scalar(f, "SELECT count(*) FROM stock_movements"));
    QVERIFY(report.file.stock_movements > 10000); // openings and the bookings
    QCOMPARE(report.file.quantity_sum, scalar(f, "SELECT sum(quantity) FROM products"));
    QCOMPARE(report.file.movement_sum, scalar(f, "SELECT sum(quantity_change) FROM stock_movements"));
    // Equality of all figures can be demanded because this file has no rows with missing parents,
    // as the two zeros below confirm.
    QCOMPARE(report.server, report.file);
    QCOMPARE(report.left_out_movements, 0);
    QCOMPARE(report.cleared_categories, 0);
    // Progress counts the rows of all tables together, and the last call has to reach the total
    // exactly, so a progress bar ends full.
    QCOMPARE(last_total, report.file.rows());
    QCOMPARE(last_done, last_total);
    // Two calls could be just the start and the end; more of them show that progress is reported
    // while rows are going over, which cancelling depends on.
    QVERIFY(calls > 2);

    // Every row of every table, ids and all columns, read back from the server.
    pg::Connection server(conninfo());
    // The figures above could agree although single values differ, so each row is compared too. An
    // empty text means that no difference was found.
    for (const QString &table : kTables)
        QCOMPARE(first_differing_row(f, server, table), QString());
    QCOMPARE(scalar(server, "SELECT sum(quantity) FROM products"), report.file.quantity_sum);

    // The server gives a new product the next id, not one of the copied ones.
    QString refusal;
    // Copied rows bring their own ids, which does not move the server's counter by itself. Left at
    // its start it would offer 1, an id product 1 already has, and the insert would be refused.
    // With products 1 to 10000 the new one must get 10001.
    const std::int64_t id = insert_returning_id(
        server, "INSERT INTO products (product_name, product_code, quantity) VALUES ('Yeni', 'NEW-1', 1) RETURNING id",
        refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(id, scalar(f, "SELECT max(id) FROM products") + 1);
}

// The expected id is one more than the highest the file ever gave out, which may be more than the
// highest still present. With product 4 deleted the table ends at 3, but sqlite_sequence still
// says 4, so the server must answer 5. Foreign keys are switched on for that delete so that its
// opening movement goes as well.
void TestServerMigration::new_rows_on_the_server_get_new_ids_data()
{
    QTest::addColumn<QStringList>("file_changes");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<qint64>("expected_id");

    // Small file: categories 1-2, users 1-2, products 1-4, movements 1-5 (three openings, two bookings).
    QTest::newRow("category") << QStringList() << "INSERT INTO categories (category_name) VALUES ('Yeni') RETURNING id"
                              << qint64(3);
    QTest::newRow("user") << QStringList()
                          << "INSERT INTO users (username, password_hash) VALUES ('yeni', 'x') RETURNING id" << qint64(3);
    QTest::newRow("product") << QStringList()
                             << "INSERT INTO products (product_name, product_code, quantity) "
                                "VALUES ('Yeni', 'N-1', 0) RETURNING id"
                             << qint64(5);
    QTest::newRow("movement") << QStringList()
                              << "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
                                 "VALUES (1, 1, 'Giriş', '2025-01-01 10:00:00') RETURNING id"
                              << qint64(6);
    // The file never gives an id twice; neither does the server after the copy.
    QTest::newRow("product after the newest was deleted")
        << QStringList{QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("DELETE FROM products WHERE id = 4")}
        << "INSERT INTO products (product_name, product_code, quantity) VALUES ('Yeni', 'N-1', 0) RETURNING id"
        << qint64(5);
    // Neither a row nor an entry in sqlite_sequence is left, so there is no number to continue
    // from, and the first id must be 1 and not 2.
    QTest::newRow("empty audit log")
        << QStringList{QStringLiteral("DELETE FROM audit_log"), QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'audit_log'")}
        << "INSERT INTO audit_log (ts, action) VALUES ('2025-01-01 10:00:00', 'test') RETURNING id" << qint64(1);
}

void TestServerMigration::new_rows_on_the_server_get_new_ids()
{
    QFETCH(QStringList, file_changes);
    QFETCH(QString, insert);
    QFETCH(qint64, expected_id);

    const QString path = file(QStringLiteral("ids.db"));
    QFile::remove(path);
    QVERIFY(QFile::copy(small_, path));
    // Done before the copy starts. The connection is closed on return, so the copier finds the
    // changed file complete.
    alter_file(path, file_changes);

    const MigrationReport report = migrate_to_server(path, conninfo());
    QVERIFY2(report.ok(), qPrintable(report.lines(EN).join(u'\n')));
    pg::Connection server(conninfo());
    QString refusal;
    // Insertion goes through a new connection after the copy has finished, as a program using the
    // server later would do it.
    const std::int64_t id = insert_returning_id(server, insert.toStdString(), refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(id, expected_id);
}

// Each value is pasted into an UPDATE as it stands, so it has to be valid SQL: texts bring their
// own quotes, and control characters are built with char().
void TestServerMigration::values_arrive_exactly_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // an SQL literal, put into product 2 of the small file

    QTest::newRow("turkish letters") << "product_name" << "'İĞÜŞÖÇ ığüşöç ı i'";
    QTest::newRow("emoji") << "notes" << "'kutu 📦, tamir 🔧'";
    // Gives two lines, satır 1 and satır "2" '3'. In SQL a doubled quote stands for one quote
    // inside the text.
    QTest::newRow("line breaks and quotes") << "notes" << "'satır 1' || char(10) || 'satır \"2\" ''3'''";
    // What the copy's stream escapes: backslash, tab, carriage return, line feed, and the
    // text \N, which must stay a text.
    QTest::newRow("backslashes, tabs, returns")
        << "notes" << "'C:\\yol\\N ' || char(9) || 'sekme' || char(13) || char(10) || 'son\\'";
    QTest::newRow("a text that reads as null") << "supplier" << "'\\N'";
    QTest::newRow("empty text, not null") << "supplier" << "''";
    QTest::newRow("null text") << "supplier" << "NULL";
    // 0.1 has no exact binary form. The value must come back as the same double, so it has to
    // cross over with enough digits and not in a rounded form.
    QTest::newRow("price 0.1") << "price" << "0.1";
    QTest::newRow("large price") << "price" << "98765432109.87";
    QTest::newRow("price with all digits") << "price" << "1234567.8912345678";
    QTest::newRow("null price") << "price" << "NULL";
    // The product's movements still add up to 5 while its quantity now says -7, and the copy must
    // succeed all the same: it compares the file with the server and does not judge the file's own
    // bookkeeping.
    QTest::newRow("negative quantity") << "quantity" << "-7";
    // Far beyond the range of 32 bits, so both the server's column and each step on the way must
    // be able to take 64.
    QTest::newRow("large quantity") << "quantity" << "9000000000000";
    QTest::newRow("no category") << "category_id" << "NULL";
}

void TestServerMigration::values_arrive_exactly()
{
    QFETCH(QString, column);
    QFETCH(QString, value);

    const QString path = file(QStringLiteral("values.db"));
    QFile::remove(path);
    QVERIFY(QFile::copy(small_, path));
    alter_file(path, {QStringLiteral("UPDATE products SET %1 = %2 WHERE id = 2").arg(column, value)});

    const MigrationReport report = migrate_to_server(path, conninfo());
    QVERIFY2(report.ok(), qPrintable(report.lines(EN).join(u'\n')));
    sql::Connection f(path, sql::Connection::Access::ReadOnly);
    pg::Connection server(conninfo());
    // Only products was changed, so only that table is read back in full.
    QCOMPARE(first_differing_row(f, server, QStringLiteral("products")), QString());
    // The row compared above really holds the value (not, say, a NULL on both sides).
    sql::Statement check(f, QStringLiteral("SELECT %1 IS %2 FROM products WHERE id = 2").arg(column, value).toStdString());
    // IS treats two NULLs as equal, where = would give NULL. The rows that store NULL can
    // therefore use the same check as the others.
    QVERIFY(check.step() && check.int64(0) == 1);
}

// Product 2 belonged to category 2 and arrives with no category. The opening movement of product 4
// has no product left and stays behind, so four of the five movements are copied. The copy still
// counts as successful, and the report has to state both losses.
void TestServerMigration::rows_of_missing_parents_stay_behind()
{
    // Deleted while the file's references were not enforced: category 2 and product 4
    // (with its opening movement) are gone, what pointed at them is still there.
    const QString path = file(QStringLiteral("orphans.db"));
    QFile::remove(path);
    QVERIFY(QFile::copy(small_, path));
    // With enforcement on, the first delete would clear the link and the second would take the
    // movement along, leaving no orphans to test.
    alter_file(path, {QStringLiteral("PRAGMA foreign_keys = OFF"), QStringLiteral("DELETE FROM categories WHERE id = 2"),
                      QStringLiteral("DELETE FROM products WHERE id = 4")});

    const MigrationReport report = migrate_to_server(path, conninfo());
    QVERIFY2(report.ok(), qPrintable(report.lines(EN).join(u'\n')));
    QCOMPARE(report.left_out_movements, 1);
    QCOMPARE(report.cleared_categories, 1);
    QCOMPARE(report.server.products, 3);
    QCOMPARE(report.server.stock_movements, 4);
    QVERIFY(report.lines(EN).join(u'\n').contains(QLatin1String("1 movements of products that no longer exist")));

    pg::Connection server(conninfo());
    QCOMPARE(scalar(server, "SELECT count(*) FROM products WHERE id = 2 AND category_id IS NULL"), 1);
    QCOMPARE(scalar(server, "SELECT count(*) FROM stock_movements WHERE product_id = 4"), 0);
}

// A single row in one table must be enough for a refusal, whichever table it is. Each insert adds
// exactly one row, which is why the report is searched for the name followed by (1).
void TestServerMigration::refuses_a_server_that_holds_rows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("insert");

    QTest::newRow("categories") << "categories" << "INSERT INTO categories (category_name) VALUES ('Var')";
    // What opening the server once as a store leaves: its administrator.
    QTest::newRow("users") << "users" << "INSERT INTO users (username, password_hash, role) VALUES ('admin', 'x', 'admin')";
    QTest::newRow("audit_log") << "audit_log" << "INSERT INTO audit_log (ts, action) VALUES ('2025-01-01 10:00:00', 'x')";
    QTest::newRow("products") << "products"
                              << "INSERT INTO products (id, product_name, product_code, quantity) VALUES (900, 'Var', 'V-9', 3)";
    QTest::newRow("stock_movements")
        << "stock_movements"
        << "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
           "VALUES (900, 3, 'Açılış', '2025-01-01 10:00:00')";
}

void TestServerMigration::refuses_a_server_that_holds_rows()
{
    QFETCH(QString, table);
    QFETCH(QString, insert);

    {
        // The tables have to exist before a row can go in, so they are made here and not left to
        // the copier. The connection closes with the block, before the copy starts.
        pg::Connection c(conninfo());
        pg::create_schema(c);
        // A movement needs its product; the product then counts as a table with rows too.
        if (table == u"stock_movements")
            c.exec("INSERT INTO products (id, product_name, product_code, quantity) VALUES (900, 'Var', 'V-9', 3)");
        c.exec(insert.toStdString());
    }
    const QStringList before = server_counts();

    const MigrationReport report = migrate_to_server(small_, conninfo());
    QCOMPARE(report.status, Status::ServerNotEmpty);
    QVERIFY2(report.occupied_tables.contains(table + QStringLiteral(" (1)")), qPrintable(report.occupied_tables.join(u',')));
    // For stock_movements the product with id 900 was put in as well, so two tables are reported.
    // The comparison also makes sure that empty tables are not listed.
    QCOMPARE(report.occupied_tables.size(), table == u"stock_movements" ? 2 : 1);
    QVERIFY(report.lines(EN).join(u'\n').contains(table + QStringLiteral(" (1)")));
    // The rows that were there must still be there, and nothing may have been added beside them.
    QCOMPARE(server_counts(), before);
}

// The advice differs by direction: an older file can be upgraded by opening it in the program,
// while a newer one needs a newer program. Version 0 is what SQLite reports for a file in which no
// version was ever set.
void TestServerMigration::refuses_a_file_of_another_version_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("words");

    QTest::newRow("older") << int(Database::SCHEMA_VERSION - 1) << "Open it once with this Tarvik first";
    QTest::newRow("never upgraded") << 0 << "Open it once with this Tarvik first";
    QTest::newRow("newer") << int(Database::SCHEMA_VERSION + 1) << "Please update Tarvik";
}

void TestServerMigration::refuses_a_file_of_another_version()
{
    QFETCH(int, version);
    QFETCH(QString, words);

    const QString path = file(QStringLiteral("version.db"));
    QFile::remove(path);
    QVERIFY(QFile::copy(small_, path));
    // Changes just the number. The tables are still those of the current version, so the refusal
    // rests on the stored version and not on a look at the columns.
    alter_file(path, {QStringLiteral("PRAGMA user_version = %1").arg(version)});
    const QByteArray before = file_hash(path);

    const MigrationReport report = migrate_to_server(path, conninfo());
    QCOMPARE(report.status, Status::WrongVersion);
    QCOMPARE(report.file_version, version);
    const QString text = report.lines(EN).join(u'\n');
    QVERIFY2(text.contains(words), qPrintable(text));
    // The message has to name both numbers, the file's and the program's, so that the reader can
    // see which side is behind.
    QVERIFY2(text.contains(QStringLiteral("schema %1, this program %2").arg(version).arg(Database::SCHEMA_VERSION)),
             qPrintable(text));
    // Refused before the server was touched at all.
    QCOMPARE(server_counts(), QStringList(kTables.size(), QStringLiteral("-")));
    QCOMPARE(file_hash(path), before);
}

// The faulty rows lie far back on purpose: product 9000 of 10,000, or the movement with the
// highest id. Rows sent before them are what must disappear again.
void TestServerMigration::failure_midway_leaves_the_server_empty_data()
{
    QTest::addColumn<QString>("file_change");
    QTest::addColumn<QString>("refusing_trigger"); // plpgsql before each product goes in
    QTest::addColumn<bool>("cancel_after_first_batch");
    QTest::addColumn<Status>("status");

    QTest::newRow("cancelled") << QString() << QString() << true << Status::Cancelled;
    // Rows of the catalogue go in before each of these fails.
    QTest::newRow("text in a number column") << "UPDATE products SET quantity = 'çok' WHERE id = 9000" << QString()
                                             << false << Status::BadValue;
    // SQLite does not enforce column types: a blob stays a blob in a TEXT column, just as a word
    // that is no number stays a text in an INTEGER column. The copier has to notice this for each
    // value.
    QTest::newRow("bytes in a text column")
        << "UPDATE stock_movements SET notes = x'00ff' WHERE id = (SELECT max(id) FROM stock_movements)" << QString()
        << false << Status::BadValue;
    // The cast changes the kind of the value but not its bytes, and SQLite does not check them, so
    // the file really holds a text that is not valid UTF-8.
    QTest::newRow("text that is not UTF-8")
        << "UPDATE stock_movements SET notes = CAST(x'4b61c328' AS TEXT) WHERE id = (SELECT max(id) FROM stock_movements)"
        << QString() << false << Status::BadValue;
    // SQLite can store a zero character within a text, PostgreSQL cannot.
    QTest::newRow("zero character in a text")
        << "UPDATE products SET notes = 'a' || char(0) || 'b' WHERE id = 9000" << QString() << false << Status::BadValue;
    // The file is in order here and the server raises the error, hence Failed and not BadValue.
    QTest::newRow("refused by the server")
        << QString() << "IF NEW.id = 9000 THEN RAISE EXCEPTION 'no room for product 9000'; END IF; RETURN NEW;"
        << false << Status::Failed;
}

void TestServerMigration::failure_midway_leaves_the_server_empty()
{
    QFETCH(QString, file_change);
    QFETCH(QString, refusing_trigger);
    QFETCH(bool, cancel_after_first_batch);
    QFETCH(Status, status);

    // Without a change to make, the shared catalogue itself is the source. It is copied first when
    // a row has to be damaged, since other tests need it as it was.
    QString path = catalogue_;
    if (!file_change.isEmpty()) {
        path = file(QStringLiteral("broken.db"));
        QFile::remove(path);
        QVERIFY(QFile::copy(catalogue_, path));
        alter_file(path, {file_change});
    }
    // The tables are made beforehand because a trigger needs its table. Existing tables without
    // rows are not taken for an occupied server, so the copy still starts.
    if (!refusing_trigger.isEmpty()) {
        pg::Connection c(conninfo());
        pg::create_schema(c);
        c.exec(QStringLiteral("CREATE FUNCTION %1.refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %2 END$$")
                   .arg(schema_, refusing_trigger)
                   .toStdString());
        c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON products FOR EACH ROW EXECUTE FUNCTION %1.refuse()")
                   .arg(schema_)
                   .toStdString());
    }

    std::atomic_bool cancel{false};
    std::int64_t reached = 0;
    const MigrationReport report = migrate_to_server(
        path, conninfo(),
        [&](std::int64_t done, std::int64_t) {
            reached = done;
            // Waits until rows have been sent. Cancelling at a first call with 0 would stop the
            // copy before there was anything to undo, and the check of reached below would fail.
            if (cancel_after_first_batch && done > 0)
                cancel = true;
        },
        &cancel);
    QCOMPARE(report.status, status);
    // Rows had gone to the server before the failure, and none of them stayed.
    QVERIFY(reached > 0);
    // Expects "0" and not "-": the tables remain and just the rows are undone, also in the cases
    // where the copier had to make the tables itself.
    QCOMPARE(server_counts(), QStringList(kTables.size(), QStringLiteral("0")));
    const QString text = report.lines(EN).join(u'\n');
    QVERIFY(text.contains(QLatin1String("Nothing was written to the server"), Qt::CaseInsensitive));
    // A bad value must be traceable to its table and row id, so that the shop can find and correct
    // it in the file.
    if (status == Status::BadValue)
        QVERIFY2(text.contains(QStringLiteral("table %1, id %2").arg(report.bad_table).arg(report.bad_row)), qPrintable(text));
    if (status == Status::Failed)
        QVERIFY2(report.detail.contains(QLatin1String("no room for product 9000")), qPrintable(report.detail));
}

// The key names the figure that differed. A figure kept per product also names the product; for
// plain row counts there is none, which the test reads as 0.
void TestServerMigration::difference_found_by_the_check_is_rolled_back_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("trigger_body"); // plpgsql, run before each row goes in
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("product");

    // Movement 5 is the booking of 7 into product 3.
    QTest::newRow("a movement's change") << "stock_movements"
                                         << "IF NEW.id = 5 THEN NEW.quantity_change := 8; END IF; RETURN NEW;"
                                         << "migrate.fig.product_movements" << qint64(3);
    // A BEFORE trigger that returns NULL drops the row without any error, so only counting or
    // adding up afterwards can reveal the loss. It is reported as a difference in the movements of
    // product 3.
    QTest::newRow("a lost movement") << "stock_movements" << "IF NEW.id = 5 THEN RETURN NULL; END IF; RETURN NEW;"
                                     << "migrate.fig.product_movements" << qint64(3);
    // Product 2 has 5 in the file and would have 6 on the server.
    QTest::newRow("a product's quantity") << "products" << "IF NEW.id = 2 THEN NEW.quantity := 6; END IF; RETURN NEW;"
                                          << "migrate.fig.quantity" << qint64(2);
    // A user has no sum to compare, so the loss of the second account shows in the number of rows
    // alone.
    QTest::newRow("a lost user") << "users" << "IF NEW.id = 2 THEN RETURN NULL; END IF; RETURN NEW;"
                                 << "migrate.fig.users" << qint64(0);
    QTest::newRow("a lost audit row") << "audit_log" << "IF NEW.id = 1 THEN RETURN NULL; END IF; RETURN NEW;"
                                      << "migrate.fig.audit_log" << qint64(0);
}

void TestServerMigration::difference_found_by_the_check_is_rolled_back()
{
    QFETCH(QString, table);
    QFETCH(QString, trigger_body);
    QFETCH(QString, key);
    QFETCH(qint64, product);

    {
        // A server that changes what it is given: the copy's own check must notice.
        pg::Connection c(conninfo());
        pg::create_schema(c);
        // The function lies in the test's own schema and is called by its full name, so it goes
        // away with the schema in cleanup().
        c.exec(QStringLiteral("CREATE FUNCTION %1.spoil() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %2 END$$")
                   .arg(schema_, trigger_body)
                   .toStdString());
        c.exec(QStringLiteral("CREATE TRIGGER spoil BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %2.spoil()")
                   .arg(table, schema_)
                   .toStdString());
    }

    const MigrationReport report = migrate_to_server(small_, conninfo());
    // Mismatch and not Failed, because the server accepted everything without an error and the
    // difference came out in the comparison afterwards.
    QCOMPARE(report.status, Status::Mismatch);
    QCOMPARE(report.mismatch_key, key);
    QCOMPARE(report.mismatch_product.value_or(0), product);
    // Both figures are shown to the user as the reason, so they must not be the same.
    QVERIFY(report.mismatch_file != report.mismatch_server);
    QVERIFY(report.lines(EN).join(u'\n').contains(QLatin1String("It was undone")));
    // All tables must be empty again, including those whose rows had arrived unchanged.
    QCOMPARE(server_counts(), QStringList(kTables.size(), QStringLiteral("0")));
}

// The situation is a key that selects a branch in the test, not a text the program sees. The words
// are looked for in the normal output on success and in the error output otherwise.
void TestServerMigration::command_line_exit_codes_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");

    QTest::newRow("copied") << "copy" << int(cli::EXIT_OK) << "Products: 4";
    QTest::newRow("no connection text") << "no value" << int(cli::EXIT_USAGE) << "--migrate-to-server needs a value";
    QTest::newRow("no file") << "no file" << int(cli::EXIT_NO_DATABASE) << "No database file";
    QTest::newRow("older file") << "older file" << int(cli::EXIT_CANNOT_OPEN) << "from an older Tarvik";
    QTest::newRow("server not empty") << "not empty" << int(cli::EXIT_FAILED) << "these tables hold rows: categories (1)";
    QTest::newRow("no such server") << "no server" << int(cli::EXIT_FAILED) << "The server could not be used";
    QTest::newRow("password in the text") << "password" << int(cli::EXIT_FAILED) << "holds a password";
}

void TestServerMigration::command_line_exit_codes()
{
    QFETCH(QString, situation);
    QFETCH(int, code);
    QFETCH(QString, words);

    // The expected words are English, so the language has to be stored before the command runs.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), QStringLiteral("EN"));
    QString database = small_;
    // The complete command, as used by the successful case. Each branch below changes the one
    // thing that makes its case fail.
    QStringList args = {QStringLiteral("--migrate-to-server"), conninfo()};
    if (situation == u"no value") {
        args = QStringList{QStringLiteral("--migrate-to-server")};
    } else if (situation == u"no file") {
        database = file(QStringLiteral("missing.db"));
    } else if (situation == u"older file") {
        database = file(QStringLiteral("cli-older.db"));
        QFile::remove(database);
        QVERIFY(QFile::copy(small_, database));
        // Counts as older only while SCHEMA_VERSION is above 2.
        alter_file(database, {QStringLiteral("PRAGMA user_version = 2")});
    } else if (situation == u"not empty") {
        pg::Connection c(conninfo());
        pg::create_schema(c);
        c.exec("INSERT INTO categories (category_name) VALUES ('Var')");
    } else if (situation == u"no server") {
        // A host that begins with a slash is taken by libpq as the folder of a Unix socket. The
        // temporary folder has none, so the connection fails at once without any network.
        args[1] = QStringLiteral("host=%1 port=1 dbname=x").arg(dir_.path());
    } else if (situation == u"password") {
        // The rest of the text is valid and would connect, so the password is the one reason for
        // the refusal.
        args[1] = conninfo() + QStringLiteral(" password=secret");
    }

    QString out;
    QString err;
    QTextStream out_stream(&out);
    QTextStream err_stream(&err);
    // The command runs inside the test process and writes to the two strings, so no program has to
    // be started. The streams are flushed before the strings are read, as text may still wait in
    // their buffers.
    const int result = cli::execute(args, out_stream, err_stream, database);
    out_stream.flush();
    err_stream.flush();
    QCOMPARE(result, code);
    QVERIFY2((code == cli::EXIT_OK ? out : err).contains(words), qPrintable(out + err));
    if (code == cli::EXIT_OK) {
        sql::Connection f(small_, sql::Connection::Access::ReadOnly);
        QStringList in_file;
        for (const QString &table : kTables)
            in_file << QString::number(scalar(f, ("SELECT count(*) FROM " + table).toStdString()));
        // The counts can match exactly because the small file has no orphans that would stay
        // behind.
        QCOMPARE(server_counts(), in_file);
    } else if (situation != u"not empty") {
        // Depending on how far the command came, the tables may be missing or made but empty; rows
        // must not be there in either case. The occupied server is left out because it holds the
        // row put in above. The counts use the test's own connection text, not the altered one.
        QVERIFY(server_counts() == QStringList(kTables.size(), QStringLiteral("-"))
                || server_counts() == QStringList(kTables.size(), QStringLiteral("0")));
    }
}

// The .moc file included after this supplies the meta-object code for the Q_OBJECT class defined
// in this .cpp, through which Qt Test finds the slots.
TARVIK_TEST_MAIN(TestServerMigration)
#include "test_server_migration.moc"
