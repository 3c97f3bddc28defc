#pragma once

#include "store/records.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace tarvik {

class Database;

// The largest price and quantity the form takes, and the decimals a price may have.
inline constexpr double PRICE_MAX = 9999999.0;
inline constexpr int PRICE_DECIMALS = 2;
inline constexpr std::int64_t QUANTITY_MAX = 999999;

// A stored price as the price field of a form in `language` shows it, so that saving the
// form unchanged reads it back: the form's decimal mark, no grouping, at most two
// decimals and at least one (Turkish 12 -> "12,0", 12.5 -> "12,5"; English "12.5"; none
// or zero -> "0,0" / "0.0").
QString price_input_text(std::optional<double> price, TextTable::Language language);

// The form in which one product is entered or changed. Built with Turkish texts; the
// caller translates it with retranslate_ui(), runs it with exec() and, once accepted,
// takes get_data(). It reads and adds categories through the store it is given.
class BaseProductDialog : public QDialog {
    Q_OBJECT
public:
    BaseProductDialog(Database &db_instance, QWidget *parent = nullptr);

    virtual void retranslate_ui(const TextTable &T);

    // Who works in the form: a category added from it is recorded under this name.
    void set_acting_user(const QString &user) { acting_user_ = user; }

    // Empties the category list and fills it again from the store, the placeholder first.
    void populate_categories();

    // The fifteen values of the form, or no value (after an error box over the form and
    // with the field marked) when the price or the quantity cannot be read as a number in
    // the form's language.
    std::optional<ProductFormData> get_data();

    // Shows `reason` over the form and marks `field`, when given, as invalid (see
    // mark_invalid_field); the form stays open with everything typed.
    void refuse(QWidget *field, const QString &title, const QString &reason);
    // Reads and shows numbers in `new_language` from now on; a price already in the field
    // is rewritten in it when it was readable in the old one.
    void set_language(TextTable::Language new_language);

    // Fills the form from a stored product.
    void populate_data(const ProductRow &product_data);

public Q_SLOTS:
    void add_new_category();
    void open_image_file();
    void validate_and_accept();

public:
    Database &db;
    std::vector<std::pair<std::int64_t, QString>> categories_data; // (id, name), store order
    // The table of the last retranslate_ui(): the form's own prompts use it, and numbers are
    // read and shown in its language.
    TextTable T = TR;
    // Stores what the form holds; set by the command. The form closes only when it
    // returns true; on false it has already said why (see refuse()). Without it the form
    // closes once its own checks pass.
    std::function<bool(const ProductFormData &)> store_step;
    // Set once a category has been added from inside the form, even if it is cancelled.
    bool category_added = false;

    QLabel *general_title = nullptr;
    QLabel *stock_title = nullptr;
    QLabel *extra_title = nullptr;
    QLabel *media_title = nullptr;

    QLabel *name_label = nullptr;
    QLineEdit *name_input = nullptr;
    QLabel *category_label = nullptr;
    QComboBox *category_input = nullptr;
    QPushButton *add_category_btn = nullptr;
    QLabel *code_label = nullptr;
    QLineEdit *code_input = nullptr;
    QLabel *barcode_label = nullptr;
    QLineEdit *barcode_input = nullptr;
    QLabel *serial_number_label = nullptr;
    QLineEdit *serial_number_input = nullptr;

    QLabel *quantity_label = nullptr;
    QLineEdit *quantity_input = nullptr;
    QLabel *price_label = nullptr;
    QLineEdit *price_input = nullptr;
    QComboBox *currency_input = nullptr;

    QLabel *warranty_label = nullptr;
    QLineEdit *warranty_input = nullptr;
    QLabel *supplier_label = nullptr;
    QLineEdit *supplier_input = nullptr;
    QLabel *project_name_label = nullptr;
    QLineEdit *project_name_input = nullptr;
    QLabel *customer_label = nullptr;
    QLineEdit *customer_input = nullptr;
    QLabel *invoice_label = nullptr;
    QLineEdit *invoice_input = nullptr;

    QLabel *image_label = nullptr;
    QLineEdit *image_path_label = nullptr;
    QPushButton *browse_button = nullptr;
    QLabel *notes_label = nullptr;
    QTextEdit *notes_input = nullptr;

    QPushButton *cancel_button = nullptr;
    QPushButton *save_button = nullptr;

private:
    QString acting_user_;
};

// A new product, or a copy that the caller fills in.
class AddProductDialog : public BaseProductDialog {
    Q_OBJECT
public:
    AddProductDialog(Database &db_instance, QWidget *parent = nullptr);

    void retranslate_ui(const TextTable &T) override;
};

// A stored product; its quantity is shown but cannot be changed here (stock changes only
// through stock movements).
class ModifyProductDialog : public BaseProductDialog {
    Q_OBJECT
public:
    ModifyProductDialog(const ProductRow &product_data, Database &db_instance, QWidget *parent = nullptr);

    void retranslate_ui(const TextTable &T) override;

    // Shows the product without letting anything be changed (a viewer's look at it):
    // fields read-only, no save, and the cancel button closes.
    void set_view_only();
    bool view_only() const { return view_only_; }

private:
    bool view_only_ = false;
};

} // namespace tarvik
