/*
 * Tests the store's categories and products through Database: which writes are taken or refused,
 * what they leave behind, and what is printed on the way. Each test function, and each row of its
 * data table, gets a store built in init() and dropped in cleanup(), so ids, counts and whole
 * lists can be compared exactly. The tests add rows through the store's own calls, act, and then
 * read back either through the store or with plain SQL where the store's view could hide a
 * leftover. expected_row turns the form data that was written into the row that should come back.
 * Tests of refusals also take a snapshot beforehand and require the same content afterwards. Where
 * the file engine and the server word an error differently, the exact text is checked for the file
 * and only its fixed parts for the server.
 */
#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"
#include "store/text_rules.h"
#include "tests/engine_test_helpers.h"
#include "tests/pg_test_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace tarvik;
using test::capture_stdout;
using test::sample_product;
using test::scalar_int;

namespace {

// Keeps the order in which the store lists the categories and sorts nothing here, so a comparison
// with a QStringList checks the store's ordering as well as its content.
QStringList category_names(Database &db)
{
    QStringList names;
    for (const CategoryRow &row : db.get_all_categories())
        names << row.category_name;
    return names;
}

// Matches the name exactly, so "Kablo" does not find "kablo". A missing name gives -1, which
// callers pass on unchecked; a misspelt name in a test therefore shows up as a refused write or a
// wrong count further on.
std::int64_t category_id(Database &db, const QString &name)
{
    for (const CategoryRow &row : db.get_all_categories()) {
        if (row.category_name == name)
            return row.id;
    }
    return -1;
}

// The row the store should give back for `d` stored under `id` in category `category`.
// The category id comes with the name: none when the category is gone.
ProductRow expected_row(std::int64_t id, const ProductFormData &d, std::optional<QString> category)
{
    // The id must be worked out before category is moved from in the next statement. With
    // d.category_id = 5 and no name, the expected id is none, not 5: a row must not offer an id
    // that names nothing.
    const std::optional<std::int64_t> category_id = category ? d.category_id : std::nullopt;
    // ProductRow is filled by position, so this order has to follow the struct's own. The category
    // name sits third while its id comes last; a field added to the struct in between would shift
    // every value after it.
    return ProductRow{id,         d.name,       std::move(category), d.code,       d.barcode,
                      d.quantity, d.price,      d.currency,          d.warranty,   d.serial,
                      d.supplier, d.project,    d.customer,          d.invoice,    d.notes,
                      d.image_path, category_id};
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each test function, and again for each row of
    // its data table, so no row sees what another one stored.
    void init();
    void cleanup();

    void category_names_are_exact_and_sorted_bytewise();
    // Qt Test pairs a function with its table by name: the slot ending in _data runs first and
    // fills the rows that the slot without the suffix fetches. Renaming one without the other
    // breaks the pair.
    void update_category_data();
    void update_category();
    void delete_category_clears_the_products_category();
    void reassign_category_moves_all_or_nothing();
    void category_name_by_id();

    void product_round_trip_in_column_order();
    void products_list_newest_first_with_or_without_category();
    void long_list_reads_every_cell_exactly();
    void add_product_constraints_data();
    void add_product_constraints();
    void update_product_writes_all_values();
    void refused_update_keeps_the_old_values_data();
    void refused_update_keeps_the_old_values();
    void details_update_keeps_a_quantity_booked_meanwhile();
    void refusal_inside_a_transaction_undoes_only_itself_data();
    void refusal_inside_a_transaction_undoes_only_itself();
    void delete_product_removes_its_history();
    void upgraded_file_reads_deleted_category_as_none();

    void blank_names_are_refused_data();
    void blank_names_are_refused();
    void text_rule_data();
    void text_rule();

    void engine_failures_data();
    void engine_failures();

private:
    // Depends on dir_, so it gives a useful path only once init() has set the folder.
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    std::int64_t add(const ProductFormData &d);

    QString dir_;
    // Owned by the test object and empty between tests. A test may close it early and put another
    // store in its place, as the one with the old file does.
    std::unique_ptr<Database> db_;
};

void TestCatalogue::init()
{
    // The counter lives as long as the process, so each run of init() gets a folder of its own:
    // catalogue1, catalogue2 and so on. Files left by one data row cannot be opened by the next.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("catalogue%1").arg(++n));
    // A failed check in init() makes Qt Test skip the test function, so no test runs against a
    // folder that is not there.
    QVERIFY(QDir().mkpath(dir_));
    db_ = test::fresh_store(path("store.db"));
}

// Runs after a failed test too, so the store is closed before init() opens the next one.
void TestCatalogue::cleanup() { db_.reset(); }

// Adds through add_product, which reports just success, and then asks for the newest id. That is
// the right id as long as nothing else adds a product in between. A refusal gives -1, which the
// callers' "> 0" checks catch.
std::int64_t TestCatalogue::add(const ProductFormData &d)
{
    if (!db_->add_product(d))
        return -1;
    return test::last_product_id(*db_);
}

// ---------------------------------------------------------------- categories

void TestCatalogue::category_names_are_exact_and_sorted_bytewise()
{
    // The names go in unsorted, so the expected order cannot come from the order of insertion. By
    // bytes, 'A' (0x41) comes before 'K' (0x4B), 'k' (0x6B) and 'z' (0x7A), and "Ş" starts with
    // 0xC5 in UTF-8, after them all. "Kablo" is a prefix of "Kablo " and so comes first.
    for (const char *name : {"kablo", "Şalter", "Kablo", "zil", "Kablo ", "Ayna"})
        QVERIFY2(db_->add_category(QString::fromUtf8(name)), name);
    // Starts as the opposite of the expected answer, so the check below passes only if the call
    // really returned false.
    bool again = true;
    const QString out = capture_stdout([&] { again = db_->add_category(QStringLiteral("Kablo")); });
    QVERIFY(!again);
    QCOMPARE(out, QString()); // a refused category prints nothing
    // Upper case before lower case, a trailing space makes a new name, letters outside
    // ASCII after "z".
    QCOMPARE(category_names(*db_), (QStringList{"Ayna", "Kablo", "Kablo ", "kablo", "zil", "Şalter"}));
}

void TestCatalogue::update_category_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("new_name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("rename") << true << "Anahtar" << true << QStringList{"Anahtar", "Priz"};
    // Writing a category's own name back is no clash, since the unique rule compares it with other
    // rows. An edit form saved without a change must succeed.
    QTest::newRow("own name") << true << "Kablo" << true << QStringList{"Kablo", "Priz"};
    QTest::newRow("name of another") << true << "Priz" << false << QStringList{"Kablo", "Priz"};
    // Names that differ in case are different names. Both are then listed, with 'P' (0x50) before
    // 'p' (0x70).
    QTest::newRow("another's name in lower case") << true << "priz" << true << QStringList{"Priz", "priz"};
    QTest::newRow("missing id") << false << "Yeni" << false << QStringList{"Kablo", "Priz"};
}

void TestCatalogue::update_category()
{
    QFETCH(bool, existing);
    QFETCH(QString, new_name);
    QFETCH(bool, result);
    QFETCH(QStringList, names);
    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("Priz"));
    // The store holds just the two categories added above, so 999 stands for an id that no row
    // has.
    const std::int64_t id = existing ? category_id(*db_, "Kablo") : 999;
    QCOMPARE(db_->update_category(id, new_name), result);
    QCOMPARE(category_names(*db_), names);
}

// The product must outlive its category. Its reference is emptied, and neither the deletion is
// refused nor the product removed with it.
void TestCatalogue::delete_category_clears_the_products_category()
{
    QVERIFY(db_->add_category("Kablo"));
    const std::int64_t cat = category_id(*db_, "Kablo");
    const std::int64_t product = add(sample_product("K-1", cat));
    QCOMPARE(db_->get_category_usage_count(cat), 1);

    QVERIFY(db_->delete_category(cat));
    QVERIFY(!db_->delete_category(cat)); // nothing left to delete
    QCOMPARE(db_->get_all_categories().size(), 0u);
    const auto row = db_->get_product_by_id(product);
    QVERIFY(row.has_value());
    QCOMPARE(row->category_name, std::nullopt);
    // Looks at the column itself. A category name of none would also be read for an id that points
    // at a deleted category, so the check above cannot tell a cleared reference from a dangling
    // one.
    QCOMPARE(scalar_int(db_->connection(), "SELECT count(*) FROM products WHERE category_id IS NULL"), 1);
}

// Two products in the old category and one in the new make every outcome visible in the counts: 2
// and 1 after a refusal, 0 and 3 after a move. A partial move would give 1 and 2.
void TestCatalogue::reassign_category_moves_all_or_nothing()
{
    QVERIFY(db_->add_category("Eski"));
    QVERIFY(db_->add_category("Yeni"));
    QVERIFY(db_->add_category("Boş"));
    const std::int64_t old_cat = category_id(*db_, "Eski"), new_cat = category_id(*db_, "Yeni");
    const std::int64_t empty_cat = category_id(*db_, "Boş");
    QVERIFY(add(sample_product("A-1", old_cat)) > 0);
    QVERIFY(add(sample_product("A-2", old_cat)) > 0);
    QVERIFY(add(sample_product("B-1", new_cat)) > 0);

    QVERIFY(!db_->reassign_category(old_cat, 999)); // no such category
    QCOMPARE(db_->get_category_usage_count(old_cat), 2);
    QCOMPARE(db_->get_category_usage_count(new_cat), 1);

    QVERIFY(db_->reassign_category(old_cat, new_cat));
    QCOMPARE(db_->get_category_usage_count(old_cat), 0);
    QCOMPARE(db_->get_category_usage_count(new_cat), 3);

    // No row is changed here, so success cannot be read off the number of rows updated. The count
    // of 3 shows that the target was left alone.
    QVERIFY(db_->reassign_category(empty_cat, new_cat)); // nothing to move is still a success
    QCOMPARE(db_->get_category_usage_count(new_cat), 3);
}

void TestCatalogue::category_name_by_id()
{
    QVERIFY(db_->add_category("Sigorta"));
    const std::int64_t id = category_id(*db_, "Sigorta");
    QCOMPARE(db_->get_category_name_by_id(id), std::optional<QString>("Sigorta"));
    // The one category in the store has this id, so the next id is free. An unknown id, zero and
    // no id at all give the same answer, none, so a caller may pass a product's optional category
    // id without testing it first.
    QCOMPARE(db_->get_category_name_by_id(id + 1), std::nullopt);
    QCOMPARE(db_->get_category_name_by_id(0), std::nullopt);
    QCOMPARE(db_->get_category_name_by_id(std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------- products

void TestCatalogue::product_round_trip_in_column_order()
{
    QVERIFY(db_->add_category("Kablo"));
    const ProductFormData d = sample_product("NYM-325", category_id(*db_, "Kablo"));
    const std::int64_t id = add(d);
    QVERIFY(id > 0);
    const auto row = db_->get_product_by_id(id);
    QVERIFY(row.has_value());
    // Compares the whole row at once, so a value read into a neighbouring field shows up wherever
    // the two values differ.
    QCOMPARE(*row, expected_row(id, d, "Kablo"));
    QCOMPARE(db_->get_product_by_id(id + 1), std::nullopt);

    // Empty texts stay empty texts; only an absent barcode or category is none.
    ProductFormData bare;
    // Sets just a name and a code. The remaining fields keep the defaults of ProductFormData, and
    // expected_row reads those same defaults.
    bare.name = "Vida";
    bare.code = "V-1";
    const std::int64_t bare_id = add(bare);
    const auto bare_row = db_->get_product_by_id(bare_id);
    QVERIFY(bare_row.has_value());
    QCOMPARE(*bare_row, expected_row(bare_id, bare, std::nullopt));
    QCOMPARE(bare_row->barcode, std::nullopt);
    // Tests that the optional holds a value. QString treats null and empty texts as equal, so this
    // tells an empty text from a missing one, not one kind of empty QString from another.
    QCOMPARE(bare_row->notes, std::optional<QString>(""));
    QCOMPARE(bare_row->price, std::optional<double>(0.0));
}

// The product without a category sits between two that have one. If the list joined the categories
// strictly, that product would drop out and the size would be 2 instead of 3.
void TestCatalogue::products_list_newest_first_with_or_without_category()
{
    QVERIFY(db_->add_category("Priz"));
    const std::int64_t cat = category_id(*db_, "Priz");
    const std::int64_t first = add(sample_product("P-1", cat));
    const std::int64_t second = add(sample_product("P-2"));
    const std::int64_t third = add(sample_product("P-3", cat));
    const std::vector<ProductRow> rows = db_->get_all_products();
    QCOMPARE(rows.size(), 3u);
    QCOMPARE(rows[0], expected_row(third, sample_product("P-3", cat), "Priz"));
    QCOMPARE(rows[1], expected_row(second, sample_product("P-2"), std::nullopt));
    QCOMPARE(rows[2], expected_row(first, sample_product("P-1", cat), "Priz"));
}

// The list shares repeated texts between rows; over enough rows every kind of column
// shows up: a few values, more values than are ever shared, all distinct, values that
// agree in length, head and tail, and NULL next to empty text.
void TestCatalogue::long_list_reads_every_cell_exactly()
{
    // Two of the names differ only in the case of one letter, so a list that shared texts without
    // regard to case would give some rows the wrong category.
    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("kablo"));
    QVERIFY(db_->add_category("Şalter"));
    const std::vector<CategoryRow> categories = db_->get_all_categories();
    const QStringList currencies{"TRY", "USD", "EUR", "GBP"};

    std::vector<ProductRow> expected;
    {
        // Puts the 1,500 adds into one transaction, so they are not committed one by one. The
        // block ends it before the direct UPDATE below runs.
        sql::Transaction tx(db_->connection());
        for (int i = 0; i < 1500; ++i) {
            ProductFormData d;
            d.name = QStringLiteral("Ürün %1").arg(i);
            // Remainders 0 to 2 choose one of the three categories and 3 chooses none, so every
            // fourth product has no category. The pointer refers into the vector, which must stay
            // unchanged while the loop runs.
            const CategoryRow *cat = i % 4 == 3 ? nullptr : &categories[std::size_t(i % 4)];
            d.category_id = cat ? std::optional<std::int64_t>(cat->id) : std::nullopt;
            d.code = QStringLiteral("C-%1").arg(i);
            // Every third barcode is missing, which gives 500 rows without one. They do not clash,
            // because a unique column accepts repeated NULLs. The others carry i and are all
            // distinct.
            d.barcode = i % 3 ? std::optional<QString>(QStringLiteral("869%1").arg(i)) : std::nullopt;
            d.quantity = i;
            // Quarters have an exact binary form, so the price can be compared with == after the
            // round trip; i = 7 gives exactly 1.75.
            d.price = i / 4.0;
            d.currency = currencies[i % 4];
            d.warranty = i % 2 ? QString() : QStringLiteral("24 Ay");
            // Gives 700 different suppliers, each met again only 700 rows later: number 5 appears
            // at i = 5, 705 and 1405.
            d.supplier = QStringLiteral("Tedarikçi %1").arg(i % 700);
            // Five texts of equal length, with the same beginning and the same end, that differ in
            // a single letter from a to e. Telling them apart takes a comparison of the whole
            // text.
            d.project = QStringLiteral("Proje-AB-%1-YZ-sonu").arg(QChar(u'a' + i % 5));
            d.customer = QStringLiteral("Müşteri %1").arg(i % 5);
            // Notes are filled in on every seventh row and empty on the rest, so long runs of
            // empty text are broken by single distinct values.
            d.notes = i % 7 ? QString() : QStringLiteral("not %1").arg(i);
            const std::optional<std::int64_t> id = db_->add_product_returning_id(d);
            QVERIFY(id);
            expected.push_back(expected_row(*id, d, cat ? std::optional<QString>(cat->category_name) : std::nullopt));
        }
        tx.commit();
    }
    // Rows inserted directly can hold NULL where the form always gives text.
    db_->connection().exec("UPDATE products SET supplier = NULL, customer = NULL WHERE id % 11 = 0");
    // Applies the rule of the UPDATE to the expected rows. It goes by the id the store gave, not
    // by the position in the vector, since ids need not start where i does.
    for (ProductRow &row : expected) {
        if (row.id % 11 == 0)
            row.supplier = row.customer = std::nullopt;
    }
    // The rows were recorded in the order they were added, while the list gives the newest first.
    std::reverse(expected.begin(), expected.end()); // newest first

    const std::vector<ProductRow> rows = db_->get_all_products();
    QCOMPARE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i], expected[i]);
        // Reads 16 of the 1,500 rows (i = 0, 97, ... 1455) singly as well, so the list and the
        // single read are held to the same answer without 1,500 further queries.
        if (i % 97 == 0)
            QCOMPARE(*db_->get_product_by_id(rows[i].id), expected[i]);
    }
}

void TestCatalogue::add_product_constraints_data()
{
    // The first product always is sample_product("K-1") in category "Kablo".
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("first_barcode");
    QTest::addColumn<std::optional<QString>>("barcode");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("engine_message"); // empty: accepted; SQLite's words
    QTest::addColumn<QString>("column");         // the column the refusal names on the server
    const std::optional<QString> none;
    const std::optional<QString> code_a = QStringLiteral("8690001");
    const QString unique_code = QStringLiteral("UNIQUE constraint failed: products.product_code");
    const QString unique_barcode = QStringLiteral("UNIQUE constraint failed: products.barcode");
    const QString reference = QStringLiteral("FOREIGN KEY constraint failed");
    // The second product has no barcode here, so the code is the one value that can clash, and the
    // message must name that column.
    QTest::newRow("same code") << "K-1" << code_a << none << "Kablo" << unique_code << "product_code";
    QTest::newRow("code differing in case") << "k-1" << code_a << none << "Kablo" << QString() << QString();
    QTest::newRow("code with a trailing space") << "K-1 " << code_a << none << "Kablo" << QString() << QString();
    // A missing barcode is NULL, and a unique column does not count two NULLs as equal, so any
    // number of products may go without one.
    QTest::newRow("both without barcode") << "K-2" << none << none << "Kablo" << QString() << QString();
    QTest::newRow("same barcode") << "K-2" << code_a << code_a << "Kablo" << unique_barcode << "barcode";
    // An empty text is a value, unlike NULL, so the second one clashes. A form that means "no
    // barcode" has to pass none.
    QTest::newRow("empty barcode twice") << "K-2" << std::optional<QString>("") << std::optional<QString>("")
                                         << "Kablo" << unique_barcode << "barcode";
    QTest::newRow("category that never was") << "K-2" << code_a << none << "missing" << reference << "category_id";
    // Here the id was once valid, as when a form still shows a category that has been deleted
    // since. It is refused just like an id that was not used before.
    QTest::newRow("category deleted meanwhile") << "K-2" << code_a << none << "deleted" << reference << "category_id";
}

void TestCatalogue::add_product_constraints()
{
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, first_barcode);
    QFETCH(std::optional<QString>, barcode);
    QFETCH(QString, category);
    QFETCH(QString, engine_message);
    QFETCH(QString, column);

    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("Silinecek"));
    const std::int64_t kablo = category_id(*db_, "Kablo");
    ProductFormData first = sample_product("K-1", kablo);
    first.barcode = first_barcode;
    QVERIFY(db_->add_product(first));

    // Turns the word in the table into an id. For "deleted", the id must be read before the
    // category goes, as it cannot be looked up by name afterwards.
    std::int64_t cat = kablo;
    if (category == "missing") {
        cat = 999;
    } else if (category == "deleted") {
        cat = category_id(*db_, "Silinecek");
        QVERIFY(db_->delete_category(cat));
    }
    ProductFormData second = sample_product(code, cat);
    // Replaces whatever barcode the sample carries, so that the clash under test is the one named
    // in the row.
    second.barcode = barcode;
    bool stored = false;
    const QString out = capture_stdout([&] { stored = db_->add_product(second); });

    // An empty engine message marks the rows that must be accepted, so one column gives both the
    // expected result and the expected text.
    QCOMPARE(stored, engine_message.isEmpty());
    QCOMPARE(scalar_int(db_->connection(), "SELECT count(*) FROM products"), stored ? 2 : 1);
    // An accepted product prints nothing on either engine, and the file engine's message is known
    // word for word. That leaves the server's refusals to be checked by their parts.
    if (stored || !db_->is_server()) {
        QCOMPARE(out, stored ? QString() : QStringLiteral("Hata: Ürün eklenemedi. %1\n").arg(engine_message));
    } else {
        // The server words it its own way; the line is still ours and names the column.
        QVERIFY2(out.startsWith(QStringLiteral("Hata: Ürün eklenemedi. ")) && out.endsWith('\n'), qPrintable(out));
        QVERIFY2(out.contains(column), qPrintable(out));
    }
    // A refusal must also end the transaction it ran in. One left open would take in the writes
    // that follow and keep them from being committed.
    QVERIFY(!db_->connection().in_transaction());
}

void TestCatalogue::update_product_writes_all_values()
{
    QVERIFY(db_->add_category("Eski"));
    QVERIFY(db_->add_category("Yeni"));
    const std::int64_t id = add(sample_product("U-1", category_id(*db_, "Eski")));

    // Gives every field a value, among them an emptied barcode and empty notes, so the update must
    // also be able to remove what was there.
    ProductFormData changed;
    changed.name = "Sigorta 16A";
    changed.category_id = category_id(*db_, "Yeni");
    changed.code = "S-16";
    changed.barcode = std::nullopt;
    changed.quantity = 77;
    changed.price = 3.25;
    changed.currency = "EUR";
    changed.warranty = "Yok";
    changed.serial = "X";
    changed.supplier = "Ak Ltd.";
    changed.project = "Depo";
    changed.customer = "Bakım";
    changed.invoice = "F-9";
    changed.notes = "";
    changed.image_path = "/tmp/a.png";
    QVERIFY(db_->update_product(id, changed));
    QCOMPARE(*db_->get_product_by_id(id), expected_row(id, changed, "Yeni"));

    // No such product: a success that changes nothing.
    QVERIFY(db_->update_product(id + 100, sample_product("Z-9")));
    QCOMPARE(db_->get_all_products().size(), 1u);
    QCOMPARE(*db_->get_product_by_id(id), expected_row(id, changed, "Yeni"));
}

void TestCatalogue::refused_update_keeps_the_old_values_data()
{
    QTest::addColumn<bool>("details_only");
    QTest::newRow("update_product") << false;
    QTest::newRow("update_product_details") << true;
}

// Both update calls must treat a clash alike: give false, print one line, leave no transaction
// open and keep the row as it was.
void TestCatalogue::refused_update_keeps_the_old_values()
{
    QFETCH(bool, details_only);
    const std::int64_t taken = add(sample_product("T-1"));
    const std::int64_t id = add(sample_product("T-2"));
    QVERIFY(taken > 0 && id > 0);
    const ProductRow before = *db_->get_product_by_id(id);

    ProductFormData change = sample_product("T-1"); // code (and barcode) of the other product
    // Without a barcode, the code remains the one possible clash, so the message can be expected
    // to name product_code.
    change.barcode = std::nullopt;
    // A new name that is acceptable by itself. Had the refused update been applied in part, the
    // comparison with the old row at the end would show it.
    change.name = "Yeni ad";
    bool ok = true;
    const QString out = capture_stdout([&] {
        ok = details_only ? db_->update_product_details(id, change) : db_->update_product(id, change);
    });
    QVERIFY(!ok);
    if (db_->is_server()) {
        QVERIFY2(out.startsWith(QStringLiteral("Hata: Ürün güncellenemedi. ")) && out.contains("product_code"),
                 qPrintable(out));
    } else {
        QCOMPARE(out, QStringLiteral("Hata: Ürün güncellenemedi. UNIQUE constraint failed: products.product_code\n"));
    }
    QVERIFY(!db_->connection().in_transaction());
    QCOMPARE(*db_->get_product_by_id(id), before);
}

// Plays out a lost update: the form reads 12, another store books 5 out, and then the form is
// saved. The stock must end at 12 - 5 = 7 with the new name in place.
void TestCatalogue::details_update_keeps_a_quantity_booked_meanwhile()
{
    const std::int64_t id = add(sample_product("Q-1")); // 12 on hand
    const ProductRow opened = *db_->get_product_by_id(id); // the edit form opens

    // Another copy of the program (another PC on a server) books 5 out in the meantime.
    {
        const std::unique_ptr<Database> other = test::another_store(*db_);
        QCOMPARE(other->update_stock(id, -5, MOVEMENT_OUT).success, true);
    }

    ProductFormData edited = sample_product("Q-1");
    edited.quantity = opened.quantity; // what the form read, now stale
    edited.name = "Yeni ad";
    QVERIFY(db_->update_product_details(id, edited));
    ProductRow now = *db_->get_product_by_id(id);
    QCOMPARE(now.quantity, 7);
    QCOMPARE(now.product_name, QStringLiteral("Yeni ad"));
    // Builds the expected row from the saved form with the quantity set to 7, so the other fields
    // are checked too: the details were written and the stale 12 was not.
    QCOMPARE(now, expected_row(id, [&] { auto d = edited; d.quantity = 7; return d; }(), std::nullopt));

    // update_product writes the quantity it is given, as its other callers expect.
    QVERIFY(db_->update_product(id, edited));
    QCOMPARE(db_->get_product_by_id(id)->quantity, 12);
}

void TestCatalogue::refusal_inside_a_transaction_undoes_only_itself_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *operation :
         {"add_category", "update_category", "add_product", "update_product", "update_product_details"})
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

// A batch (an import, a generated catalogue) runs many writes in one transaction of its
// own; one refused write gives false and the batch goes on with the rest.
void TestCatalogue::refusal_inside_a_transaction_undoes_only_itself()
{
    QFETCH(QString, operation);
    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("Priz"));
    const std::int64_t taken = add(sample_product("T-1"));
    const std::int64_t other = add(sample_product("T-2"));
    QVERIFY(taken > 0 && other > 0);
    const ProductRow before = *db_->get_product_by_id(other);
    ProductFormData clash = sample_product("T-1"); // the code (and barcode) of the first product
    clash.name = "Yeni ad";

    // Holds the good write, the refused one and the next good one together. On PostgreSQL a failed
    // statement blocks the rest of its transaction until it is rolled back to a savepoint, so the
    // write after the refusal is the real test there.
    sql::Transaction tx(db_->connection());
    const std::optional<std::int64_t> first = db_->add_product_returning_id(sample_product("T-3"));
    QVERIFY(first);
    bool refused_result = true;
    // Collects the line that a refused product write prints and drops it. The wording is checked
    // in the tests of single refusals.
    capture_stdout([&] {
        if (operation == "add_category")
            refused_result = db_->add_category("Kablo");
        else if (operation == "update_category")
            refused_result = db_->update_category(category_id(*db_, "Priz"), "Kablo");
        else if (operation == "add_product")
            refused_result = db_->add_product(clash);
        else if (operation == "update_product")
            refused_result = db_->update_product(other, clash);
        else
            refused_result = db_->update_product_details(other, clash);
    });
    QVERIFY(!refused_result);
    const std::optional<std::int64_t> second = db_->add_product_returning_id(sample_product("T-4"));
    QVERIFY(second);
    tx.commit();

    QCOMPARE(category_names(*db_), (QStringList{"Kablo", "Priz"}));
    // Matters most for the two product updates, where the new name must not have stayed behind.
    QCOMPARE(*db_->get_product_by_id(other), before);
    // Two products from before plus T-3 and T-4 make 4. A refusal that undid the whole batch would
    // lose T-3, and a clash that got in would make 5.
    QCOMPARE(db_->get_all_products().size(), 4u);
    QCOMPARE(db_->get_product_by_id(*first)->product_code, QStringLiteral("T-3"));
    QCOMPARE(db_->get_movements_for_product(*second).size(), 1u); // its opening went in with it
}

void TestCatalogue::delete_product_removes_its_history()
{
    const std::int64_t keep = add(sample_product("D-1"));
    const std::int64_t gone = add(sample_product("D-2"));
    QVERIFY(db_->update_stock(keep, 3, MOVEMENT_IN).success);
    QVERIFY(db_->update_stock(gone, 3, MOVEMENT_IN).success);
    QVERIFY(db_->update_stock(gone, -1, MOVEMENT_OUT).success);

    // Both start as the opposite of what is expected, so neither check can pass on a value that
    // the call did not set.
    bool first = false, second = true;
    const QString out = capture_stdout([&] {
        first = db_->delete_product(gone);
        second = db_->delete_product(gone);
    });
    QVERIFY(first);
    QVERIFY(!second);
    QCOMPARE(out, QString()); // a missing product is no failure
    QCOMPARE(db_->get_product_by_id(gone), std::nullopt);
    QCOMPARE(db_->get_movements_for_product(gone).size(), 0u);
    // Counts in the table itself, so movements left behind for a product that no longer exists
    // would still be found.
    QCOMPARE(scalar_int(db_->connection(), "SELECT count(*) FROM stock_movements WHERE product_id = ?1", gone), 0);
    // The other product keeps both its movements, which shows that the deletion was limited to one
    // product's history.
    QCOMPARE(db_->get_movements_for_product(keep).size(), 2u); // its opening and its booking
}

void TestCatalogue::upgraded_file_reads_deleted_category_as_none()
{
    TARVIK_FILE_ONLY("an old file without the category reference; a server is made with it");
    // Closes the store made by init() before the test builds a file of its own.
    db_.reset();
    const QString old_file = path("old.db");
    {
        // Builds the old tables through a bare connection, because opening a Database would bring
        // them up to date. The block closes this connection before the store opens the file.
        sql::Connection conn(old_file);
        conn.exec("CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, category_name TEXT UNIQUE NOT NULL)");
        // This products table has no category_id column. The product added with a category further
        // down shows that opening the store supplies one.
        conn.exec("CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, product_name TEXT NOT NULL, "
                  "product_code TEXT UNIQUE NOT NULL, barcode TEXT UNIQUE, quantity INTEGER NOT NULL, price REAL, "
                  "price_currency TEXT, warranty_period TEXT, serial_number TEXT, supplier TEXT, project_name TEXT, "
                  "customer TEXT, invoice_number TEXT, notes TEXT, image_path TEXT)");
    }
    db_ = std::make_unique<Database>(old_file);
    QVERIFY(db_->add_category("Eski"));
    const std::int64_t cat = category_id(*db_, "Eski");
    const std::int64_t id = add(sample_product("O-1", cat));
    QCOMPARE(db_->get_product_by_id(id)->category_name, std::optional<QString>("Eski"));

    QVERIFY(db_->delete_category(cat));
    // Without the reference the old id stays behind and names nothing.
    QCOMPARE(db_->get_category_usage_count(cat), 1);
    // The name is looked up through the category, so an id that finds none reads as no category.
    // Both ways of reading must agree: this one, and the list below, where the id comes back as
    // none too.
    QCOMPARE(db_->get_product_by_id(id)->category_name, std::nullopt);
    const std::vector<ProductRow> rows = db_->get_all_products();
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0], expected_row(id, sample_product("O-1", cat), std::nullopt));
}

// ---------------------------------------------------------------- engine failures

void TestCatalogue::blank_names_are_refused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("field"); // "name" or "code" of a product; categories have only a name
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const QList<std::pair<const char *, QString>> texts = {
        {"empty", QString()},
        {"spaces", QStringLiteral("   ")},
        {"tab and line break", QStringLiteral("\t\r\n")},
        {"no-break space", QString(QChar(0x00A0))},
        {"ideographic space", QString(QChar(0x3000)) + QChar(0x2003)},
        // A visible character among the spaces is a name, kept as typed.
        {"padded name", QStringLiteral("  A ")},
        {"single letter", QStringLiteral("x")},
    };
    // Pairs each operation with a field it writes. These 8 targets with the 7 texts above give 56
    // rows: 40 refused and 16 accepted.
    const QList<std::pair<const char *, const char *>> targets = {
        {"add_category", "name"},   {"update_category", "name"},        {"add_product", "name"},
        {"add_product", "code"},    {"update_product", "name"},         {"update_product", "code"},
        {"update_product_details", "name"}, {"update_product_details", "code"},
    };
    for (const auto &[operation, field] : targets) {
        for (const auto &[label, text] : texts) {
            // trimmed() removes every character that Unicode counts as a space, the no-break and
            // ideographic ones included. "  A " leaves "A" and is accepted; a tab with a line
            // break leaves nothing and is refused.
            const bool accepted = !text.trimmed().isEmpty();
            QTest::addRow("%s %s: %s", operation, field, label) << operation << field << text << accepted;
        }
    }
}

void TestCatalogue::blank_names_are_refused()
{
    QFETCH(QString, operation);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    QVERIFY(db_->add_category("Kablo"));
    const std::int64_t kablo = category_id(*db_, "Kablo");
    const std::int64_t id = add(sample_product("B-1", kablo));
    QVERIFY(id > 0);
    const std::vector<ProductRow> products_before = db_->get_all_products();
    const std::vector<CategoryRow> categories_before = db_->get_all_categories();
    // Taken last, after all the preparation, so that any difference later comes from the operation
    // under test.
    const QString written_before = test::write_marks(db_->connection());

    ProductFormData product = sample_product("B-2", kablo);
    // With no barcode and the code B-2, this product cannot clash with the stored B-1. The blank
    // text is then the one reason left for a refusal.
    product.barcode = std::nullopt;
    (field == "code" ? product.code : product.name) = text;

    bool result = false;
    const QString out = capture_stdout([&] {
        if (operation == "add_category")
            result = db_->add_category(text);
        else if (operation == "update_category")
            result = db_->update_category(kablo, text);
        else if (operation == "add_product")
            result = db_->add_product(product);
        else if (operation == "update_product")
            result = db_->update_product(id, product);
        else
            result = db_->update_product_details(id, product);
    });
    QCOMPARE(result, accepted);
    QCOMPARE(out, QString()); // a refused name is no engine failure to print

    if (!accepted) {
        QCOMPARE(db_->get_all_products(), products_before);
        QCOMPARE(db_->get_all_categories(), categories_before);
        QCOMPARE(test::write_marks(db_->connection()), written_before);
        // A refused row ends here. What follows reads back a written value, which exists just for
        // the accepted texts.
        return;
    }
    // The control rows: the text is stored exactly as given, spaces and all.
    if (operation.endsWith("category")) {
        QVERIFY2(category_names(*db_).contains(text), qPrintable(category_names(*db_).join('|')));
    } else {
        // An added product has a new id to look up, while an update wrote to the product made at
        // the start.
        const std::int64_t written = operation == "add_product" ? test::last_product_id(*db_) : id;
        const ProductRow row = *db_->get_product_by_id(written);
        QCOMPARE(field == "code" ? row.product_code : row.product_name, text);
    }
}

// One text rule on both engines. Codes, barcodes, category and user names (keys) and the
// other texts have a length limit each, counted in characters, and no text holds a zero
// character: on a server the zero would cut the text and a long key would fail on its
// index, where the file takes both. A refused text is refused before anything is written,
// quietly; a taken one reads back exactly.
void TestCatalogue::text_rule_data()
{
    QTest::addColumn<QString>("target"); // the operation and, for a product, the field written
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    // Written as bytes so that it does not depend on how the source is read. QString counts it as
    // two units, which is what sets a limit in characters apart from one on size().
    const QString parcel = QString::fromUtf8("\xF0\x9F\x93\xA6"); // one character, two UTF-16 units, four bytes
    // Made from a QChar, which gives a text of length 1. A plain C string would end at the zero
    // and lose it.
    const QString zero(QChar(u'\0'));
    struct Text {
        const char *label;
        QString text;
        bool accepted;
    };
    // Builds the edge cases for a given limit. For a limit of 100, the parcels fill 200 UTF-16
    // units and must still pass, while one more "k" makes 101 characters and must fail. A check on
    // size() would refuse the first.
    const auto texts_for = [&](qsizetype limit) {
        return QList<Text>{
            {"limit in letters", QString(limit, u'k'), true},
            {"one letter over", QString(limit + 1, u'k'), false},
            {"limit in characters of two units", parcel.repeated(limit), true},
            {"one character of two units over", parcel.repeated(limit) + QStringLiteral("k"), false},
            {"zero inside", QStringLiteral("önce") + zero + QStringLiteral("sonra"), false},
            {"zero at the end", QStringLiteral("A") + zero, false},
        };
    };
    const QList<const char *> keys = {
        "add_category",           "update_category",      "add_product code", "add_product barcode",
        "update_product code",    "update_product_details barcode", "add_user",
    };
    const QList<const char *> free_texts = {
        "add_product name", "add_product notes", "update_product name", "update_product_details notes",
        "update_stock notes", "update_stock customer",
    };
    // Each of the 7 keys gets the six texts and one long one, 49 rows; the 6 free texts below get
    // six each, 36 rows. Each group is measured against its own limit.
    for (const char *target : keys) {
        for (const Text &t : texts_for(KEY_TEXT_MAX_CHARACTERS))
            QTest::addRow("%s: %s", target, t.label) << target << t.text << t.accepted;
        // Over the server's index entry (about 2,700 bytes): refused like any long key,
        // not failed by the engine.
        QTest::addRow("%s: 3,000 bytes", target) << target << QString(1500, u'ş') << false;
    }
    for (const char *target : free_texts) {
        for (const Text &t : texts_for(FREE_TEXT_MAX_CHARACTERS))
            QTest::addRow("%s: %s", target, t.label) << target << t.text << t.accepted;
    }
}

void TestCatalogue::text_rule()
{
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    QVERIFY(db_->add_category("Kablo"));
    const std::int64_t kablo = category_id(*db_, "Kablo");
    const std::int64_t id = add(sample_product("T-1", kablo));
    QVERIFY(id > 0);
    const std::vector<ProductRow> products_before = db_->get_all_products();
    const std::vector<CategoryRow> categories_before = db_->get_all_categories();
    const QStringList users_before = db_->list_usernames();
    const std::vector<MovementRow> movements_before = db_->get_movements_for_product(id);
    const QString written_before = test::write_marks(db_->connection());

    // Splits the target at its first space: "add_product code" gives "add_product" and "code",
    // while "add_user" gives an empty field. With an empty field the product below keeps its
    // sample values and is not used.
    const QString operation = target.section(u' ', 0, 0);
    const QString field = target.section(u' ', 1);
    ProductFormData product = sample_product("T-2", kablo);
    if (field == "code")
        product.code = text;
    else if (field == "barcode")
        product.barcode = text;
    else if (field == "name")
        product.name = text;
    else if (field == "notes")
        product.notes = text;

    bool result = false;
    // Set by the two stock bookings alone, so it also tells the checks below which kind of result
    // they are looking at.
    std::optional<StockResult> booked;
    QString thrown;
    const QString out = capture_stdout([&] {
        try {
            // The last two branches are both update_stock and are told apart by the field: notes
            // go in as the sixth argument with a booking in, the customer as the fourth with a
            // booking out. The 2 pieces out are covered by the sample's stock.
            if (operation == "add_category")
                result = db_->add_category(text);
            else if (operation == "update_category")
                result = db_->update_category(kablo, text);
            else if (operation == "add_product")
                result = db_->add_product(product);
            else if (operation == "update_product")
                result = db_->update_product(id, product);
            else if (operation == "update_product_details")
                result = db_->update_product_details(id, product);
            else if (operation == "add_user")
                result = db_->add_user(text, QStringLiteral("Parola123"));
            else if (field == "notes")
                booked = db_->update_stock(id, 2, MOVEMENT_IN, QString(), QString(), text);
            else
                booked = db_->update_stock(id, -2, MOVEMENT_OUT, text);
        } catch (const std::exception &e) {
            thrown = QString::fromUtf8(e.what());
        }
    });
    // Has to be checked by itself. After an exception, result is still false, so a text that the
    // engine failed on would otherwise pass for one that the rule had refused.
    QCOMPARE(thrown, QString());
    if (booked) {
        // Brings a booking's result into the same variable as the others. A refused booking must
        // also carry the code for a refused text, or a refusal for want of stock could pass for
        // it.
        result = booked->success;
        if (!accepted)
            QCOMPARE(booked->error_code, std::optional<QString>(STOCK_TEXT_REFUSED));
    }
    QCOMPARE(result, accepted);

    if (!accepted) {
        QCOMPARE(out, QString()); // a refused text is no engine failure to print
        QCOMPARE(db_->get_all_products(), products_before);
        QCOMPARE(db_->get_all_categories(), categories_before);
        QCOMPARE(db_->list_usernames(), users_before);
        QCOMPARE(db_->get_movements_for_product(id), movements_before);
        QCOMPARE(test::write_marks(db_->connection()), written_before);
        return;
    }
    // Read back through the store: the whole text, zero-free and uncut.
    if (operation.endsWith("category")) {
        QVERIFY(category_names(*db_).contains(text));
    } else if (operation == "add_user") {
        QVERIFY(db_->list_usernames().contains(text));
    } else if (booked) {
        // The newest movement comes first, so front() is the booking just made and not the opening
        // one.
        const MovementRow newest = db_->get_movements_for_product(id).front();
        QCOMPARE(field == "notes" ? newest.notes : newest.customer, std::optional<QString>(text));
    } else {
        const std::int64_t written = operation == "add_product" ? test::last_product_id(*db_) : id;
        const ProductRow row = *db_->get_product_by_id(written);
        // The code and the name are plain texts, while barcode and notes are optional. Wrapping
        // the first two gives all the branches one type, as the conditional operator needs.
        const std::optional<QString> stored = field == "code"      ? std::optional<QString>(row.product_code)
                                              : field == "barcode" ? row.barcode
                                              : field == "name"    ? std::optional<QString>(row.product_name)
                                                                   : row.notes;
        QCOMPARE(stored, std::optional<QString>(text));
    }
}

// While another connection holds the write lock, every write fails as busy (the file's
// "database is locked", the server's lock time-out). Constraint refusals are the only
// failures some operations turn into false; the rest must reach the caller, and the
// delete operations give false.
void TestCatalogue::engine_failures_data()
{
    QTest::addColumn<QString>("operation");
    // Separates the operations that let the engine's error through from those that turn it into
    // false. reassign_category belongs to the second group along with the two deletions.
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("printed"); // the line's own start; the engine's message follows
    QTest::newRow("add_category") << "add_category" << true << QString();
    QTest::newRow("update_category") << "update_category" << true << QString();
    QTest::newRow("add_product") << "add_product" << true << QString();
    QTest::newRow("update_product") << "update_product" << true << QString();
    QTest::newRow("update_product_details") << "update_product_details" << true << QString();
    QTest::newRow("delete_category") << "delete_category" << false << QString();
    QTest::newRow("reassign_category") << "reassign_category" << false << QString();
    // The one operation here that prints on failure. The others must stay silent, which their
    // empty text asks for.
    QTest::newRow("delete_product") << "delete_product" << false << QStringLiteral("Hata: Ürün silinemedi. ");
}

void TestCatalogue::engine_failures()
{
    QFETCH(QString, operation);
    QFETCH(bool, throws);
    QFETCH(QString, printed);

    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("Priz"));
    const std::int64_t kablo = category_id(*db_, "Kablo"), priz = category_id(*db_, "Priz");
    const std::int64_t id = add(sample_product("L-1", kablo));
    const std::vector<ProductRow> products_before = db_->get_all_products();
    const std::vector<CategoryRow> categories_before = db_->get_all_categories();

    // The calls are stored and not run yet. They hold references to the locals above and must run
    // after the lock is taken, so that just the chosen one meets it.
    const std::map<QString, std::function<bool()>> operations = {
        {"add_category", [&] { return db_->add_category("Yeni"); }},
        {"update_category", [&] { return db_->update_category(kablo, "Kablolar"); }},
        {"add_product", [&] { return db_->add_product(sample_product("L-2")); }},
        {"update_product", [&] { return db_->update_product(id, sample_product("L-3")); }},
        {"update_product_details", [&] { return db_->update_product_details(id, sample_product("L-3")); }},
        {"delete_category", [&] { return db_->delete_category(priz); }},
        {"reassign_category", [&] { return db_->reassign_category(kablo, priz); }},
        {"delete_product", [&] { return db_->delete_product(id); }},
    };

    // Taken after the preparation and the snapshots, since those writes would fail on it as well.
    // It is held to the end of the function, so the reads in the last checks run while it is still
    // in place.
    test::WriteLockHolder lock(*db_);

    bool result = true;
    std::optional<sql::DatabaseError> error;
    const QString out = capture_stdout([&] {
        try {
            // at() throws for a name that is missing from the map, and the handler below does not
            // catch that type. A misspelt row therefore fails loudly instead of counting as a busy
            // store.
            result = operations.at(operation)();
        } catch (const sql::DatabaseError &e) {
            error = e;
        }
    });
    // On the server, the printed line must be longer than its fixed start plus the line break, so
    // at least one character of the engine's message has to be there.
    if (printed.isEmpty())
        QCOMPARE(out, QString());
    else if (db_->is_server()) // the server's words for its lock time-out
        QVERIFY2(out.startsWith(printed) && out.endsWith('\n') && out.size() > printed.size() + 1, qPrintable(out));
    else
        QCOMPARE(out, printed + QStringLiteral("database is locked\n"));
    if (throws) {
        QVERIFY2(error.has_value(), "the engine failure was swallowed");
        // Any other engine error would also arrive as an exception. This makes sure that the lock
        // caused it, on both engines.
        QVERIFY2(error->is_busy(), error->what());
        if (!db_->is_server()) {
            QCOMPARE(error->code(), 5); // SQLITE_BUSY
            QCOMPARE(error->message(), QStringLiteral("database is locked"));
        }
    } else {
        QVERIFY2(!error.has_value(), error ? error->what() : "");
        QVERIFY(!result);
    }
    // After a busy failure the connection must be free again, whether the error was thrown or
    // turned into false. An open transaction here would carry over into the caller's next write.
    QVERIFY(!db_->connection().in_transaction());
    QCOMPARE(db_->get_all_products(), products_before);
    QCOMPARE(db_->get_all_categories(), categories_before);
}

// The class with Q_OBJECT is declared in this source file, so the code that moc generates for it
// has to be included here, after the class.
TARVIK_TEST_MAIN(TestCatalogue)
#include "test_catalogue.moc"
