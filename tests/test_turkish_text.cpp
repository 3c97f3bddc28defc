#include "base/turkish_text.h"
#include "tests/test_support.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>

using namespace tarvik;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

QCollator turkish_collator() { return QCollator(QLocale(QLocale::Turkish, QLocale::Turkey)); }

} // namespace

// compare_text is a hand-made Turkish collation, built for speed on large tables; ICU's
// Turkish rules (through QCollator) are the reference it is held against. Only pairs
// that differ in more than case are compared: on case alone ICU puts lower case first,
// while compare_text ends on code units and puts capitals first.
class TestTurkishText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void collation_data();
    void collation();
    void folding_data();
    void folding();
};

void TestTurkishText::collation_data()
{
    // Root (non-Turkish) rules and a plain code comparison both get one of these wrong,
    // so agreement here means the Turkish rules are in force.
    const QCollator reference = turkish_collator();
    if (!(reference.compare(QStringLiteral("ç"), QStringLiteral("d")) < 0 &&
          reference.compare(QStringLiteral("ı"), QStringLiteral("i")) < 0))
        QSKIP("QCollator here does not sort by ICU's Turkish rules (ç before d, ı before i): Qt "
              "lacks ICU or its Turkish collation, so compare_text has no reference to agree with");

    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected"); // sign of a against b
    const auto row = [](const char *name, const char *a, const char *b, int expected) {
        QTest::newRow(name) << QString::fromUtf8(a) << QString::fromUtf8(b) << expected;
    };
    // Each Turkish letter after its Latin base, whatever follows.
    row("Ş after S", "Şeker", "Sabun", 1);
    row("Ş after S though e before u", "Şeker", "Sucuk", 1);
    row("Ç after C", "Çay", "Cam", 1);
    row("Ç after C though a before u", "Çam", "Cuma", 1);
    row("Ğ after G", "Ağaç", "Agu", 1);
    row("ğ before h", "ağ", "ah", -1);
    row("Ö after O", "Ördek", "Oz", 1);
    row("ö before p", "Öğretmen", "Pil", -1);
    row("Ü after U", "Üzüm", "Uzun", 1);
    row("ü in the middle", "Gül", "Güz", -1);
    // ı before i; I is the capital of ı, İ of i.
    row("ı before i", "ılık", "ilik", -1);
    row("ı before i in the middle", "Pınar", "Pinar", -1);
    row("I before İ", "Irmak", "İnci", -1);
    row("İ after ı", "İnce", "ırmak", 1);
    row("capitals I and Ş as ı and ş", "IŞIK", "ışın", -1);
    row("İ as i", "iğne", "İğde", 1);
    // Case ignored where the letters differ.
    row("capital prefix before longer", "ŞEKER", "şekerci", -1);
    row("capital Ç before small z", "zeytin", "ÇAY", 1);
    // Shorter first; space, punctuation and digits before letters; digits as text.
    row("prefix first", "Çay", "Çaydanlık", -1);
    row("space before a letter", "Çay Bardağı", "Çaydanlık", -1);
    row("space after ğ", "Çiğ köfte", "Çiğdem", -1);
    row("digits before letters", "3M Bant", "Ağ Kablosu", -1);
    row("digits compared as text", "Kalem 10", "Kalem 9", -1);
    row("hyphen before a digit", "A-4", "A4", -1);
    row("parenthesis before a letter", "(Yedek) Vida", "Ahşap", -1);
    row("v before w", "Vana", "Wafer", -1);
    // An accent counts only after the letters: â after a, and a shorter text still first.
    row("â after a", "Hala", "Hâlâ", -1);
    row("â as a against a longer text", "Kâr", "Kare", -1);
}

void TestTurkishText::collation()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    const QCollator reference = turkish_collator();
    const int ours = sign(compare_text(a, b));
    const int icu = sign(reference.compare(a, b));
    QCOMPARE(ours, icu);
    QCOMPARE(ours, expected);
    QCOMPARE(sign(compare_text(b, a)), -expected);
}

void TestTurkishText::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");      // fold_for_search(), by code point
    QTest::addColumn<QString>("unit_folded"); // fold_table(), by UTF-16 unit
    const auto row = [](const char *name, const char *text, const char *folded, const char *unit_folded) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(folded) << QString::fromUtf8(unit_folded);
    };
    // The four i's are one letter: never the "i" and combining dot of Unicode's İ.
    row("İ to plain i", "İZMİR", "izmir", "izmir");
    row("I to i", "IŞIL", "işil", "işil");
    row("ı to i", "ışıl", "işil", "işil");
    row("mixed", "İstanbul ISPARTA ılgın", "istanbul isparta ilgin", "istanbul isparta ilgin");
    row("other Turkish capitals", "ÇĞÖŞÜ", "çğöşü", "çğöşü");
    // Simple folding: accents stay, ß stays one letter, K's Kelvin sign folds to k.
    row("accent kept", "KÂR", "kâr", "kâr");
    row("ß stays", "STRAẞE Straße", "straße straße", "straße straße");
    row("Kelvin sign", "\u212Aablo", "kablo", "kablo");
    // A letter past U+FFFF is folded whole; the table leaves its surrogates as they are.
    row("beyond the BMP", "\U00010400x", "\U00010428x", "\U00010400x");
}

void TestTurkishText::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QFETCH(QString, unit_folded);
    QCOMPARE(fold_for_search(text), folded);
    const char16_t *table = fold_table();
    QString by_unit = text;
    for (QChar &c : by_unit)
        c = QChar(table[c.unicode()]);
    QCOMPARE(by_unit, unit_folded);
}

TARVIK_TEST_MAIN(TestTurkishText)
#include "test_turkish_text.moc"
