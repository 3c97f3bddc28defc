#pragma once

// The product table's column header. It lights up the columns that the selection
// touches as Qt's own highlighting does, without asking whether a whole column is
// selected: Qt answers that by walking every row, which with a hundred thousand rows
// selected costs a visible pause at each repaint.

#include <QHeaderView>

namespace tarvik {

class ProductTableHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ProductTableHeader(QWidget *parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;
};

} // namespace tarvik
