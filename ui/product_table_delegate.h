#pragma once

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace tarvik {

// Draws the name column: a translucent red mark for low stock, a thumbnail of the
// product's picture and the name beside it.
class ProductTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int LOW_STOCK_LIMIT = 10;
    static inline const QColor LOW_STOCK_COLOR{255, 0, 0, 50};

    explicit ProductTableDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A picture scaled to fit `side` × `side`, decoded once per file version (path, size
    // and modification time) rather than on every paint; a null pixmap when it cannot be
    // loaded.
    QPixmap thumbnail(const QString &path, int side) const;

    int decoded_count() const { return decoded_; }

private:
    mutable QCache<QString, QPixmap> cache_;
    mutable int decoded_ = 0;
};

} // namespace tarvik
