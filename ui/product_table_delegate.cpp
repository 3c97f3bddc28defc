/*
 * Paints the name cell of a product row in layers: the low-stock mark, then the selection
 * highlight or the style's background, then the thumbnail and the name. paint reads the source
 * model behind a proxy and gets the picture from thumbnail, which decodes a file only when its
 * cache has no entry for it. Both are const, so the cache and the decode count are mutable state.
 */
#include "ui/product_table_delegate.h"

#include "base/paths.h"
#include "ui/picture.h"
#include "ui/product_table_model.h"

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace tarvik {

ProductTableDelegate::ProductTableDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    cache_.setMaxCost(32 * 1024 * 1024); // bytes of pixmap data
}

QPixmap ProductTableDelegate::thumbnail(const QString &path, int side) const
{
    const QString resolved = resource_path(path);
    const QFileInfo info(resolved);
    if (!info.isFile())
        return {};
    // Size and modification time are in the key, so an overwritten picture misses the cache and is
    // decoded again; its old entry stays until evicted. A new row height changes side and misses
    // too.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(resolved)
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(side);
    if (const QPixmap *hit = cache_.object(key))
        return *hit;

    ++decoded_;
    QPixmap pixmap;
    QImageReader reader(resolved);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (!image.isNull())
        pixmap = QPixmap::fromImage(fit_picture(image, QSize(side, side)));
    // Failures are remembered too, so a broken file is not read again on every paint.
    const int cost = std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * 4);
    // insert deletes the new object at once if its cost exceeds the limit, so the local pixmap is
    // returned, not the cached one.
    cache_.insert(key, new QPixmap(pixmap), cost);
    return pixmap;
}

void ProductTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QModelIndex source = index;
    if (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        source = proxy->mapToSource(index);
    const QAbstractItemModel *model = source.model();
    if (!model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // Text that is not a whole number counts as 0, so the row is marked.
    bool ok = false;
    const int quantity = model->index(source.row(), ProductTableModel::QUANTITY_COLUMN).data().toString().toInt(&ok);
    const QRect rect = option.rect;
    if ((ok ? quantity : 0) < LOW_STOCK_LIMIT)
        painter->fillRect(rect, LOW_STOCK_COLOR);

    const QString name = source.data(Qt::DisplayRole).toString();
    const QString image_path = source.data(Qt::UserRole).toString();

    if (option.state & QStyle::State_Selected) {
        painter->fillRect(rect, option.palette.highlight());
    } else {
        // The style's item background, without text or decoration, over the mark.
        QStyledItemDelegate::paint(painter, option, QModelIndex());
    }

    if (!image_path.isEmpty()) {
        // A row 50 high gives a side of 46, leaving 2 pixels above and below a square picture.
        const QPixmap pixmap = thumbnail(image_path, rect.height() - 4);
        if (!pixmap.isNull()) {
            const int x = rect.left() + 5;
            const int y = rect.top() + (rect.height() - pixmap.height()) / 2;
            painter->drawPixmap(x, y, pixmap);
        }
    }

    QRect text_rect = rect;
    // Depends on the path, not on the loaded pixmap, so a name keeps its indent when its picture
    // fails to load.
    text_rect.setLeft(rect.left() + (image_path.isEmpty() ? 10 : rect.height() + 10));
    painter->drawText(text_rect, int(option.displayAlignment | Qt::AlignVCenter), name);
}

} // namespace tarvik
