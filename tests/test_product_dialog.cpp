/*
 * Drives the add and modify product forms as a user would and checks what they show, return and
 * refuse. Text set in the widgets is read by get_data() into a ProductFormData; a click on save
 * runs the form's own checks first and then hands that data to store_step, which the save tests
 * replace with a lambda. Questions and messages go to a recorder instead of the screen: a test
 * queues the answers before it acts and afterwards reads what was asked and shown. Database,
 * categories and recorder are made anew for each test and data row, so counts start from zero.
 */
#include "store/database.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/dialogs/product_dialog.h"
#include "base/texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;
using Input = test::RecordingPrompts::Input;

// Makes the optional types usable as column types for addColumn and QFETCH. The macro has to stand
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tarvik {
// Shown by QCOMPARE when two forms differ.
char *toString(const ProductFormData &d)
{
    const auto opt = [](const auto &v) { return v ? QStringLiteral("%1").arg(*v) : QStringLiteral("<none>"); };
    // Seventeen significant digits tell any two different doubles apart: 0.1 + 0.2 prints as
    // 0.30000000000000004, which fewer digits would show as plain 0.3.
    const QStringList parts{d.name,     opt(d.category_id), d.code,     opt(d.barcode),  QString::number(d.quantity),
                            QString::number(d.price, 'g', 17), d.currency, d.warranty, d.serial,
                            d.supplier, d.project,          d.customer, d.invoice,       d.notes,
                            d.image_path};
    // Qt Test releases the returned text with delete[], so it must be a heap copy; a pointer into
    // the temporary byte array would dangle as soon as this function returns.
    return qstrdup(("{" + parts.join(" | ") + "}").toUtf8().constData());
}
} // namespace tarvik

namespace {

// The field labels carry markup such as <b>, while the expected texts are plain; this strips the
// markup before they are compared.
QString plain(const QString &rich) { return QTextDocumentFragment::fromHtml(rich).toPlainText(); }

// A product with every field set here filled, so that a test can change or clear just the one it
// is about. It is never written to the database but handed straight to the modify form. Its
// category is one that init() stores, and its currency is not the TRY the form falls back to, so a
// lost selection would show.
ProductRow stored_row()
{
    ProductRow row;
    row.id = 7;
    row.product_name = QStringLiteral("Dizüstü Bilgisayar");
    row.category_name = QStringLiteral("Bilgisayar");
    row.product_code = QStringLiteral("NB-14");
    row.barcode = QStringLiteral("8690000123456");
    row.quantity = 33;
    row.price = 12.5;
    row.price_currency = QStringLiteral("EUR");
    row.warranty_period = QStringLiteral("24 ay");
    row.serial_number = QStringLiteral("SN-1");
    row.supplier = QStringLiteral("Öztürk Bilişim");
    row.project_name = QStringLiteral("Şube");
    row.customer = QStringLiteral("Muhasebe");
    row.invoice_number = QStringLiteral("FTR-1");
    row.notes = QStringLiteral("iki satır\nnot");
    row.image_path = QStringLiteral("/resimler/nb.png");
    return row;
}

} // namespace

// A slot whose name ends in _data only supplies the rows for the test of the same name, which then
// runs once per row, with init() and cleanup() around each run.
class TestProductDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void form_stands_in_four_sections();
    void get_data_reads_the_price_data();
    void get_data_reads_the_price();
    void get_data_reads_the_quantity_data();
    void get_data_reads_the_quantity();
    void get_data_returns_every_field_as_typed();
    void empty_barcode_and_placeholder_give_no_value();
    void save_requires_name_code_and_quantity_data();
    void save_requires_name_code_and_quantity();
    void store_refusal_keeps_the_form_open();
    void texts_the_store_refuses_are_told_by_field_data();
    void texts_the_store_refuses_are_told_by_field();
    void category_name_the_store_refuses_is_told();
    void categories_follow_the_store();
    void new_category_is_added_and_selected();
    void existing_category_name_is_refused();
    void cancelled_or_empty_category_name_does_nothing_data();
    void cancelled_or_empty_category_name_does_nothing();
    void browse_puts_the_chosen_path_in_the_field();
    void modify_form_shows_the_stored_product();
    void modify_form_falls_back_data();
    void modify_form_falls_back();
    void modify_form_keeps_any_stored_stock();
    void price_text_follows_the_form_language_data();
    void price_text_follows_the_form_language();
    void retranslate_sets_the_labels_data();
    void retranslate_sets_the_labels();

private:
    std::unique_ptr<Database> db;
    std::unique_ptr<test::RecordingPrompts> prompts;
    std::unique_ptr<QTemporaryDir> dir;
    // Id of the category Bilgisayar in the database of the running test, looked up again by each
    // init().
    qlonglong bilgisayar_id = 0;
};

void TestProductDialog::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // When a check fails in init(), Qt Test does not run the test that follows, so no test meets a
    // half-built fixture.
    QVERIFY(dir->isValid());
    // The folder is new, so no earlier data is found and the three names added next are the only
    // categories. Several tests count on exactly three.
    db = std::make_unique<Database>(dir->filePath("stok_takip.db"));
    // Stored out of name order on purpose: the list follows the store's order by name.
    for (const char *name : {"Yazıcı", "Aksesuar", "Bilgisayar"})
        QVERIFY(db->add_category(QString::fromUtf8(name)));
    // The id is looked up by name, since the order in which the names are stored differs from the
    // order in which they are listed.
    for (const CategoryRow &c : db->get_all_categories())
        if (c.category_name == QLatin1String("Bilgisayar"))
            bilgisayar_id = c.id;
    prompts = std::make_unique<test::RecordingPrompts>();
}

void TestProductDialog::cleanup()
{
    // The order matters: the database must let go of its file before the folder is removed, or the
    // removal can fail on systems that do not delete open files. The members' own destructors
    // would run the other way round, because dir is declared last.
    prompts.reset();
    db.reset();
    dir.reset();
}

// Walks the layouts the form really has and compares the widgets found there by pointer, so a
// field in the wrong section, row or order fails even if its label reads correctly.
void TestProductDialog::form_stands_in_four_sections()
{
    AddProductDialog d(*db);
    // The notes field is a scrolling widget too, but derives from QAbstractScrollArea and not from
    // QScrollArea, so this search finds the area that holds the form.
    auto *scroll = d.findChild<QScrollArea *>();
    QVERIFY(scroll && scroll->widgetResizable());
    auto *sections = qobject_cast<QFormLayout *>(scroll->widget()->layout());
    QVERIFY(sections);
    // With this policy a label stands above its field. The outer form uses the same scheme one
    // level up: the section title takes the label's place and the section's frame the field's.
    QCOMPARE(sections->rowWrapPolicy(), QFormLayout::WrapAllRows);
    QCOMPARE(sections->rowCount(), 4);

    // Each section: its title, then (label, fields side by side) in order.
    using Row = std::pair<QLabel *, QList<QWidget *>>;
    // A row added to the form or moved within it has to be added or moved here as well: both the
    // number of rows and their order are compared.
    const QList<std::pair<QLabel *, QList<Row>>> expected = {
        {d.general_title,
         {{d.name_label, {d.name_input}},
          {d.category_label, {d.category_input, d.add_category_btn}},
          {d.code_label, {d.code_input}},
          {d.barcode_label, {d.barcode_input}},
          {d.serial_number_label, {d.serial_number_input}}}},
        {d.stock_title,
         {{d.quantity_label, {d.quantity_input}}, {d.price_label, {d.price_input, d.currency_input}}}},
        {d.extra_title,
         {{d.warranty_label, {d.warranty_input}},
          {d.supplier_label, {d.supplier_input}},
          {d.project_name_label, {d.project_name_input}},
          {d.customer_label, {d.customer_input}},
          {d.invoice_label, {d.invoice_input}}}},
        {d.media_title,
         {{d.image_label, {d.image_path_label, d.browse_button}}, {d.notes_label, {d.notes_input}}}},
    };
    // Row s of the outer form is section s: the title sits in the label role, the frame with the
    // section's own form in the field role.
    for (int s = 0; s < 4; ++s) {
        auto *title = qobject_cast<QLabel *>(sections->itemAt(s, QFormLayout::LabelRole)->widget());
        QCOMPARE(title, expected[s].first);
        QCOMPARE(title->property("sectionTitle").toBool(), true);
        auto *frame = qobject_cast<QFrame *>(sections->itemAt(s, QFormLayout::FieldRole)->widget());
        QVERIFY(frame);
        QCOMPARE(frame->objectName(), QStringLiteral("DialogFrame"));
        auto *form = qobject_cast<QFormLayout *>(frame->layout());
        QCOMPARE(form->rowWrapPolicy(), QFormLayout::WrapAllRows);
        QCOMPARE(form->contentsMargins(), QMargins(10, 14, 10, 14));
        const QList<Row> &rows = expected[s].second;
        QCOMPARE(form->rowCount(), int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(form->itemAt(r, QFormLayout::LabelRole)->widget(), static_cast<QWidget *>(rows[r].first));
            // A field is either one widget or a nested layout with several side by side, such as
            // price and currency. Both are turned into a flat list, so that one comparison serves
            // for both.
            QLayoutItem *field = form->itemAt(r, QFormLayout::FieldRole);
            QList<QWidget *> widgets;
            if (field->widget())
                widgets.append(field->widget());
            else
                for (int i = 0; i < field->layout()->count(); ++i)
                    widgets.append(field->layout()->itemAt(i)->widget());
            QCOMPARE(widgets, rows[r].second);
        }
    }
    QCOMPARE(d.currency_input->count(), 4);
    // TRY has to come first, as the currency a new form starts with; GBP at index 3 fixes the
    // other end of the list.
    QCOMPARE(d.currency_input->itemText(0), QStringLiteral("TRY"));
    QCOMPARE(d.currency_input->itemText(3), QStringLiteral("GBP"));
    QCOMPARE(d.cancel_button->objectName(), QStringLiteral("Secondary"));
    // Despite its name this is a line edit, filled by the browse button, hence read-only. The
    // quantity can be typed in the add form but not in the modify form.
    QVERIFY(d.image_path_label->isReadOnly());
    QVERIFY(!d.quantity_input->isReadOnly());
}

void TestProductDialog::get_data_reads_the_price_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<double>>("price"); // none: refused

    // An empty price is no error but counts as 0, and so does one of blanks only. A form may thus
    // be saved without a price.
    QTest::newRow("empty") << "TR" << "" << std::optional<double>(0.0);
    QTest::newRow("spaces only") << "EN" << "  " << std::optional<double>(0.0);
    QTest::newRow("Turkish grouping") << "TR" << "1.234,50" << std::optional<double>(1234.5);
    // In Turkish the point groups thousands, but a group has three digits. Before two digits it
    // can only be a decimal sign, so 12.50 is read as 12.5; the English row with 12,50 mirrors
    // this.
    QTest::newRow("Turkish point before two digits") << "TR" << "12.50" << std::optional<double>(12.5);
    QTest::newRow("English grouping") << "EN" << "1,234.50" << std::optional<double>(1234.5);
    QTest::newRow("English comma before two digits") << "EN" << "12,50" << std::optional<double>(12.5);
    // Compare with 12,345 in Turkish below: three digits after an English comma form a group and
    // give 1234, while three after a Turkish comma are decimals, one more than a price may have,
    // and are refused.
    QTest::newRow("English groups a thousand") << "EN" << "1,234" << std::optional<double>(1234.0);
    // The highest price taken is 9,999,999. The row with 10,000,000 is one above it and must be
    // refused, not cut down to the limit.
    QTest::newRow("the maximum") << "TR" << "9.999.999" << std::optional<double>(9999999.0);
    QTest::newRow("English grouping in a Turkish form") << "TR" << "1,234.50" << std::optional<double>();
    QTest::newRow("three decimals, never rounded") << "TR" << "12,345" << std::optional<double>();
    QTest::newRow("above the maximum") << "EN" << "10,000,000" << std::optional<double>();
    QTest::newRow("negative") << "TR" << "-5" << std::optional<double>();
    QTest::newRow("no integer part") << "TR" << ",5" << std::optional<double>();
    // A plain conversion to double would accept this text and "inf" as numbers; the form must not.
    QTest::newRow("exponent") << "EN" << "1e3" << std::optional<double>();
    QTest::newRow("trailing letters") << "TR" << "12,5 TL" << std::optional<double>();
    QTest::newRow("infinity") << "EN" << "inf" << std::optional<double>();
}

void TestProductDialog::get_data_reads_the_price()
{
    QFETCH(QString, language);
    QFETCH(QString, typed);
    QFETCH(std::optional<double>, price);
    const TextTable &T = table_for_language(language);

    AddProductDialog d(*db);
    // The language has to be set before the price is typed: it decides how get_data() reads the
    // text, and retranslating also writes the price field anew.
    d.retranslate_ui(T);
    // A valid quantity leaves the price as the one possible cause of a refusal.
    d.quantity_input->setText("1");
    d.price_input->setText(typed);
    // Name and code are still empty here and get_data() does not mind: asking for them is the save
    // button's part, not the reader's.
    const std::optional<ProductFormData> data = d.get_data();
    if (price) {
        QVERIFY(data);
        QCOMPARE(data->price, *price);
        QVERIFY(prompts->shown.isEmpty());
    } else {
        QVERIFY(!data);
        // get_data() tells the user itself, with exactly one message, and returns no value; a
        // caller that gets none need not show another.
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].kind, Kind::Critical);
        QCOMPARE(prompts->shown[0].title, T[u"form.invalid_title"]);
        QCOMPARE(prompts->shown[0].text, T[u"form.invalid_price"]);
        QCOMPARE(prompts->shown[0].parent, static_cast<QWidget *>(&d));
        QCOMPARE(d.price_input->property("invalid").toBool(), true);
        QCOMPARE(d.price_input->text(), typed); // left as typed for mending
    }
}

void TestProductDialog::get_data_reads_the_quantity_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<std::int64_t>>("quantity");

    // Read as 0 by get_data(), although the save button refuses an empty quantity before it comes
    // to that.
    QTest::newRow("empty") << "TR" << "" << std::optional<std::int64_t>(0);
    QTest::newRow("integer") << "TR" << "42" << std::optional<std::int64_t>(42);
    QTest::newRow("Turkish grouping") << "TR" << "1.000" << std::optional<std::int64_t>(1000);
    // The highest quantity that can be typed. The Turkish row with 1.000.000 lies one above it and
    // is refused instead of being lowered to 999,999.
    QTest::newRow("English grouping") << "EN" << "999,999" << std::optional<std::int64_t>(999999);
    QTest::newRow("grouped by a space") << "EN" << "12 500" << std::optional<std::int64_t>(12500);
    QTest::newRow("above the maximum, never cut") << "TR" << "1.000.000" << std::optional<std::int64_t>();
    QTest::newRow("Turkish decimal") << "TR" << "4,5" << std::optional<std::int64_t>();
    // One digit after the point makes no group of thousands, and as a decimal 4.5 is no whole
    // number, so neither reading gives a quantity. Dropping the point and taking 45 would store a
    // wrong stock.
    QTest::newRow("point before one digit") << "TR" << "4.5" << std::optional<std::int64_t>();
    QTest::newRow("negative") << "EN" << "-1" << std::optional<std::int64_t>();
    QTest::newRow("exponent") << "EN" << "1e3" << std::optional<std::int64_t>();
    QTest::newRow("letters") << "TR" << "on" << std::optional<std::int64_t>();
}

void TestProductDialog::get_data_reads_the_quantity()
{
    QFETCH(QString, language);
    QFETCH(QString, typed);
    QFETCH(std::optional<std::int64_t>, quantity);
    const TextTable &T = table_for_language(language);

    AddProductDialog d(*db);
    d.retranslate_ui(T);
    // The price is read in the same call, so it is written with the decimal sign of the form's
    // language; otherwise the price could be refused in place of the quantity under test.
    d.price_input->setText(T == TR ? "1,5" : "1.5");
    d.quantity_input->setText(typed);
    const std::optional<ProductFormData> data = d.get_data();
    // Comparing presence first makes the access to data below valid: past this line it holds a
    // value exactly when a quantity is expected.
    QCOMPARE(data.has_value(), quantity.has_value());
    if (quantity) {
        QCOMPARE(data->quantity, *quantity);
        QCOMPARE(data->price, 1.5);
    } else {
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].title, T[u"form.invalid_title"]);
        QCOMPARE(prompts->shown[0].text, T[u"form.invalid_quantity"]);
        QCOMPARE(d.quantity_input->property("invalid").toBool(), true);
        // Only the field at fault is marked; the valid price beside it stays unmarked.
        QCOMPARE(d.price_input->property("invalid").toBool(), false);
    }
}

void TestProductDialog::modify_form_keeps_any_stored_stock()
{
    // The quantity of a stored product is shown, not changed here: stock booked beyond
    // what a new product may start with must not block changing its name.
    ProductRow row = stored_row();
    // Well above the 999,999 that can be typed into the add form, so the upper limit must not
    // apply to the stored quantity.
    row.quantity = 2500000;
    ModifyProductDialog d(row, *db);
    const std::optional<ProductFormData> data = d.get_data();
    QVERIFY(data);
    QCOMPARE(data->quantity, std::int64_t(2500000));
}

void TestProductDialog::get_data_returns_every_field_as_typed()
{
    AddProductDialog d(*db);
    // The blanks around most of the texts are deliberate: get_data() must hand them on untouched,
    // so any trimming added there fails this test.
    d.name_input->setText(" Ad ");
    d.category_input->setCurrentIndex(d.category_input->findText("Bilgisayar"));
    d.code_input->setText(" K-1 ");
    d.barcode_input->setText(" 869 ");
    d.serial_number_input->setText(" SN ");
    d.quantity_input->setText("5");
    // No language has been set, and a form starts in Turkish, hence the decimal comma.
    d.price_input->setText("9,99");
    d.currency_input->setCurrentIndex(d.currency_input->findText("USD"));
    d.warranty_input->setText(" 2 yıl ");
    d.supplier_input->setText(" Tedarikçi ");
    d.project_name_input->setText(" Proje ");
    d.customer_input->setText(" Müşteri ");
    d.invoice_input->setText(" F-1 ");
    d.notes_input->setPlainText(" satır 1\nsatır 2 ");
    d.image_path_label->setText("/tmp/a b.png");

    // The values are matched to the fields by position. Many neighbours are texts, so two of them
    // swapped, such as warranty and serial number, would still compile and show only as a failed
    // comparison.
    const ProductFormData expected{" Ad ",          bilgisayar_id,  " K-1 ",    QStringLiteral(" 869 "),
                                   5,               9.99,           "USD",      " 2 yıl ",
                                   " SN ",          " Tedarikçi ",  " Proje ",  " Müşteri ",
                                   " F-1 ",         " satır 1\nsatır 2 ",       "/tmp/a b.png"};
    const std::optional<ProductFormData> data = d.get_data();
    QVERIFY(data);
    QCOMPARE(*data, expected);
}

void TestProductDialog::empty_barcode_and_placeholder_give_no_value()
{
    // Two products without a barcode must both be storable: the barcode column is unique
    // and only an absent value (never an empty text) may repeat.
    for (const char *code : {"A-1", "A-2"}) {
        AddProductDialog d(*db);
        d.name_input->setText("Ürün");
        d.code_input->setText(code);
        d.quantity_input->setText("1");
        // Nobody has picked a category: a new form stands on the placeholder, which must come back
        // as no category at all.
        QCOMPARE(d.category_input->currentIndex(), 0);
        const std::optional<ProductFormData> data = d.get_data();
        QVERIFY(data);
        QVERIFY(!data->barcode);
        QVERIFY(!data->category_id);
        // The real store is the judge here: if the empty field were passed on as an empty text,
        // the second round would break the unique barcode column.
        QVERIFY(db->add_product(*data));
    }
    QCOMPARE(db->get_all_products().size(), size_t(2));
}

void TestProductDialog::save_requires_name_code_and_quantity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("refusal"); // text key of the refusal; empty: saved
    QTest::addColumn<QString>("marked");  // the field refused

    // A quantity of 0 is an entry like any other; only an empty field counts as missing.
    QTest::newRow("all filled") << "Ad" << "K" << "0" << "" << "";
    QTest::newRow("blanks around count as filled") << " Ad " << " K " << "1" << "" << "";
    QTest::newRow("no name") << "" << "K" << "1" << "form.missing_required" << "name";
    QTest::newRow("no code") << "Ad" << "" << "1" << "form.missing_required" << "code";
    QTest::newRow("no quantity") << "Ad" << "K" << "" << "form.missing_required" << "quantity";
    // A field of blanks gets another message than an empty one: to the user it looks the same, so
    // the text has to say what is wrong. The row with a tab shows that other white space is
    // treated like spaces.
    QTest::newRow("name of spaces") << "   " << "K" << "1" << "form.blank_name" << "name";
    QTest::newRow("code of spaces") << "Ad" << " " << "1" << "form.blank_code" << "code";
    QTest::newRow("name of a tab") << "\t" << "K" << "1" << "form.blank_name" << "name";
    // Filled in, so not missing, but in the English form the comma stands before a single digit
    // and makes no group of thousands.
    QTest::newRow("unreadable quantity") << "Ad" << "K" << "1,5" << "form.invalid_quantity" << "quantity";
}

void TestProductDialog::save_requires_name_code_and_quantity()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, quantity);
    QFETCH(QString, refusal);
    QFETCH(QString, marked);

    AddProductDialog d(*db);
    d.retranslate_ui(EN);
    // The dialog must be shown first, or the later check that a refused form is still visible
    // would mean nothing.
    d.show();
    const QMap<QString, QLineEdit *> fields{
        {"name", d.name_input}, {"code", d.code_input}, {"quantity", d.quantity_input}};
    d.name_input->setText(name);
    d.code_input->setText(code);
    d.quantity_input->setText(quantity);
    int stored = 0;
    // Stands in for the store: it counts the calls and, through the comma operator, returns true,
    // which lets the dialog close as accepted.
    d.store_step = [&stored](const ProductFormData &) { return ++stored, true; };
    d.save_button->click();
    const bool accepted = refusal.isEmpty();
    QCOMPARE(d.result() == QDialog::Accepted, accepted);
    QCOMPARE(d.isVisible(), !accepted);
    // The store is asked only once the form's own checks pass.
    QCOMPARE(stored, accepted ? 1 : 0);
    // Exactly one field may carry the mark. For an accepted row `marked` is empty and matches no
    // key, so the same loop then demands that none is marked.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        QCOMPARE(it.value()->property("invalid").toBool(), it.key() == marked);
    if (accepted) {
        QVERIFY(prompts->shown.isEmpty());
    } else {
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].text, EN[refusal]);
        QCOMPARE(prompts->shown[0].parent, static_cast<QWidget *>(&d));
        // focusWidget() names the child that last asked for the focus inside the dialog, so the
        // check holds even when the window system has not made the window active, as hasFocus()
        // would require.
        QCOMPARE(d.focusWidget(), static_cast<QWidget *>(fields[marked]));
        // nothing typed is lost
        QCOMPARE(d.name_input->text(), name);
        QCOMPARE(d.code_input->text(), code);
        QCOMPARE(d.quantity_input->text(), quantity);

        // Mended and saved again: the mark goes.
        fields[marked]->setText(marked == "quantity" ? "3" : "X");
        // The same dialog is used again: a refusal must leave it able to save. The store count
        // ends at 1 because the first click never reached the store.
        d.save_button->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(fields[marked]->property("invalid").toBool(), false);
        QCOMPARE(stored, 1);
    }
}

void TestProductDialog::store_refusal_keeps_the_form_open()
{
    AddProductDialog d(*db);
    d.show();
    d.name_input->setText("Ad");
    d.code_input->setText("K-1");
    // Typed with Turkish grouping, as the form has not been translated: 1.500 must reach the store
    // as 1500 and 1.234,50 as 1234.5.
    d.quantity_input->setText("1.500");
    d.price_input->setText("1.234,50");
    QList<ProductFormData> offered;
    bool store_takes_it = false;
    // The step captures by reference, so changing store_takes_it later changes its answer. On a
    // refusal it marks the field through refuse() itself and returns false, which keeps the dialog
    // open.
    d.store_step = [&](const ProductFormData &data) {
        offered.append(data);
        if (!store_takes_it)
            d.refuse(d.code_input, "Hata", "kod");
        return store_takes_it;
    };
    d.save_button->click();
    QVERIFY(d.isVisible());
    // Rejected is also the result of a dialog that has not been closed yet, so this alone proves
    // little; the visibility check above shows that the form is still open.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered[0].quantity, std::int64_t(1500));
    QCOMPARE(offered[0].price, 1234.5);
    QCOMPARE(d.code_input->property("invalid").toBool(), true);
    // The text stays as typed and is not replaced by the number read from it.
    QCOMPARE(d.price_input->text(), QStringLiteral("1.234,50"));

    store_takes_it = true;
    // Nothing was typed in between. The second click runs the whole path again and offers the data
    // a second time, and now the form closes.
    d.save_button->click();
    QCOMPARE(offered.size(), 2);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
}

// The store's text rule, told before the store is asked: the field is marked and named.
void TestProductDialog::texts_the_store_refuses_are_told_by_field_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Built from a QChar because a zero inside an ordinary C string would end it; this gives a
    // text of length 1.
    const QString zero(QChar(u'\0'));
    // One character over the limit of 200. Supplier and notes have a limit of 2000 and are tried
    // with 2001, so the messages also show that each field is told its own limit.
    QTest::newRow("code over 200") << "code" << QString(201, u'K')
                                   << "Product Code can be at most 200 characters long.";
    QTest::newRow("barcode with a zero") << "barcode" << QStringLiteral("869") + zero
                                         << "Barcode holds a zero character (U+0000), which cannot be stored.";
    QTest::newRow("name with a zero") << "name" << QStringLiteral("Ad") + zero
                                      << "Product Name holds a zero character (U+0000), which cannot be stored.";
    QTest::newRow("supplier over 2000") << "supplier" << QString(2001, u's')
                                        << "Supplier can be at most 2000 characters long.";
    QTest::newRow("notes over 2000") << "notes" << QString(2001, u'n')
                                     << "Notes can be at most 2000 characters long.";
}

void TestProductDialog::texts_the_store_refuses_are_told_by_field()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    AddProductDialog d(*db);
    d.retranslate_ui(EN);
    d.show();
    d.name_input->setText("Ad");
    d.code_input->setText("K-1");
    d.quantity_input->setText("1");
    // The map holds plain QWidget pointers because notes is a multi-line editor and the others are
    // line edits. That is why notes is set by itself and the cast to QLineEdit is used only for
    // the rest.
    const QMap<QString, QWidget *> fields{{"name", d.name_input},         {"code", d.code_input},
                                          {"barcode", d.barcode_input},   {"supplier", d.supplier_input},
                                          {"notes", d.notes_input}};
    if (field == "notes")
        d.notes_input->setPlainText(text);
    else
        static_cast<QLineEdit *>(fields[field])->setText(text);
    int stored = 0;
    d.store_step = [&stored](const ProductFormData &) { return ++stored, true; };
    d.save_button->click();

    // The refusal comes from the form: the text never reaches the store step, and the user gets a
    // single message.
    QCOMPARE(stored, 0);
    QVERIFY(d.isVisible());
    QCOMPARE(prompts->shown.size(), 1);
    QCOMPARE(prompts->shown[0].title, EN[u"form.invalid_title"]);
    QCOMPARE(prompts->shown[0].text, message);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        QCOMPARE(it.value()->property("invalid").toBool(), it.key() == field);

    // Mended: saved, and the mark goes.
    if (field == "notes")
        d.notes_input->setPlainText("kısa not");
    else
        static_cast<QLineEdit *>(fields[field])->setText("X");
    // The price has been empty all along and counts as 0, so the mended text is all the form needs
    // to be accepted.
    d.save_button->click();
    QCOMPARE(stored, 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(fields[field]->property("invalid").toBool(), false);
}

// A category name the store's text rule refuses is told as such, not as a name taken;
// the next refusal says what is wrong with its own name.
void TestProductDialog::category_name_the_store_refuses_is_told()
{
    AddProductDialog d(*db);
    d.retranslate_ui(EN);
    // One answer for each time the name is asked: 201 characters are too long, Aksesuar is already
    // stored, Kablo is accepted.
    prompts->text_answers = {QString(201, u'c'), QStringLiteral("Aksesuar"), QStringLiteral("Kablo")};
    // The call keeps asking until a name is accepted or the user gives up, so it returns only
    // after the third answer. Two messages for three questions show that the last one went
    // through.
    d.add_new_category();

    QCOMPARE(prompts->asked.size(), 3);
    QCOMPARE(prompts->shown.size(), 2);
    QCOMPARE(prompts->shown[0].text, QStringLiteral("Category can be at most 200 characters long."));
    QCOMPARE(prompts->shown[1].text, EN[u"msg.cat_exists"]);
    QStringList names;
    for (const CategoryRow &c : db->get_all_categories())
        names << c.category_name;
    // Neither refused name left anything in the store. The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    QCOMPARE(names, (QStringList{"Aksesuar", "Bilgisayar", "Kablo", "Yazıcı"}));
    QCOMPARE(d.category_input->currentText(), QStringLiteral("Kablo"));
}

void TestProductDialog::categories_follow_the_store()
{
    AddProductDialog d(*db);
    QStringList texts;
    QList<qlonglong> ids;
    // Reads the list as the user sees it, together with the id kept behind each entry.
    for (int i = 0; i < d.category_input->count(); ++i) {
        texts.append(d.category_input->itemText(i));
        ids.append(d.category_input->itemData(i).toLongLong());
    }
    QCOMPARE(texts, (QStringList{"Seçiniz...", "Aksesuar", "Bilgisayar", "Yazıcı"}));
    // The placeholder carries -1 in place of a category id, which tells it apart from the stored
    // categories.
    QCOMPARE(ids[0], qlonglong(-1));
    QCOMPARE(ids[2], bilgisayar_id);
    // categories_data leaves out the placeholder and so runs one behind the list: Bilgisayar is
    // entry 2 in the box but element 1 here.
    QCOMPARE(d.categories_data.size(), size_t(3));
    QCOMPARE(qlonglong(d.categories_data[1].first), bilgisayar_id);
    QCOMPARE(d.categories_data[1].second, QStringLiteral("Bilgisayar"));

    // A category added elsewhere shows after a refill, which starts afresh.
    QVERIFY(db->add_category("Kablo"));
    d.populate_categories();
    // The placeholder and four categories. A refill that forgot to clear the box would have added
    // these to the four entries already there.
    QCOMPARE(d.category_input->count(), 5);
    QCOMPARE(d.category_input->itemText(3), QStringLiteral("Kablo"));
    QCOMPARE(d.categories_data.size(), size_t(4));
}

void TestProductDialog::new_category_is_added_and_selected()
{
    AddProductDialog d(*db);
    d.retranslate_ui(EN);
    QCOMPARE(d.category_input->itemText(0), QStringLiteral("Select..."));
    // The trailing blank is part of the test: the name must reach both the store and the box with
    // it.
    prompts->text_answers = {QStringLiteral("Kırtasiye ")};
    // The recorder answers the question at once, so when click() returns the category has already
    // been stored and the box refilled.
    d.add_category_btn->click();

    QCOMPARE(prompts->asked.size(), 1);
    QCOMPARE(prompts->asked[0].what, Input::Text);
    QCOMPARE(prompts->asked[0].title, QStringLiteral("Add Category"));
    QCOMPARE(prompts->asked[0].label, QStringLiteral("Enter new category name:"));
    QCOMPARE(prompts->asked[0].parent, static_cast<QWidget *>(&d));
    QVERIFY(prompts->shown.isEmpty());

    // Stored as typed, trailing blank included, and picked in the form.
    std::optional<qlonglong> stored;
    for (const CategoryRow &c : db->get_all_categories())
        if (c.category_name == QStringLiteral("Kırtasiye "))
            stored = c.id;
    // Checked before it is read below; an optional tells "not found" apart from every possible id.
    QVERIFY(stored);
    QCOMPARE(d.category_input->currentText(), QStringLiteral("Kırtasiye "));
    QCOMPARE(d.category_input->currentData().toLongLong(), *stored);
    QCOMPARE(d.categories_data.size(), size_t(4));
    // The refill keeps the placeholder in the form's language.
    QCOMPARE(d.category_input->itemText(0), QStringLiteral("Select..."));
    d.code_input->setText("K");
    d.quantity_input->setText("1");
    // The id is converted because qlonglong and std::int64_t may be different types of the same
    // width, and QCOMPARE wants both sides alike.
    QCOMPARE(d.get_data()->category_id, std::optional<std::int64_t>(stored));
}

void TestProductDialog::existing_category_name_is_refused()
{
    AddProductDialog d(*db);
    // An entry other than the placeholder is picked first, so that a refusal that reset the
    // selection would be noticed.
    d.category_input->setCurrentIndex(3);
    // Refused, asked again with the name as typed, then cancelled.
    prompts->text_answers = {QStringLiteral("Aksesuar"), std::nullopt};
    d.add_new_category();

    QCOMPARE(prompts->asked.size(), 2);
    QCOMPARE(prompts->asked[0].text, QString());
    // The second question starts with the refused name, so the user can mend it instead of typing
    // it again; the first one starts empty.
    QCOMPARE(prompts->asked[1].text, QStringLiteral("Aksesuar"));
    QCOMPARE(prompts->shown.size(), 1);
    QCOMPARE(prompts->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts->shown[0].title, QStringLiteral("Hata"));
    QCOMPARE(prompts->shown[0].text, QStringLiteral("Kategori zaten mevcut."));
    QCOMPARE(prompts->shown[0].parent, static_cast<QWidget *>(&d));
    QCOMPARE(d.category_input->currentIndex(), 3);
    QCOMPARE(d.category_input->count(), 4);
    // Neither the refusal nor the cancelling changed anything: three categories in the store, four
    // entries in the box with the placeholder.
    QCOMPARE(db->get_all_categories().size(), size_t(3));

    // Mended on the second try: stored and picked.
    prompts->text_answers = {QStringLiteral("Aksesuar"), QStringLiteral("Aksesuar 2")};
    d.add_new_category();
    // The recorder goes on adding to its list across both calls, so the latest question is its
    // last element and not the one at index 1.
    QCOMPARE(prompts->asked.last().text, QStringLiteral("Aksesuar"));
    QCOMPARE(d.category_input->currentText(), QStringLiteral("Aksesuar 2"));
    QCOMPARE(db->get_all_categories().size(), size_t(4));
}

void TestProductDialog::cancelled_or_empty_category_name_does_nothing_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    // No value stands for a cancelled question, an empty text for one confirmed with nothing
    // typed. Both must end the same way.
    QTest::newRow("cancelled") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
}

void TestProductDialog::cancelled_or_empty_category_name_does_nothing()
{
    QFETCH(std::optional<QString>, answer);
    AddProductDialog d(*db);
    d.category_input->setCurrentIndex(2);
    prompts->text_answers = {answer};
    d.add_new_category();
    // Asked just once: an empty name ends the matter without a message, unlike a name already
    // taken, which is asked for again.
    QCOMPARE(prompts->asked.size(), 1);
    QVERIFY(prompts->shown.isEmpty());
    QCOMPARE(db->get_all_categories().size(), size_t(3));
    QCOMPARE(d.category_input->currentIndex(), 2);
}

void TestProductDialog::browse_puts_the_chosen_path_in_the_field()
{
    AddProductDialog d(*db);
    // Only one answer is queued, so the second click further down finds none, and that counts as
    // cancelling.
    prompts->file_answers = {QStringLiteral("/home/ayşe/Resimler/ürün 1.JPG")};
    d.browse_button->click();
    QCOMPARE(prompts->asked.size(), 1);
    QCOMPARE(prompts->asked[0].what, Input::OpenFile);
    QCOMPARE(prompts->asked[0].title, QStringLiteral("Görsel Seç"));
    QCOMPARE(prompts->asked[0].text, QString());
    QCOMPARE(prompts->asked[0].filter, QStringLiteral("Resim Dosyaları (*.png *.jpg *.jpeg *.bmp)"));
    QCOMPARE(prompts->asked[0].parent, static_cast<QWidget *>(&d));
    // The path is taken over exactly as chosen, with its blank, its letters beyond ASCII and its
    // upper-case ending.
    QCOMPARE(d.image_path_label->text(), QStringLiteral("/home/ayşe/Resimler/ürün 1.JPG"));

    // Cancelling the second choice keeps the first.
    d.browse_button->click();
    QCOMPARE(prompts->asked.size(), 2);
    QCOMPARE(d.image_path_label->text(), QStringLiteral("/home/ayşe/Resimler/ürün 1.JPG"));
}

void TestProductDialog::modify_form_shows_the_stored_product()
{
    const ProductRow row = stored_row();
    ModifyProductDialog d(row, *db);
    QCOMPARE(d.windowTitle(), QStringLiteral("Ürünü Düzenle"));
    QCOMPARE(d.save_button->text(), QStringLiteral("Güncelle"));
    // The stock of a stored product cannot be typed over here, unlike in the add form.
    QVERIFY(d.quantity_input->isReadOnly());
    QCOMPARE(d.quantity_input->text(), QStringLiteral("33"));
    // The row holds only the category's name; the form has to find the entry with that name, and
    // the id comes from there.
    QCOMPARE(d.category_input->currentData().toLongLong(), bilgisayar_id);
    QCOMPARE(d.currency_input->currentText(), QStringLiteral("EUR"));
    QCOMPARE(d.price_input->text(), QStringLiteral("12,5")); // a form starts Turkish
    QCOMPARE(d.notes_input->toPlainText(), QStringLiteral("iki satır\nnot"));

    // What the form shows is what it gives back.
    const ProductFormData expected{"Dizüstü Bilgisayar", bilgisayar_id, "NB-14", QStringLiteral("8690000123456"),
                                   33, 12.5, "EUR", "24 ay", "SN-1", "Öztürk Bilişim", "Şube", "Muhasebe",
                                   "FTR-1", "iki satır\nnot", "/resimler/nb.png"};
    const std::optional<ProductFormData> data = d.get_data();
    QVERIFY(data);
    // Opening the form and saving it unchanged must therefore leave the product as it was, field
    // by field.
    QCOMPARE(*data, expected);
}

void TestProductDialog::modify_form_falls_back_data()
{
    QTest::addColumn<std::optional<QString>>("category");
    QTest::addColumn<std::optional<QString>>("currency");
    QTest::addColumn<QString>("shown_category");
    QTest::addColumn<QString>("shown_currency");

    // A category or currency the lists do not hold falls back to the first entry: the placeholder
    // and TRY.
    QTest::newRow("gone category, unknown currency")
        << std::optional<QString>("Silinmiş") << std::optional<QString>("JPY") << "Seçiniz..." << "TRY";
    QTest::newRow("no category, no currency")
        << std::optional<QString>() << std::optional<QString>() << "Seçiniz..." << "TRY";
    QTest::newRow("empty category, last currency")
        << std::optional<QString>("") << std::optional<QString>("GBP") << "Seçiniz..." << "GBP";
    // The name has to match exactly; bilgisayar is not taken for the stored Bilgisayar.
    QTest::newRow("category differing in case only")
        << std::optional<QString>("bilgisayar") << std::optional<QString>("TRY") << "Seçiniz..." << "TRY";
}

void TestProductDialog::modify_form_falls_back()
{
    QFETCH(std::optional<QString>, category);
    QFETCH(std::optional<QString>, currency);
    QFETCH(QString, shown_category);
    QFETCH(QString, shown_currency);

    ProductRow row = stored_row();
    row.category_name = category;
    row.price_currency = currency;
    // The fields without a value must show as empty texts, not as some word for a missing value.
    row.barcode.reset();
    row.notes.reset();
    row.image_path.reset();
    ModifyProductDialog d(row, *db);
    QCOMPARE(d.category_input->currentText(), shown_category);
    QCOMPARE(d.currency_input->currentText(), shown_currency);
    QCOMPARE(d.barcode_input->text(), QString());
    QCOMPARE(d.notes_input->toPlainText(), QString());
    QCOMPARE(d.image_path_label->text(), QString());
    // The fallback reaches the data as well: the placeholder gives no category, so the name that
    // was not found is not carried along.
    QVERIFY(!d.get_data()->category_id);
}

void TestProductDialog::price_text_follows_the_form_language_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<std::optional<double>>("stored");
    QTest::addColumn<QString>("shown");
    // Kept apart from the stored value because the two may differ: 0.1 + 0.2 is stored with binary
    // noise, shown as 0,3 and read back as 0.3.
    QTest::addColumn<double>("read_back");

    // At least one decimal is shown, so 12 appears as 12,0, and a missing price looks like zero.
    QTest::newRow("tr whole") << "TR" << std::optional<double>(12.0) << "12,0" << 12.0;
    QTest::newRow("tr fraction") << "TR" << std::optional<double>(12.5) << "12,5" << 12.5;
    QTest::newRow("tr none") << "TR" << std::optional<double>() << "0,0" << 0.0;
    // The form writes no thousands separators: 1234.56 becomes 1234,56. The one sign in the text
    // is thus the decimal sign.
    QTest::newRow("tr thousands") << "TR" << std::optional<double>(1234.56) << "1234,56" << 1234.56;
    QTest::newRow("tr binary noise") << "TR" << std::optional<double>(0.1 + 0.2) << "0,3" << 0.3;
    QTest::newRow("en whole") << "EN" << std::optional<double>(12.0) << "12.0" << 12.0;
    QTest::newRow("en fraction") << "EN" << std::optional<double>(12.5) << "12.5" << 12.5;
    QTest::newRow("en zero") << "EN" << std::optional<double>(0.0) << "0.0" << 0.0;
    QTest::newRow("en thousands") << "EN" << std::optional<double>(1234.0) << "1234.0" << 1234.0;
}

void TestProductDialog::price_text_follows_the_form_language()
{
    QFETCH(QString, language);
    QFETCH(std::optional<double>, stored);
    QFETCH(QString, shown);
    QFETCH(double, read_back);
    const TextTable &T = table_for_language(language);

    // First the formatting function by itself, then the same text through the form, so a failure
    // shows which of the two is wrong.
    QCOMPARE(price_input_text(stored, T.language()), shown);
    // The modify form fills itself before it is translated; the price follows.
    ProductRow row = stored_row();
    row.price = stored;
    ModifyProductDialog d(row, *db);
    // The constructor has already written the price in the Turkish way. For an English form this
    // call must turn 12,5 into 12.5, or the text would not suit the language it is read in.
    d.retranslate_ui(T);
    QCOMPARE(d.price_input->text(), shown);
    // and the form reads its own text back
    const std::optional<ProductFormData> data = d.get_data();
    QVERIFY(data);
    QCOMPARE(data->price, read_back);
}

void TestProductDialog::retranslate_sets_the_labels_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");

    // name, category, code, barcode, serial, quantity, price, warranty, supplier, project,
    // customer, invoice, image, notes; the four sections; the buttons add category, browse,
    // save, cancel; the image placeholder; the category placeholder; the window title.
    QTest::newRow("TR") << "TR"
                        << QStringList{"Ürün Adı (*):", "Kategori:", "Ürün Kodu (*):", "Barkod:", "Seri No:",
                                       "Başlangıç Stoğu (*):", "Fiyat:", "Garanti:", "Tedarikçi:", "Proje:",
                                       "Zimmet/Müşteri:", "Fatura No:", "Ürün Görseli:", "Notlar:",
                                       "Genel Bilgiler", "Stok ve Fiyat", "Diğer Bilgiler", "Görsel ve Notlar",
                                       "Yeni Kategori Ekle", "Gözat...", "Kaydet", "Vazgeç",
                                       "Ürün görseli seçilmedi...", "Seçiniz...", "Yeni Ürün Ekle"};
    QTest::newRow("EN") << "EN"
                        << QStringList{"Product Name (*):", "Category:", "Product Code (*):", "Barcode:",
                                       "Serial No:", "Initial Stock (*):", "Price:", "Warranty:", "Supplier:",
                                       "Project:", "Assignee/Customer:", "Invoice No:", "Product Image:", "Notes:",
                                       "General Information", "Stock and Price", "Other Information",
                                       "Image and Notes", "Add New Category", "Browse...", "Save", "Cancel",
                                       "No product image selected...", "Select...", "Add Product"};
}

void TestProductDialog::retranslate_sets_the_labels()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    const TextTable &T = table_for_language(language);

    // Takes the base class, so one function reads both forms. Field labels pass through plain()
    // because of their markup; section titles are compared as they are.
    const auto shown = [](BaseProductDialog &d) {
        QStringList s;
        for (QLabel *l : {d.name_label, d.category_label, d.code_label, d.barcode_label, d.serial_number_label,
                          d.quantity_label, d.price_label, d.warranty_label, d.supplier_label,
                          d.project_name_label, d.customer_label, d.invoice_label, d.image_label, d.notes_label})
            s.append(plain(l->text()));
        for (QLabel *l : {d.general_title, d.stock_title, d.extra_title, d.media_title})
            s.append(l->text());
        s << d.add_category_btn->text() << d.browse_button->text() << d.save_button->text()
          << d.cancel_button->text() << d.image_path_label->placeholderText() << d.category_input->itemText(0)
          << d.windowTitle();
        return s;
    };

    AddProductDialog add(*db);
    add.retranslate_ui(T);
    QCOMPARE(shown(add), texts);
    // plain() removes the markup from the compared texts, so the bold type needs a check of its
    // own.
    QVERIFY(add.name_label->text().startsWith("<b>"));
    QCOMPARE(add.general_title->property("sectionTitle").toBool(), true);

    // The modify form has a title and a save button of its own, in the same language.
    ModifyProductDialog modify(stored_row(), *db);
    modify.retranslate_ui(T);
    QStringList expected = texts;
    // Counted from 0: 14 field labels, 4 section titles, then add category at 18, browse at 19 and
    // save at 20. The window title is the last, at 24.
    expected[20] = language == "TR" ? QStringLiteral("Güncelle") : QStringLiteral("Update");
    expected[24] = language == "TR" ? QStringLiteral("Ürünü Düzenle") : QStringLiteral("Edit Product");
    QCOMPARE(shown(modify), expected);
}

// The tests create widgets, which Qt allows only once a QApplication exists, hence the GUI form of
// the main macro.
TARVIK_GUI_TEST_MAIN(TestProductDialog)
#include "test_product_dialog.moc"
