#pragma once

// Where labels go on the paper: a sheet of equal labels in rows and columns, or a roll
// that takes one label per page. All lengths in millimetres, measured from the paper's
// top-left corner.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace tarvik::labels {

struct LabelLayout {
    QString id;              // kept in the settings: "a4_3x8", "roll_50x30"
    QSizeF page_mm;          // the paper, portrait as it leaves the printer
    int columns = 1;
    int rows = 1;
    QSizeF label_mm;         // one label
    QPointF origin_mm;       // top-left corner of the first label
    double padding_mm = 0;   // blank edge inside each label, left and right
    double padding_top_mm = 0; // and top and bottom

    int labels_per_page() const { return columns * rows; }
    // Pages that `labels` labels fill; none for none.
    int page_count(int labels) const;
    // The label at `slot` (0 .. labels_per_page() - 1) of a page, filled row by row.
    QRectF label_rect_mm(int slot) const;
    // The printable part of a label (at the paper's origin): the label less its padding.
    QRectF content_rect_mm() const;
};

// A4 sheet of 3 x 8 labels of 70 x 37 mm: no side margins, 0.5 mm above and below.
LabelLayout a4_sheet_layout();
// Roll of single 50 x 30 mm labels, one per page.
LabelLayout roll_layout();
// Every layout, the sheet first.
std::vector<LabelLayout> label_layouts();

} // namespace tarvik::labels
