#pragma once

#include "store/records.h"

#include <QDialog>
#include <QString>

#include <vector>

class QTableWidget;

namespace tarvik {

class TextTable;

// Read-only list of one product's stock movements, in the order given (the store's,
// newest first).
class MovementHistoryDialog : public QDialog {
    Q_OBJECT
public:
    MovementHistoryDialog(const QString &product_name, const std::vector<MovementRow> &movements,
                          QWidget *parent = nullptr);

    // Only the title follows the language; the column titles are the same in both.
    void retranslate_ui(const TextTable &T);

    QTableWidget *table = nullptr;
};

} // namespace tarvik
