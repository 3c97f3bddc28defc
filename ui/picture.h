#pragma once

#include <QImage>
#include <QSize>

namespace tarvik {

// `image` scaled smoothly to fit `box`, keeping its aspect ratio. Palette pictures (1-bit
// and 8-bit PNGs) are turned into true colour first: Qt scales a 1-bit image without its
// colour table, and it would come out black.
QImage fit_picture(const QImage &image, const QSize &box);

} // namespace tarvik
