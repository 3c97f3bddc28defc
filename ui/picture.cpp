/*
 * Scales a picture to a box by way of a 32-bit copy when its format is indexed.
 */
#include "ui/picture.h"

namespace tarvik {

QImage fit_picture(const QImage &image, const QSize &box)
{
    QImage source = image;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        // RGB32 would lose the transparency that a colour table can hold.
        source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
        break;
    default:
        break;
    }
    // A 400x200 picture in a 100x100 box becomes 100x50.
    return source.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace tarvik
