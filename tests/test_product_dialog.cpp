#include "store/database.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;
using Input = test::RecordingPrompts::Input;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tarvik {
// Shown by QCOMPARE when two forms differ.
char *toString(const ProductFormData &d)
{
    const auto opt = [](const auto &v) { return v ? QStringLiteral("%1").arg(*v) : QStringLiteral("<none>"); };
    const QStringList parts{d.name,     opt(d.category_id), d.code,     opt(d.barcode),  QString::number(d.quantity),
                            QString::number(d.price, 'g', 17), d.currency, d.warranty, d.serial,
                            d.supplier, d.project,          d.customer, d.invoice,       d.notes,
                            d.image_path};
    return qstrdup(("{" + parts.join(" | ") + "}").toUtf8().constData());
}
} // namespace tarvik

namespace {

QString plain(const QString &rich) { return QTextDocumentFragment::fromHtml(rich).toPlainText(); }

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
    void categories_follow_the_store();
    void new_category_is_added_and_selected();
    void existing_category_name_is_refused();
    void cancelled_or_empty_category_name_does_nothing_data();
    void cancelled_or_empty_category_name_does_nothing();
    void browse_puts_the_chosen_path_in_the_field();
    void modify_form_shows_the_stored_product();
    void modify_form_falls_back_data();
    void modify_form_falls_back();
    void price_text_follows_the_system_locale_data();
    void price_text_follows_the_system_locale();
    void retranslate_sets_the_labels_data();
    void retranslate_sets_the_labels();

private:
    std::unique_ptr<Database> db;
    std::unique_ptr<test::RecordingPrompts> prompts;
    std::unique_ptr<QTemporaryDir> dir;
    qlonglong bilgisayar_id = 0;
};

void TestProductDialog::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    db = std::make_unique<Database>(dir->filePath("stok_takip.db"));
    // Stored out of name order on purpose: the list follows the store's order by name.
    for (const char *name : {"Yazıcı", "Aksesuar", "Bilgisayar"})
        QVERIFY(db->add_category(QString::fromUtf8(name)));
    for (const CategoryRow &c : db->get_all_categories())
        if (c.category_name == QLatin1String("Bilgisayar"))
            bilgisayar_id = c.id;
    prompts = std::make_unique<test::RecordingPrompts>();
}

void TestProductDialog::cleanup()
{
    prompts.reset();
    db.reset();
    dir.reset();
}

void TestProductDialog::form_stands_in_four_sections()
{
    AddProductDialog d(*db);
    auto *scroll = d.findChild<QScrollArea *>();
    QVERIFY(scroll && scroll->widgetResizable());
    auto *sections = qobject_cast<QFormLayout *>(scroll->widget()->layout());
    QVERIFY(sections);
    QCOMPARE(sections->rowWrapPolicy(), QFormLayout::WrapAllRows);
    QCOMPARE(sections->rowCount(), 4);

    // Each section: its title, then (label, fields side by side) in order.
    using Row = std::pair<QLabel *, QList<QWidget *>>;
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
    QCOMPARE(d.currency_input->itemText(0), QStringLiteral("TRY"));
    QCOMPARE(d.currency_input->itemText(3), QStringLiteral("GBP"));
    QCOMPARE(d.cancel_button->objectName(), QStringLiteral("Secondary"));
    QVERIFY(d.image_path_label->isReadOnly());
    QVERIFY(!d.quantity_input->isReadOnly());
}

void TestProductDialog::get_data_reads_the_price_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<double>>("price"); // none: unreadable

    QTest::newRow("empty") << "" << std::optional<double>(0.0);
    QTest::newRow("decimal comma") << "12,50" << std::optional<double>(12.5);
    QTest::newRow("decimal point") << "12.50" << std::optional<double>(12.5);
    QTest::newRow("no integer part") << ".5" << std::optional<double>(0.5);
    QTest::newRow("exponent") << "1e3" << std::optional<double>(1000.0);
    QTest::newRow("Turkish grouping") << "1.234,50" << std::optional<double>();
    QTest::newRow("English grouping") << "1,234.50" << std::optional<double>();
    QTest::newRow("letters") << "abc" << std::optional<double>();
    QTest::newRow("trailing letters") << "12.5 TL" << std::optional<double>();
    QTest::newRow("too large for a double") << "1e400" << std::optional<double>();
    QTest::newRow("infinity") << "inf" << std::optional<double>();
}

void TestProductDialog::get_data_reads_the_price()
{
    QFETCH(QString, typed);
    QFETCH(std::optional<double>, price);

    AddProductDialog d(*db);
    d.quantity_input->setText("1");
    d.price_input->setText(typed);
    const std::optional<ProductFormData> data = d.get_data();
    if (price) {
        QVERIFY(data);
        QCOMPARE(data->price, *price);
        QVERIFY(prompts->shown.isEmpty());
    } else {
        QVERIFY(!data);
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].kind, Kind::Critical);
        QCOMPARE(prompts->shown[0].title, QStringLiteral("Geçersiz Değer"));
        QCOMPARE(prompts->shown[0].text, QStringLiteral("Lütfen Fiyat ve Adet alanlarına geçerli sayılar girin."));
        QCOMPARE(prompts->shown[0].parent, static_cast<QWidget *>(&d));
    }
}

void TestProductDialog::get_data_reads_the_quantity_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<std::int64_t>>("quantity");

    QTest::newRow("empty") << "" << std::optional<std::int64_t>(0);
    QTest::newRow("integer") << "42" << std::optional<std::int64_t>(42);
    QTest::newRow("decimal") << "4.5" << std::optional<std::int64_t>();
    QTest::newRow("exponent") << "1e3" << std::optional<std::int64_t>();
    QTest::newRow("grouped") << "1.000" << std::optional<std::int64_t>();
    QTest::newRow("letters") << "on" << std::optional<std::int64_t>();
}

void TestProductDialog::get_data_reads_the_quantity()
{
    QFETCH(QString, typed);
    QFETCH(std::optional<std::int64_t>, quantity);

    AddProductDialog d(*db);
    d.price_input->setText("1,5");
    d.quantity_input->setText(typed);
    const std::optional<ProductFormData> data = d.get_data();
    QCOMPARE(data.has_value(), quantity.has_value());
    if (quantity) {
        QCOMPARE(data->quantity, *quantity);
    } else {
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].title, QStringLiteral("Geçersiz Değer"));
    }
}

void TestProductDialog::get_data_returns_every_field_as_typed()
{
    AddProductDialog d(*db);
    d.name_input->setText(" Ad ");
    d.category_input->setCurrentIndex(d.category_input->findText("Bilgisayar"));
    d.code_input->setText(" K-1 ");
    d.barcode_input->setText(" 869 ");
    d.serial_number_input->setText(" SN ");
    d.quantity_input->setText("5");
    d.price_input->setText("9,99");
    d.currency_input->setCurrentIndex(d.currency_input->findText("USD"));
    d.warranty_input->setText(" 2 yıl ");
    d.supplier_input->setText(" Tedarikçi ");
    d.project_name_input->setText(" Proje ");
    d.customer_input->setText(" Müşteri ");
    d.invoice_input->setText(" F-1 ");
    d.notes_input->setPlainText(" satır 1\nsatır 2 ");
    d.image_path_label->setText("/tmp/a b.png");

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
        QCOMPARE(d.category_input->currentIndex(), 0);
        const std::optional<ProductFormData> data = d.get_data();
        QVERIFY(data);
        QVERIFY(!data->barcode);
        QVERIFY(!data->category_id);
        QVERIFY(db->add_product(*data));
    }
    QCOMPARE(db->get_all_products().size(), size_t(2));
}

void TestProductDialog::save_requires_name_code_and_quantity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("all filled") << "Ad" << "K" << "0" << true;
    QTest::newRow("blanks count as filled") << "  " << " " << "1" << true;
    QTest::newRow("no name") << "" << "K" << "1" << false;
    QTest::newRow("no code") << "Ad" << "" << "1" << false;
    QTest::newRow("no quantity") << "Ad" << "K" << "" << false;
}

void TestProductDialog::save_requires_name_code_and_quantity()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, quantity);
    QFETCH(bool, accepted);

    AddProductDialog d(*db);
    d.show();
    d.name_input->setText(name);
    d.code_input->setText(code);
    d.quantity_input->setText(quantity);
    d.save_button->click();
    QCOMPARE(d.result() == QDialog::Accepted, accepted);
    QCOMPARE(d.isVisible(), !accepted);
    if (accepted) {
        QVERIFY(prompts->shown.isEmpty());
    } else {
        QCOMPARE(prompts->shown.size(), 1);
        QCOMPARE(prompts->shown[0].kind, Kind::Warning);
        QCOMPARE(prompts->shown[0].title, QStringLiteral("Eksik Bilgi"));
        QCOMPARE(prompts->shown[0].text, QStringLiteral("Lütfen yıldızlı (*) alanları doldurun."));
        QCOMPARE(d.name_input->text(), name); // nothing typed is lost
    }
}

void TestProductDialog::categories_follow_the_store()
{
    AddProductDialog d(*db);
    QStringList texts;
    QList<qlonglong> ids;
    for (int i = 0; i < d.category_input->count(); ++i) {
        texts.append(d.category_input->itemText(i));
        ids.append(d.category_input->itemData(i).toLongLong());
    }
    QCOMPARE(texts, (QStringList{"Seçiniz...", "Aksesuar", "Bilgisayar", "Yazıcı"}));
    QCOMPARE(ids[0], qlonglong(-1));
    QCOMPARE(ids[2], bilgisayar_id);
    QCOMPARE(d.categories_data.size(), size_t(3));
    QCOMPARE(qlonglong(d.categories_data[1].first), bilgisayar_id);
    QCOMPARE(d.categories_data[1].second, QStringLiteral("Bilgisayar"));

    // A category added elsewhere shows after a refill, which starts afresh.
    QVERIFY(db->add_category("Kablo"));
    d.populate_categories();
    QCOMPARE(d.category_input->count(), 5);
    QCOMPARE(d.category_input->itemText(3), QStringLiteral("Kablo"));
    QCOMPARE(d.categories_data.size(), size_t(4));
}

void TestProductDialog::new_category_is_added_and_selected()
{
    AddProductDialog d(*db);
    d.retranslate_ui(EN);
    QCOMPARE(d.category_input->itemText(0), QStringLiteral("Select..."));
    prompts->text_answers = {QStringLiteral("Kırtasiye ")};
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
    QVERIFY(stored);
    QCOMPARE(d.category_input->currentText(), QStringLiteral("Kırtasiye "));
    QCOMPARE(d.category_input->currentData().toLongLong(), *stored);
    QCOMPARE(d.categories_data.size(), size_t(4));
    // The refill keeps the placeholder in the form's language.
    QCOMPARE(d.category_input->itemText(0), QStringLiteral("Select..."));
    d.code_input->setText("K");
    d.quantity_input->setText("1");
    QCOMPARE(d.get_data()->category_id, std::optional<std::int64_t>(stored));
}

void TestProductDialog::existing_category_name_is_refused()
{
    AddProductDialog d(*db);
    d.category_input->setCurrentIndex(3);
    prompts->text_answers = {QStringLiteral("Aksesuar")};
    d.add_new_category();

    QCOMPARE(prompts->shown.size(), 1);
    QCOMPARE(prompts->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts->shown[0].title, QStringLiteral("Hata"));
    QCOMPARE(prompts->shown[0].text, QStringLiteral("Kategori zaten mevcut."));
    QCOMPARE(prompts->shown[0].parent, static_cast<QWidget *>(&d));
    QCOMPARE(d.category_input->currentIndex(), 3);
    QCOMPARE(d.category_input->count(), 4);
    QCOMPARE(db->get_all_categories().size(), size_t(3));
}

void TestProductDialog::cancelled_or_empty_category_name_does_nothing_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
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
    QCOMPARE(prompts->asked.size(), 1);
    QVERIFY(prompts->shown.isEmpty());
    QCOMPARE(db->get_all_categories().size(), size_t(3));
    QCOMPARE(d.category_input->currentIndex(), 2);
}

void TestProductDialog::browse_puts_the_chosen_path_in_the_field()
{
    AddProductDialog d(*db);
    prompts->file_answers = {QStringLiteral("/home/ayşe/Resimler/ürün 1.JPG")};
    d.browse_button->click();
    QCOMPARE(prompts->asked.size(), 1);
    QCOMPARE(prompts->asked[0].what, Input::OpenFile);
    QCOMPARE(prompts->asked[0].title, QStringLiteral("Görsel Seç"));
    QCOMPARE(prompts->asked[0].text, QString());
    QCOMPARE(prompts->asked[0].filter, QStringLiteral("Resim Dosyaları (*.png *.jpg *.jpeg *.bmp)"));
    QCOMPARE(prompts->asked[0].parent, static_cast<QWidget *>(&d));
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
    QVERIFY(d.quantity_input->isReadOnly());
    QCOMPARE(d.quantity_input->text(), QStringLiteral("33"));
    QCOMPARE(d.category_input->currentData().toLongLong(), bilgisayar_id);
    QCOMPARE(d.currency_input->currentText(), QStringLiteral("EUR"));
    QCOMPARE(d.price_input->text(), QStringLiteral("12.5")); // the tests run in the C locale
    QCOMPARE(d.notes_input->toPlainText(), QStringLiteral("iki satır\nnot"));

    // What the form shows is what it gives back.
    const ProductFormData expected{"Dizüstü Bilgisayar", bilgisayar_id, "NB-14", QStringLiteral("8690000123456"),
                                   33, 12.5, "EUR", "24 ay", "SN-1", "Öztürk Bilişim", "Şube", "Muhasebe",
                                   "FTR-1", "iki satır\nnot", "/resimler/nb.png"};
    const std::optional<ProductFormData> data = d.get_data();
    QVERIFY(data);
    QCOMPARE(*data, expected);
}

void TestProductDialog::modify_form_falls_back_data()
{
    QTest::addColumn<std::optional<QString>>("category");
    QTest::addColumn<std::optional<QString>>("currency");
    QTest::addColumn<QString>("shown_category");
    QTest::addColumn<QString>("shown_currency");

    QTest::newRow("gone category, unknown currency")
        << std::optional<QString>("Silinmiş") << std::optional<QString>("JPY") << "Seçiniz..." << "TRY";
    QTest::newRow("no category, no currency")
        << std::optional<QString>() << std::optional<QString>() << "Seçiniz..." << "TRY";
    QTest::newRow("empty category, last currency")
        << std::optional<QString>("") << std::optional<QString>("GBP") << "Seçiniz..." << "GBP";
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
    row.barcode.reset();
    row.notes.reset();
    row.image_path.reset();
    ModifyProductDialog d(row, *db);
    QCOMPARE(d.category_input->currentText(), shown_category);
    QCOMPARE(d.currency_input->currentText(), shown_currency);
    QCOMPARE(d.barcode_input->text(), QString());
    QCOMPARE(d.notes_input->toPlainText(), QString());
    QCOMPARE(d.image_path_label->text(), QString());
    QVERIFY(!d.get_data()->category_id);
}

void TestProductDialog::price_text_follows_the_system_locale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<std::optional<double>>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("tr whole") << "tr_TR.UTF-8" << std::optional<double>(12.0) << "12,0";
    QTest::newRow("tr fraction") << "tr_TR.UTF-8" << std::optional<double>(12.5) << "12,5";
    QTest::newRow("tr none") << "tr_TR.UTF-8" << std::optional<double>() << "0,0";
    QTest::newRow("tr shortest") << "tr_TR.UTF-8" << std::optional<double>(0.1 + 0.2) << "0,30000000000000004";
    QTest::newRow("en whole") << "en_US.UTF-8" << std::optional<double>(12.0) << "12.0";
    QTest::newRow("en zero") << "en_US.UTF-8" << std::optional<double>(0.0) << "0.0";
    QTest::newRow("en large") << "en_US.UTF-8" << std::optional<double>(1e16) << "10000000000000000.0";
    QTest::newRow("en small") << "en_US.UTF-8" << std::optional<double>(0.0001) << "0.0001";
}

void TestProductDialog::price_text_follows_the_system_locale()
{
    QFETCH(QString, locale);
    QFETCH(std::optional<double>, stored);
    QFETCH(QString, shown);

    // The system locale is fixed for the life of a process, so each row runs again in a
    // child process started with that locale.
    if (qEnvironmentVariable("LC_ALL") != locale) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        env.insert("LANG", locale);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("%1:%2").arg(QTest::currentTestFunction(), QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestProductDialog::price_text_follows_the_system_locale("),
                 output.constData());
        return;
    }

    ProductRow row = stored_row();
    row.price = stored;
    ModifyProductDialog d(row, *db);
    QCOMPARE(d.price_input->text(), shown);
    // and the form reads its own text back as the stored number
    QCOMPARE(d.get_data()->price, stored.value_or(0.0));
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
    QVERIFY(add.name_label->text().startsWith("<b>"));
    QCOMPARE(add.general_title->property("sectionTitle").toBool(), true);

    // The modify form has a title and a save button of its own, in the same language.
    ModifyProductDialog modify(stored_row(), *db);
    modify.retranslate_ui(T);
    QStringList expected = texts;
    expected[20] = language == "TR" ? QStringLiteral("Güncelle") : QStringLiteral("Update");
    expected[24] = language == "TR" ? QStringLiteral("Ürünü Düzenle") : QStringLiteral("Edit Product");
    QCOMPARE(shown(modify), expected);
}

TARVIK_GUI_TEST_MAIN(TestProductDialog)
#include "test_product_dialog.moc"
