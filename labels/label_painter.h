#pragma once

// Product labels painted with QPainter onto any device (printer, PDF writer, image):
// the product's name, its price, its code as a barcode and, under the bars, as text.
//
// Painting works in the device's own pixels (its logical dpi), so every bar is a whole
// number of dots wide on a printer or an image: crisp edges and equal bars at 203, 300 or
// 600 dpi alike.

#include "labels/barcode.h"
#include "labels/label_layout.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QRectF;

namespace tarvik::labels {

// What a label shows of a product.
struct LabelProduct {
    QString name;
    QString price;                 // as the product table shows it ("12.50 TRY"); empty: none shown
    std::optional<QString> barcode;
    QString product_code;
};

// The code a product's label carries: its barcode when it has one, else its product code.
QString label_code(const LabelProduct &product);

struct PlannedLabel {
    int product = 0; // index into LabelPlan::products
    BarcodeSymbol symbol;
};

struct RefusedProduct {
    int product = 0; // index into LabelPlan::products
    QString code;
    Refusal refusal = Refusal::Empty;
    QString detail; // the encoder's message for Refusal::Encoder
};

// The labels to print, in order, and the products that get none.
struct LabelPlan {
    LabelLayout layout;
    std::vector<LabelProduct> products;
    std::vector<PlannedLabel> labels; // each product's copies one after another
    std::vector<RefusedProduct> refused;

    int page_count() const { return layout.page_count(int(labels.size())); }
};

// Encodes each product's code once and repeats it `copies` times. A code that gets no
// symbol, or whose symbol would not fit the layout's labels with bars of at least
// MIN_MODULE_MM, is listed in `refused`; the other products keep their labels.
LabelPlan plan_labels(std::vector<LabelProduct> products, int copies, const LabelLayout &layout);

// Paints one label into `rect`, given in the painter's device pixels.
void paint_label(QPainter &painter, const QRectF &rect, const LabelLayout &layout, const LabelProduct &product,
                 const BarcodeSymbol &symbol);

// Paints page `page` of the plan with the painter's origin at the paper's corner.
void paint_label_page(QPainter &painter, const LabelPlan &plan, int page);

// Called after each page with the pages done and the pages in all.
using PrintProgress = std::function<void(int done, int pages)>;

// Sets the device's page to the layout's paper with no margins and paints every page.
// Returns the pages painted, or no value when painting could not start on the device.
// May run on a worker thread (printers, PDF writers and images may be painted there),
// the device and plan being left alone by others meanwhile.
std::optional<int> print_labels(QPagedPaintDevice &device, const LabelPlan &plan,
                                const PrintProgress &progress = {});

} // namespace tarvik::labels
