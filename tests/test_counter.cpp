// Scans at the counter: which keys make a scan, what a scan finds, what counter mode books.

#include "store/database.h"
#include "tests/audit_rows.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "store/counter_session.h"
#include "ui/counter/scan_recognizer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using namespace tarvik;
using ui::ScanRecognizer;

namespace {

// One key press with the time stamp a keyboard would have given it.
void press(QWidget *to, int key, const QString &text, quint64 ms, Qt::KeyboardModifiers mods = {}, bool repeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, mods, text, repeat);
    event.setTimestamp(ms);
    QApplication::sendEvent(to, &event);
}

// "12ab" typed from `start`, a key every `gap` ms.
quint64 type(QWidget *to, const QString &text, quint64 start, quint64 gap, bool repeat = false)
{
    quint64 t = start;
    for (const QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0;
        press(to, key, QString(c), t, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, repeat);
        t += gap;
    }
    return t - gap;
}

} // namespace

class TestCounter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void key_sequences_data();
    void key_sequences();
    void scan_while_a_dialog_is_open_is_typing();
    void scan_keys_never_reach_the_field_between_other_typing();
    void program_made_keys_pass_at_once();

    void scan_finds_barcode_then_code_data();
    void scan_finds_barcode_then_code();

    void each_scan_books_its_pieces();
    void sale_beyond_stock_books_nothing();
    void booking_tells_the_stock_the_store_has();
    void undo_books_the_reverse();

private:
    std::int64_t add(const QString &code, const std::optional<QString> &barcode, std::int64_t quantity);

    std::unique_ptr<QWidget> window_;
    QLineEdit *field_ = nullptr;
    std::unique_ptr<ScanRecognizer> recognizer_;
    QString dir_;
    std::unique_ptr<Database> db_;
};

void TestCounter::init()
{
    window_ = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window_.get());
    field_ = new QLineEdit(window_.get());
    layout->addWidget(field_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    field_->setFocus();
    recognizer_ = std::make_unique<ScanRecognizer>(window_.get());

    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("counter%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = std::make_unique<Database>(QDir(dir_).filePath(QStringLiteral("store.db")));
}

void TestCounter::cleanup()
{
    recognizer_.reset();
    window_.reset();
    db_.reset();
}

std::int64_t TestCounter::add(const QString &code, const std::optional<QString> &barcode, std::int64_t quantity)
{
    ProductFormData d = test::sample_product(code);
    d.barcode = barcode;
    d.quantity = quantity;
    if (!db_->add_product(d))
        return -1;
    return test::last_product_id(*db_);
}

// ---------------------------------------------------------------- recognition

void TestCounter::key_sequences_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("gap");        // ms between the characters
    QTest::addColumn<int>("end_key");    // 0: no Enter or Tab
    QTest::addColumn<int>("end_after");  // ms from the last character to the end key
    QTest::addColumn<bool>("repeat");    // auto-repeated keys
    QTest::addColumn<QString>("scan");   // the scanned code, empty for none
    QTest::addColumn<QString>("field");  // the field's text afterwards

    QTest::newRow("EAN-13 scan with Enter") << "4006381333931" << 8 << int(Qt::Key_Return) << 8 << false << "4006381333931" << "";
    QTest::newRow("scan with Tab") << "SKU1042" << 5 << int(Qt::Key_Tab) << 5 << false << "SKU1042" << "";
    QTest::newRow("keypad Enter") << "12345678" << 3 << int(Qt::Key_Enter) << 3 << false << "12345678" << "";
    QTest::newRow("capitals typed with Shift") << "AB12cd" << 10 << int(Qt::Key_Return) << 10 << false << "AB12cd" << "";
    QTest::newRow("gaps at the limit") << "9876" << 35 << int(Qt::Key_Return) << 35 << false << "9876" << "";
    QTest::newRow("fast typist") << "abcd" << 60 << int(Qt::Key_Return) << 60 << false << "" << "abcd";
    // Queued while the window was busy: handled back to back, but typed at a person's pace.
    QTest::newRow("person's keys handled late") << "kablo" << 140 << int(Qt::Key_Return) << 150 << false << "" << "kablo";
    QTest::newRow("too short") << "123" << 5 << int(Qt::Key_Return) << 5 << false << "" << "123";
    QTest::newRow("Enter too late") << "12345" << 5 << int(Qt::Key_Return) << 80 << false << "" << "12345";
    QTest::newRow("burst without Enter") << "12345" << 5 << 0 << 0 << false << "" << "12345";
    QTest::newRow("auto-repeat") << "aaaaaa" << 20 << int(Qt::Key_Return) << 20 << true << "" << "aaaaaa";
}

void TestCounter::key_sequences()
{
    QFETCH(QString, typed);
    QFETCH(int, gap);
    QFETCH(int, end_key);
    QFETCH(int, end_after);
    QFETCH(bool, repeat);
    QFETCH(QString, scan);
    QFETCH(QString, field);

    QSignalSpy scans(recognizer_.get(), &ScanRecognizer::scanned);
    QSignalSpy returns(field_, &QLineEdit::returnPressed);
    // A Shift press before a capital neither joins nor breaks the burst.
    quint64 t = 1000;
    if (typed.at(0).isUpper())
        press(field_, Qt::Key_Shift, QString(), t - 2, Qt::ShiftModifier);
    t = type(field_, typed, t, quint64(gap), repeat);
    if (end_key != 0)
        press(field_, end_key, end_key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"), t + quint64(end_after));

    // Held keys go back once no further key comes.
    QTRY_COMPARE(field_->text(), field);
    QCOMPARE(scans.size(), scan.isEmpty() ? 0 : 1);
    if (!scan.isEmpty())
        QCOMPARE(scans.first().first().toString(), scan);
    // A scan's Enter is the scanner's; anyone else's reaches the field after the text.
    QCOMPARE(returns.size(), scan.isEmpty() && end_key == Qt::Key_Return ? 1 : 0);
}

void TestCounter::scan_while_a_dialog_is_open_is_typing()
{
    QDialog dialog(window_.get());
    auto *dialog_field = new QLineEdit(&dialog);
    dialog.setModal(true);
    dialog.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
    dialog_field->setFocus();

    QSignalSpy scans(recognizer_.get(), &ScanRecognizer::scanned);
    const quint64 t = type(dialog_field, QStringLiteral("4006381333931"), 5000, 5);
    press(dialog_field, Qt::Key_Return, QStringLiteral("\r"), t + 5);
    QCOMPARE(dialog_field->text(), QStringLiteral("4006381333931"));
    QCOMPARE(scans.size(), 0);
    // Even keys aimed at the main window are left alone while the dialog is open.
    type(field_, QStringLiteral("77777"), t + 100, 5);
    QCOMPARE(field_->text(), QStringLiteral("77777"));
}

void TestCounter::scan_keys_never_reach_the_field_between_other_typing()
{
    QSignalSpy scans(recognizer_.get(), &ScanRecognizer::scanned);
    // A person types "vi", the scanner fires, the person goes on with "da".
    type(field_, QStringLiteral("vi"), 1000, 200);
    quint64 t = type(field_, QStringLiteral("8690000000017"), 2000, 6);
    press(field_, Qt::Key_Return, QStringLiteral("\r"), t + 6);
    type(field_, QStringLiteral("da"), t + 500, 200);
    QTRY_COMPARE(field_->text(), QStringLiteral("vida"));
    QCOMPARE(scans.size(), 1);
    QCOMPARE(scans.first().first().toString(), QStringLiteral("8690000000017"));
}

void TestCounter::program_made_keys_pass_at_once()
{
    // No time stamp: QTest's own key clicks, for one. They cannot be judged and must not wait.
    QTest::keyClicks(field_, QStringLiteral("12345"));
    QCOMPARE(field_->text(), QStringLiteral("12345"));
}

// ---------------------------------------------------------------- look-up

void TestCounter::scan_finds_barcode_then_code_data()
{
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("found"); // code of the product found, empty for none
    QTest::newRow("barcode") << "8691111111111" << "A-1";
    QTest::newRow("product code") << "B-2" << "B-2";
    // One product's barcode is another's product code: the barcode wins.
    QTest::newRow("barcode before code") << "C-3" << "D-4";
    QTest::newRow("exact, not a prefix") << "869111111111" << "";
    QTest::newRow("exact case") << "b-2" << "";
    QTest::newRow("unknown") << "0000" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCounter::scan_finds_barcode_then_code()
{
    QFETCH(QString, scanned);
    QFETCH(QString, found);
    QVERIFY(add(QStringLiteral("A-1"), QStringLiteral("8691111111111"), 1) > 0);
    QVERIFY(add(QStringLiteral("B-2"), std::nullopt, 1) > 0);
    QVERIFY(add(QStringLiteral("C-3"), std::nullopt, 1) > 0);
    QVERIFY(add(QStringLiteral("D-4"), QStringLiteral("C-3"), 1) > 0);

    const std::optional<std::int64_t> id = db_->find_product_by_scan(scanned);
    QCOMPARE(id.has_value(), !found.isEmpty());
    if (id)
        QCOMPARE(db_->get_product_by_id(*id)->product_code, found);
}

// ---------------------------------------------------------------- counter mode

void TestCounter::each_scan_books_its_pieces()
{
    const std::int64_t id = add(QStringLiteral("V-1"), QStringLiteral("8690000000017"), 10);
    CounterSession session(*db_, QStringLiteral("kasa"));
    session.set_mode(CounterMode::Sale);
    for (int i = 0; i < 3; ++i)
        QVERIFY(session.book(id, 1).ok());
    // "5*" at the counter: five pieces at once.
    const CounterSession::Outcome five = session.book(id, 5);
    QVERIFY(five.ok());
    QCOMPARE(five.booking->change, -5);
    QCOMPARE(five.booking->stock_after, 2);
    session.set_mode(CounterMode::Receiving);
    QVERIFY(session.book(id, 4).ok());

    QCOMPARE(db_->get_product_by_id(id)->quantity, 6);
    const std::vector<MovementRow> movements = db_->get_movements_for_product(id);
    // Five bookings after the opening of the 10 the product was added with.
    QCOMPARE(movements.size(), std::size_t(6));
    QCOMPARE(movements.front().quantity_change, 4);
    QCOMPARE(movements.front().movement_type, MOVEMENT_IN);
    QCOMPARE(movements[4].movement_type, MOVEMENT_OUT);
    QCOMPARE(movements.back().movement_type, MOVEMENT_OPENING);
    QCOMPARE(session.bookings().size(), std::size_t(5));
    QCOMPARE(session.pieces_out(), 8);
    QCOMPARE(session.pieces_in(), 4);
    const QList<test::AuditEntry> audit = test::audit(*db_);
    // One row per booking, after the row of the product's adding.
    QCOMPARE(audit.size(), 6);
    QCOMPARE(audit.first().action, QStringLiteral("product_added"));
    QCOMPARE(audit.last(), (test::AuditEntry{QStringLiteral("kasa"), QStringLiteral("stock_movement"),
                                             QStringLiteral("Kablo NYM 3x2,5 V-1 | Giriş | 4")}));
}

void TestCounter::sale_beyond_stock_books_nothing()
{
    const std::int64_t empty = add(QStringLiteral("E-0"), std::nullopt, 0);
    const std::int64_t two = add(QStringLiteral("T-2"), std::nullopt, 2);
    CounterSession session(*db_, QStringLiteral("kasa"));
    session.set_mode(CounterMode::Sale);

    const CounterSession::Outcome none = session.book(empty, 1);
    QCOMPARE(none.refusal, CounterSession::Refusal::NotEnoughStock);
    QCOMPARE(none.on_hand, 0);
    const CounterSession::Outcome three = session.book(two, 3);
    QCOMPARE(three.refusal, CounterSession::Refusal::NotEnoughStock);
    QCOMPARE(three.on_hand, 2);
    QCOMPARE(session.book(999999, 1).refusal, CounterSession::Refusal::UnknownProduct);

    QCOMPARE(db_->get_product_by_id(empty)->quantity, 0);
    QCOMPARE(db_->get_product_by_id(two)->quantity, 2);
    // Nothing but the opening of what the products were added with.
    QVERIFY(db_->get_movements_for_product(empty).empty());
    QCOMPARE(db_->get_movements_for_product(two).size(), std::size_t(1));
    QVERIFY(session.bookings().empty());
    // The rows of the two products' adding, and none of a booking.
    const QList<test::AuditEntry> audit = test::audit(*db_);
    QCOMPARE(audit.size(), 2);
    for (const test::AuditEntry &row : audit)
        QCOMPARE(row.action, QStringLiteral("product_added"));
}

void TestCounter::booking_tells_the_stock_the_store_has()
{
    const std::int64_t id = add(QStringLiteral("S-1"), std::nullopt, 10);
    CounterSession session(*db_, QStringLiteral("kasa"));
    session.set_mode(CounterMode::Sale);
    QCOMPARE(session.book(id, 1).product->quantity, 9);
    // Another PC receives 100 between two scans: the sale leaves 108, not 8.
    QVERIFY(db_->update_stock(id, 100, MOVEMENT_IN).success);
    const CounterSession::Outcome sale = session.book(id, 1);
    QCOMPARE(sale.booking->stock_after, 108);
    // The row the booking read comes along for the table, whole.
    QCOMPARE(sale.product->id, id);
    QCOMPARE(sale.product->quantity, 108);
    QCOMPARE(sale.product->product_code, QStringLiteral("S-1"));
    // Refused: the stock there is, read the same once.
    QVERIFY(db_->update_stock(id, -108, MOVEMENT_OUT).success);
    const CounterSession::Outcome refused = session.book(id, 1);
    QCOMPARE(refused.refusal, CounterSession::Refusal::NotEnoughStock);
    QCOMPARE(refused.on_hand, 0);
    QCOMPARE(refused.product->quantity, 0);
    // Undone: the stock the undo left.
    const CounterSession::Outcome undo = session.undo_last(QString());
    QCOMPARE(undo.booking->stock_after, 1);
    QCOMPARE(undo.product->quantity, 1);
    QVERIFY(!session.book(999999, 1).product);
}

void TestCounter::undo_books_the_reverse()
{
    const std::int64_t a = add(QStringLiteral("U-1"), std::nullopt, 10);
    const std::int64_t b = add(QStringLiteral("U-2"), std::nullopt, 10);
    CounterSession session(*db_, QStringLiteral("kasa"));
    session.set_mode(CounterMode::Sale);
    QVERIFY(session.book(a, 2).ok());
    QVERIFY(session.book(b, 3).ok());

    QCOMPARE(session.last_undoable()->product_id, b);
    const CounterSession::Outcome undo = session.undo_last(QStringLiteral("undoes -3"));
    QVERIFY(undo.ok());
    QCOMPARE(undo.booking->change, 3);
    QVERIFY(undo.booking->is_undo);
    QCOMPARE(db_->get_product_by_id(b)->quantity, 10);
    // Both movements stay, after the opening: the sale and the booking that takes it back.
    const std::vector<MovementRow> movements = db_->get_movements_for_product(b);
    QCOMPARE(movements.size(), std::size_t(3));
    QCOMPARE(movements.front().quantity_change, 3);
    QCOMPARE(movements.front().notes, std::optional<QString>(QStringLiteral("undoes -3")));

    // The next undo takes the booking before; an undo is never undone itself.
    QCOMPARE(session.last_undoable()->product_id, a);
    QVERIFY(session.undo_last(QStringLiteral("undoes -2")).ok());
    QCOMPARE(db_->get_product_by_id(a)->quantity, 10);
    QCOMPARE(session.undo_last(QString()).refusal, CounterSession::Refusal::NothingToUndo);
    QCOMPARE(session.pieces_out(), 0);
    QCOMPARE(session.pieces_in(), 0);
    QCOMPARE(session.bookings().size(), std::size_t(4));
}

TARVIK_GUI_TEST_MAIN(TestCounter)
#include "test_counter.moc"
