// The detail panel beside the table.

#include "ui/main_window.h"

#include "app/paths.h"
#include "store/database.h"
#include "ui/product_table_model.h"

#include <QFormLayout>
#include <QFrame>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QTableView>
#include <QVBoxLayout>

namespace tarvik {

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
    image_preview_label->setMinimumHeight(220);
    layout->addWidget(image_preview_label);
    layout->addSpacing(20);

    auto *form = new QFormLayout();
    form->setSpacing(15);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    const auto pair = [this, form](QLabel *&caption, QLabel *&value, const char16_t *key) {
        caption = new QLabel(T[QStringView(key)], side_panel);
        value = new QLabel(QStringLiteral("-"), side_panel);
        form->addRow(caption, value);
    };
    pair(t_name_label, detail_name_label, u"side.t.name");
    pair(t_category_label, detail_category_label, u"side.t.category");
    pair(t_code_label, detail_code_label, u"side.t.code");
    pair(t_stock_label, detail_stock_label, u"side.t.stock");
    pair(t_price_label, detail_price_label, u"side.t.price");
    pair(t_supplier_label, detail_supplier_label, u"side.t.supplier");
    pair(t_customer_label, detail_customer_label, u"side.t.customer");
    pair(t_invoice_label, detail_invoice_label, u"side.t.invoice");
    pair(t_notes_label, detail_notes_label, u"side.t.notes");
    detail_notes_label->setWordWrap(true);
    layout->addLayout(form);
    layout->addStretch();
}

void MainWindow::_show_no_selection()
{
    image_preview_label->setPixmap(QPixmap());
    image_preview_label->setText(T[u"side.select_product"]);
    for (QLabel *value : {detail_name_label, detail_category_label, detail_code_label, detail_stock_label,
                          detail_price_label, detail_supplier_label, detail_customer_label, detail_invoice_label,
                          detail_notes_label})
        value->setText(QStringLiteral("-"));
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
    const std::optional<ProductRow> product = db.get_product_by_id(id);
    if (!product)
        return;

    if (product->image_path && !product->image_path->isEmpty()) {
        QImageReader reader(resource_path(*product->image_path));
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) {
            image_preview_label->setPixmap(QPixmap::fromImage(image.scaled(
                image_preview_label->width(), image_preview_label->height(), Qt::KeepAspectRatio,
                Qt::SmoothTransformation)));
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
    detail_name_label->setText(product->product_name);
    detail_category_label->setText(product->category_name ? *product->category_name : QStringLiteral("-"));
    detail_code_label->setText(product->product_code);
    detail_stock_label->setText(QStringLiteral("<b>%1</b>").arg(product->quantity));
    const QString price = ProductTableModel::price_text(product->price, product->price_currency);
    detail_price_label->setText(price.isEmpty() ? QStringLiteral("-") : price);
    detail_supplier_label->setText(or_dash(product->supplier));
    detail_customer_label->setText(or_dash(product->customer));
    detail_invoice_label->setText(or_dash(product->invoice_number));
    detail_notes_label->setText(or_dash(product->notes));
}

} // namespace tarvik
