#pragma once

#include "store/ledger_check.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tarvik {

class Database;

// What a data check found: the products whose movements do not add up to their stock,
// with a Correct button each for whoever may correct, and the other problems (movements of
// missing products, the file's own checks) as lines; or that everything is in order.
class LedgerCheckDialog : public QDialog {
    Q_OBJECT
public:
    // `db` and `username` book corrections; without a store there are no Correct buttons.
    LedgerCheckDialog(const LedgerReport &report, const TextTable &T, Database *db = nullptr,
                      QString username = QString(), QWidget *parent = nullptr);

    // Asks for confirmation, then books the adjustment of the row's product (the
    // difference as it is at the moment of the write) and shows the row as it is now.
    void correct_row(int row);
    // The row's Correct button; nullptr once corrected, or when there is none.
    QPushButton *correct_button(int row) const;

    enum Column { PRODUCT, CODE, STORED, SUM, DIFFERENCE, ACTION, COLUMN_COUNT };

    QLabel *summary_label = nullptr;
    QLabel *scope_label = nullptr;
    QLabel *differences_title = nullptr;
    QTableWidget *differences_table = nullptr;
    QLabel *other_title = nullptr;
    QPlainTextEdit *other_list = nullptr;

Q_SIGNALS:
    // An adjustment was booked for the product.
    void product_corrected(qint64 product_id);

private:
    void show_row(int row, const LedgerDifference &d, bool corrected);

    TextTable T_;
    Database *db_;
    QString username_;
    std::vector<LedgerDifference> rows_;
};

} // namespace tarvik
