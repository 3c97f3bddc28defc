/*
 * Checks the glass-styled dialogs through Qt Test: their shared frame and colours, the stock
 * movement form, the movement history table and the picture viewer. Slots ending in _data fill a
 * table, and Qt Test runs the slot of the same name once for each row. Most tests build a dialog
 * on the stack, drive its public widgets, and compare texts, results or grabbed pixels. The
 * temporary directory and the database in it are shared, so they are created before the first test
 * and released after the last.
 */
#include "store/database.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/dialogs/glass.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "base/texts.h"

#include <QApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace tarvik;

namespace {

using DialogFactory = std::function<QDialog *(Database &)>;

// Returns the path of the saved picture, or a null string when saving fails, so callers must check
// it before use. QImage::save picks the file format from the suffix of the name.
QString write_picture(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x58, 0xc9));
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// The dates are deliberately out of order (2 May, 1 May, 3 May), so a table that sorted its rows
// would fail the comparison. The missing optionals must turn into blank cells, and the spaces in "
// not " must survive.
std::vector<MovementRow> sample_movements()
{
    return {
        {"2024-05-02 14:03:09", MOVEMENT_OUT, -5, QStringLiteral("Muhasebe"), std::nullopt, std::nullopt,
         QStringLiteral("ayşe")},
        {"2024-05-01 09:00:00", MOVEMENT_IN, 12, std::nullopt, QStringLiteral("IRS-1"), QStringLiteral(" not "),
         std::nullopt},
        {"2024-05-03 08:30:00", MOVEMENT_IN, 1, std::nullopt, std::nullopt, QStringLiteral("sırası korunur"),
         QStringLiteral("zelvoran")},
    };
}

// HSL lightness from 0 (black) to 255 (white). Alpha plays no part in it, so tests that care about
// transparency check qAlpha separately.
int lightness(QRgb pixel) { return QColor::fromRgba(pixel).lightness(); }

} // namespace

// Lets the factory type be stored in a test data column and fetched again. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(DialogFactory)

class TestGlassDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void glass_frame_data();
    void glass_frame();
    void sheet_colours_text_and_buttons();
    void window_is_transparent_around_a_readable_card();
    void boxes_over_a_glass_dialog_are_readable();

    void stock_rows_follow_the_movement_type_data();
    void stock_rows_follow_the_movement_type();
    void stock_get_data_signs_the_quantity_data();
    void stock_get_data_signs_the_quantity();
    void stock_quantity_is_never_cut_data();
    void stock_quantity_is_never_cut();
    void stock_texts_the_store_refuses_are_told_data();
    void stock_texts_the_store_refuses_are_told();
    void stock_title_and_buttons();

    void history_lists_rows_in_the_order_given();
    void history_without_movements();
    void history_title();

    void viewer_fits_the_picture_data();
    void viewer_fits_the_picture();
    void viewer_reports_a_missing_picture_data();
    void viewer_reports_a_missing_picture();

private:
    // Declared before the database so that, even without the cleanup slot, reverse destruction
    // order would release the database before its directory.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> db;
};

// A failed QVERIFY returns at once and leaves db null; Qt Test then skips the test functions, so
// none of them dereferences it.
void TestGlassDialogs::initTestCase()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    db = std::make_unique<Database>(dir->filePath("stok_takip.db"));
}

// The database goes first because its file lies in the directory, and some platforms refuse to
// delete a file that is still open.
void TestGlassDialogs::cleanupTestCase()
{
    db.reset();
    dir.reset();
}

// Each row carries a factory instead of a finished dialog, so a dialog exists only while its own
// row runs. The common signature takes a Database even where the dialog needs none, which lets one
// test body build all five kinds.
void TestGlassDialogs::glass_frame_data()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("margin");

    QTest::newRow("add product") << DialogFactory([](Database &db) { return new AddProductDialog(db); })
                                 << "GlassCard" << 18;
    QTest::newRow("modify product")
        << DialogFactory([](Database &db) { return new ModifyProductDialog(ProductRow{}, db); }) << "GlassCard" << 18;
    QTest::newRow("stock movement")
        << DialogFactory([](Database &) { return new StockMovementDialog("Ürün", MOVEMENT_IN); }) << "GlassCardSM"
        << 16;
    QTest::newRow("history") << DialogFactory([](Database &) {
        return new MovementHistoryDialog("Ürün", sample_movements());
    }) << "GlassCardHist" << 16;
    QTest::newRow("image") << DialogFactory([](Database &) { return new ImageViewerDialog(QString()); })
                           << "GlassCardImg" << 16;
}

void TestGlassDialogs::glass_frame()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, card);
    QFETCH(int, margin);

    // The dialog has no parent to delete it, so the pointer owns it and frees it even when a check
    // below returns early.
    std::unique_ptr<QDialog> dialog(make(*db));
    // The offscreen platform blends windows, as Windows and compositing desktops do.
    QVERIFY(dialog->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog->styleSheet(), GLASS_QSS);
    // qobject_cast gives null for another layout class, so the check must come before the pointer
    // is used. In the same way, the count of 1 is established before item 0 is read.
    auto *outer = qobject_cast<QVBoxLayout *>(dialog->layout());
    QVERIFY(outer);
    QCOMPARE(outer->contentsMargins(), QMargins(16, 16, 16, 16));
    QCOMPARE(outer->count(), 1);
    auto *frame = qobject_cast<QFrame *>(outer->itemAt(0)->widget());
    QVERIFY(frame);
    QCOMPARE(frame->objectName(), card);
    auto *inner = qobject_cast<QVBoxLayout *>(frame->layout());
    QVERIFY(inner);
    QCOMPARE(inner->contentsMargins(), QMargins(margin, margin, margin, margin));
}

void TestGlassDialogs::sheet_colours_text_and_buttons()
{
    // A sheet that Qt cannot parse is dropped whole, silently; these colours only come
    // from the sheet.
    StockMovementDialog d("Ürün", MOVEMENT_OUT);
    // Showing the dialog polishes its widgets, and that is when colours from the style sheet reach
    // their palettes. Read earlier, the palettes could still hold the defaults.
    d.show();
    auto *label = qobject_cast<QLabel *>(d.form_layout->itemAt(0, QFormLayout::LabelRole)->widget());
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#0E1116"));
    QCOMPARE(d.ok_button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    QCOMPARE(d.cancel_button->objectName(), QStringLiteral("Secondary"));
    QCOMPARE(d.cancel_button->palette().color(QPalette::ButtonText), QColor("#0E1116"));
    QCOMPARE(d.invoice_input->palette().color(QPalette::Text), QColor("#0E1116"));

    // The confirming button carries the purple-to-teal gradient, the cancel button is
    // clear over the light card.
    const QImage shot = d.grab().toImage();
    // A button's own position is relative to its parent widget, so mapTo converts it to dialog
    // coordinates, which are then used as pixel positions in the grabbed image. That match relies
    // on a device pixel ratio of 1.
    const QRect ok = QRect(d.ok_button->mapTo(&d, QPoint()), d.ok_button->size());
    const QColor ok_left = shot.pixelColor(ok.left() + 8, ok.center().y());
    const QColor ok_right = shot.pixelColor(ok.right() - 8, ok.center().y());
    // Purple is tested by proportion, not by exact value: (120, 60, 200) would pass, since 200 >
    // 60 + 60 and 120 > 60. The right end counts as teal when green exceeds red by more than 60.
    QVERIFY2(ok_left.blue() > ok_left.green() + 60 && ok_left.red() > ok_left.green(),
             qPrintable(ok_left.name()));
    QVERIFY2(ok_right.green() > ok_right.red() + 60, qPrintable(ok_right.name()));
    const QRect cancel = QRect(d.cancel_button->mapTo(&d, QPoint()), d.cancel_button->size());
    // Sampled 4 pixels below the top edge to stay clear of the caption, whose dark text would
    // lower the lightness.
    QVERIFY(lightness(shot.pixel(cancel.center().x(), cancel.top() + 4)) > 200);
}

void TestGlassDialogs::window_is_transparent_around_a_readable_card()
{
    StockMovementDialog d("Ürün", MOVEMENT_IN);
    d.show();
    const QImage shot = d.grab().toImage();
    // Around the card the window is see-through ...
    QCOMPARE(qAlpha(shot.pixel(2, 2)), 0);
    QCOMPARE(qAlpha(shot.pixel(shot.width() - 3, shot.height() / 2)), 0);
    // ... and the card is light and solid enough for its near-black text whatever lies
    // behind the window, without the Windows blur.
    auto *card = d.findChild<QFrame *>("GlassCardSM");
    // The card sits directly in the dialog, so its geometry is already in dialog coordinates. With
    // the 16 pixel outer margin, the point lies at y = 16 + 8 = 24, inside the card's own 16 pixel
    // margin where no field or label is drawn.
    const QPoint inside = card->geometry().topLeft() + QPoint(card->width() / 2, 8);
    // At least 240 of 255 means the card is about 94 % opaque or more.
    QVERIFY(qAlpha(shot.pixel(inside)) >= 240);
    QVERIFY(lightness(shot.pixel(inside)) > 200);
}

void TestGlassDialogs::boxes_over_a_glass_dialog_are_readable()
{
    // A box opened over a glass dialog inherits its transparent QDialog background but is
    // an ordinary opaque window: it must not come out black behind the sheet's dark text.
    StockMovementDialog d("Ürün", MOVEMENT_OUT);
    d.show();
    // The box is declared after its parent dialog and so is destroyed first. In the reverse order
    // the dialog would delete a box that lives on the stack.
    QMessageBox box(QMessageBox::Warning, "Hata", "Kategori zaten mevcut.", QMessageBox::Ok, &d);
    // show() returns immediately, whereas exec() would wait for a click that never comes.
    box.show();
    const QImage shot = box.grab().toImage();
    QCOMPARE(qAlpha(shot.pixel(2, 2)), 255);
    QVERIFY(lightness(shot.pixel(2, 2)) > 200);
    QVERIFY(lightness(shot.pixel(shot.width() - 3, shot.height() - 3)) > 200);
}

void TestGlassDialogs::stock_rows_follow_the_movement_type_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("in") << MOVEMENT_IN << QStringList{"Adet:", "Fatura/İrsaliye No:", "Notlar:"};
    // A stock-out form has one row more than a stock-in form, the customer, placed second.
    QTest::newRow("out") << MOVEMENT_OUT
                         << QStringList{"Adet:", "Müşteri/Departman:", "Fatura/İrsaliye No:", "Notlar:"};
}

void TestGlassDialogs::stock_rows_follow_the_movement_type()
{
    QFETCH(QString, type);
    QFETCH(QStringList, labels);

    StockMovementDialog d("Ürün", type);
    // isVisible() is true for a child only once its window is shown, so the customer check at the
    // end depends on this call.
    d.show();
    QStringList shown;
    QList<QWidget *> fields;
    // Labels and fields are read from the layout itself, row by row, which ties each caption to
    // the widget beside it and not merely to the set of widgets that exist.
    for (int row = 0; row < d.form_layout->rowCount(); ++row) {
        shown.append(qobject_cast<QLabel *>(d.form_layout->itemAt(row, QFormLayout::LabelRole)->widget())->text());
        fields.append(d.form_layout->itemAt(row, QFormLayout::FieldRole)->widget());
    }
    QCOMPARE(shown, labels);
    // The expected list starts as the stock-in order. For a stock-out the customer is inserted at
    // index 1, giving quantity, customer, invoice, notes.
    QList<QWidget *> expected{d.quantity_input, d.invoice_input, d.notes_input};
    if (type == MOVEMENT_OUT)
        expected.insert(1, d.customer_input);
    QCOMPARE(fields, expected);
    // The customer input exists for both types, but for a stock-in it has no form row and must
    // stay hidden.
    QCOMPARE(d.customer_input->isVisible(), type == MOVEMENT_OUT);
    QCOMPARE(d.notes_input->placeholderText(), QStringLiteral("Açıklama, Not vb."));
}

void TestGlassDialogs::stock_get_data_signs_the_quantity_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("pieces");
    // The signed change expected from get_data: the pieces as typed for a stock-in, negated for a
    // stock-out, so 5 pieces out become -5.
    QTest::addColumn<qlonglong>("change");
    QTest::addColumn<QString>("customer");

    // The test fills the customer input for both types, yet a stock-in must report no customer.
    QTest::newRow("in") << MOVEMENT_IN << 7 << 7LL << "";
    QTest::newRow("in, largest") << MOVEMENT_IN << 9999 << 9999LL << "";
    QTest::newRow("out") << MOVEMENT_OUT << 5 << -5LL << " Satış Ekibi ";
    QTest::newRow("out, smallest") << MOVEMENT_OUT << 1 << -1LL << " Satış Ekibi ";
}

void TestGlassDialogs::stock_get_data_signs_the_quantity()
{
    QFETCH(QString, type);
    QFETCH(int, pieces);
    QFETCH(qlonglong, change);
    QFETCH(QString, customer);

    StockMovementDialog d("Ürün", type);
    d.quantity_input->setText(QString::number(pieces));
    d.customer_input->setText(" Satış Ekibi "); // a stock-in form has no such row to fill
    d.invoice_input->setText(" FTR-9 ");
    d.notes_input->setText("  acil ");
    // Read without confirming the dialog: get_data works from the current field contents. The
    // texts must come back with their surrounding blanks untouched.
    const StockMovementDialog::Data data = d.get_data();
    // QCOMPARE needs both sides to have the same type, hence the cast to the column's type.
    QCOMPARE(qlonglong(data.quantity_change), change);
    QCOMPARE(data.customer, customer);
    QCOMPARE(data.invoice, QStringLiteral(" FTR-9 "));
    QCOMPARE(data.notes, QStringLiteral("  acil "));
}

void TestGlassDialogs::stock_quantity_is_never_cut_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("pieces"); // 0: refused

    QTest::newRow("plain") << false << "12" << 12LL;
    // Turkish groups thousands with a dot and marks decimals with a comma. So "9.999" is 9999
    // pieces, while "2,5" further down is a fraction and is refused.
    QTest::newRow("Turkish grouping") << false << "9.999" << 9999LL;
    QTest::newRow("English grouping") << true << "1,250" << 1250LL;
    QTest::newRow("blanks around") << false << " 3 " << 3LL;
    QTest::newRow("zero") << false << "0" << 0LL;
    // Refused outright, not lowered to a permitted amount. The largest quantity the tests accept
    // is 9999.
    QTest::newRow("above the maximum") << false << "12000" << 0LL;
    QTest::newRow("decimals") << false << "2,5" << 0LL;
    QTest::newRow("negative") << false << "-4" << 0LL;
    QTest::newRow("letters") << true << "ten" << 0LL;
    QTest::newRow("empty") << false << "" << 0LL;
}

void TestGlassDialogs::stock_quantity_is_never_cut()
{
    QFETCH(bool, english);
    QFETCH(QString, typed);
    QFETCH(qlonglong, pieces);

    test::RecordingPrompts prompts;
    StockMovementDialog d("Ürün", MOVEMENT_OUT);
    // The language is set before typing because it decides how separators in the number are read,
    // as well as the title of the error prompt.
    d.retranslate_ui(english ? EN : TR);
    d.show();
    QCOMPARE(d.quantity_input->text(), QStringLiteral("1"));
    // Typed key by key: no key is dropped and no text put back.
    d.quantity_input->selectAll();
    // Removes the selected default "1"; otherwise the typed keys would not stand alone in the
    // field, and the empty row would still hold a number.
    d.quantity_input->del();
    // Real key events pass through any validator or length limit, which setText could bypass. If
    // the field swallowed the last key of "12000", it would quietly book 1200.
    QTest::keyClicks(d.quantity_input, typed);
    QCOMPARE(d.quantity_input->text(), typed);
    d.ok_button->click();
    QCOMPARE(d.quantity_input->text(), typed);
    // Zero in the data stands for a refusal, which also covers the typed "0". For an accepted row
    // the dialog is a stock-out, so "12" must come back as -12.
    if (pieces) {
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(prompts.shown.isEmpty());
        QCOMPARE(qlonglong(d.get_data().quantity_change), -pieces);
    } else {
        // A refusal leaves the dialog open with exactly one critical prompt, parented to it, and
        // marks the field through its "invalid" property.
        QVERIFY(d.isVisible());
        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].kind, ui::Prompts::Kind::Critical);
        QCOMPARE(prompts.shown[0].title, (english ? EN : TR)[u"form.invalid_title"]);
        QCOMPARE(prompts.shown[0].parent, static_cast<QWidget *>(&d));
        QCOMPARE(d.quantity_input->property("invalid").toBool(), true);
    }
}

// The store's text rule, told by field before the booking is offered to the store.
void TestGlassDialogs::stock_texts_the_store_refuses_are_told_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // A blank message marks a row that must be accepted.
    QTest::addColumn<QString>("message");
    // One character over the limit; the notes row with exactly 2000 shows that the limit itself is
    // allowed.
    QTest::newRow("customer over 2000") << "customer" << QString(2001, u'm')
                                        << "Customer/Department can be at most 2000 characters long.";
    QTest::newRow("invoice with a zero") << "invoice" << QStringLiteral("F-") + QChar(u'\0')
                                         << "Invoice/Delivery Note No holds a zero character (U+0000), which cannot "
                                            "be stored.";
    QTest::newRow("notes at the limit") << "notes" << QString(2000, u'n') << "";
}

void TestGlassDialogs::stock_texts_the_store_refuses_are_told()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    test::RecordingPrompts prompts;
    StockMovementDialog d("Ürün", MOVEMENT_OUT);
    d.retranslate_ui(EN);
    d.show();
    // Any field name other than "customer" or "invoice" selects the notes, so a new row with a
    // misspelt name would silently test the notes.
    QLineEdit *input = field == "customer" ? d.customer_input : field == "invoice" ? d.invoice_input : d.notes_input;
    input->setText(text);
    d.ok_button->click();
    if (message.isEmpty()) {
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(prompts.shown.isEmpty());
        return;
    }
    QVERIFY(d.isVisible());
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].title, EN[u"form.invalid_title"]);
    QCOMPARE(prompts.shown[0].text, message);
    QCOMPARE(input->property("invalid").toBool(), true);

    // Correcting the text and confirming again must both close the dialog and clear the invalid
    // mark, so a refusal leaves nothing behind that blocks the next attempt.
    input->setText(QStringLiteral("kısa"));
    d.ok_button->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(input->property("invalid").toBool(), false);
    const StockMovementDialog::Data data = d.get_data();
    QCOMPARE(field == "customer" ? data.customer : field == "invoice" ? data.invoice : data.notes, QStringLiteral("kısa"));
}

void TestGlassDialogs::stock_title_and_buttons()
{
    StockMovementDialog d("Dizüstü", MOVEMENT_OUT);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stok Çıkış"));
    QVERIFY(d.isModal());
    // Equal minimum and maximum sizes make the dialog fixed at 420 by 320.
    QCOMPARE(d.minimumSize(), QSize(420, 320));
    QCOMPARE(d.maximumSize(), QSize(420, 320));
    QCOMPARE(d.ok_button->text(), QStringLiteral("Onayla"));
    QCOMPARE(d.cancel_button->text(), QStringLiteral("Vazgeç"));
    // The title keeps the product and the direction in either language.
    d.retranslate_ui(EN);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stock Out"));
    QCOMPARE(d.ok_button->text(), QStringLiteral("Confirm"));
    QCOMPARE(d.cancel_button->text(), QStringLiteral("Cancel"));
    d.retranslate_ui(TR);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stok Çıkış"));

    d.show();
    d.cancel_button->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // Cancelling hid the dialog, so it is shown again to take the same object through the
    // confirming path.
    d.show();
    // Return in a field confirms the movement rather than cancelling it.
    d.invoice_input->setFocus();
    QTest::keyClick(d.invoice_input, Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
}

void TestGlassDialogs::history_lists_rows_in_the_order_given()
{
    MovementHistoryDialog d("Dizüstü", sample_movements());
    QTableWidget *t = d.table;
    QCOMPARE(t->columnCount(), 8);
    QStringList headers;
    for (int c = 0; c < 8; ++c)
        headers.append(t->horizontalHeaderItem(c)->text());
    QCOMPARE(headers, (QStringList{"Tarih", "İşlem Tipi", "Değişim", "Bakiye", "Kullanıcı", "Müşteri/Departman",
                                   "Fatura No", "Notlar"}));

    // Newest first as given; each balance is the sum of the movement and all below it.
    QCOMPARE(t->rowCount(), 3);
    // Balances build up from the bottom row: 1, then 1 + 12 = 13, then 13 - 5 = 8. The 3 May row
    // stays last although its date is the latest, because the table keeps the caller's order and
    // does not look at the dates.
    const QList<QStringList> expected = {
        {"02.05.2024 14:03:09", "Çıkış", "-5", "8", "ayşe", "Muhasebe", "", ""},
        {"01.05.2024 09:00:00", "Giriş", "12", "13", "", "", "IRS-1", " not "},
        {"03.05.2024 08:30:00", "Giriş", "1", "1", "zelvoran", "", "", "sırası korunur"},
    };
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (int c = 0; c < 8; ++c)
            row.append(t->item(r, c)->text());
        QCOMPARE(row, expected[r]);
    }
    // In English the dates take the English form; every title stays whole.
    d.retranslate_ui(EN);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("2 May 2024 14:03:09"));
    QCOMPARE(t->horizontalHeaderItem(3)->text(), QStringLiteral("Balance"));
    // The eighth column is left out because it stretches to fill the remaining width, so its size
    // does not come from its title.
    for (int c = 0; c < 7; ++c) {
        const QString title = t->horizontalHeaderItem(c)->text();
        QVERIFY2(t->columnWidth(c) >= t->horizontalHeader()->fontMetrics().horizontalAdvance(title), qPrintable(title));
    }
    // Back to Turkish, since the width check below measures a time stamp in the Turkish form.
    d.retranslate_ui(TR);

    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!t->isSortingEnabled());
    QVERIFY(t->horizontalHeader()->stretchLastSection());
    QVERIFY(!t->verticalHeader()->isHidden());
    // Sized to contents: a full time stamp fits its column.
    QVERIFY(t->columnWidth(0) >= t->fontMetrics().horizontalAdvance("02.05.2024 14:03:09"));
    QCOMPARE(d.minimumSize(), QSize(820, 520));
}

void TestGlassDialogs::history_without_movements()
{
    // With no movements the table must still have its eight titled columns, only without rows.
    MovementHistoryDialog d("Boş", {});
    QCOMPARE(d.table->rowCount(), 0);
    QCOMPARE(d.table->columnCount(), 8);
    QCOMPARE(d.table->horizontalHeaderItem(2)->text(), QStringLiteral("Değişim"));
}

void TestGlassDialogs::history_title()
{
    MovementHistoryDialog d("Dizüstü", {});
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stok Hareket Geçmişi"));
    // Switching language must rebuild the title around the product name, which is data and stays
    // untranslated, and must retitle the table columns too.
    d.retranslate_ui(EN);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stock Movement History"));
    QCOMPARE(d.table->horizontalHeaderItem(2)->text(), QStringLiteral("Change"));
    d.retranslate_ui(TR);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dizüstü - Stok Hareket Geçmişi"));
}

void TestGlassDialogs::viewer_fits_the_picture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");

    // The picture is scaled by the smaller of 900 / width and 650 / height, keeping its
    // proportions. For 100 x 100 that is min(9, 6.5) = 6.5, giving 650 x 650; for 1800 x 650 it is
    // min(0.5, 1) = 0.5, giving 900 x 325.
    QTest::newRow("small square is enlarged") << QSize(100, 100) << QSize(650, 650);
    QTest::newRow("wide") << QSize(1800, 650) << QSize(900, 325);
    QTest::newRow("tall") << QSize(450, 1300) << QSize(225, 650);
    QTest::newRow("exactly the box") << QSize(900, 650) << QSize(900, 650);
}

void TestGlassDialogs::viewer_fits_the_picture()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);

    // Each row overwrites the same file, so the dialog has to be built after the picture is
    // written.
    const QString path = write_picture(*dir, "picture.png", picture);
    QVERIFY(!path.isEmpty());
    ImageViewerDialog d(path);
    QCOMPARE(d.windowTitle(), QStringLiteral("Ürün Görseli"));
    QCOMPARE(d.image_label->pixmap().size(), shown);
    // No size of its own: the viewer grows to hold the picture.
    d.show();
    // Only a lower bound, because margins and other widgets may make the window larger than the
    // picture.
    QVERIFY(d.width() >= shown.width() && d.height() >= shown.height());
}

void TestGlassDialogs::viewer_reports_a_missing_picture_data()
{
    QTest::addColumn<QString>("path");
    // No test creates this file. The next row's file does exist but holds plain text, so loading
    // it fails at decoding, not at opening.
    QTest::newRow("moved away") << "gone.png";
    QTest::newRow("not a picture") << "notes.png";
    QTest::newRow("no path") << "";
}

void TestGlassDialogs::viewer_reports_a_missing_picture()
{
    QFETCH(QString, path);
    QVERIFY(test::write_all(dir->filePath("notes.png"), "just some text"));

    // An empty path is passed on unchanged, because filePath would turn it into the path of the
    // temporary directory.
    ImageViewerDialog d(path.isEmpty() ? path : dir->filePath(path));
    QCOMPARE(d.windowTitle(), QStringLiteral("Görsel Bulunamadı"));
    QCOMPARE(d.image_label->text(), QStringLiteral("Bu ürün için bir görsel bulunamadı veya dosya yolu geçersiz."));
    QVERIFY(d.image_label->pixmap().isNull());
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class definition, for its signals and slots to link.
TARVIK_GUI_TEST_MAIN(TestGlassDialogs)
#include "test_glass_dialogs.moc"
