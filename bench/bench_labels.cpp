// Times label printing: planning (encoding every code) and painting the pages into a PDF
// at the resolution a PDF printer gets (1200 dpi), for both layouts.
//
//   bench_labels [PRODUCTS...]        (default: 24 240 2400), one copy each
//
// Codes mix EAN-13 barcodes and Code 128 product codes, as a catalogue does.

#include "labels/label_layout.h"
#include "labels/label_painter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace tarvik::labels;

namespace {

// An EAN-13 with its check digit, from a running number.
QString ean13(int n)
{
    // The running number is padded with zeros to nine digits, which gives the twelve digits the
    // check digit is worked out from: 0 becomes 869000000000. A number with more than nine digits
    // would break that length.
    QString digits = QStringLiteral("869%1").arg(n, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    // The outer remainder turns a 10 into 0 when the sum is a multiple of ten. For n = 0 the sum
    // is 8 + 18 + 9 = 35 and the check digit 5; for n = 5 it is 50 and the digit 0.
    return digits + QChar(u'0' + (10 - sum % 10) % 10);
}

std::vector<LabelProduct> catalogue(int size)
{
    std::vector<LabelProduct> products;
    products.reserve(size_t(size));
    for (int i = 0; i < size; ++i) {
        // Even positions get a barcode and odd ones only a product code, so both kinds appear in
        // equal shares.
        const bool has_barcode = i % 2 == 0;
        products.push_back({QStringLiteral("Ürün %1 — bakır kablo, üç damarlı").arg(i),
                            QStringLiteral("%1.50 TRY").arg(10 + i % 900),
                            has_barcode ? std::optional<QString>(ean13(i)) : std::nullopt,
                            QStringLiteral("PRD-%1-X").arg(i, 6, 10, QLatin1Char('0'))});
    }
    return products;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt needs the application object before fonts can be used to paint text, even though no
    // window is opened.
    QGuiApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {24, 240, 2400};

    QTemporaryDir dir;
    std::printf("%-12s %8s %6s %10s %10s %12s %10s\n", "layout", "labels", "pages", "plan ms", "print ms",
                "ms per page", "PDF KB");
    for (const LabelLayout &layout : label_layouts()) {
        for (const int size : sizes) {
            QElapsedTimer timer;
            timer.start();
            // The catalogue is built inside this call, after the timer started, so its cost is
            // part of the planning figure.
            const LabelPlan plan = plan_labels(catalogue(size), 1, layout);
            const double plan_ms = timer.nsecsElapsed() / 1e6;

            const QString path = dir.filePath(QStringLiteral("%1_%2.pdf").arg(layout.id).arg(size));
            timer.restart();
            // Declared outside the block because the writer must be destroyed before the time is
            // taken and the file size read, while the page count is still needed afterwards.
            std::optional<int> pages;
            {
                QPdfWriter writer(path);
                writer.setResolution(1200);
                pages = print_labels(writer, plan);
            }
            const double print_ms = timer.nsecsElapsed() / 1e6;
            // A single refused label ends the whole run with exit code 1, since timings with
            // labels left out would not be comparable.
            if (!pages || !plan.refused.empty()) {
                std::fprintf(stderr, "bench_labels: %s, %d products: printing failed\n", qPrintable(layout.id), size);
                return 1;
            }
            std::printf("%-12s %8zu %6d %10.1f %10.1f %12.2f %10lld\n", qPrintable(layout.id), plan.labels.size(),
                        *pages, plan_ms, print_ms, print_ms / *pages, QFileInfo(path).size() / 1024);
        }
    }
    return 0;
}
