/*
 * Loads the picture once in the constructor and records in found_ whether that worked;
 * retranslate_ui() reads found_ to choose the texts, so it can run again for another language
 * without touching the file.
 */
#include "ui/dialogs/image_viewer_dialog.h"

#include "ui/dialogs/glass.h"
#include "ui/picture.h"
#include "base/texts.h"

#include <QLabel>
#include <QImage>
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
    const QImage picture(image_path);
    // A missing path and an unreadable file both give a null image, so both end in the "missing"
    // texts.
    found_ = !picture.isNull();
    if (found_)
        image_label->setPixmap(QPixmap::fromImage(fit_picture(picture, QSize(MAX_WIDTH, MAX_HEIGHT))));
    card->addWidget(image_label);
    retranslate_ui(TR);

    finish_glass_dialog(this);
}

void ImageViewerDialog::retranslate_ui(const TextTable &T)
{
    if (found_) {
        setWindowTitle(T[u"image.t.view"]);
    } else {
        setWindowTitle(T[u"image.t.missing"]);
        image_label->setText(T[u"image.missing"]);
    }
}

} // namespace tarvik
