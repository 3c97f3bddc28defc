// A product's stock is the sum of its movements, whatever changed it.

#include "store/database.h"
#include "store/sql.h"
#include "tests/pg_test_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>

#include <memory>

using namespace tarvik;

namespace {

// Products whose quantity differs from the sum of their movements, as "code: quantity vs sum".
QStringList unbalanced(sql::Connection &c)
{
    // The LEFT JOIN keeps products that have no movement, and coalesce turns their missing sum
    // into 0: stock 7 without movements is listed, stock 0 without movements is not. Movements
    // whose product row is gone stay out of the result, so tests that care about those count rows
    // as well.
    sql::Statement stmt(c, "SELECT p.product_code, p.quantity, coalesce(sum(m.quantity_change), 0) FROM products p "
                           "LEFT JOIN stock_movements m ON m.product_id = p.id GROUP BY p.id "
                           "HAVING p.quantity <> coalesce(sum(m.quantity_change), 0)");
    QStringList out;
    while (stmt.step())
        out << QStringLiteral("%1: %2 vs %3").arg(stmt.text(0)).arg(stmt.int64(1)).arg(stmt.int64(2));
    return out;
}

// Returns the first column of the first row, so it also reads a single value such as one
// quantity_change. No row gives -1, which a caller can't tell from a stored -1.
std::int64_t count(sql::Connection &c, std::string_view query)
{
    sql::Statement stmt(c, query);
    return stmt.step() ? stmt.int64(0) : -1;
}

} // namespace

class TestLedger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void every_change_is_a_movement();
    void opening_and_adjustment_name_the_user();
    void refused_add_books_nothing();
    void older_file_is_balanced_once();

private:
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    QString dir_;
    // Opened by init() for each test function; the upgrade test replaces it with a store on its
    // own file.
    std::unique_ptr<Database> db_;
};

void TestLedger::init()
{
    // Qt Test runs init() before every test function on the same object, so the static counter
    // gives each one a directory of its own (ledger1, ledger2 and so on) and no store file carries
    // over.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("ledger%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = test::fresh_store(path("store.db"));
}

void TestLedger::cleanup() { db_.reset(); }

void TestLedger::every_change_is_a_movement()
{
    auto &c = db_->connection();
    ProductFormData a = test::sample_product(QStringLiteral("A-1"));
    a.quantity = 12;
    const std::optional<std::int64_t> id = db_->add_product_returning_id(a);
    QVERIFY(id);
    ProductFormData copy = a;
    copy.code = QStringLiteral("A-2");
    // The copy would otherwise carry the barcode of A-1 too, and this add is meant to succeed.
    copy.barcode = std::nullopt;
    copy.quantity = 5;
    QVERIFY(db_->add_product(copy));
    ProductFormData none = test::sample_product(QStringLiteral("Z-0"));
    none.quantity = 0;
    none.barcode = std::nullopt;
    QVERIFY(db_->add_product(none));
    QCOMPARE(unbalanced(c), QStringList());

    QVERIFY(db_->update_stock(*id, 4, MOVEMENT_IN).success);
    QVERIFY(db_->update_stock(*id, -3, MOVEMENT_OUT).success);
    // Stock is 12 + 4 - 3 = 13 here, so taking 100 would leave -87. The refusal must leave no
    // movement either, which the history below confirms.
    QVERIFY(!db_->update_stock(*id, -100, MOVEMENT_OUT).success);
    // An edit that changes the quantity books the difference.
    a.quantity = 20;
    QVERIFY(db_->update_product(*id, a));
    // The details edit leaves the quantity, and so the movements, alone.
    a.quantity = 999;
    QVERIFY(db_->update_product_details(*id, a));
    QCOMPARE(unbalanced(c), QStringList());
    QCOMPARE(db_->get_product_by_id(*id)->quantity, 20);

    const std::vector<MovementRow> history = db_->get_movements_for_product(*id);
    QStringList kinds;
    for (const MovementRow &m : history)
        kinds << QStringLiteral("%1 %2").arg(m.movement_type).arg(m.quantity_change);
    // Newest first. The edit to 20 found 13 in stock and booked 7, and 12 + 4 - 3 + 7 = 20.
    // Neither the refused -100 nor the 999 of the details edit appears.
    QCOMPARE(kinds, (QStringList{"Düzeltme 7", "Çıkış -3", "Giriş 4", "Açılış 12"}));
    // Nothing is booked for a product added without stock.
    QCOMPARE(count(c, "SELECT count(*) FROM stock_movements m JOIN products p ON p.id = m.product_id "
                      "WHERE p.product_code = 'Z-0'"),
             0);
}

void TestLedger::opening_and_adjustment_name_the_user()
{
    ProductFormData a = test::sample_product(QStringLiteral("U-1"));
    a.quantity = 3;
    const std::optional<std::int64_t> id = db_->add_product_returning_id(a, QStringLiteral("ayşe"));
    QVERIFY(id);
    // From 3 to 1, so the adjustment is -2 and belongs to the user of the edit, while the opening
    // keeps the user of the add.
    a.quantity = 1;
    QVERIFY(db_->update_product(*id, a, QStringLiteral("mehmet")));
    const std::vector<MovementRow> history = db_->get_movements_for_product(*id);
    // QCOMPARE wants both sides of the same type, hence the std::size_t.
    QCOMPARE(history.size(), std::size_t(2));
    QCOMPARE(history[0].movement_type, MOVEMENT_ADJUSTMENT);
    QCOMPARE(history[0].quantity_change, -2);
    QCOMPARE(history[0].username, std::optional<QString>(QStringLiteral("mehmet")));
    QCOMPARE(history[1].movement_type, MOVEMENT_OPENING);
    QCOMPARE(history[1].username, std::optional<QString>(QStringLiteral("ayşe")));
}

void TestLedger::refused_add_books_nothing()
{
    ProductFormData a = test::sample_product(QStringLiteral("R-1"));
    a.quantity = 4;
    QVERIFY(db_->add_product(a));
    // The same code again: refused, and its opening movement with it.
    a.barcode = std::nullopt;
    // With the barcode cleared, the repeated code is what remains to refuse the add.
    QVERIFY(!db_->add_product(a));
    ProductFormData b = test::sample_product(QStringLiteral("R-2"));
    b.quantity = 6;
    QVERIFY(db_->add_product(b));
    // An edit to a taken code is refused, and the quantity it carried is not booked.
    b.code = QStringLiteral("R-1");
    b.quantity = 9;
    // The edit must target R-2, the product added last; aimed at R-1 it would keep that product's
    // own code and clash with nothing.
    QVERIFY(!db_->update_product(test::last_product_id(*db_), b));
    auto &c = db_->connection();
    // The two openings, 4 for R-1 and 6 for R-2. The count is needed beside unbalanced(), which
    // would miss a movement left behind without a product.
    QCOMPARE(count(c, "SELECT count(*) FROM stock_movements"), 2);
    QCOMPARE(unbalanced(c), QStringList());
}

void TestLedger::older_file_is_balanced_once()
{
    TARVIK_FILE_ONLY("the upgrade of a file an earlier version left; a server starts at today's schema");
    {
        // The inner block closes this connection before Database opens the same file. The
        // movements name products by number, relying on a new AUTOINCREMENT table giving Vida,
        // Somun and Pul the ids 1, 2 and 3.
        sql::Connection raw(path("old.db"));
        // As an earlier version left it: stock without movements, movements without stock,
        // and the movement of a product that is gone (foreign keys were not enforced).
        for (std::string_view sql :
             {"CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, product_name TEXT NOT NULL, "
              "product_code TEXT UNIQUE NOT NULL, barcode TEXT UNIQUE, quantity INTEGER NOT NULL)",
              "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER NOT NULL, "
              "quantity_change INTEGER NOT NULL, movement_type TEXT NOT NULL, movement_date TEXT NOT NULL, "
              "customer TEXT, invoice_number TEXT, notes TEXT)",
              "INSERT INTO products (product_name, product_code, quantity) VALUES ('Vida', 'V-1', 7)",
              "INSERT INTO products (product_name, product_code, quantity) VALUES ('Somun', 'S-1', 0)",
              "INSERT INTO products (product_name, product_code, quantity) VALUES ('Pul', 'P-1', 4)",
              "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
              "VALUES (1, 3, 'Giriş', '2024-01-02 10:00:00')",
              "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
              "VALUES (2, 2, 'Giriş', '2024-01-02 10:00:00')",
              "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
              "VALUES (3, 4, 'Giriş', '2024-01-02 10:00:00')",
              "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
              "VALUES (99, 5, 'Giriş', '2024-01-02 10:00:00')"})
            raw.exec(sql);
    }
    // Opening the file is all it takes: the constructor has to bring the old tables up to date and
    // book the openings.
    db_ = std::make_unique<Database>(path("old.db"));
    auto &c = db_->connection();
    QCOMPARE(unbalanced(c), QStringList());
    // One opening each for the two that differed (+4 and -2), none for the one that agreed.
    QCOMPARE(count(c, "SELECT count(*) FROM stock_movements WHERE movement_type = 'Açılış'"), 2);
    // Stock 7 against a movement of 3 leaves 4 to book; for product 2, stock 0 against 2 leaves
    // -2.
    QCOMPARE(count(c, "SELECT quantity_change FROM stock_movements WHERE movement_type = 'Açılış' AND product_id = 1"), 4);
    QCOMPARE(count(c, "SELECT quantity_change FROM stock_movements WHERE movement_type = 'Açılış' AND product_id = 2"), -2);
    // The newest movement comes first, so this is the opening and not the old 'Giriş' row, which
    // was inserted without notes.
    QCOMPARE(db_->get_movements_for_product(1).front().notes,
             std::optional<QString>(QStringLiteral("Önceki kayıtları dengeleyen açılış")));
    // The gone product's movement is left as it was.
    QCOMPARE(count(c, "SELECT count(*) FROM stock_movements WHERE product_id = 99"), 1);

    // A second start writes nothing more.
    const std::int64_t movements = count(c, "SELECT count(*) FROM stock_movements");
    // Closes the first store before the file is opened again; a plain assignment would construct
    // the second Database while the first still lived. It also ends the life of the connection
    // behind c, so the last count asks db_ for its connection anew.
    db_.reset();
    db_ = std::make_unique<Database>(path("old.db"));
    QCOMPARE(count(db_->connection(), "SELECT count(*) FROM stock_movements"), movements);
}

TARVIK_TEST_MAIN(TestLedger)
#include "test_ledger.moc"
