// Writes sample label pages as PDF for a look at the layouts (pdftoppm turns them into
// pictures). Built with the tests, never run as one.
//
//   label_harness OUTPUT.pdf [a4_3x8|roll_50x30]

#include "labels/label_layout.h"
#include "labels/label_painter.h"

#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdio>

using namespace tarvik::labels;

// Lays out six fixed sample products as labels, paints them into the PDF named by the first
// argument and prints how many labels, pages and refusals came of it. The layout is picked by id,
// the plan is made from it, and painting works from that plan alone. The exit status is 2 without
// an output path, 1 when painting gives no page count and 0 otherwise.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf [a4_3x8|roll_50x30]\n", argv[0]);
        return 2;
    }
    const QString id = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("a4_3x8");
    // Stays in force when no id matches, so a mistyped layout name still gives the A4 sheet.
    LabelLayout layout = a4_sheet_layout();
    for (const LabelLayout &l : label_layouts()) {
        if (l.id == id)
            layout = l;
    }

    // Mixes non-ASCII text, a long name, an empty price, and codes of 13 digits, 8 digits or none.
    const std::vector<LabelProduct> products = {
        {QStringLiteral("Çay bardağı, ince belli, 6'lı set"), QStringLiteral("129.90 TRY"), QStringLiteral("8690000000005"),
         QStringLiteral("CAY-06")},
        {QStringLiteral("Şeker (küp) 1 kg"), QStringLiteral("54.50 TRY"), std::nullopt, QStringLiteral("SKR-KUP-1KG")},
        {QStringLiteral("Kağıt havlu"), QString(), QStringLiteral("96385074"), QStringLiteral("KH-12")},
        {QStringLiteral("NYM kablo 3x2,5 mm² — yüz metrelik makara, gri"), QStringLiteral("2450.00 TRY"), std::nullopt,
         QStringLiteral("NYM-3X2.5/KABLO-AB")},
        {QStringLiteral("Pil AA"), QStringLiteral("4.20 EUR"), std::nullopt, QStringLiteral("12345")},
        {QStringLiteral("Defter"), QStringLiteral("35.00 TRY"), QStringLiteral("4006381333931"), QStringLiteral("DFT")},
    };
    const LabelPlan plan = plan_labels(products, 4, layout);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setResolution(600);
    const std::optional<int> pages = print_labels(writer, plan);
    std::printf("%d labels, %d pages, %d refused\n", int(plan.labels.size()), pages.value_or(-1),
                int(plan.refused.size()));
    return pages ? 0 : 1;
}
