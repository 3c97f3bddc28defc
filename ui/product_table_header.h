#pragma once

// The product table's column header. It lights up the columns that the selection
// touches (the style sheet's :checked) from the selection's ranges. Qt's own header asks
// the selection whether each whole column is selected, which walks every row: with a
// hundred thousand rows selected that is a visible pause at every repaint. So Qt's
// header is handed an empty selection of its own, and the lit columns come from the
// table's.

#include <QHeaderView>
#include <QPointer>

class QItemSelectionModel;

namespace tarvik {

class ProductTableHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ProductTableHeader(QWidget *parent = nullptr);

    // Follows the table's selection; call once the table has its model.
    void follow_selection(QItemSelectionModel *table_selection);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    QPointer<QItemSelectionModel> table_selection_;
};

} // namespace tarvik
