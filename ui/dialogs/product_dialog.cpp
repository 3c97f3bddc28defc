/*
 * Builds the form for a product and turns its fields into a ProductFormData. The base class makes
 * the widgets, fills the category list and runs the save: validate_and_accept checks the required
 * fields, lets get_data read the numbers, checks the texts, calls store_step if there is one, and
 * only then accepts. The two derived dialogs set their own titles; the one for modifying also
 * fills the fields from a stored product and can be made view-only. T holds the current language,
 * by which the price text is both written and read, so a change of language has to go through
 * set_language.
 */
#include "ui/dialogs/product_dialog.h"

#include "base/logging.h"
#include "base/errors.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/text_rules.h"
#include "ui/command_errors.h"
#include "ui/dialogs/glass.h"
#include "base/number_text.h"
#include "ui/prompts.h"
#include "ui/text_rule_prompt.h"
#include "base/texts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <limits>

namespace tarvik {
namespace {

// Item data of the first entry in the category list, by which get_data tells that no category is
// chosen; it must differ from the ids of the categories.
constexpr qlonglong PLACEHOLDER_ID = -1;

QString bold(const QString &text) { return QStringLiteral("<b>") + text + QStringLiteral("</b>"); }

QLabel *rich_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::RichText);
    return label;
}

// The codes are both shown and stored: get_data takes the current text and populate_data looks it
// up. TRY stands first, so it is what an unmatched currency falls back to.
QComboBox *currency_box()
{
    auto *box = new QComboBox;
    box->addItems({QStringLiteral("TRY"), QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")});
    return box;
}

QHBoxLayout *side_by_side(QWidget *first, QWidget *second)
{
    auto *row = new QHBoxLayout;
    row->addWidget(first, 1);
    row->addWidget(second);
    return row;
}

} // namespace

QString price_input_text(std::optional<double> price, TextTable::Language language)
{
    return amount_text(price.value_or(0.0), language, PRICE_DECIMALS);
}

BaseProductDialog::BaseProductDialog(Database &db_instance, QWidget *parent) : QDialog(parent), db(db_instance)
{
    setModal(true);
    // Its sections scroll: the form fits a 1366×768 screen less a taskbar, and opens
    // at its full height where there is room (see finish_glass_dialog).
    setMinimumSize(560, 480);
    resize(600, 750);
    setWindowTitle(QStringLiteral("Ürün Detayları"));

    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_PRODUCT), 18);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *sections = new QFormLayout(content);
    sections->setRowWrapPolicy(QFormLayout::WrapAllRows);
    sections->setSpacing(14);
    scroll->setWidget(content);
    card->addWidget(scroll);

    // Each section: a title label standing over a frame whose own form puts every label
    // above its field.
    const auto add_section = [sections](QLabel *&title, const QString &text) {
        // `title` is a reference to a member pointer, so the label made here stays reachable for
        // retranslate_ui. The form returned is the inner one, to which the caller adds the rows of
        // this section.
        title = new QLabel(text);
        title->setProperty("sectionTitle", true);
        auto *frame = new QFrame;
        frame->setObjectName(QLatin1String(GLASS_SECTION_FRAME));
        auto *form = new QFormLayout(frame);
        form->setRowWrapPolicy(QFormLayout::WrapAllRows);
        form->setContentsMargins(10, 14, 10, 14);
        sections->addRow(title, frame);
        return form;
    };

    // A caption over a plain text field.
    const auto add_text_row = [](QFormLayout *form, QLabel *&label, QLineEdit *&input, const QString &caption) {
        label = rich_label(caption);
        input = new QLineEdit;
        form->addRow(label, input);
    };

    QFormLayout *general = add_section(general_title, QStringLiteral("Genel Bilgiler"));
    add_text_row(general, name_label, name_input, QStringLiteral("<b>Ürün Adı (*):</b>"));
    category_label = rich_label(QStringLiteral("<b>Kategori:</b>"));
    category_input = new QComboBox;
    add_category_btn = new QPushButton(QIcon(resource_path(QStringLiteral("icons/add.png"))),
                                       QStringLiteral("Kategori Ekle"));
    add_category_btn->setIconSize(QSize(16, 16));
    general->addRow(category_label, side_by_side(category_input, add_category_btn));
    add_text_row(general, code_label, code_input, QStringLiteral("<b>Ürün Kodu (*):</b>"));
    add_text_row(general, barcode_label, barcode_input, QStringLiteral("<b>Barkod:</b>"));
    add_text_row(general, serial_number_label, serial_number_input, QStringLiteral("<b>Seri Numarası:</b>"));

    QFormLayout *stock = add_section(stock_title, QStringLiteral("Stok ve Fiyat"));
    quantity_label = rich_label(QStringLiteral("<b>Başlangıç Stoğu (*):</b>"));
    // No validators on the numbers: Qt's drop keys and cut text without a word. The
    // fields take anything and the save reads them (see get_data).
    quantity_input = new QLineEdit;
    stock->addRow(quantity_label, quantity_input);
    price_label = rich_label(QStringLiteral("<b>Fiyat:</b>"));
    price_input = new QLineEdit;
    currency_input = currency_box();
    stock->addRow(price_label, side_by_side(price_input, currency_input));

    QFormLayout *extra = add_section(extra_title, QStringLiteral("Diğer Bilgiler"));
    add_text_row(extra, warranty_label, warranty_input, QStringLiteral("<b>Garanti Süresi:</b>"));
    add_text_row(extra, supplier_label, supplier_input, QStringLiteral("<b>Tedarikçi Firma:</b>"));
    add_text_row(extra, project_name_label, project_name_input, QStringLiteral("<b>Proje Adı:</b>"));
    add_text_row(extra, customer_label, customer_input, QStringLiteral("<b>Zimmet/Müşteri:</b>"));
    add_text_row(extra, invoice_label, invoice_input, QStringLiteral("<b>Fatura Numarası:</b>"));

    QFormLayout *media = add_section(media_title, QStringLiteral("Görsel ve Notlar"));
    image_label = rich_label(QStringLiteral("<b>Ürün Görseli:</b>"));
    // A QLineEdit despite its name: read-only, so the user gets a path in only through the file
    // dialog, and it is unmarked with the other line edits at each save.
    image_path_label = new QLineEdit;
    image_path_label->setReadOnly(true);
    image_path_label->setPlaceholderText(QStringLiteral("Ürün görseli seçilmedi..."));
    browse_button = new QPushButton(QStringLiteral("Gözat..."));
    media->addRow(image_label, side_by_side(image_path_label, browse_button));
    notes_label = rich_label(QStringLiteral("<b>Notlar:</b>"));
    notes_input = new QTextEdit;
    notes_input->setFixedHeight(100);
    media->addRow(notes_label, notes_input);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_button = new QPushButton(QStringLiteral("Vazgeç"));
    cancel_button->setObjectName(QLatin1String(GLASS_SECONDARY_BUTTON));
    save_button = new QPushButton(QStringLiteral("Kaydet"));
    // Return in a field saves; left to Qt, the add-category button would take it.
    save_button->setDefault(true);
    buttons->addWidget(cancel_button);
    buttons->addWidget(save_button);
    card->addLayout(buttons);

    connect(add_category_btn, &QPushButton::clicked, this, &BaseProductDialog::add_new_category);
    connect(browse_button, &QPushButton::clicked, this, &BaseProductDialog::open_image_file);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, &BaseProductDialog::validate_and_accept);

    populate_categories();
    finish_glass_dialog(this);
}

// Rebuilds the combo box and categories_data together from the database. Clearing the box loses
// the choice, so a caller that wants one must set it afterwards.
void BaseProductDialog::populate_categories()
{
    category_input->clear();
    category_input->addItem(T[u"dlg.select.placeholder"], PLACEHOLDER_ID);
    categories_data.clear();
    for (const CategoryRow &row : db.get_all_categories()) {
        categories_data.emplace_back(row.id, row.category_name);
        category_input->addItem(row.category_name, qlonglong(row.id));
    }
}

// Asks for a category name, stores it and selects it. The store call is handed to the prompt, so
// once a name comes back the category exists already; a cancelled prompt leaves the list and the
// choice untouched.
void BaseProductDialog::add_new_category()
{
    ui::Prompts &prompts = ui::Prompts::current();
    std::optional<QString> name;
    const bool done = ui::run_guarded(this, T, "add_new_category", [&] {
        QString refusal;
        name = prompts.get_text_until(
            this, T[u"dlg.t.new_category"], T[u"dlg.t.new_category_label"],
            ui::take_key_text(T, T.headers().value(1), T[u"msg.cat_exists"], refusal,
                              [this](const QString &typed) { return db.add_category(typed, acting_user_); }),
            T[u"title.error"], refusal);
        if (!name)
            return;
        category_added = true;
        populate_categories();
    });
    if (!done || !name)
        return;
    // Past the placeholder, so that a category that happens to share its text is found.
    for (int i = 1; i < category_input->count(); ++i) {
        // Found by text, as the new id is not at hand; without a match the placeholder stays
        // selected.
        if (category_input->itemText(i) == *name) {
            category_input->setCurrentIndex(i);
            break;
        }
    }
}

void BaseProductDialog::open_image_file()
{
    const QString path = ui::Prompts::current().get_open_file_name(
        this, T[u"dlg.t.select_image"], QString(), T[u"dlg.image_filter"]);
    // A cancelled file dialog gives an empty path, and the image chosen before is kept.
    if (!path.isEmpty())
        image_path_label->setText(path);
}

// Marks the field before the message opens, so that the mark is there while the user reads.
// Without a field only the message is shown.
void BaseProductDialog::refuse(QWidget *field, const QString &title, const QString &reason)
{
    if (field)
        mark_invalid_field(field);
    ui::Prompts::current().warning(this, title, reason);
}

void BaseProductDialog::set_language(TextTable::Language new_language)
{
    // An unchanged language leaves the price exactly as typed. It also covers set_view_only, which
    // passes T itself through retranslate_ui.
    if (new_language == T.language())
        return;
    // Read under the old language and written under the new one, so it must come before T is
    // replaced: Turkish writes decimals with a comma, and text left as it was could be misread
    // later. A price that cannot be read stays as typed.
    if (const auto price = read_amount(price_input->text(), T.language(), PRICE_DECIMALS, PRICE_MAX))
        price_input->setText(amount_text(*price, new_language, PRICE_DECIMALS));
    T = TextTable(new_language);
}

// Stops at the first fault, with one message, and leaves the dialog open with everything typed.
// The order matters: get_data treats an empty quantity as 0, so the required fields must be
// checked before it.
void BaseProductDialog::validate_and_accept()
{
    // Every attempt starts unmarked: only what is still wrong gets marked again.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        mark_invalid_field(field, false);
    // The second value is the message for a field of nothing but spaces. Quantity has none, so the
    // second loop passes over it and leaves it to get_data.
    const std::pair<QLineEdit *, QStringView> required[] = {
        {name_input, u"form.blank_name"}, {code_input, u"form.blank_code"}, {quantity_input, QStringView()}};
    for (const auto &[field, blank_key] : required) {
        if (field->text().isEmpty()) {
            refuse(field, T[u"form.missing_title"], T[u"form.missing_required"]);
            return;
        }
    }
    // A name or code of spaces would be stored and then show as nothing in the table.
    for (const auto &[field, blank_key] : required) {
        if (!blank_key.isEmpty() && field->text().trimmed().isEmpty()) {
            refuse(field, T[u"form.missing_title"], T[blank_key]);
            return;
        }
    }
    const std::optional<ProductFormData> data = get_data();
    if (!data)
        return;
    // The loop at the top finds line edits only; the notes are a QTextEdit and need their own
    // call.
    mark_invalid_field(notes_input, false);
    if (const std::optional<ProductTextFault> fault = product_text_fault(*data)) {
        // Told here, by field: the store would only refuse the whole form. In
        // ProductText's order.
        const std::pair<QWidget *, QLabel *> fields[] = {
            {name_input, name_label},         {code_input, code_label},
            {barcode_input, barcode_label},   {serial_number_input, serial_number_label},
            {currency_input, price_label},    {warranty_input, warranty_label},
            {supplier_input, supplier_label}, {project_name_input, project_name_label},
            {customer_input, customer_label}, {invoice_input, invoice_label},
            {notes_input, notes_label},       {image_path_label, image_label},
        };
        // The value of the ProductText enumerator is the index: a fault with the value 2 marks
        // barcode_input and names barcode_label. A change in either order would blame the wrong
        // field, and a new enumerator needs an entry here or the read goes past the end. The
        // currency has no label of its own and borrows that of the price.
        const auto &[field, label] = fields[std::size_t(fault->field)];
        refuse(field, T[u"form.invalid_title"], text_fault_message(T, fault->fault, text_kind(fault->field), label->text()));
        return;
    }
    // Runs while the form is still open: when it returns false the user keeps what was typed and
    // can try again. Without a store_step the dialog just accepts, leaving the data to the caller.
    if (store_step && !store_step(*data))
        return;
    accept();
}

// Reads the form, price first and then quantity; the first number that cannot be read is reported
// and marked, and nothing is returned. Texts are taken as typed, without trimming.
std::optional<ProductFormData> BaseProductDialog::get_data()
{
    // An empty price is no price; an empty quantity is left to the required-field check.
    const QString price_text = price_input->text();
    const std::optional<double> price = price_text.trimmed().isEmpty()
                                            ? std::optional<double>(0.0)
                                            : read_amount(price_text, T.language(), PRICE_DECIMALS, PRICE_MAX);
    if (!price) {
        ui::Prompts::current().critical(this, T[u"form.invalid_title"], T[u"form.invalid_price"]);
        mark_invalid_field(price_input);
        return std::nullopt;
    }
    // A changed product keeps its stored stock, whatever it has grown to; the field only
    // shows it.
    const std::int64_t quantity_max =
        quantity_input->isReadOnly() ? std::numeric_limits<std::int64_t>::max() : QUANTITY_MAX;
    const QString quantity_text = quantity_input->text();
    const std::optional<std::int64_t> quantity = quantity_text.isEmpty()
                                                     ? std::optional<std::int64_t>(0)
                                                     : read_count(quantity_text, T.language(), 0, quantity_max);
    if (!quantity) {
        ui::Prompts::current().critical(this, T[u"form.invalid_title"], T[u"form.invalid_quantity"]);
        mark_invalid_field(quantity_input);
        return std::nullopt;
    }

    ProductFormData data;
    data.name = name_input->text();
    const QVariant category = category_input->currentData();
    // The placeholder leaves category_id unset; so does a box with no current entry, whose data is
    // invalid.
    if (category.isValid() && category.toLongLong() != PLACEHOLDER_ID)
        data.category_id = category.toLongLong();
    data.code = code_input->text();
    // An empty barcode is left unset rather than passed on as an empty text, unlike the other
    // optional texts below.
    if (!barcode_input->text().isEmpty())
        data.barcode = barcode_input->text();
    data.quantity = *quantity;
    data.price = *price;
    data.currency = currency_input->currentText();
    data.warranty = warranty_input->text();
    data.serial = serial_number_input->text();
    data.supplier = supplier_input->text();
    data.project = project_name_input->text();
    data.customer = customer_input->text();
    data.invoice = invoice_input->text();
    data.notes = notes_input->toPlainText();
    data.image_path = image_path_label->text();
    return data;
}

// Fills the fields from a stored product; missing texts become empty. The categories must be
// loaded by then, which the base constructor sees to.
void BaseProductDialog::populate_data(const ProductRow &product_data)
{
    name_input->setText(product_data.product_name);

    // Index 0 is the placeholder. The category is matched by name: the name is turned into an id
    // and the id into an entry of the box, and a name that is not in the list ends at the
    // placeholder.
    int category_index = 0;
    const QString category_name = product_data.category_name.value_or(QString());
    if (!category_name.isEmpty()) {
        for (const auto &[id, name] : categories_data) {
            if (name == category_name) {
                category_index = std::max(0, category_input->findData(qlonglong(id)));
                break;
            }
        }
    }
    category_input->setCurrentIndex(category_index);

    code_input->setText(product_data.product_code);
    barcode_input->setText(product_data.barcode.value_or(QString()));
    quantity_input->setText(QString::number(product_data.quantity));
    price_input->setText(price_input_text(product_data.price, T.language()));
    // No stored currency counts as TRY. A code that is not in the box gives -1 from findText and
    // so selects entry 0, which is TRY as well.
    currency_input->setCurrentIndex(
        std::max(0, currency_input->findText(product_data.price_currency.value_or(QStringLiteral("TRY")))));
    warranty_input->setText(product_data.warranty_period.value_or(QString()));
    serial_number_input->setText(product_data.serial_number.value_or(QString()));
    supplier_input->setText(product_data.supplier.value_or(QString()));
    project_name_input->setText(product_data.project_name.value_or(QString()));
    customer_input->setText(product_data.customer.value_or(QString()));
    invoice_input->setText(product_data.invoice_number.value_or(QString()));
    notes_input->setPlainText(product_data.notes.value_or(QString()));
    image_path_label->setText(product_data.image_path.value_or(QString()));
}

void BaseProductDialog::retranslate_ui(const TextTable &table)
{
    // Comes first: the captions below are read from T, and the price must be reread before T
    // changes. Only the language of `table` is used.
    set_language(table.language());
    // Takes a title by its place in T.headers() and adds the colon, so the numbers used below
    // depend on the order of that list.
    const auto header = [this](int index) { return T.headers().at(index) + QLatin1Char(':'); };
    // "Ürün Adı:" -> "Ürün Adı (*):", for the fields the form requires.
    const auto required = [](QString label) { return label.remove(QLatin1Char(':')) + QStringLiteral(" (*):"); };
    // The detail panel's captions come bold already; only their words are taken.
    const auto caption = [this](QStringView key) {
        QString text = T[key];
        return text.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    };

    general_title->setText(T[u"section.general"]);
    stock_title->setText(T[u"section.stock"]);
    extra_title->setText(T[u"section.extra"]);
    media_title->setText(T[u"section.media"]);

    name_label->setText(bold(required(caption(u"side.t.name"))));
    category_label->setText(bold(caption(u"side.t.category")));
    code_label->setText(bold(required(caption(u"side.t.code"))));
    barcode_label->setText(bold(header(4)));
    serial_number_label->setText(bold(header(8)));
    quantity_label->setText(bold(T[u"label.initial_qty"]));
    price_label->setText(bold(caption(u"side.t.price")));
    warranty_label->setText(bold(header(7)));
    supplier_label->setText(bold(caption(u"side.t.supplier")));
    project_name_label->setText(bold(header(10)));
    customer_label->setText(bold(caption(u"side.t.customer")));
    invoice_label->setText(bold(caption(u"side.t.invoice")));
    image_label->setText(bold(T[u"label.product_image"]));
    notes_label->setText(bold(caption(u"side.t.notes")));

    add_category_btn->setText(T[u"action.cat_add"]);
    browse_button->setText(T[u"dlg.btn.browse"]);
    cancel_button->setText(T[u"dlg.btn.cancel"]);
    image_path_label->setPlaceholderText(T[u"placeholder.no_image"]);
    // Entry 0 is the placeholder; the categories after it come from the store and stay
    // untranslated.
    if (category_input->count() > 0)
        category_input->setItemText(0, T[u"dlg.select.placeholder"]);
}

AddProductDialog::AddProductDialog(Database &db_instance, QWidget *parent) : BaseProductDialog(db_instance, parent)
{
    setWindowTitle(QStringLiteral("Yeni Ürün Ekle"));
    save_button->setText(QStringLiteral("Kaydet"));
}

void AddProductDialog::retranslate_ui(const TextTable &table)
{
    BaseProductDialog::retranslate_ui(table);
    setWindowTitle(T[u"dlg.t.add_product"]);
    save_button->setText(T[u"dlg.btn.save"]);
}

ModifyProductDialog::ModifyProductDialog(const ProductRow &product_data, Database &db_instance, QWidget *parent)
    : BaseProductDialog(db_instance, parent)
{
    setWindowTitle(QStringLiteral("Ürünü Düzenle"));
    save_button->setText(QStringLiteral("Güncelle"));
    // The quantity is shown but not open to editing; get_data goes by this read-only state and
    // lifts its upper limit, so a large stored stock does not block the save.
    quantity_input->setReadOnly(true);
    populate_data(product_data);
}

void ModifyProductDialog::retranslate_ui(const TextTable &table)
{
    BaseProductDialog::retranslate_ui(table);
    setWindowTitle(T[view_only_ ? u"dlg.t.view_product" : u"dlg.t.modify_product"]);
    save_button->setText(T[u"dlg.btn.update"]);
    // Has to follow the base call, which sets this caption to the cancel text each time.
    if (view_only_)
        cancel_button->setText(T[u"dlg.btn.close"]);
}

void ModifyProductDialog::set_view_only()
{
    view_only_ = true;
    // Reaches the line edits, the image path among them; the notes and the two combo boxes are of
    // other classes and follow one by one.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setReadOnly(true);
    notes_input->setReadOnly(true);
    category_input->setEnabled(false);
    currency_input->setEnabled(false);
    for (QPushButton *b : {add_category_btn, browse_button, save_button})
        b->hide();
    // Return must not fall to the hidden save button; it closes the dialog instead.
    save_button->setDefault(false);
    cancel_button->setDefault(true);
    // The language is the same as before, so this only renews the title and captions, now that
    // view_only_ is set.
    retranslate_ui(T);
}

} // namespace tarvik
