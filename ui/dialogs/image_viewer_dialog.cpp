#include "ui/dialogs/image_viewer_dialog.h"

#include "ui/dialogs/glass.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace tarvik {
namespace {
constexpr int MAX_WIDTH = 900;
constexpr int MAX_HEIGHT = 650;
} // namespace

ImageViewerDialog::ImageViewerDialog(const QString &image_path, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_IMAGE), 16);

    image_label = new QLabel;
    image_label->setAlignment(Qt::AlignCenter);
    const QPixmap picture(image_path);
    if (picture.isNull()) {
        setWindowTitle(QStringLiteral("Görsel Bulunamadı"));
        image_label->setText(
            QStringLiteral("Bu ürün için bir görsel bulunamadı veya dosya yolu geçersiz."));
    } else {
        setWindowTitle(QStringLiteral("Ürün Görseli"));
        image_label->setPixmap(
            picture.scaled(MAX_WIDTH, MAX_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    card->addWidget(image_label);

    finish_glass_dialog(this);
}

} // namespace tarvik
