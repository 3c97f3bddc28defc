/*
 * Checks how typed amounts and counts are read, and how amounts, prices and time stamps are
 * written, in Turkish and in English. Most slots come in pairs: the one ending in _data fills a
 * table, and Qt Test then runs its partner once per row, which fetches the columns by name. Rows
 * for reading are written once in Turkish form and doubled into English by add_both(). An expected
 * refusal is an empty std::optional, so it cannot be mixed up with zero. The price cell test goes
 * on through ProductTableModel, where the stored text and the shown text differ.
 */
#include "base/number_text.h"
#include "tests/test_support.h"
#include "ui/product_table_model.h"

#include <QCoreApplication>

#include <optional>

using namespace tarvik;
using Language = TextTable::Language;

// Test table columns are stored by Qt meta type, and these types are not among Qt's own. The macro
// specialises a Qt template, so the lines stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qlonglong>)
Q_DECLARE_METATYPE(tarvik::TextTable::Language)

namespace {

// Inclusive upper limit given to read_amount(): "9.999.999,00" is taken and "9.999.999,01" is
// refused.
constexpr double PRICE_MAX = 9999999.0;
// Typed on purpose: a bare std::nullopt converts to both optional types, and the call to
// add_both() would be ambiguous.
const std::optional<double> REFUSED;
const std::optional<qlonglong> NO_COUNT;

// Gives the argument the exact type of one add_both() overload. A plain 42 would convert equally
// well to either optional and not compile.
std::optional<double> amount(double v) { return v; }
std::optional<qlonglong> count(qlonglong v) { return v; }

// The same rows for both languages: the English text is the Turkish one with "," and "."
// swapped, so each rule is checked once per language without writing it twice.
QString swapped(QString text)
{
    for (QChar &c : text) {
        // One pass with else-if, so that a changed character is not changed back. Two replacements
        // in a row would turn "1.234,50" into "1.234.50" and then into "1,234,50".
        if (c == u',')
            c = u'.';
        else if (c == u'.')
            c = u',';
    }
    // Other characters pass through, so a row such as "42" or "1e5" tests the same text under both
    // languages.
    return text;
}

// Adds a TR and an EN row with one expected result: "1.234,50" is also tried as "1,234.50". The
// values must be streamed in the order in which the caller added its columns: language, text,
// result.
void add_both(const char *name, const QString &turkish, const std::optional<double> &result)
{
    // The typed text is part of the row's name, so a failure shows what was read. It goes in as an
    // argument of the format, not as the format itself.
    QTest::addRow("TR %s: \"%s\"", name, qPrintable(turkish)) << Language::Turkish << turkish << result;
    const QString english = swapped(turkish);
    QTest::addRow("EN %s: \"%s\"", name, qPrintable(english)) << Language::English << english << result;
}

// A separate overload because the result column of counts_data() has another type, and a streamed
// value must have the type of its column.
void add_both(const char *name, const QString &turkish, const std::optional<qlonglong> &result)
{
    QTest::addRow("TR %s: \"%s\"", name, qPrintable(turkish)) << Language::Turkish << turkish << result;
    const QString english = swapped(turkish);
    QTest::addRow("EN %s: \"%s\"", name, qPrintable(english)) << Language::English << english << result;
}

} // namespace

// The slots share no members, so they can be run alone or in another order.
class TestNumberText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void amounts_data();
    void amounts();
    void counts_data();
    void counts();
    void amount_text_reads_back_data();
    void amount_text_reads_back();
    void money_in_each_language_data();
    void money_in_each_language();
    void price_cells_shown_and_sorted_by_value();
    void date_times_in_each_language_data();
    void date_times_in_each_language();
};

void TestNumberText::amounts_data()
{
    // Columns have to exist before the first row is added.
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<double>>("result");

    add_both("grouped with decimals", "1.234,50", amount(1234.5));
    add_both("plain decimals", "1234,50", amount(1234.5));
    add_both("grouped by a space", "1 234,50", amount(1234.5));
    // Written as an escape because a no-break space looks like an ordinary one in the source.
    add_both("no-break space groups", QString::fromUtf16(u"1\u00A0234,50"), amount(1234.5));
    // The group mark can stand for the decimal point when what follows cannot be a group of three:
    // in Turkish "1234.50" gives 1234.5.
    add_both("group mark before two digits is a point", "1234.50", amount(1234.5));
    add_both("short number, group mark as point", "1.50", amount(1.5));
    add_both("group mark before one digit is a point", "12.5", amount(12.5));
    // With exactly three digits after it the same mark groups, so Turkish "1.234" is 1234 and not
    // a little over one.
    add_both("group mark before three digits groups", "1.234", amount(1234));
    add_both("several groups", "1.234.567", amount(1234567));
    // Both readings in one number: the first mark has three digits after it and groups, the last
    // has two and is the point, which gives 1234.5.
    add_both("last of several group marks is a point", "1.234.50", amount(1234.5));
    add_both("one decimal", "0,5", amount(0.5));
    add_both("whole", "42", amount(42));
    add_both("zero", "0", amount(0));
    add_both("blanks around", "  12,5\t", amount(12.5));
    // Leading zeros are fine while nothing is grouped; compare "0.500" below, which is refused.
    add_both("leading zeros without grouping", "007", amount(7));
    add_both("the maximum", "9.999.999,00", amount(PRICE_MAX));

    add_both("empty", "", REFUSED);
    add_both("spaces only", "   ", REFUSED);
    add_both("negative", "-5", REFUSED);
    add_both("plus sign", "+5", REFUSED);
    add_both("above the maximum", "9.999.999,01", REFUSED);
    // A 1 with 400 zeros lies beyond the range of double (about 1.8e308), so this must end as a
    // refusal and not as infinity.
    add_both("far above the maximum", "1" + QString(400, u'0'), REFUSED);
    // In Turkish the comma is the decimal mark, so this has three decimals where amounts() allows
    // two. It is neither rounded nor taken for 1234.
    add_both("three decimals", "1,234", REFUSED);
    add_both("three decimals after a point", "1.234,567", REFUSED);
    add_both("two decimal marks", "1,2,3", REFUSED);
    add_both("group marks not in threes", "1.2.3", REFUSED);
    add_both("inner group of two", "12.34.567", REFUSED);
    // Fits neither reading: three digits after the mark make it a group mark, but then the first
    // group has four digits.
    add_both("first group of four", "1234.567", REFUSED);
    add_both("group after the decimal mark", "1,234.567", REFUSED);
    // The comma is already the decimal mark, so the dot can only group, and "23" is too short for
    // a group.
    add_both("grouped whole part with a short group", "1.23,5", REFUSED);
    // Could be meant as a half or as five hundred, so it is refused instead of guessed.
    add_both("grouping from a zero", "0.500", REFUSED);
    add_both("mixed group marks", "1.234 567", REFUSED);
    add_both("doubled space", "1  234", REFUSED);
    add_both("no whole part", ",5", REFUSED);
    add_both("no decimals after the mark", "5,", REFUSED);
    add_both("group mark at the end", "5.", REFUSED);
    add_both("letters", "abc", REFUSED);
    add_both("currency after", "12,5 TL", REFUSED);
    // This row and the two below are spellings that general number parsers such as strtod accept.
    add_both("exponent", "1e5", REFUSED);
    add_both("infinity", "inf", REFUSED);
    add_both("not a number", "nan", REFUSED);
    // Unicode counts these as digits too, so a check by character class instead of by '0' to '9'
    // would let them in.
    add_both("Arabic-Indic digits", QString::fromUtf16(u"\u0661\u0662"), REFUSED);
}

void TestNumberText::amounts()
{
    QFETCH(Language, language);
    QFETCH(QString, typed);
    QFETCH(std::optional<double>, result);

    // The 2 is the number of decimals allowed; the rows with three decimals depend on it.
    const std::optional<double> read = read_amount(typed, language, 2, PRICE_MAX);
    // Comes before the values are compared: a failing QCOMPARE leaves the function, so an empty
    // result is not dereferenced below.
    QCOMPARE(read.has_value(), result.has_value());
    if (result)
        QCOMPARE(*read, *result);
}

// The rows are written for the limits 1 and 9999 that counts() passes, both of them inclusive.
void TestNumberText::counts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<qlonglong>>("result");

    add_both("whole", "42", count(42));
    add_both("grouped", "1.234", count(1234));
    add_both("grouped by a space", "2 500", count(2500));
    add_both("the minimum", "1", count(1));
    add_both("the maximum", "9.999", count(9999));
    add_both("blanks around", " 7 ", count(7));

    add_both("below the minimum", "0", NO_COUNT);
    add_both("above the maximum, never cut to four digits", "12000", NO_COUNT);
    // Twenty digits, more than a 64-bit integer holds; wrapping around could otherwise land inside
    // the limits.
    add_both("beyond 64 bits", "99999999999999999999", NO_COUNT);
    add_both("negative", "-3", NO_COUNT);
    add_both("decimals", "2,5", NO_COUNT);
    // Equal to a whole number, yet refused: a count takes no decimal mark, whatever follows it.
    add_both("zero decimals", "2,0", NO_COUNT);
    // read_amount() would take this mark for a point; for a count that reading gives no whole
    // number.
    add_both("group mark as a point", "1.5", NO_COUNT);
    add_both("grouping not in threes", "12.34.567", NO_COUNT);
    add_both("empty", "", NO_COUNT);
    add_both("spaces only", "  ", NO_COUNT);
    add_both("letters", "on", NO_COUNT);
    add_both("exponent", "1e3", NO_COUNT);
}

void TestNumberText::counts()
{
    QFETCH(Language, language);
    QFETCH(QString, typed);
    QFETCH(std::optional<qlonglong>, result);

    // The result is cast to qlonglong below because QCOMPARE wants one type on both sides, and
    // std::int64_t is a different type from it on some platforms.
    const std::optional<std::int64_t> read = read_count(typed, language, 1, 9999);
    QCOMPARE(read.has_value(), result.has_value());
    if (result)
        QCOMPARE(qlonglong(*read), *result);
}

void TestNumberText::amount_text_reads_back_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // The text has at least one decimal and at most two, so 12.0 becomes "12,0" and 1234.56 keeps
    // both of its digits.
    QTest::newRow("TR whole") << Language::Turkish << 12.0 << "12,0";
    QTest::newRow("EN whole") << Language::English << 12.0 << "12.0";
    QTest::newRow("TR one decimal") << Language::Turkish << 12.5 << "12,5";
    QTest::newRow("EN one decimal") << Language::English << 12.5 << "12.5";
    QTest::newRow("TR two decimals") << Language::Turkish << 1234.56 << "1234,56";
    QTest::newRow("EN thousands, no grouping") << Language::English << 1234.0 << "1234.0";
    QTest::newRow("TR zero") << Language::Turkish << 0.0 << "0,0";
    // The sign of negative zero has to go, since read_amount() refuses a minus.
    QTest::newRow("EN negative zero") << Language::English << -0.0 << "0.0";
    // The sum is 0.30000000000000004; rounding to two decimals and dropping the spare zero leaves
    // "0,3".
    QTest::newRow("TR binary noise") << Language::Turkish << (0.1 + 0.2) << "0,3";
    QTest::newRow("EN the maximum") << Language::English << PRICE_MAX << "9999999.0";
}

void TestNumberText::amount_text_reads_back()
{
    QFETCH(Language, language);
    QFETCH(double, value);
    QFETCH(QString, text);

    QCOMPARE(amount_text(value, language, 2), text);
    const std::optional<double> read = read_amount(text, language, 2, PRICE_MAX);
    QVERIFY(read);
    // Rounding to two decimals moves a value by half a cent at most.
    QVERIFY(std::abs(*read - value) < 0.005);
}

void TestNumberText::money_in_each_language_data()
{
    // Both texts are written out here, because the languages differ in the currency's name as well
    // as in the marks, and swapped() would not be enough.
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("english");
    QTest::newRow("grouped lira") << 1234.5 << "TRY" << "1.234,50 TL" << "1,234.50 TRY";
    QTest::newRow("other currency by code") << 89.9 << "USD" << "89,90 USD" << "89.90 USD";
    QTest::newRow("under a thousand") << 999.99 << "EUR" << "999,99 EUR" << "999.99 EUR";
    QTest::newRow("millions") << 9999999.0 << "TRY" << "9.999.999,00 TL" << "9,999,999.00 TRY";
    // The double nearest to 0.005 lies slightly above it, so it rounds up to a whole cent.
    QTest::newRow("rounded to the cent") << 0.005 << "TRY" << "0,01 TL" << "0.01 TRY";
    // Without a currency there is no blank left at the end either.
    QTest::newRow("no currency") << 12.0 << "" << "12,00" << "12.00";
    // The lira code is recognised in either case for Turkish, while English shows the code as it
    // was given.
    QTest::newRow("lower-case lira code") << 5.0 << "try" << "5,00 TL" << "5.00 try";
    QTest::newRow("negative") << -1234.5 << "TRY" << "-1.234,50 TL" << "-1,234.50 TRY";
}

void TestNumberText::money_in_each_language()
{
    QFETCH(double, amount);
    QFETCH(QString, currency);
    QFETCH(QString, turkish);
    QFETCH(QString, english);
    QCOMPARE(money_text(amount, currency, TextTable::Language::Turkish), turkish);
    QCOMPARE(money_text(amount, currency, TextTable::Language::English), english);
}

void TestNumberText::price_cells_shown_and_sorted_by_value()
{
    // The table keeps "1234.50 TRY" (sorted and exported by value) and shows it in the
    // window's form.
    QCOMPARE(ProductTableModel::shown_price(ProductTableModel::price_text(1234.5, QStringLiteral("TRY")),
                                            TextTable::Language::Turkish),
             QStringLiteral("1.234,50 TL"));
    QCOMPARE(ProductTableModel::shown_price(ProductTableModel::price_text(1234.5, QStringLiteral("TRY")),
                                            TextTable::Language::English),
             QStringLiteral("1,234.50 TRY"));
    // A product without a price has an empty cell, and showing it must not turn it into a zero.
    QCOMPARE(ProductTableModel::shown_price(QString(), TextTable::Language::Turkish), QString());
    ProductTableModel model;
    std::vector<ProductRow> rows(3);
    // Chosen so that order by text and order by value differ: as text "1000000.00" comes first and
    // "89.90" last, by value it is the other way round.
    const double prices[] = {1234.5, 89.9, 1000000.0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].id = std::int64_t(i) + 1;
        rows[i].product_name = QStringLiteral("P%1").arg(i);
        rows[i].product_code = QStringLiteral("C%1").arg(i);
        rows[i].price = prices[i];
        rows[i].price_currency = QStringLiteral("TRY");
    }
    model.reload([&](const auto &add) {
        for (const ProductRow &r : rows)
            add(r);
    });
    model.sort(ProductTableModel::PRICE_COLUMN, Qt::AscendingOrder);
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.index(r, ProductTableModel::PRICE_COLUMN).data().toString();
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    QCOMPARE(shown, (QStringList{"89,90 TL", "1.234,50 TL", "1.000.000,00 TL"}));
    // Changing the language rewrites what is shown without loading or sorting again: row 0 is
    // still the cheapest product.
    model.set_language(TextTable::Language::English);
    QCOMPARE(model.index(0, ProductTableModel::PRICE_COLUMN).data().toString(), QStringLiteral("89.90 TRY"));
    // What is searched and exported stays the stored form.
    QCOMPARE(model.cell(0, ProductTableModel::PRICE_COLUMN).toString(), QStringLiteral("89.90 TRY"));
}

void TestNumberText::date_times_in_each_language_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("english");
    // Turkish pads the day and month with zeros; English shortens the month's name and, as the
    // next row shows, leaves the day unpadded.
    QTest::newRow("stored stamp") << "2026-12-16 18:52:35" << "16.12.2026 18:52:35" << "16 Dec 2026 18:52:35";
    QTest::newRow("ISO with T") << "2026-01-05T08:03:09" << "05.01.2026 08:03:09" << "5 Jan 2026 08:03:09";
    // The fraction is dropped from the shown text.
    QTest::newRow("with a fraction") << "2026-01-05 08:03:09.250" << "05.01.2026 08:03:09" << "5 Jan 2026 08:03:09";
    QTest::newRow("not a stamp: as it is") << "dün" << "dün" << "dün";
    // No midnight is made up for a date without a time.
    QTest::newRow("a date alone: as it is") << "2026-01-05" << "2026-01-05" << "2026-01-05";
}

void TestNumberText::date_times_in_each_language()
{
    QFETCH(QString, stored);
    QFETCH(QString, turkish);
    QFETCH(QString, english);
    QCOMPARE(date_time_text(stored, TextTable::Language::Turkish), turkish);
    QCOMPARE(date_time_text(stored, TextTable::Language::English), english);
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included below; Qt
// Test finds the slots through it.
TARVIK_TEST_MAIN_WITH(QCoreApplication, TestNumberText)
#include "test_number_text.moc"
