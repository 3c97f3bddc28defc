/*
 * Turns products into labels in two stages. Planning encodes each product's code, sorts out those
 * that cannot be printed and repeats the rest; printing then walks the plan page by page and
 * paints each label inside the rectangle its slot gives. The plan is the only thing the stages
 * share, and painting reads it without changing it. Layout lengths are in millimetres and become
 * device pixels here, with separate horizontal and vertical scales.
 */
#include "labels/label_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvik::labels {

namespace {

constexpr double MM_PER_INCH = 25.4;

// Shares of the printable height of a label, top to bottom: name, price, bars, code.
constexpr double NAME_SHARE = 0.14;
// The bars get what these shares leave: they start at 0.14 + 0.15 + 0.03 = 0.32 of the height and
// end at 1 - 0.12 - 0.015 = 0.865, so raising any share shortens them.
constexpr double PRICE_SHARE = 0.15;
constexpr double CODE_SHARE = 0.12;
constexpr double GAP_SHARE = 0.03;

// Pixel size of a font whose lines are `line_height` pixels high (DejaVu's line is
// about 1.17 of its pixel size).
int font_pixels(double line_height) { return std::max(1, int(line_height / 1.17)); }

QFont label_font(double line_height, bool bold, bool fixed_pitch)
{
    QFont font(fixed_pitch ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(fixed_pitch ? QFont::Monospace : QFont::SansSerif);
    font.setBold(bold);
    // Sized in pixels, not points, so the text follows the height of its line whatever the
    // device's dpi.
    font.setPixelSize(font_pixels(line_height));
    return font;
}

// A font that shows `text` whole in `width` pixels: the given one, made smaller when
// the text is wider.
QFont fitted_font(QFont font, const QString &text, double width, QPaintDevice *device)
{
    // Measured for the device painted on, as widths can differ from the screen's. A 40 pixel font
    // whose text is 500 wide shrinks to 32 for a width of 400.
    const double wide = QFontMetricsF(font, device).horizontalAdvance(text);
    if (wide > width && wide > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * width / wide)));
    return font;
}

} // namespace

QString label_code(const LabelProduct &product)
{
    // A barcode that is present but empty counts as none.
    if (product.barcode && !product.barcode->isEmpty())
        return *product.barcode;
    return product.product_code;
}

LabelPlan plan_labels(std::vector<LabelProduct> products, int copies, const LabelLayout &layout)
{
    LabelPlan plan;
    plan.layout = layout;
    // Moved in before the loop because labels and refusals refer to products by their index in
    // this vector; reordering it later would break both.
    plan.products = std::move(products);
    const double width_mm = layout.content_rect_mm().width();
    for (int i = 0; i < int(plan.products.size()); ++i) {
        const QString code = label_code(plan.products[size_t(i)]);
        EncodeResult encoded = encode_barcode(code);
        if (!encoded.symbol) {
            plan.refused.push_back({i, code, encoded.refusal, encoded.detail});
            continue;
        }
        // Quiet zones count towards the width. The A4 label has 70 - 2 x 4 = 62 mm, so 364 modules
        // (61.88 mm) pass and 365 (62.05 mm) are refused.
        if (encoded.symbol->total_modules() * MIN_MODULE_MM > width_mm) {
            plan.refused.push_back({i, code, Refusal::TooWide, {}});
            continue;
        }
        // With zero or fewer copies a product gets no label and is not listed as refused either.
        for (int c = 0; c < copies; ++c)
            plan.labels.push_back({i, *encoded.symbol});
    }
    return plan;
}

void paint_label(QPainter &painter, const QRectF &rect, const LabelLayout &layout, const LabelProduct &product,
                 const BarcodeSymbol &symbol)
{
    QPaintDevice *device = painter.device();
    const double dpi_x = device->logicalDpiX();
    const double dpi_y = device->logicalDpiY();
    const double pad_x = layout.padding_mm * dpi_x / MM_PER_INCH;
    const double pad_y = layout.padding_top_mm * dpi_y / MM_PER_INCH;
    const QRectF content = rect.adjusted(pad_x, pad_y, -pad_x, -pad_y);
    const double height = content.height();
    const double gap = height * GAP_SHARE;

    painter.save();
    painter.setPen(Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // Name and price, centred on one line each; a long name ends in "...".
    QRectF line(content.left(), content.top(), content.width(), height * NAME_SHARE);
    const QFont name_font = label_font(line.height(), true, false);
    painter.setFont(name_font);
    painter.drawText(line, Qt::AlignCenter,
                     QFontMetricsF(name_font, device).elidedText(product.name, Qt::ElideRight, content.width()));
    // Moves down by the name's height, so this must come before the height changes to the price's.
    line.translate(0, line.height());
    line.setHeight(height * PRICE_SHARE);
    // Without a price its line stays blank and the bars keep their place.
    if (!product.price.isEmpty()) {
        painter.setFont(fitted_font(label_font(line.height(), true, false), product.price, content.width(), device));
        painter.drawText(line, Qt::AlignCenter, product.price);
    }

    // Bars: a whole number of device pixels per module wherever the device has a pixel
    // to spare for each, centred with the quiet zones inside the printable width.
    const double code_height = height * CODE_SHARE;
    const double bars_top = std::round(line.bottom() + gap);
    const double bars_bottom = std::round(content.bottom() - code_height - gap / 2);
    const int modules = symbol.total_modules();
    // The narrower of what fits and the widest bar allowed. For 113 modules on the A4 label at 300
    // dpi that is min(6.48, 5.91), floored to 5 pixels. Below one pixel the fraction stays, since
    // flooring would give zero.
    double module = std::min(content.width() / modules, MAX_MODULE_MM * dpi_x / MM_PER_INCH);
    if (module >= 1)
        module = std::floor(module);
    const double symbol_width = modules * module;
    // Rounded so that, with a whole module, every bar edge falls on a pixel boundary.
    const double left = std::round(content.left() + (content.width() - symbol_width) / 2);
    const double first_bar = left + symbol.quiet_left * module;
    // Smoothing would grey the bar edges when a module is a fraction of a pixel.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Bar &bar : symbol.bars) {
        painter.fillRect(QRectF(first_bar + bar.start * module, bars_top, bar.width * module, bars_bottom - bars_top),
                         Qt::black);
    }

    // The code as text, whole: made smaller rather than cut when it is long.
    const QRectF code_line(content.left(), bars_bottom + gap / 4, content.width(), code_height);
    painter.setFont(fitted_font(label_font(code_height, false, true), symbol.text, content.width(), device));
    painter.drawText(code_line, Qt::AlignHCenter | Qt::AlignTop, symbol.text);
    painter.restore();
}

void paint_label_page(QPainter &painter, const LabelPlan &plan, int page)
{
    const LabelLayout &layout = plan.layout;
    const double x_scale = painter.device()->logicalDpiX() / MM_PER_INCH;
    const double y_scale = painter.device()->logicalDpiY() / MM_PER_INCH;
    const int per_page = layout.labels_per_page();
    for (int slot = 0; slot < per_page; ++slot) {
        // With 24 labels a page, slot 5 of page 1 is label 29. The last page may run out of labels
        // before it runs out of slots.
        const size_t index = size_t(page) * size_t(per_page) + size_t(slot);
        if (index >= plan.labels.size())
            break;
        const QRectF mm = layout.label_rect_mm(slot);
        const QRectF px(mm.x() * x_scale, mm.y() * y_scale, mm.width() * x_scale, mm.height() * y_scale);
        const PlannedLabel &label = plan.labels[index];
        paint_label(painter, px, layout, plan.products[size_t(label.product)], label.symbol);
    }
}

std::optional<int> print_labels(QPagedPaintDevice &device, const LabelPlan &plan, const PrintProgress &progress)
{
    QPageLayout page(QPageSize(plan.layout.page_mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
    // The painter's origin is the paper's corner, not the printer's printable area.
    page.setMode(QPageLayout::FullPageMode);
    // Set before the painter begins, so that the first page already has this size.
    device.setPageLayout(page);

    const int pages = plan.page_count();
    // Returns before painting begins, so an empty plan starts no print job.
    if (pages == 0)
        return 0;
    QPainter painter;
    if (!painter.begin(&device))
        return std::nullopt;
    for (int p = 0; p < pages; ++p) {
        // Beginning to paint opens the first page, so only later ones are asked for. A failure
        // here also returns no value, even though progress was already reported for the pages
        // before it.
        if (p > 0 && !device.newPage())
            return std::nullopt;
        paint_label_page(painter, plan, p);
        if (progress)
            progress(p + 1, pages);
    }
    painter.end();
    return pages;
}

} // namespace tarvik::labels
