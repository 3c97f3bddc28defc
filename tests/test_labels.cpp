// Barcode labels: symbol choice, the printed symbols read back with a barcode reader of
// their own (libzxing), and the layouts' pages.

#include "labels/barcode.h"
#include "labels/label_layout.h"
#include "labels/label_painter.h"
#include "tests/test_support.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace tarvik::labels;

// Needed at global scope so that data rows can carry a whole layout.
Q_DECLARE_METATYPE(tarvik::labels::LabelLayout)

namespace {

// Shared by the painted pages, the conversions from millimetres to dots and the PDF writer, so
// that all of them measure in the same dots.
constexpr int DPI = 300;
// Fills the int columns where a row has no symbology or no refusal. It must stay different from
// every enumerator's value.
constexpr int NO_SYMBOL = -1;

// The page as a 300 dpi printer would get it, on white paper.
QImage paint_page(const LabelPlan &plan, int page)
{
    const QSizeF mm = plan.layout.page_mm;
    // Adding 0.5 before the cut to int rounds to the nearest dot: a side of 50 mm is 590.55 dots
    // and becomes 591.
    QImage image(int(mm.width() / 25.4 * DPI + 0.5), int(mm.height() / 25.4 * DPI + 0.5), QImage::Format_RGB32);
    // The painter takes its resolution from the image. 300 dpi is 11811 dots per metre; left at
    // the default, sizes derived from the device would not match the pixel size computed above.
    image.setDotsPerMeterX(int(DPI / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(DPI / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    paint_label_page(painter, plan, page);
    // The painter has to let go of the image before it is converted. The result has one byte per
    // pixel, which decode() and dark_runs() rely on.
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// One label of a painted page, cut along its edges.
QImage label_image(const QImage &page, const LabelLayout &layout, int slot)
{
    // Edges are rounded the same way as the page size. A QRect built from two points includes
    // both, hence the -1: a label from 0 to 50 mm covers columns 0 to 590, which is 591 dots, and
    // a neighbour that starts at 50 mm begins at column 591.
    const QRectF mm = layout.label_rect_mm(slot);
    const double px = DPI / 25.4;
    return page.copy(QRect(QPoint(int(mm.left() * px + 0.5), int(mm.top() * px + 0.5)),
                           QPoint(int(mm.right() * px + 0.5) - 1, int(mm.bottom() * px + 0.5) - 1)));
}

struct Decoded {
    QString text;
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
};

// Every linear symbol the reader finds on the image.
std::vector<Decoded> decode(const QImage &gray)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::LinearCodes);
    hints.setTryHarder(true);
    // The view only points into the image's memory, so the image must outlive it. The row stride
    // is passed because QImage pads each row to a multiple of four bytes: 591 pixels take 592.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    std::vector<Decoded> found;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            found.push_back({QString::fromStdString(result.text()), result.format()});
    }
    return found;
}

// The dark runs of one pixel row, as widths.
std::vector<int> dark_runs(const QImage &gray, int y)
{
    std::vector<int> runs;
    const uchar *row = gray.constScanLine(y);
    int run = 0;
    for (int x = 0; x < gray.width(); ++x) {
        // Smoothed edges give grey pixels; those darker than half count as part of a bar.
        if (row[x] < 128) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A run that touches the right edge has no light pixel after it to close it. Dark, dark,
    // light, dark gives 2 in the loop and the last 1 here.
    if (run > 0)
        runs.push_back(run);
    return runs;
}

// The values are matched to LabelProduct's fields by position. Name, price and code are all
// strings, so a changed field order would still compile and quietly swap them.
LabelProduct product(const QString &name, const QString &price, const std::optional<QString> &barcode,
                     const QString &code)
{
    return {name, price, barcode, code};
}

} // namespace

// The tests share no state and can run in any order. Those that read symbols back follow one path:
// plan_labels() makes the plan, paint_page() draws a page of it, label_image() cuts out a label
// where needed, and decode() reads what a scanner would see.
class TestLabels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void symbol_choice_data();
    void symbol_choice();
    void encoded_symbols_carry_their_quiet_zones_data();
    void encoded_symbols_carry_their_quiet_zones();
    void encoder_refusal_is_reported();
    void label_code_prefers_the_barcode_data();
    void label_code_prefers_the_barcode();
    void printed_label_reads_back_data();
    void printed_label_reads_back();
    void full_sheet_reads_back_label_by_label();
    void codes_too_wide_for_the_label_are_refused();
    void refused_products_are_listed_and_the_others_print();
    void layout_arithmetic_data();
    void layout_arithmetic();
    void pdf_pages_data();
    void pdf_pages();
};

void TestLabels::symbol_choice_data()
{
    // Each row fills exactly one of the two result columns and puts NO_SYMBOL in the other;
    // symbol_choice() picks its branch by that.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("symbology"); // NO_SYMBOL when refused
    QTest::addColumn<int>("refusal");   // NO_SYMBOL when accepted

    const int ean13 = int(Symbology::Ean13), ean8 = int(Symbology::Ean8), code128 = int(Symbology::Code128);
    // The first twelve digits, weighted 1 and 3 in turn, add up to 89, so the check digit that
    // completes the next ten is 1.
    QTest::newRow("EAN-13, valid check digit") << "4006381333931" << ean13 << NO_SYMBOL;
    QTest::newRow("EAN-13, another valid") << "8690000000005" << ean13 << NO_SYMBOL;
    // A wrong check digit is no reason to refuse: the same digits are printed as Code 128, which
    // takes any digits.
    QTest::newRow("13 digits, wrong check digit") << "4006381333932" << code128 << NO_SYMBOL;
    // EAN-8 starts with weight 3: 9638507 adds up to 86, which gives the check digit 4.
    QTest::newRow("EAN-8, valid check digit") << "96385074" << ean8 << NO_SYMBOL;
    QTest::newRow("8 digits, wrong check digit") << "96385075" << code128 << NO_SYMBOL;
    QTest::newRow("12 digits") << "400638133393" << code128 << NO_SYMBOL;
    QTest::newRow("14 digits") << "40063813339310" << code128 << NO_SYMBOL;
    QTest::newRow("5 digits") << "12345" << code128 << NO_SYMBOL;
    QTest::newRow("1 digit") << "7" << code128 << NO_SYMBOL;
    QTest::newRow("letters") << "ABC-DEF" << code128 << NO_SYMBOL;
    // The text is not trimmed. The trailing space makes it 14 characters, so it is no longer an
    // EAN-13.
    QTest::newRow("valid EAN-13 with a space") << "4006381333931 " << code128 << NO_SYMBOL;
    QTest::newRow("ASCII punctuation") << "A+B/C.D %$~!" << code128 << NO_SYMBOL;
    QTest::newRow("Turkish capital") << "ÇAY-01" << NO_SYMBOL << int(Refusal::NotTypeable);
    QTest::newRow("Turkish small") << "kalem-ğ" << NO_SYMBOL << int(Refusal::NotTypeable);
    QTest::newRow("dotless i") << "ışık" << NO_SYMBOL << int(Refusal::NotTypeable);
    // Tab and DEL are ASCII but not printable, and they are refused just like letters outside
    // ASCII.
    QTest::newRow("tab") << "AB\tCD" << NO_SYMBOL << int(Refusal::NotTypeable);
    QTest::newRow("DEL") << "AB\x7f" << NO_SYMBOL << int(Refusal::NotTypeable);
    QTest::newRow("empty") << "" << NO_SYMBOL << int(Refusal::Empty);
}

void TestLabels::symbol_choice()
{
    QFETCH(QString, text);
    QFETCH(int, symbology);
    QFETCH(int, refusal);

    const SymbolChoice choice = choose_symbology(text);
    // Ties the presence of a refusal to the row before the optional is read below.
    QCOMPARE(choice.refusal.has_value(), refusal != NO_SYMBOL);
    if (refusal != NO_SYMBOL) {
        QCOMPARE(int(*choice.refusal), refusal);
        // encode_barcode() must turn the text down for the same reason as choose_symbology(), so
        // that callers can use either.
        const EncodeResult encoded = encode_barcode(text);
        QVERIFY(!encoded.symbol);
        QCOMPARE(int(encoded.refusal), refusal);
        return;
    }
    QCOMPARE(int(choice.symbology), symbology);
    // The encoder takes every text that the choice accepts, in the chosen symbology.
    const EncodeResult encoded = encode_barcode(text);
    QVERIFY2(encoded.symbol, qPrintable(encoded.detail));
    QCOMPARE(int(encoded.symbol->symbology), symbology);
    // The symbol keeps the text exactly as given, including a trailing space.
    QCOMPARE(encoded.symbol->text, text);
}

void TestLabels::encoded_symbols_carry_their_quiet_zones_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("symbol_modules");
    QTest::addColumn<int>("quiet_left");
    QTest::addColumn<int>("quiet_right");

    // 95 modules are two 3-module end guards, a 5-module centre and twelve digits of 7 modules.
    // This is the one row whose quiet zones differ, so it would catch left and right being
    // swapped.
    QTest::newRow("EAN-13") << "4006381333931" << 95 << 11 << 7;
    QTest::newRow("EAN-8") << "96385074" << 67 << 7 << 7;
    // Start, one character, check character (11 modules each) and the 13-module stop.
    QTest::newRow("Code 128, one character") << "A" << 46 << 10 << 10;
}

void TestLabels::encoded_symbols_carry_their_quiet_zones()
{
    QFETCH(QString, text);
    QFETCH(int, symbol_modules);
    QFETCH(int, quiet_left);
    QFETCH(int, quiet_right);

    const EncodeResult encoded = encode_barcode(text);
    QVERIFY(encoded.symbol);
    const BarcodeSymbol &symbol = *encoded.symbol;
    QCOMPARE(symbol.symbol_modules, symbol_modules);
    QCOMPARE(symbol.quiet_left, quiet_left);
    QCOMPARE(symbol.quiet_right, quiet_right);
    // Bars in order, apart, from the first module to the last.
    QVERIFY(!symbol.bars.empty());
    // Positions count from the first bar, not from the edge of the quiet zone. The last bar must
    // end at the symbol's full width, for the single "A" at module 46.
    QCOMPARE(symbol.bars.front().start, 0);
    QCOMPARE(symbol.bars.back().start + symbol.bars.back().width, symbol_modules);
    // The strict comparison demands at least one light module between neighbours. Touching bars
    // would print as one dark run, and the comparison of runs with bars in
    // printed_label_reads_back() would no longer hold.
    for (size_t i = 1; i < symbol.bars.size(); ++i)
        QVERIFY(symbol.bars[i].start > symbol.bars[i - 1].start + symbol.bars[i - 1].width);
}

void TestLabels::encoder_refusal_is_reported()
{
    // Printable ASCII, so only the encoder's own length limit stops it.
    const QString text(300, u'A');
    // The choice looks at the characters and not at the length, so a text it accepts can still
    // fail in the encoder.
    QVERIFY(!choose_symbology(text).refusal);
    const EncodeResult encoded = encode_barcode(text);
    QVERIFY(!encoded.symbol);
    QCOMPARE(encoded.refusal, Refusal::Encoder);
    // Only one word of the message is checked, in either case, which leaves its exact wording
    // free.
    QVERIFY2(encoded.detail.contains(QStringLiteral("long"), Qt::CaseInsensitive), qPrintable(encoded.detail));
}

void TestLabels::label_code_prefers_the_barcode_data()
{
    QTest::addColumn<std::optional<QString>>("barcode");
    QTest::addColumn<QString>("expected");

    QTest::newRow("barcode set") << std::optional<QString>(QStringLiteral("4006381333931")) << "4006381333931";
    QTest::newRow("no barcode") << std::optional<QString>() << "PRD-0001";
    // An optional that holds an empty string is not the same as no value, yet both must fall back
    // to the product code.
    QTest::newRow("empty barcode") << std::optional<QString>(QString()) << "PRD-0001";
}

void TestLabels::label_code_prefers_the_barcode()
{
    QFETCH(std::optional<QString>, barcode);
    QFETCH(QString, expected);
    QCOMPARE(label_code(product(QStringLiteral("Kalem"), {}, barcode, QStringLiteral("PRD-0001"))), expected);
}

void TestLabels::printed_label_reads_back_data()
{
    QTest::addColumn<LabelLayout>("layout");
    QTest::addColumn<std::optional<QString>>("barcode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("format");

    const std::optional<QString> none;
    const int ean13 = int(ZXing::BarcodeFormat::EAN13), ean8 = int(ZXing::BarcodeFormat::EAN8),
              code128 = int(ZXing::BarcodeFormat::Code128);
    // The rows are built for every layout the program offers, so a layout added to label_layouts()
    // is tested without a change here.
    for (const LabelLayout &layout : label_layouts()) {
        const QByteArray at = " on " + layout.id.toLatin1();
        QTest::newRow("EAN-13 barcode" + at) << layout << std::optional<QString>("4006381333931") << "PRD-1" << ean13;
        QTest::newRow("EAN-8 barcode" + at) << layout << std::optional<QString>("96385074") << "PRD-1" << ean8;
        QTest::newRow("product code" + at) << layout << none << "PRD-0001" << code128;
        QTest::newRow("13 digits, wrong check digit" + at) << layout << std::optional<QString>("4006381333932")
                                                            << "PRD-1" << code128;
        QTest::newRow("5 digits" + at) << layout << none << "12345" << code128;
        QTest::newRow("punctuation" + at) << layout << none << "A+B/C.D %$" << code128;
    }
    // Long codes that must still fit. Each of the 18 characters takes 11 modules; with 35 for
    // start, check and stop and 20 for the quiet zones that makes 253. The sheet's code has 21
    // characters and needs 286.
    QTest::newRow("long Code 128 on the roll") << roll_layout() << none << "NYM-3X2.5/KABLO-AB" << code128;
    QTest::newRow("long Code 128 on the sheet") << a4_sheet_layout() << none << "NYM-3X2.5/KABLO-AB+TR" << code128;
}

void TestLabels::printed_label_reads_back()
{
    QFETCH(LabelLayout, layout);
    QFETCH(std::optional<QString>, barcode);
    QFETCH(QString, code);
    QFETCH(int, format);
    // Enough for these rows because none of them has an empty barcode; label_code() would skip an
    // empty one.
    const QString expected = barcode.value_or(code);

    const QString long_name = QStringLiteral("Uzun adlı bir ürün: bakır kablo, üç damarlı, yüz metre");
    // A name this long and a price are printed along with the bars, so the read-back also shows
    // that the text does not disturb the symbol.
    const LabelPlan plan = plan_labels({product(long_name, QStringLiteral("1250.00 TRY"), barcode, code)}, 1, layout);
    QVERIFY(plan.refused.empty());
    QCOMPARE(plan.labels.size(), size_t(1));

    // Cutting the label out first means that the blank margins below are measured to this label's
    // own edges, not to the paper's.
    const QImage label = label_image(paint_page(plan, 0), layout, 0);
    const std::vector<Decoded> found = decode(label);
    // Exactly one: the name, price or code text must not be taken for a second symbol.
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found[0].text, expected);
    QCOMPARE(int(found[0].format), format);

    // Across the middle of the bars: the quiet zones stay blank (the label's edge is at
    // least as far out as the symbol's own quiet zone), and no bar is thinner than the
    // narrowest allowed. Every bar is a whole number of narrowest bars: equal dots each.
    const BarcodeSymbol &symbol = plan.labels[0].symbol;
    // Cut down to whole dots, so that a bar of just the allowed width does not fail over a
    // fraction of a dot.
    const int min_module_px = int(MIN_MODULE_MM / 25.4 * DPI);
    std::vector<int> bar_rows;
    for (int y = 0; y < label.height(); ++y) {
        // A row that crosses the whole symbol has as many dark runs as the symbol has bars.
        if (dark_runs(label, y).size() == symbol.bars.size())
            bar_rows.push_back(y);
    }
    QVERIFY2(!bar_rows.empty(), "no row crosses every bar");
    // A row through the printed text could reach the same count by chance; the middle of the
    // collected rows lies well inside the bars.
    const int bar_row = bar_rows[bar_rows.size() / 2];
    const std::vector<int> runs = dark_runs(label, bar_row);
    QCOMPARE(runs.size(), symbol.bars.size());
    // EAN guards and Code 128 start characters contain bars one module wide, so the narrowest run
    // is the module in dots. With a module of 3 dots, a run of 6 is a bar of width 2, while a run
    // of 7 fails the remainder check.
    const int narrowest = *std::min_element(runs.begin(), runs.end());
    QVERIFY2(narrowest >= min_module_px, qPrintable(QString::number(narrowest)));
    for (size_t i = 0; i < runs.size(); ++i) {
        QCOMPARE(runs[i] % narrowest, 0);
        QCOMPARE(runs[i] / narrowest, symbol.bars[i].width);
    }
    const uchar *row = label.constScanLine(bar_row);
    // The index of the first dark pixel equals the number of light ones before it. At 3 dots per
    // module an EAN-13 needs at least 11 x 3 = 33 here.
    const int first_dark = int(std::find_if(row, row + label.width(), [](uchar v) { return v < 128; }) - row);
    int last_dark = label.width() - 1;
    while (last_dark > 0 && row[last_dark] >= 128)
        --last_dark;
    QVERIFY(first_dark >= symbol.quiet_left * narrowest);
    // The light pixels after the last bar: in a label 591 dots wide whose last dark pixel is at
    // 560, 30 remain.
    QVERIFY(label.width() - 1 - last_dark >= symbol.quiet_right * narrowest);
}

void TestLabels::full_sheet_reads_back_label_by_label()
{
    // Four products, five copies each: 20 labels on the 24 places of one sheet.
    const std::vector<LabelProduct> products = {
        product(QStringLiteral("Çay bardağı"), QStringLiteral("12.50 TRY"), QStringLiteral("4006381333931"), "P-1"),
        product(QStringLiteral("Şeker"), QString(), std::nullopt, QStringLiteral("SKR-500G")),
        product(QStringLiteral("Kağıt havlu"), QStringLiteral("3.00 EUR"), QStringLiteral("96385074"), "P-3"),
        product(QStringLiteral("Pil"), QStringLiteral("45.90 TRY"), std::nullopt, QStringLiteral("40063813")),
    };
    // The sheet mixes symbologies. The code 40063813 has eight digits but would need 2 as its
    // check digit, so it goes out as Code 128 next to a real EAN-8.
    const LabelPlan plan = plan_labels(products, 5, a4_sheet_layout());
    QVERIFY(plan.refused.empty());
    QCOMPARE(plan.page_count(), 1);

    const QImage page = paint_page(plan, 0);
    // The loop covers all places of the sheet, so the four left over are checked to carry no
    // symbol.
    for (int slot = 0; slot < plan.layout.labels_per_page(); ++slot) {
        const std::vector<Decoded> found = decode(label_image(page, plan.layout, slot));
        if (slot >= 20) {
            QVERIFY2(found.empty(), qPrintable(QString::number(slot)));
            continue;
        }
        QVERIFY2(found.size() == 1, qPrintable(QString::number(slot)));
        // Copies of a product stand next to each other, so dividing by the five copies gives the
        // product: slots 0 to 4 belong to the first, 5 to 9 to the second.
        QCOMPARE(found[0].text, label_code(products[size_t(slot / 5)]));
    }
}

void TestLabels::codes_too_wide_for_the_label_are_refused()
{
    // 25 characters of Code 128 need 330 modules: 56 mm at the narrowest bars, room on
    // the sheet's labels but not on the roll's.
    const QString code = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
    // The 330 modules are 25 x 11 for the letters, 35 for start, check and stop, and 20 for the
    // quiet zones.
    const std::vector<LabelProduct> products = {product(QStringLiteral("Geniş"), {}, std::nullopt, code)};

    // The sheet comes first to show that the code itself can be encoded, which leaves the width as
    // the only reason for the refusal on the roll.
    const LabelPlan sheet = plan_labels(products, 1, a4_sheet_layout());
    QVERIFY(sheet.refused.empty());
    const std::vector<Decoded> found = decode(label_image(paint_page(sheet, 0), sheet.layout, 0));
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found[0].text, code);

    const LabelPlan roll = plan_labels(products, 1, roll_layout());
    QVERIFY(roll.labels.empty());
    QCOMPARE(roll.refused.size(), size_t(1));
    QCOMPARE(roll.refused[0].refusal, Refusal::TooWide);
    QCOMPARE(roll.refused[0].code, code);
}

void TestLabels::refused_products_are_listed_and_the_others_print()
{
    const std::vector<LabelProduct> products = {
        product(QStringLiteral("Çay"), {}, std::nullopt, QStringLiteral("CAY-01")),
        product(QStringLiteral("Çay (Türkçe kod)"), {}, std::nullopt, QStringLiteral("ÇAY-01")),
        product(QStringLiteral("Boş barkod, boş kod"), {}, QString(), QString()),
        product(QStringLiteral("Kahve"), {}, QStringLiteral("96385074"), QStringLiteral("KHV")),
        product(QStringLiteral("Çok uzun"), {}, std::nullopt, QString(300, u'X')),
    };
    const LabelPlan plan = plan_labels(products, 2, roll_layout());

    QCOMPARE(plan.refused.size(), size_t(3));
    // The number is the product's index in the list given to plan_labels(), and refusals keep that
    // order.
    QCOMPARE(plan.refused[0].product, 1);
    QCOMPARE(plan.refused[0].code, QStringLiteral("ÇAY-01"));
    QCOMPARE(plan.refused[0].refusal, Refusal::NotTypeable);
    QCOMPARE(plan.refused[1].product, 2);
    QCOMPARE(plan.refused[1].refusal, Refusal::Empty);
    QCOMPARE(plan.refused[2].product, 4);
    // 300 characters are also far too wide for the roll, but the encoder fails first and its
    // reason is the one reported.
    QCOMPARE(plan.refused[2].refusal, Refusal::Encoder);
    QVERIFY(!plan.refused[2].detail.isEmpty());

    // The two that can be printed, each twice in a row: one label per roll page.
    std::vector<int> printed;
    for (const PlannedLabel &label : plan.labels)
        printed.push_back(label.product);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(printed, (std::vector<int>{0, 0, 3, 3}));
    QCOMPARE(plan.page_count(), 4);
    for (int page = 0; page < 4; ++page) {
        // The page is decoded whole, without cutting, because a roll page is a single label.
        const std::vector<Decoded> found = decode(paint_page(plan, page));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].text, page < 2 ? QStringLiteral("CAY-01") : QStringLiteral("96385074"));
    }
}

void TestLabels::layout_arithmetic_data()
{
    QTest::addColumn<LabelLayout>("layout");
    QTest::addColumn<int>("labels");
    QTest::addColumn<int>("pages");

    // No labels must give no pages, not one blank page. Otherwise the count rounds up: 24 labels
    // fill one sheet and the 25th starts a second.
    QTest::newRow("sheet, none") << a4_sheet_layout() << 0 << 0;
    QTest::newRow("sheet, one") << a4_sheet_layout() << 1 << 1;
    QTest::newRow("sheet, full") << a4_sheet_layout() << 24 << 1;
    QTest::newRow("sheet, one over") << a4_sheet_layout() << 25 << 2;
    QTest::newRow("sheet, three full") << a4_sheet_layout() << 72 << 3;
    QTest::newRow("roll, none") << roll_layout() << 0 << 0;
    QTest::newRow("roll, one") << roll_layout() << 1 << 1;
    QTest::newRow("roll, seven") << roll_layout() << 7 << 7;
}

void TestLabels::layout_arithmetic()
{
    QFETCH(LabelLayout, layout);
    QFETCH(int, labels);
    QFETCH(int, pages);
    QCOMPARE(layout.page_count(labels), pages);

    // Every label lies on the paper and none overlaps another.
    const QRectF paper(QPointF(0, 0), layout.page_mm);
    for (int slot = 0; slot < layout.labels_per_page(); ++slot) {
        const QRectF label = layout.label_rect_mm(slot);
        QCOMPARE(label.size(), layout.label_mm);
        // Shared edges count as inside, so a label as large as its page passes.
        QVERIFY2(paper.contains(label), qPrintable(QString::number(slot)));
        // Comparing with earlier slots only covers each pair once. Labels that merely touch along
        // an edge do not count as intersecting.
        for (int other = 0; other < slot; ++other)
            QVERIFY(!label.intersects(layout.label_rect_mm(other)));
    }
}

void TestLabels::pdf_pages_data()
{
    QTest::addColumn<LabelLayout>("layout");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("pages");

    // Three products.
    QTest::newRow("sheet, 1 copy") << a4_sheet_layout() << 1 << 1;
    QTest::newRow("sheet, 8 copies fill a sheet") << a4_sheet_layout() << 8 << 1;
    // 3 x 9 = 27 labels, three more than the 24 places of a sheet.
    QTest::newRow("sheet, 9 copies") << a4_sheet_layout() << 9 << 2;
    QTest::newRow("roll, 1 copy") << roll_layout() << 1 << 3;
    // 3 x 4 = 12 labels with a page each.
    QTest::newRow("roll, 4 copies") << roll_layout() << 4 << 12;
}

void TestLabels::pdf_pages()
{
    QFETCH(LabelLayout, layout);
    QFETCH(int, copies);
    QFETCH(int, pages);

    const std::vector<LabelProduct> products = {
        product(QStringLiteral("Bir"), {}, QStringLiteral("4006381333931"), "1"),
        product(QStringLiteral("İki"), {}, std::nullopt, QStringLiteral("IKI-2")),
        product(QStringLiteral("Üç"), {}, std::nullopt, QStringLiteral("UC-3")),
    };
    const LabelPlan plan = plan_labels(products, copies, layout);
    QCOMPARE(int(plan.labels.size()), 3 * copies);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("labels.pdf"));
    std::vector<int> reported;
    {
        // The writer lives in its own block, so it is destroyed and the file complete before the
        // bytes are read below.
        QPdfWriter writer(path);
        writer.setResolution(DPI);
        // On success print_labels() returns the number of pages it printed, which must agree with
        // the plan's arithmetic.
        QCOMPARE(print_labels(writer, plan,
                              [&reported, pages](int done, int all) {
                                  // A failed comparison returns from the callback before the push,
                                  // so the count of reports below comes out short too.
                                  QCOMPARE(all, pages);
                                  reported.push_back(done);
                              }),
                 std::optional<int>(pages));
    }
    // Progress after every page.
    QCOMPARE(int(reported.size()), pages);
    // Reports count finished pages, from 1 up to the total, without gaps or repeats.
    for (int i = 0; i < pages; ++i)
        QCOMPARE(reported[size_t(i)], i + 1);
    const QByteArray pdf = tarvik::test::read_all(path);
    // As the page tree is marked "/Type /Pages", the character after "/Page" is needed to count
    // real pages only.
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), qsizetype(pages));
    // The page is the layout's paper, upright: width and height in points.
    const QString media = QStringLiteral("/MediaBox [0 0 %1 %2]")
                              .arg(layout.page_mm.width() / 25.4 * 72, 0, 'f', 0)
                              .arg(layout.page_mm.height() / 25.4 * 72, 0, 'f', 0);
    // Takes the first page box in the file, with or without decimals.
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const QRegularExpressionMatch match = box.match(QString::fromLatin1(pdf));
    QVERIFY(match.hasMatch());
    // Both sides are rounded to whole points before they are compared, so decimals in the file do
    // not matter: 210 mm is 595.28 points and becomes 595. Width and height keep their order, so a
    // page turned on its side would fail.
    QCOMPARE(QStringLiteral("/MediaBox [0 0 %1 %2]")
                 .arg(match.captured(1).toDouble(), 0, 'f', 0)
                 .arg(match.captured(2).toDouble(), 0, 'f', 0),
             media);
}

// Drawing text needs Qt's fonts, and those need a QGuiApplication. No widget is created here, so a
// QApplication is not required.
TARVIK_TEST_MAIN_WITH(QGuiApplication, TestLabels)
#include "test_labels.moc"
