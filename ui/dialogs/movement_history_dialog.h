#pragma once

#include "store/records.h"

#include <QDialog>
#include <QString>

#include <vector>

class QTableWidget;

namespace tarvik {

class TextTable;

// Read-only list of one product's stock movements, in the order given (the store's,
// newest first), each with the stock it left behind.
class MovementHistoryDialog : public QDialog {
    Q_OBJECT
public:
    MovementHistoryDialog(const QString &product_name, const std::vector<MovementRow> &movements,
                          QWidget *parent = nullptr);

    // Built in Turkish: the title with the product name, the column titles and the
    // direction of each movement (the store keeps "Giriş" / "Çıkış").
    void retranslate_ui(const TextTable &T);

    QString product_name;
    QTableWidget *table = nullptr;

private:
    std::vector<QString> movement_types_; // by row, as stored
    std::vector<QString> movement_dates_;
};

} // namespace tarvik
