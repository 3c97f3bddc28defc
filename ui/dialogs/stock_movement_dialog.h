#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tarvik {

class TextTable;

// Books stock into ("Giriş") or out of ("Çıkış") one product: how many pieces and, for
// stock out, to whom, with an invoice number and a note. Neither reads nor writes the
// store; the caller books what get_data() returns.
class StockMovementDialog : public QDialog {
    Q_OBJECT
public:
    StockMovementDialog(const QString &product_name, const QString &movement_type,
                        QWidget *parent = nullptr);

    struct Data {
        std::int64_t quantity_change = 0; // negative for "Çıkış"
        QString customer;                 // empty for "Giriş"
        QString invoice;
        QString notes;
    };
    // The values typed in, signed the way the store keeps stock changes.
    Data get_data() const;

    // Built in Turkish; the title names the product and the direction.
    void retranslate_ui(const TextTable &T);

    QString product_name;
    QString movement_type;
    QFormLayout *form_layout = nullptr;
    QSpinBox *quantity_spinbox = nullptr;
    QLineEdit *customer_input = nullptr; // in the form only for "Çıkış"
    QLineEdit *invoice_input = nullptr;
    QLineEdit *notes_input = nullptr;
    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
    QLabel *quantity_label = nullptr;
    QLabel *customer_label = nullptr; // like customer_input, in the form only for "Çıkış"
    QLabel *invoice_label = nullptr;
    QLabel *notes_label = nullptr;

private:
    bool is_stock_out() const;
};

} // namespace tarvik
