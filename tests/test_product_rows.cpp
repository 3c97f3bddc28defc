// The product table's rows as built from the store's bytes: the cell texts must be what
// Qt's own conversions give, whatever the bytes.

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"
#include "tests/test_support.h"
#include "ui/product_table_model.h"

#include <QCoreApplication>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using namespace tarvik;

namespace {

// A model holding one product built from `cells`.
QString shown_cell(ProductCells cells, int column)
{
    // The model lives only for this call, so the cell is handed back as a QString rather than in
    // whatever form cell() gives it.
    ProductTableModel model;
    model.reload([&cells](const auto &add) { add(cells); });
    return model.cell(0, column).toString();
}

// A store holding products with exactly these ids, one category on every other one.
QString store_with_ids(const QTemporaryDir &dir, const std::vector<std::int64_t> &ids)
{
    // The path lies inside the caller's QTemporaryDir, which deletes its folder when destroyed, so
    // the caller has to keep `dir` alive for as long as it uses the file.
    const QString file = dir.filePath(QStringLiteral("rows.db"));
    {
        // This object creates the store and the category that odd ids refer to as category 1. The
        // inner scope ends it before the plain connection below opens the same file.
        Database db(file);
        db.add_category(QStringLiteral("Kablo"));
    }
    sql::Connection c(file);
    sql::Transaction t(c);
    for (const std::int64_t id : ids) {
        // Plain SQL lets the test choose the ids itself, so the table can hold gaps, negative ids
        // and both ends of the 64-bit range.
        sql::Statement insert(c, "INSERT INTO products (id, product_name, product_code, quantity, price, "
                                 "price_currency, notes, category_id) VALUES (?1, ?2, ?3, ?4, ?5, 'TRY', ?6, ?7)");
        // Fills ?1 to ?6 with values derived from the id; ?7 is bound by the branch below. Id 901
        // gets quantity 5 and price 225.25, while id -5 gets quantity -5 and price -1.25, because
        // % keeps the sign of the left side.
        insert.bind_all(std::int64_t(id), QStringLiteral("Ürün %1").arg(id), QStringLiteral("K-%1").arg(id), std::int64_t(id % 7),
                        double(id % 1000) / 4, QStringLiteral("not ı %1").arg(id));
        // A negative odd id leaves -1, which still counts as true, so -5 gets the category too.
        // The parts test checks the same rule, so the two must change together.
        if (id % 2)
            insert.bind(7, std::int64_t(1));
        else
            insert.bind(7, nullptr);
        insert.run();
    }
    // The rows must be committed before the path is returned, because the tests read them through
    // other connections.
    t.commit();
    return file;
}

using Ids = std::vector<std::int64_t>;

} // namespace

// Lets a whole id list be a column of a test table, through addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Ids)

class TestProductRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the slot with the _data suffix first, then its partner once for each row that
    // it added. The pairing goes by name alone, so rename both together.
    void text_decodes_as_qt_does_data();
    void text_decodes_as_qt_does();
    void price_reads_as_qt_writes_it_data();
    void price_reads_as_qt_writes_it();
    void image_path_reads_as_qt_does_data();
    void image_path_reads_as_qt_does();
    void long_rows_keep_every_cell_data();
    void long_rows_keep_every_cell();
    void parts_read_every_row_once_in_order_data();
    void parts_read_every_row_once_in_order();
    void rows_read_in_parts_match_one_read();
};

// Gives valid, broken and cut UTF-8 to the decoder. The rows hold input only; the expected text is
// computed by QString::fromUtf8 in the test itself.
void TestProductRows::text_decodes_as_qt_does_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("Kablo 3x2.5 NYM");
    // The letter e is written as \x65 because a plain e right after \x87 would be read as one more
    // hex digit of that escape.
    QTest::newRow("turkish letters") << QByteArray("\xc3\x87\x65lik Ba\xc4\x9flant\xc4\xb1 \xc5\x9e\xc4\xb0\xc3\x96\xc3\x9c");
    QTest::newRow("three-byte sign") << QByteArray("Fiyat \xe2\x82\xac ve \xc3\xa7ok");
    // A four-byte sequence becomes two UTF-16 units, whereas the shorter ones become one, so a
    // length counted in characters would be wrong here.
    QTest::newRow("four-byte sign") << QByteArray("kutu \xf0\x9f\x93\xa6 \xc4\x9f");
    QTest::newRow("byte order mark inside") << QByteArray("\xc4\xb1\xef\xbb\xbf\x62");
    // The bytes C0 and C1 can't begin a valid UTF-8 sequence, as they could only spell ASCII
    // characters in a longer form than allowed.
    QTest::newRow("overlong two bytes") << QByteArray("a\xc0\x80z\xc1\xbf");
    // The sequence breaks off at the last byte, so the decoder must not look for a follower past
    // the end.
    QTest::newRow("lead without follower") << QByteArray("ab\xc4");
    QTest::newRow("lead before ascii") << QByteArray("\xc4z\xc4\xb1");
    QTest::newRow("stray follower") << QByteArray("\x80\xc4\xb1\xbf");
    QTest::newRow("cut three-byte sign") << QByteArray("\xc3\xa7\xe2\x82");
    // ED A0 80 has the shape of a three-byte sequence but would give a lone surrogate, which UTF-8
    // forbids.
    QTest::newRow("surrogate encoded") << QByteArray("\xed\xa0\x80\xc3\xa7");
    QTest::newRow("invalid bytes") << QByteArray("\xff\xfe\xc3\xa7\xf8");
    // The length is given because the constructor would otherwise stop at the zero byte and keep
    // only the "a".
    QTest::newRow("nul inside") << QByteArray("a\0\xc3\xa7", 4);
}

void TestProductRows::text_decodes_as_qt_does()
{
    QFETCH(QByteArray, bytes);
    ProductCells cells;
    cells.id = 7;
    // The name and the notes get the same bytes, so a mistake in how long the decoded name is can
    // also show up in the later cell.
    cells.text[ProductCells::NAME] = bytes;
    cells.text[ProductCells::NOTES] = bytes;
    QCOMPARE(shown_cell(cells, ProductTableModel::NAME_COLUMN), QString::fromUtf8(bytes));
    QCOMPARE(shown_cell(cells, ProductTableModel::COLUMN_COUNT - 1), QString::fromUtf8(bytes));
}

void TestProductRows::price_reads_as_qt_writes_it_data()
{
    QTest::addColumn<double>("price");
    QTest::newRow("whole") << 12.0;
    QTest::newRow("cents") << 39537.69;
    QTest::newRow("below a cent") << 0.004;
    // The nearest double to 2.675 is slightly smaller, so this is no tie and the nearest cent is
    // 2.67.
    QTest::newRow("half a cent, not exact") << 2.675;
    // 0.125 is exact in binary and lies midway between 0.12 and 0.13. Which way it goes is left to
    // Qt, whose own output is the expected value.
    QTest::newRow("exact tie down") << 0.125;
    QTest::newRow("exact tie up") << 0.375;
    QTest::newRow("exact tie large") << 1234567.625;
    // One representable step off the tie settles the rounding: this value is nearer to 0.12, and
    // the one in the next row nearer to 0.13.
    QTest::newRow("just below a tie") << std::nextafter(0.125, 0.0);
    QTest::newRow("just above a tie") << std::nextafter(0.125, 1.0);
    // Doubles of this size are 0.125 apart, so .875 is held exactly and is a tie between .87 and
    // .88.
    QTest::newRow("largest quick") << 999999999999999.875;
    QTest::newRow("large, no rounding") << 999999999999999.75;
    // 1e20 is beyond the range of a 64-bit integer, so this price can't be formatted by way of
    // one.
    QTest::newRow("very large") << 1e20;
    QTest::newRow("negative") << -3.14159;
    QTest::newRow("negative rounding to zero") << -0.001;
    QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TestProductRows::price_reads_as_qt_writes_it()
{
    QFETCH(double, price);
    ProductCells cells;
    cells.id = 7;
    cells.price = price;
    cells.text[ProductCells::CURRENCY] = "TRY";
    QCOMPARE(shown_cell(cells, ProductTableModel::PRICE_COLUMN), QString::number(price, 'f', 2) + " TRY");
}

void TestProductRows::image_path_reads_as_qt_does_data()
{
    // An empty byte array can't tell a missing path from an empty one, so a separate flag says
    // which is meant.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("none") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("turkish letters") << true << QByteArray("resimler/\xc3\xa7" "eki\xc3\xa7.png");
    // fromUtf8 drops a byte order mark at the very start, unlike one further in, so the expected
    // path begins at the slash.
    QTest::newRow("byte order mark first") << true << QByteArray("\xef\xbb\xbf/tmp/a.png");
    QTest::newRow("invalid bytes") << true << QByteArray("a\xff\xc4.png");
}

void TestProductRows::image_path_reads_as_qt_does()
{
    QFETCH(bool, stored);
    QFETCH(QByteArray, bytes);
    ProductCells cells;
    cells.id = 7;
    cells.text[ProductCells::IMAGE_PATH] = bytes;
    cells.is_null[ProductCells::IMAGE_PATH] = !stored;
    // Gives the row's last cell a known text, so that the final check would notice a path added
    // after it.
    cells.text[ProductCells::NOTES] = "son";
    ProductTableModel model;
    model.reload([&cells](const auto &add) { add(cells); });
    const std::optional<QString> expected = stored ? std::optional<QString>(QString::fromUtf8(bytes)) : std::nullopt;
    QCOMPARE(model.image_path(0), expected);
    // Without a path the role must give an invalid QVariant, while a stored empty path gives an
    // empty string.
    QCOMPARE(model.data(model.index(0, ProductTableModel::NAME_COLUMN), Qt::UserRole),
             stored ? QVariant(*expected) : QVariant());
    // The path is no part of the row's searchable text.
    QVERIFY(model.row_text(0).endsWith(QStringLiteral("son\n")));
}

void TestProductRows::long_rows_keep_every_cell_data()
{
    // The row's other cells take a few dozen units; past 65535 in all a row is long.
    QTest::addColumn<int>("notes_size");
    QTest::newRow("short") << 65000;
    // The notes alone pass the limit here, by 65 units, whereas 65000 leaves room for the other
    // cells.
    QTest::newRow("just long") << 65600;
    QTest::newRow("very long") << 300000;
}

void TestProductRows::long_rows_keep_every_cell()
{
    QFETCH(int, notes_size);
    // The closing letter takes two bytes but one UTF-16 unit, so the notes' size in bytes differs
    // from their size in the model.
    const QByteArray notes = QByteArray(notes_size, 'n') + "\xc5\x9f";
    const QByteArray path = "resim/\xc3\xa7.png";
    ProductCells cells;
    cells.id = 7;
    cells.quantity = 3;
    cells.category_id = 2;
    cells.text[ProductCells::NAME] = "Kablo";
    cells.text[ProductCells::NOTES] = notes;
    cells.text[ProductCells::IMAGE_PATH] = path;
    ProductRow product;
    product.id = 9;
    product.product_name = QStringLiteral("Priz");
    product.quantity = 4;
    // This product is long as well but arrives as a ProductRow with ready QStrings, so both ways
    // into the model are tried.
    product.notes = QString(notes_size, u'p');
    product.image_path = QStringLiteral("b.png");

    ProductTableModel model;
    model.reload([&cells](const auto &add) { add(cells); });
    model.put_product(product); // the newer product comes first
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.cell(1, ProductTableModel::NAME_COLUMN), QStringLiteral("Kablo"));
    QCOMPARE(model.cell(1, ProductTableModel::QUANTITY_COLUMN), QStringLiteral("3"));
    QCOMPARE(model.cell(1, ProductTableModel::COLUMN_COUNT - 1), QString::fromUtf8(notes));
    QCOMPARE(model.category_id(1), std::optional<qint64>(2));
    QCOMPARE(model.image_path(1), std::optional<QString>(QString::fromUtf8(path)));
    // The cells (notes ending in one two-byte letter, id, name, quantity) and 14 line ends.
    QCOMPARE(model.row_text(1).size(), qsizetype(notes_size + 1 + 1 + 5 + 1 + 14));
    QCOMPARE(model.cell(0, ProductTableModel::NAME_COLUMN), QStringLiteral("Priz"));
    QCOMPARE(model.cell(0, ProductTableModel::COLUMN_COUNT - 1), *product.notes);
    QCOMPARE(model.image_path(0), product.image_path);
    // Sorting and a snapshot read the same cells.
    model.sort(ProductTableModel::NAME_COLUMN);
    // "Kablo" sorts before "Priz", so the two rows have changed places and the product built from
    // cells is now row 0.
    QCOMPARE(model.cell(0, ProductTableModel::NAME_COLUMN), QStringLiteral("Kablo"));
    // The row numbers are those after the sort, so snapshot row 0 is "Kablo" and row 1 is "Priz".
    const ProductTableModel::Snapshot snapshot = model.snapshot({0, 1});
    QCOMPARE(snapshot.cell(0, ProductTableModel::COLUMN_COUNT - 1), QString::fromUtf8(notes));
    QCOMPARE(snapshot.cell(1, ProductTableModel::NAME_COLUMN), QStringLiteral("Priz"));
}

void TestProductRows::parts_read_every_row_once_in_order_data()
{
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<int>("parts");
    Ids dense(40);
    std::iota(dense.begin(), dense.end(), 1);
    const Ids gaps = {1, 2, 3, 4, 900, 901, 5000, 5001, 5002, 99999};
    const auto min = std::numeric_limits<std::int64_t>::min(), max = std::numeric_limits<std::int64_t>::max();
    for (const int parts : {1, 2, 3, 4}) {
        QTest::addRow("dense, %d parts", parts) << dense << parts;
        QTest::addRow("gaps, %d parts", parts) << gaps << parts;
        // Three ids sit together and one lies far away, so cutting the id range into equal widths
        // would put nearly all rows into one part.
        QTest::addRow("all at one end, %d parts", parts) << Ids{1, 2, 3, 1000000000} << parts;
        // The distance from min to max doesn't fit a signed 64-bit integer, so the split can't
        // simply subtract the two.
        QTest::addRow("extreme ids, %d parts", parts) << Ids{min, -5, 0, 7, max} << parts;
    }
    QTest::newRow("one product") << Ids{42} << 2;
    QTest::newRow("two neighbours, more parts than ids") << Ids{8, 9} << 4;
    QTest::newRow("no products") << Ids{} << 2;
}

void TestProductRows::parts_read_every_row_once_in_order()
{
    QFETCH(Ids, ids);
    QFETCH(int, parts);
    QTemporaryDir dir;
    const QString file = store_with_ids(dir, ids);

    // Each part is filled by its own thread only.
    std::vector<Ids> read(size_t(parts) + 1);
    // Flags are kept per part, like the ids, because neighbouring elements of a vector<bool> share
    // memory and two threads must not write to the same one.
    std::vector<std::vector<bool>> categorised(read.size());
    Database::read_product_cells_in_parts(sql::Address{file, {}}, parts, [&read, &categorised](int part, const ProductCells &cells) {
        // A part number out of range lands in the extra last slot instead of outside the vector.
        // With 4 parts, part 7 goes to index 4, as does a negative number, which turns huge in the
        // cast.
        const size_t k = std::min(size_t(part), read.size() - 1);
        read[k].push_back(cells.id);
        categorised[k].push_back(cells.category_id.has_value());
    });
    QVERIFY2(read.back().empty(), "a part beyond those asked for");
    Ids joined;
    for (const Ids &part : read)
        joined.insert(joined.end(), part.begin(), part.end());
    Ids expected = ids;
    // The parts are joined in their own order and must give descending ids without any further
    // sorting. A row read twice or left out makes the lists differ.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    QCOMPARE(joined, expected);
    // Nothing writes meanwhile, so a catalogue with room for the parts is read in all of them.
    if (ids.size() >= 40)
        QVERIFY(std::none_of(read.begin(), read.begin() + parts, [](const Ids &part) { return part.empty(); }));
    for (size_t k = 0; k < read.size(); ++k) {
        for (size_t i = 0; i < read[k].size(); ++i)
            QCOMPARE(categorised[k][i], read[k][i] % 2 != 0);
    }
}

void TestProductRows::rows_read_in_parts_match_one_read()
{
    Ids ids(300);
    std::iota(ids.begin(), ids.end(), 1);
    // Removes the ids 41 to 120, which leaves 220 products.
    ids.erase(ids.begin() + 40, ids.begin() + 120); // a gap, so the parts differ in size
    QTemporaryDir dir;
    const QString file = store_with_ids(dir, ids);

    // Column -1 leaves the rows in the store's order; the name column also tests that parts sorted
    // by text come together as a single read does.
    for (const int column : {-1, int(ProductTableModel::NAME_COLUMN)}) {
        ProductTableModel one, parts;
        // Both models are set to the same column and order that their rows are then loaded with.
        one.sort(column, Qt::AscendingOrder);
        parts.sort(column, Qt::AscendingOrder);
        one.replace(ProductTableModel::load([&file](const auto &add) { Database::read_product_cells(sql::Address{file, {}}, add); },
                                            column, Qt::AscendingOrder, ids.size()));
        parts.replace(ProductTableModel::load_in_parts(
            [&file](int count, const auto &add) { Database::read_product_cells_in_parts(sql::Address{file, {}}, count, add); }, 3,
            column, Qt::AscendingOrder, ids.size()));
        QCOMPARE(parts.rowCount(), int(ids.size()));
        for (int row = 0; row < one.rowCount(); ++row) {
            QCOMPARE(parts.row_text(row), one.row_text(row));
            QCOMPARE(parts.category_id(row), one.category_id(row));
        }
        // Both keep the store's order where the sort leaves it open: newest first.
        one.sort(-1);
        parts.sort(-1);
        for (int row = 0; row < one.rowCount(); ++row)
            QCOMPARE(parts.id_at(row), one.id_at(row));
        // The ids ascend, so the last one, 300, is the newest product and must be in the first
        // row.
        QCOMPARE(parts.id_at(0), ids.back());
    }
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it for
// the test to link.
TARVIK_TEST_MAIN(TestProductRows)
#include "test_product_rows.moc"
