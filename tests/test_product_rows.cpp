// The product table's rows as built from the store's bytes: the cell texts must be what
// Qt's own conversions give, whatever the bytes.

#include "store/records.h"
#include "tests/test_support.h"
#include "ui/product_table_model.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

using namespace tarvik;

namespace {

// A model holding one product built from `cells`.
QString shown_cell(ProductCells cells, int column)
{
    ProductTableModel model;
    model.reload([&cells](const auto &add) { add(cells); });
    return model.cell(0, column).toString();
}

} // namespace

class TestProductRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_decodes_as_qt_does_data();
    void text_decodes_as_qt_does();
    void price_reads_as_qt_writes_it_data();
    void price_reads_as_qt_writes_it();
};

void TestProductRows::text_decodes_as_qt_does_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("Kablo 3x2.5 NYM");
    QTest::newRow("turkish letters") << QByteArray("\xc3\x87\x65lik Ba\xc4\x9flant\xc4\xb1 \xc5\x9e\xc4\xb0\xc3\x96\xc3\x9c");
    QTest::newRow("three-byte sign") << QByteArray("Fiyat \xe2\x82\xac ve \xc3\xa7ok");
    QTest::newRow("four-byte sign") << QByteArray("kutu \xf0\x9f\x93\xa6 \xc4\x9f");
    QTest::newRow("byte order mark inside") << QByteArray("\xc4\xb1\xef\xbb\xbf\x62");
    QTest::newRow("overlong two bytes") << QByteArray("a\xc0\x80z\xc1\xbf");
    QTest::newRow("lead without follower") << QByteArray("ab\xc4");
    QTest::newRow("lead before ascii") << QByteArray("\xc4z\xc4\xb1");
    QTest::newRow("stray follower") << QByteArray("\x80\xc4\xb1\xbf");
    QTest::newRow("cut three-byte sign") << QByteArray("\xc3\xa7\xe2\x82");
    QTest::newRow("surrogate encoded") << QByteArray("\xed\xa0\x80\xc3\xa7");
    QTest::newRow("invalid bytes") << QByteArray("\xff\xfe\xc3\xa7\xf8");
    QTest::newRow("nul inside") << QByteArray("a\0\xc3\xa7", 4);
}

void TestProductRows::text_decodes_as_qt_does()
{
    QFETCH(QByteArray, bytes);
    ProductCells cells;
    cells.id = 7;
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
    QTest::newRow("half a cent, not exact") << 2.675;
    QTest::newRow("exact tie down") << 0.125;
    QTest::newRow("exact tie up") << 0.375;
    QTest::newRow("exact tie large") << 1234567.625;
    QTest::newRow("just below a tie") << std::nextafter(0.125, 0.0);
    QTest::newRow("just above a tie") << std::nextafter(0.125, 1.0);
    QTest::newRow("largest quick") << 999999999999999.875;
    QTest::newRow("large, no rounding") << 999999999999999.75;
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

TARVIK_TEST_MAIN(TestProductRows)
#include "test_product_rows.moc"
