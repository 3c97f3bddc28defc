#include "labels/label_layout.h"

namespace tarvik::labels {

int LabelLayout::page_count(int labels) const
{
    if (labels <= 0)
        return 0;
    const int per_page = labels_per_page();
    return (labels + per_page - 1) / per_page;
}

QRectF LabelLayout::label_rect_mm(int slot) const
{
    const int row = slot / columns;
    const int column = slot % columns;
    return {origin_mm + QPointF(column * label_mm.width(), row * label_mm.height()), label_mm};
}

QRectF LabelLayout::content_rect_mm() const
{
    return QRectF(QPointF(0, 0), label_mm).adjusted(padding_mm, padding_top_mm, -padding_mm, -padding_top_mm);
}

LabelLayout a4_sheet_layout()
{
    LabelLayout layout;
    layout.id = QStringLiteral("a4_3x8");
    layout.page_mm = QSizeF(210, 297);
    layout.columns = 3;
    layout.rows = 8;
    layout.label_mm = QSizeF(70, 37);
    // 8 x 37 = 296 mm of the 297: half a millimetre above and below.
    layout.origin_mm = QPointF(0, 0.5);
    // Office printers leave about 4 mm at the paper's edge unprinted; the outer labels
    // touch that edge, so every label keeps its text and bars that far in.
    layout.padding_mm = 4;
    layout.padding_top_mm = 4;
    return layout;
}

LabelLayout roll_layout()
{
    LabelLayout layout;
    layout.id = QStringLiteral("roll_50x30");
    layout.page_mm = QSizeF(50, 30);
    layout.label_mm = QSizeF(50, 30);
    layout.padding_mm = 2;
    layout.padding_top_mm = 1.5;
    return layout;
}

std::vector<LabelLayout> label_layouts() { return {a4_sheet_layout(), roll_layout()}; }

} // namespace tarvik::labels
