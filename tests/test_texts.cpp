/*
 * Checks the Turkish and English text tables, TR and EN, together with the functions that choose a
 * table, look a text up and fill its placeholders. The first slots pin the key list, the column
 * headers and the exact wording of chosen texts. The middle ones cover the choice by language code
 * and the two kinds of lookup: get() hands back a fallback, while text() and the index operator
 * hand back the key itself. The last slot applies general rules to every text in both languages. A
 * slot ending in _data supplies the rows for the slot it is named after.
 */
#include "base/texts.h"
#include "tests/test_support.h"

#include <QRegularExpression>
#include <QSet>

using namespace tarvik;

// Qt Test keeps column values by meta type, so the "expected" column in table_for_language_data()
// needs this. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(tarvik::TextTable)

namespace {

// This key is listed by keys() and accepted by contains(), but a text lookup treats it as missing.
// Tests that walk over texts therefore have to leave it out.
const QString HEADERS_KEY = QStringLiteral("table.headers");

// Every text key of a table (the headers list excluded).
QStringList text_keys(const TextTable &table)
{
    QStringList keys = table.keys();
    // If this key stayed in, texts_are_well_formed() would ask for it as a text, which warns in
    // release builds and is fatal in debug builds.
    keys.removeAll(HEADERS_KEY);
    return keys;
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void both_tables_hold_the_same_keys_in_order();
    void headers_are_fourteen_titles();
    void exact_texts_data();
    void exact_texts();
    void table_for_language_data();
    void table_for_language();
    void lookup_with_fallback_data();
    void lookup_with_fallback();
    void strict_lookup_of_a_missing_key_shows_the_key();
    void fill_placeholders_data();
    void fill_placeholders();
    void format_fills_table_texts();
    void texts_are_well_formed_data();
    void texts_are_well_formed();
};

void TestTexts::both_tables_hold_the_same_keys_in_order()
{
    const QStringList tr = TR.keys();
    // The count includes the headers key, so there are 568 texts besides it. Adding or removing a
    // key in the tables means changing this number.
    QCOMPARE(tr.size(), 569);
    // Comparing the lists checks order as well as content, so the same keys in a different order
    // fail too.
    QCOMPARE(EN.keys(), tr);
    // A set drops duplicates, so equal sizes prove that no key is listed twice.
    QCOMPARE(QSet<QString>(tr.begin(), tr.end()).size(), tr.size());

    // Anchors of the table order: first, the headers list after the toolbar texts, last.
    QCOMPARE(tr.first(), QStringLiteral("menu.file"));
    // The headers list stands at index 37, which puts "all_categories" at 36. Inserting a toolbar
    // text before it shifts the fixed index below as well.
    QCOMPARE(tr.indexOf(HEADERS_KEY), tr.indexOf(QStringLiteral("all_categories")) + 1);
    QCOMPARE(tr.indexOf(HEADERS_KEY), 37);
    // The texts of the windows outside the main window's frame follow the message titles.
    QCOMPARE(tr.indexOf(QStringLiteral("title.main")), tr.indexOf(QStringLiteral("title.unauthorized")) + 1);
    QCOMPARE(tr.last(), QStringLiteral("msg.unexpected_error"));

    // The key list and the lookup must agree: a key that keys() names but contains() denies would
    // slip past the comparisons above.
    for (const QString &key : tr) {
        QVERIFY2(TR.contains(key), qPrintable(key));
        QVERIFY2(EN.contains(key), qPrintable(key));
    }
}

void TestTexts::headers_are_fourteen_titles()
{
    // The braces copy both tables into an initializer list, so these checks also need a copied
    // table to keep its headers and keys.
    for (const TextTable &table : {TR, EN}) {
        QCOMPARE(table.headers().size(), 14);
        QCOMPARE(table.headers().at(0), QStringLiteral("ID"));
        QVERIFY(table.contains(HEADERS_KEY));
    }
    // Positions count from 0, so at(11) is the twelfth column. These spot checks catch titles that
    // are translated correctly but stand in the wrong column.
    QCOMPARE(TR.headers().at(11), QStringLiteral("Zimmet/Müşteri"));
    QCOMPARE(EN.headers().at(11), QStringLiteral("Assignee/Customer"));
    QCOMPARE(TR.headers().at(13), QStringLiteral("Notlar"));
    QCOMPARE(EN.headers().at(5), QStringLiteral("Quantity"));
}

// Each row gives a key with its full Turkish and English text. Plain literals in a QString column
// are read as UTF-8, so keys and texts can be written directly.
void TestTexts::exact_texts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("tr");
    QTest::addColumn<QString>("en");

    // Written with escapes on purpose: look-alike characters must be the exact code points.
    QTest::newRow("emoji placeholder")
        << "search.placeholder"
        << QString::fromUtf16(u"\U0001F50D  Barkod, \u00DCr\u00FCn Kodu veya Ad\u0131 ile Ara...")
        << QString::fromUtf16(u"\U0001F50D  Search by Barcode, Product Code or Name...");
    QTest::newRow("arrow") << "msg.transfer_ok"
                           << QString::fromUtf16(u"'{}' \u2192 '{}' ta\u015F\u0131nd\u0131.")
                           << QString::fromUtf16(u"'{}' \u2192 '{}' moved.");
    QTest::newRow("button leading space") << "btn.add" << QStringLiteral(" Yeni Ürün")
                                          << QStringLiteral(" New Product");
    QTest::newRow("button category") << "btn.add_category" << QStringLiteral(" Kategori Ekle")
                                     << QStringLiteral(" Add Category");
    // The ampersand comes before the shortcut letter, k in Turkish and x in English, and is part
    // of the stored text.
    QTest::newRow("mnemonic inside") << "action.exit" << QStringLiteral("Çı&kış")
                                     << QStringLiteral("E&xit");
    QTest::newRow("language menu") << "menu.language" << QStringLiteral("Dil / Language")
                                   << QStringLiteral("Language / Dil");
    QTest::newRow("invalid value title") << "form.invalid_title" << QString::fromUtf16(u"Ge\u00E7ersiz De\u011Fer")
                                         << QStringLiteral("Invalid Value");
    // Both tables hold the same name here: a language is called by its own name whichever language
    // is in use, as the next row shows for English.
    QTest::newRow("language tr") << "menu.language.tr" << QStringLiteral("Türkçe")
                                 << QStringLiteral("Türkçe");
    QTest::newRow("language en") << "menu.language.en" << QStringLiteral("English")
                                 << QStringLiteral("English");
    QTest::newRow("line break") << "excel.error"
                                << QStringLiteral("Dosya aktarılırken bir hata oluştu:\n{}")
                                << QStringLiteral("An error occurred while exporting:\n{}");
    QTest::newRow("bold label") << "side.t.customer" << QStringLiteral("<b>Zimmet/Müşteri:</b>")
                                << QStringLiteral("<b>Assignee/Customer:</b>");
    QTest::newRow("dotted capital I") << "dlg.l.must_change"
                                      << QString::fromUtf16(u"\u0130lk giri\u015Fte \u015Fifre de\u011Fi\u015Fsin")
                                      << QStringLiteral("Force password change on first login");
    QTest::newRow("two placeholders") << "user.info" << QStringLiteral("Aktif: {} ({})")
                                      << QStringLiteral("Active: {} ({})");
    QTest::newRow("message title") << "title.unauthorized" << QStringLiteral("Yetkisiz")
                                   << QStringLiteral("Unauthorized");
    QTest::newRow("sign-in title") << "login.title" << QString::fromUtf16(u"G\u0130R\u0130\u015E YAP")
                                   << QStringLiteral("SIGN IN");
    // Placeholders are filled purely from left to right, so both translations must mention the
    // account name first and the length second. A translation that turns the sentence round would
    // swap the two values.
    QTest::newRow("name and length") << "pwchange.intro"
                                     << QString::fromUtf16(u"<b>{}</b> hesab\u0131 i\u00E7in yeni bir \u015Fifre "
                                                           u"belirlemeniz gerekiyor.<br>\u015Eifre en az {} karakter "
                                                           u"olmal\u0131, en az bir harf ve bir rakam i\u00E7ermelidir.")
                                     << QStringLiteral("You must set a new password for the account <b>{}</b>.<br>The "
                                                       "password must be at least {} characters long and contain at "
                                                       "least one letter and one digit.");
    QTest::newRow("stock title") << "dlg.t.stock_out" << QString::fromUtf16(u"{} - Stok \u00C7\u0131k\u0131\u015F")
                                 << QStringLiteral("{} - Stock Out");
    QTest::newRow("update failure") << "update.error" << QStringLiteral("Güncelleme tamamlanamadı:\n\n{}")
                                    << QStringLiteral("The update could not be completed:\n\n{}");
    QTest::newRow("last key") << "msg.unexpected_error" << QStringLiteral("Beklenmedik bir hata oluştu.")
                              << QStringLiteral("An unexpected error occurred.");
}

void TestTexts::exact_texts()
{
    QFETCH(QString, key);
    QFETCH(QString, tr);
    QFETCH(QString, en);
    // The two strict accessors share the work: text() is checked on the Turkish table and the
    // index operator on the English one.
    QCOMPARE(TR.text(key), tr);
    QCOMPARE(EN[key], en);
}

// The rows spell out the rule: "TR" in any letter case, an empty code and a null code choose
// Turkish, and every other code tried chooses English. "TRX" shows that the whole code is matched,
// not its first two letters.
void TestTexts::table_for_language_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<TextTable>("expected");

    QTest::newRow("tr lower") << "tr" << TR;
    QTest::newRow("TR") << "TR" << TR;
    QTest::newRow("Tr mixed") << "Tr" << TR;
    QTest::newRow("empty") << "" << TR;
    QTest::newRow("null") << QString() << TR;
    QTest::newRow("EN") << "EN" << EN;
    QTest::newRow("en lower") << "en" << EN;
    QTest::newRow("DE") << "DE" << EN;
    QTest::newRow("TRX") << "TRX" << EN;
}

void TestTexts::table_for_language()
{
    QFETCH(QString, code);
    QFETCH(TextTable, expected);
    // The namespace prefix is needed because the slot has the same name and would otherwise hide
    // the function.
    const TextTable &table = tarvik::table_for_language(code);
    QVERIFY(table == expected);
    // The function must hand out the global table itself, not a copy. The fetched "expected" is a
    // copy, so its address is of no use here and it only tells which global to compare with.
    QCOMPARE(&table, expected == TR ? &TR : &EN);
    QCOMPARE(table.code(), expected == TR ? QStringLiteral("TR") : QStringLiteral("EN"));
}

void TestTexts::lookup_with_fallback_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("tr");
    QTest::addColumn<QString>("en");

    // Keys that only ever show their fallback: absent from both tables.
    const QString absent[][2] = {
        {"dlg.t.stock_move", "Stock Movement"},
    };
    // With the key in neither table, both languages return the fallback, so it fills both expected
    // columns.
    for (const auto &[key, fallback] : absent)
        QTest::newRow(qPrintable(key)) << key << fallback << false << fallback << fallback;

    // The product form's fixed texts, once shown Turkish in both languages.
    const QString form[][3] = {
        {"section.general", "Genel Bilgiler", "General Information"},
        {"section.stock", "Stok ve Fiyat", "Stock and Price"},
        {"section.extra", "Diğer Bilgiler", "Other Information"},
        {"section.media", "Görsel ve Notlar", "Image and Notes"},
        {"label.initial_qty", "Başlangıç Stoğu (*):", "Initial Stock (*):"},
        {"label.product_image", "Ürün Görseli:", "Product Image:"},
        {"dlg.btn.browse", "Gözat...", "Browse..."},
        {"placeholder.no_image", "Ürün görseli seçilmedi...", "No product image selected..."},
    };
    // The fallback "x" equals none of the expected texts, so a lookup that wrongly falls back
    // shows up at once.
    for (const auto &[key, tr, en] : form)
        QTest::newRow(qPrintable(key)) << key << QStringLiteral("x") << true << tr << en;

    // The fallback equals the Turkish text here, so only the English column proves that the table
    // wins over the fallback.
    QTest::newRow("duplicate title") << "dlg.t.duplicate_product" << "Ürünü Çoğalt" << true
                                     << "Ürünü Çoğalt" << "Duplicate Product";
    QTest::newRow("add title") << "dlg.t.add_product" << "&Yeni Ürün" << true << "Yeni Ürün Ekle"
                               << "Add Product";
    // The headers list is not a text: a text lookup never returns it.
    QTest::newRow("headers list") << "table.headers" << "x" << true << "x" << "x";
}

void TestTexts::lookup_with_fallback()
{
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    QFETCH(bool, present);
    QFETCH(QString, tr);
    QFETCH(QString, en);
    QCOMPARE(TR.contains(key), present);
    QCOMPARE(EN.contains(key), present);
    QCOMPARE(TR.get(key, fallback), tr);
    QCOMPARE(EN.get(key, fallback), en);
}

// The first strict lookup of an unknown key warns, stores the key as its text and returns a
// reference to that. The state outlives the call, so no earlier slot may look up the same key, or
// the expected warning would not come.
void TestTexts::strict_lookup_of_a_missing_key_shows_the_key()
{
#ifndef QT_NO_DEBUG
    QSKIP("a missing key is fatal in debug builds");
#else
    const QString key = QStringLiteral("menu.no_such_key");
    // This has to precede the lookup. Qt Test also fails the slot if the announced message never
    // arrives, so the line demands the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "Text table: no text for key \"menu.no_such_key\"");
    const QString &first = TR.text(key);
    QCOMPARE(first, key);
    // Warned once; later lookups, in either language, hand out the same stored text.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("no_such_key")));
    const QString &again = EN[key];
    // Equal addresses show that both tables share one stored text and that the second lookup has
    // not moved it, which keeps references already handed out valid.
    QCOMPARE(&again, &first);
    // The key stands in for the pattern and holds no placeholder, so the argument is dropped.
    QCOMPARE(TR.format(key, {QStringLiteral("x")}), key);
    QCOMPARE(first, key);

    // The headers key gets its own warning, which the failOnWarning pattern above does not match.
    QTest::ignoreMessage(QtWarningMsg, "Text table: no text for key \"table.headers\"");
    QCOMPARE(TR.text(HEADERS_KEY), HEADERS_KEY);
#endif
}

void TestTexts::fill_placeholders_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one") << "{} için" << QStringList{"A-1"} << "A-1 için";
    QTest::newRow("left to right") << "'{}' → '{}'" << QStringList{"a", "b"} << "'a' → 'b'";
    QTest::newRow("adjacent") << "{}{}" << QStringList{"a", "b"} << "ab";
    // Placeholders beyond the last argument stay as written, so a missing argument is visible in
    // the result instead of leaving a gap.
    QTest::newRow("extra placeholder kept") << "{} ({})" << QStringList{"x"} << "x ({})";
    QTest::newRow("no arguments") << "Toplam: {}" << QStringList{} << "Toplam: {}";
    QTest::newRow("surplus arguments") << "a {}" << QStringList{"1", "2"} << "a 1";
    // Inserted text is not searched again. A second pass over the result would put "x" into the
    // braces that came from the first argument and give "x {}".
    QTest::newRow("braces in argument") << "{} {}" << QStringList{"{}", "x"} << "{} x";
    // An empty argument still uses up its placeholder; it is not the same as having no argument.
    QTest::newRow("empty argument") << "[{}]" << QStringList{""} << "[]";
    QTest::newRow("no placeholder") << "abc" << QStringList{"x"} << "abc";
    // Only a directly adjacent pair counts, so the outer braces with spaces beside them are kept.
    QTest::newRow("lone braces") << "{ {} }" << QStringList{"x"} << "{ x }";
    QTest::newRow("line break") << "hata:\n{}" << QStringList{"disk dolu"} << "hata:\ndisk dolu";
}

void TestTexts::fill_placeholders()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(tarvik::fill_placeholders(pattern, args), expected);
}

// Here the table lookup and the placeholder filling run together, with real texts that hold one or
// two placeholders.
void TestTexts::format_fills_table_texts()
{
    QCOMPARE(TR.format(u"user.info", {"ayse", "admin"}), QStringLiteral("Aktif: ayse (admin)"));
    QCOMPARE(EN.format(u"msg.role_changed_ok", {"ayse", "editor"}),
             QStringLiteral("ayse role changed to 'editor'."));
    QCOMPARE(TR.format(u"msg.transfer_ok", {"Kablo", "Sarf"}),
             QString::fromUtf16(u"'Kablo' \u2192 'Sarf' ta\u015F\u0131nd\u0131."));
    QCOMPARE(EN.format(u"excel.error", {"disk full"}),
             QStringLiteral("An error occurred while exporting:\ndisk full"));
}

void TestTexts::texts_are_well_formed_data()
{
    QTest::addColumn<QString>("key");
    // One row for each key makes a failure name the text at fault. Walking the Turkish keys is
    // enough because the first slot shows that the English ones are the same.
    for (const QString &key : text_keys(TR))
        QTest::newRow(qPrintable(key)) << key;
}

// Properties every text must have, checked over the whole table in both languages.
void TestTexts::texts_are_well_formed()
{
    QFETCH(QString, key);
    const QString tr = TR[key];
    const QString en = EN[key];
    for (const QString &text : {tr, en}) {
        // This check comes first because front() and back() below need at least one character.
        QVERIFY(!text.isEmpty());
        // "{}" is the only brace pair a text may hold.
        QString rest = text;
        // Cutting out every complete pair leaves only stray braces. In "{0}" both would remain and
        // fail the next check.
        rest.remove(QStringLiteral("{}"));
        QVERIFY2(!rest.contains(u'{') && !rest.contains(u'}'), qPrintable(text));
        // Only toolbar buttons begin with a space (exactly one); nothing ends with one.
        QCOMPARE(text.front().isSpace(), key.startsWith(QStringLiteral("btn.")));
        if (key.startsWith(QStringLiteral("btn.")))
            QVERIFY(text.at(0) == u' ' && !text.at(1).isSpace());
        QVERIFY2(!text.back().isSpace(), qPrintable(text));
        // A mnemonic marks a letter.
        for (qsizetype i = text.indexOf(u'&'); i >= 0; i = text.indexOf(u'&', i + 1))
            QVERIFY2(i + 1 < text.size() && text.at(i + 1).isLetter(), qPrintable(text));
        // These labels are rich text, so the colon has to sit inside the bold part:
        // "<b>Zimmet/Müşteri:</b>" passes, and a colon after the closing tag does not.
        if (key.startsWith(QStringLiteral("side.t.")))
            QVERIFY(text.startsWith(QStringLiteral("<b>")) && text.endsWith(QStringLiteral(":</b>")));
    }
    // The lookup with a fallback sees every text key.
    QCOMPARE(TR.get(key, QString()), tr);
    QCOMPARE(EN.get(key, QString()), en);
    // Both languages take the same arguments.
    QCOMPARE(tr.count(QStringLiteral("{}")), en.count(QStringLiteral("{}")));
}

// The generated moc code is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
TARVIK_TEST_MAIN(TestTexts)
#include "test_texts.moc"
