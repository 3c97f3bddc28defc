#pragma once

#include "base/texts.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

// The pieces one stock movement may book.
inline constexpr std::int64_t STOCK_MOVE_MIN = 1;
inline constexpr std::int64_t STOCK_MOVE_MAX = 9999;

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
    // The values typed in, signed the way the store keeps stock changes. Only an accepted
    // form is sure to hold a readable quantity; otherwise the change is 0.
    Data get_data() const;
    // The pieces typed, read in the form's language; no value when they cannot be read or
    // lie outside 1..9999.
    std::optional<std::int64_t> quantity() const;

    // Built in Turkish; the title names the product and the direction. The quantity is
    // read in the language of the last call.
    void retranslate_ui(const TextTable &T);

    QString product_name;
    QString movement_type;
    // The language of the last retranslate_ui(); the quantity is read in it.
    TextTable::Language language = TextTable::Language::Turkish;
    QFormLayout *form_layout = nullptr;
    // A plain field: a spin box drops keys and puts back its last value without a word.
    QLineEdit *quantity_input = nullptr;
    QLineEdit *customer_input = nullptr; // in the form only for "Çıkış"
    QLineEdit *invoice_input = nullptr;
    QLineEdit *notes_input = nullptr;
    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
    QLabel *quantity_label = nullptr;
    QLabel *customer_label = nullptr; // like customer_input, in the form only for "Çıkış"
    QLabel *invoice_label = nullptr;
    QLabel *notes_label = nullptr;

public Q_SLOTS:
    // Accepts only a readable quantity; otherwise an error box, the field marked, the
    // form left open.
    void validate_and_accept();

private:
    bool is_stock_out() const;
};

} // namespace tarvik
