// The Print Labels command through a real main window: the action follows the selection,
// the dialog takes the products as the table shows them, lists those that get no label,
// and prints the others (to a PDF file in place of a printer).

#include "base/paths.h"
#include "store/database.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/label_dialog.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>

#include <memory>

using namespace tarvik;
using tarvik::test::when_modal;

// Lets a test data column and QFETCH hold a Refusal through Qt's meta-type system. The macro has
// to stand at global scope, outside every namespace.
Q_DECLARE_METATYPE(tarvik::labels::Refusal)

namespace {

// The menu of the menu bar that holds `action`, or none.
QMenu *menu_holding(MainWindow &w, QAction *action)
{
    // Only the direct entries of each top-level menu are searched, so an action inside a submenu
    // gives nullptr. A bar entry that opens no menu has a null menu(), hence the test before its
    // actions are read.
    for (QAction *entry : test::named<QMenuBar>(w, "MenuBar")->actions()) {
        if (entry->menu() && entry->menu()->actions().contains(action))
            return entry->menu();
    }
    return nullptr;
}

// Counts page objects by their raw bytes. The newline or space after "/Page" is part of the
// pattern because the page tree's own "/Type /Pages" would otherwise count as a page.
qsizetype pdf_pages(const QByteArray &pdf) { return pdf.count("/Type /Page\n") + pdf.count("/Type /Page "); }

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each starts
// with its own folder, database and prompt recorder. Windows are locals of the tests and are
// therefore gone before cleanup() releases the database they were opened on.
class TestLabelDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void action_follows_the_selection_and_the_language();
    void prints_the_selected_products_and_lists_the_refused();
    void nothing_printable_keeps_print_off();
    void refused_lines_name_product_code_and_reason_data();
    void refused_lines_name_product_code_and_reason();

private:
    std::unique_ptr<MainWindow> open_window();
    void select_codes(MainWindow &w, const QStringList &codes);
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestLabelDialog::init()
{
    // The counter outlives the single test: folders become labels1, labels2 and so on, and no test
    // opens the stok.db of an earlier one.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("labels%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a window and a test. Checks of first-time values, such as the layout
    // preselected in the dialog, need them empty here.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));

    // One form is reused for three products, so a field that is not assigned again carries over,
    // as the currency does. The order of insertion matters too: the table shows the newest first,
    // which makes Çay row 0 and Vida row 2.
    ProductFormData p;
    p.name = "Vida";
    p.code = "V-1";
    p.currency = "TRY";
    QVERIFY(db_->add_product(p));
    p.name = "HDMI Kablo";
    p.code = "K-1";
    p.barcode = "8690000000005";
    p.price = 12.5;
    QVERIFY(db_->add_product(p));
    p.name = "Çay";
    p.code = "ÇAY-01";
    // Without the reset Çay would inherit the cable's barcode, which is preferred to the product
    // code, and would no longer be refused.
    p.barcode.reset();
    p.price = 0;
    QVERIFY(db_->add_product(p));
}

// The test object lives for the whole run, so without these resets the database would stay open
// until the next init() replaces it.
void TestLabelDialog::cleanup()
{
    db_.reset();
    prompts_.reset();
}

// The user is added only when the database lacks it, so a test may open more than one window.
// Failure ends in qFatal because QVERIFY returns without a value, which a function with a result
// cannot do.
std::unique_ptr<MainWindow> TestLabelDialog::open_window()
{
    // Printing labels changes nothing: the least of the roles may do it.
    if (!db_->_get_user_row("u_viewer") && !db_->add_user("u_viewer", "Parola123", "viewer"))
        qFatal("cannot create the user");
    auto w = std::make_unique<MainWindow>(*db_, "u_viewer");
    w->show();
    return w;
}

// Replaces the selection with the rows whose code is in the list. It walks the proxy model, so
// only rows the table currently shows can be selected, and a code that matches none is passed over
// silently.
void TestLabelDialog::select_codes(MainWindow &w, const QStringList &codes)
{
    const test::WindowParts ui(w);
    ui.product_table->clearSelection();
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
        // Column 3 supplies the code to compare. The Rows flag widens the single index to its
        // whole row, and Select adds to what earlier turns of the loop chose instead of replacing
        // it.
        if (codes.contains(ui.proxy_model->index(r, 3).data().toString()))
            ui.product_table->selectionModel()->select(ui.proxy_model->index(r, 1),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TestLabelDialog::action_follows_the_selection_and_the_language()
{
    auto w = open_window();
    const test::WindowParts ui(*w);
    QAction *action = test::named<QAction>(*w, "print_labels_action");
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Etiket Yazdır..."));
    // Compares menu pointers, not titles, so the check does not depend on the language.
    QCOMPARE(menu_holding(*w, action), menu_holding(*w, test::named<QAction>(*w, "export_excel_action")));
    QVERIFY(!action->isEnabled());

    select_codes(*w, {"V-1"});
    QVERIFY(action->isEnabled());
    ui.product_table->clearSelection();
    QVERIFY(!action->isEnabled());

    // The other language gives the menus new texts and they still offer it.
    select_codes(*w, {"K-1"});
    // The row is selected before the switch, so the last check also shows that the enabled state
    // survives the new texts.
    ui.switch_language(QStringLiteral("EN"));
    QCOMPARE(action->text(), QStringLiteral("Print Labels..."));
    QVERIFY(menu_holding(*w, action));
    QVERIFY(action->isEnabled());
}

void TestLabelDialog::prints_the_selected_products_and_lists_the_refused()
{
    auto w = open_window();
    const test::WindowParts ui(*w);
    select_codes(*w, {"V-1", "K-1", "ÇAY-01"});
    const QString pdf_path = QDir(dir_).filePath("labels.pdf");

    // The checks in the callback run only if the dialog opens, and a failed QCOMPARE there leaves
    // just the lambda. This flag makes the test fail when the dialog never came up.
    bool seen = false;
    when_modal<LabelDialog>([&](LabelDialog *d) {
        seen = true;
        // The products as the table shows them, in its order (newest first).
        const std::vector<labels::LabelProduct> &products = d->plan().products;
        QCOMPARE(products.size(), size_t(3));
        QCOMPARE(products[0].name, QStringLiteral("Çay"));
        QCOMPARE(products[1].name, QStringLiteral("HDMI Kablo"));
        // The price as a Turkish customer reads it on the shelf.
        QCOMPARE(products[1].price, QStringLiteral("12,50 TL"));
        QCOMPARE(products[1].barcode, std::optional<QString>(QStringLiteral("8690000000005")));
        // init() gives Vida neither price nor barcode, and both must arrive as absent, not as a
        // zero or a made-up value.
        QCOMPARE(products[2].price, QString());
        QCOMPARE(products[2].barcode, std::optional<QString>());
        QCOMPARE(d->layout_combo->currentData().toString(), QStringLiteral("a4_3x8"));
        QCOMPARE(d->copies_spin->value(), 1);

        // Çay's code has a Turkish letter: listed with the reason, the others print.
        QVERIFY(d->refused_list->isVisible());
        QCOMPARE(d->refused_list->toPlainText(),
                 QStringLiteral("Çay (ÇAY-01): ") + TR[u"labels.why.not_typeable"]);
        // Three are selected but only two can be printed: 2 x 1 copy = 2 labels, which share one
        // sheet.
        QCOMPARE(d->summary_label->text(), QStringLiteral("Seçili ürün: 3, etiket: 2, sayfa: 1"));

        d->select_layout("roll_50x30");
        d->copies_spin->setValue(3);
        // Copies multiply the printable products only: 2 x 3 = 6 labels, and the roll takes one
        // label per page.
        QCOMPARE(d->summary_label->text(), QStringLiteral("Seçili ürün: 3, etiket: 6, sayfa: 6"));

        // A cancelled print dialog leaves the label dialog open and prints nothing.
        d->set_printer_chooser([](QPrinter &, QWidget *) { return false; });
        d->print_button->click();
        QVERIFY(d->isVisible());
        QVERIFY(!QFile::exists(pdf_path));

        // Takes the place of the system's print dialog: it sets up the printer it is handed, and
        // true means the user accepted.
        d->set_printer_chooser([&pdf_path](QPrinter &printer, QWidget *) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf_path);
            return true;
        });
        d->print_button->click();
    });
    test::named<QAction>(*w, "print_labels_action")->trigger();
    QVERIFY(seen);
    // Success is told in the status bar alone, without a message box.
    QVERIFY(prompts_->shown.isEmpty());

    const QByteArray pdf = test::read_all(pdf_path);
    QCOMPARE(pdf_pages(pdf), qsizetype(6));
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("6 etiket yazdırıldı."));

    // The layout is remembered for the next time.
    QString layout_next_time;
    // This callback has to be in place before trigger(), which opens the dialog. Rejecting it
    // prints nothing; the layout read here was stored by the earlier print.
    when_modal<LabelDialog>([&](LabelDialog *d) {
        layout_next_time = d->selected_layout().id;
        d->reject();
    });
    test::named<QAction>(*w, "print_labels_action")->trigger();
    QCOMPARE(layout_next_time, QStringLiteral("roll_50x30"));
}

void TestLabelDialog::nothing_printable_keeps_print_off()
{
    auto w = open_window();
    const test::WindowParts ui(*w);
    select_codes(*w, {"ÇAY-01"});
    // Both flags start at the value that fails, so a dialog that never opens fails the test as
    // well. The checks stand after trigger(), where a failure ends the test itself.
    bool print_enabled = true;
    bool listed = false;
    when_modal<LabelDialog>([&](LabelDialog *d) {
        print_enabled = d->print_button->isEnabled();
        listed = d->refused_list->toPlainText().startsWith(QStringLiteral("Çay (ÇAY-01): "));
        d->reject();
    });
    test::named<QAction>(*w, "print_labels_action")->trigger();
    QVERIFY(!print_enabled);
    QVERIFY(listed);
    QVERIFY(ui.status_bar->currentMessage().isEmpty());
}

void TestLabelDialog::refused_lines_name_product_code_and_reason_data()
{
    QTest::addColumn<labels::Refusal>("refusal");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty") << labels::Refusal::Empty << QString()
                           << "Pencil (): it has neither a barcode nor a product code";
    QTest::newRow("not typeable") << labels::Refusal::NotTypeable << QString()
                                  << "Pencil (P-1): the code holds a character a barcode scanner cannot type back; "
                                     "only English letters, digits and signs can be printed";
    // The only row with a detail: the encoder's own message is appended to the sentence.
    QTest::newRow("encoder") << labels::Refusal::Encoder << "Input too long"
                             << "Pencil (P-1): the barcode could not be made: Input too long";
    QTest::newRow("too wide") << labels::Refusal::TooWide << QString()
                              << "Pencil (P-1): the code is too long for this label";
}

void TestLabelDialog::refused_lines_name_product_code_and_reason()
{
    QFETCH(labels::Refusal, refusal);
    QFETCH(QString, detail);
    QFETCH(QString, line);

    labels::LabelPlan plan;
    // The refused entry points at index 1, so a name taken from the first product would show up as
    // Eraser.
    plan.products = {{"Eraser", {}, std::nullopt, "E-1"}, {"Pencil", {}, std::nullopt, "P-1"}};
    // The code in the line comes from the refused entry, not from the product. In the "empty" row
    // the product still has P-1, yet the expected text is "Pencil ()".
    plan.refused.push_back({1, refusal == labels::Refusal::Empty ? QString() : QStringLiteral("P-1"), refusal, detail});
    QCOMPARE(LabelDialog::refused_lines(plan, EN), QStringList{line});
}

// The Q_OBJECT class is defined in this source file, so its moc file has to be included after it.
TARVIK_GUI_TEST_MAIN(TestLabelDialog)
#include "test_label_dialog.moc"
