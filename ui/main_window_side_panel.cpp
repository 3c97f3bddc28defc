// The detail panel beside the table.

#include "ui/main_window.h"

#include "base/paths.h"
#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/picture.h"
#include "ui/product_table_model.h"

#include <QFormLayout>
#include <QFrame>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tarvik {
namespace {

// The picture box: the preview never asks for more than this, whatever the picture.
constexpr int kPreviewHeight = 180;
constexpr int kPreviewMaxWidth = 400;

// A value of the panel: plain text in at most `max_lines` lines, cut with "…" where it
// does not fit. It asks for no width of its own, so no value can widen the window, and
// for a fixed number of lines, so none can make it taller. text() keeps the whole value.
class ValueLabel : public QLabel {
public:
    ValueLabel(int max_lines, QWidget *parent) : QLabel(QStringLiteral("-"), parent), max_lines_(max_lines)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        return {m.left() + m.right(), fontMetrics().lineSpacing() * max_lines_ + m.top() + m.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        const int align = int(Qt::AlignLeft | Qt::AlignTop);
        QString flat = text();
        if (max_lines_ == 1) {
            flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString shown = metrics.elidedText(flat, Qt::ElideRight, area.width());
            style()->drawItemText(&painter, area, align, palette(), isEnabled(), shown, foregroundRole());
            return;
        }
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (int i = 0; i < max_lines_; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            QString part = i + 1 < max_lines_ ? flat.mid(line.textStart(), line.textLength())
                                              : flat.mid(line.textStart());
            part.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << (i + 1 < max_lines_ ? part : metrics.elidedText(part, Qt::ElideRight, area.width()));
        }
        layout.endLayout();
        QRect row = area;
        row.setHeight(metrics.lineSpacing());
        for (const QString &line : lines) {
            style()->drawItemText(&painter, row, align, palette(), isEnabled(), line, foregroundRole());
            row.translate(0, metrics.lineSpacing());
        }
    }

private:
    int max_lines_;
};

// Shows `value` and puts the whole of it in the tool tip, escaped so that Qt does not
// read markup in it.
void show_value(QLabel *label, const QString &value)
{
    label->setText(value);
    label->setToolTip(value == QLatin1String("-") ? QString() : Qt::convertFromPlainText(value, Qt::WhiteSpaceNormal));
}

} // namespace

void MainWindow::_create_side_panel()
{
    side_panel = new QFrame(this);
    side_panel->setObjectName(QStringLiteral("SidePanel"));
    side_panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(side_panel);
    layout->setContentsMargins(20, 20, 20, 20);

    image_preview_label = new QLabel(T[u"side.select_product"], side_panel);
    image_preview_label->setObjectName(QStringLiteral("ImagePreviewLabel"));
    image_preview_label->setAlignment(Qt::AlignCenter);
    image_preview_label->setTextFormat(Qt::PlainText);
    // A narrow panel wraps the prompt instead of cutting it at both ends.
    image_preview_label->setWordWrap(true);
    // A fixed box: the picture is scaled into it and never sets the panel's size.
    image_preview_label->setFixedHeight(kPreviewHeight);
    image_preview_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(image_preview_label);
    layout->addSpacing(12);

    // The details scroll when the window is short (a 1366×768 screen with a taskbar):
    // the panel never sets the window's height.
    auto *scroll = new QScrollArea(side_panel);
    scroll->setObjectName(QStringLiteral("SidePanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *details = new QWidget(scroll);
    details->setObjectName(QStringLiteral("SidePanelDetails"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea#SidePanelScroll, QWidget#SidePanelDetails "
                                         "{ background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout();
    form->setSpacing(10);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // `lines` 0: a value the program writes with markup of its own (the bold stock).
    const auto pair = [this, form](QLabel *&caption, QLabel *&value, const char16_t *key, int lines = 1) {
        QString name = QStringView(key).mid(7).toString(); // "side.t.name" → "Name"
        name[0] = name[0].toUpper();
        caption = new QLabel(T[QStringView(key)], side_panel);
        caption->setTextFormat(Qt::RichText); // the table's own bold captions
        if (lines > 0) {
            value = new ValueLabel(lines, side_panel);
        } else {
            value = new QLabel(QStringLiteral("-"), side_panel);
            value->setTextFormat(Qt::RichText);
        }
        caption->setObjectName(QStringLiteral("Caption") + name);
        value->setObjectName(QStringLiteral("Detail") + name);
        form->addRow(caption, value);
    };
    pair(t_name_label, detail_name_label, u"side.t.name", 2);
    pair(t_category_label, detail_category_label, u"side.t.category");
    pair(t_code_label, detail_code_label, u"side.t.code");
    pair(t_stock_label, detail_stock_label, u"side.t.stock", 0);
    pair(t_price_label, detail_price_label, u"side.t.price");
    pair(t_supplier_label, detail_supplier_label, u"side.t.supplier");
    pair(t_customer_label, detail_customer_label, u"side.t.customer");
    pair(t_invoice_label, detail_invoice_label, u"side.t.invoice");
    pair(t_notes_label, detail_notes_label, u"side.t.notes", 3);
    details_layout->addLayout(form);
    details_layout->addStretch();
    scroll->setWidget(details);
    layout->addWidget(scroll, 1);
}

void MainWindow::_show_no_selection()
{
    image_preview_label->setPixmap(QPixmap());
    image_preview_label->setText(T[u"side.select_product"]);
    for (QLabel *value : {detail_name_label, detail_category_label, detail_code_label, detail_stock_label,
                          detail_price_label, detail_supplier_label, detail_customer_label, detail_invoice_label,
                          detail_notes_label})
        show_value(value, QStringLiteral("-"));
}

void MainWindow::update_side_panel(const QItemSelection &, const QItemSelection &)
{
    const int row = _first_selected_source_row();
    if (row < 0) {
        _show_no_selection();
        return;
    }
    bool ok = false;
    const qint64 id = model->cell(row, ProductTableModel::ID_COLUMN).toLongLong(&ok);
    if (!ok)
        return;
    std::optional<ProductRow> product;
    if (fresh_row_ && fresh_row_->id == id) {
        product = *fresh_row_;
    } else if (!ui::run_guarded(this, T, "update_side_panel", [&] { product = db.get_product_by_id(id); })) {
        // Details of another product must not stay on show when this one cannot be read.
        _show_no_selection();
        return;
    }
    if (!product)
        return;

    if (product->image_path && !product->image_path->isEmpty()) {
        QImageReader reader(resource_path(*product->image_path));
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) {
            const QSize box(qBound(1, image_preview_label->contentsRect().width(), kPreviewMaxWidth),
                            kPreviewHeight);
            image_preview_label->setPixmap(QPixmap::fromImage(fit_picture(image, box)));
        } else {
            image_preview_label->setPixmap(QPixmap());
            image_preview_label->setText(T[u"side.image_error"]);
        }
    } else {
        image_preview_label->setPixmap(QPixmap());
        image_preview_label->setText(T[u"side.no_image"]);
    }

    const auto or_dash = [](const std::optional<QString> &v) {
        return v && !v->isEmpty() ? *v : QStringLiteral("-");
    };
    show_value(detail_name_label, product->product_name);
    show_value(detail_category_label, product->category_name ? *product->category_name : QStringLiteral("-"));
    show_value(detail_code_label, product->product_code);
    detail_stock_label->setText(QStringLiteral("<b>%1</b>").arg(product->quantity));
    const QString price = ProductTableModel::shown_price(
        ProductTableModel::price_text(product->price, product->price_currency), T.language());
    show_value(detail_price_label, price.isEmpty() ? QStringLiteral("-") : price);
    show_value(detail_supplier_label, or_dash(product->supplier));
    show_value(detail_customer_label, or_dash(product->customer));
    show_value(detail_invoice_label, or_dash(product->invoice_number));
    show_value(detail_notes_label, or_dash(product->notes));
}

} // namespace tarvik
