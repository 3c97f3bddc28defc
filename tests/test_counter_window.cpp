// The scanner in the main window: a scan finds its product, an unknown code is offered for
// adding, and counter mode books every scan.

#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/counter/counter_controller.h"
#include "ui/counter/counter_panel.h"
#include "ui/counter/scan_recognizer.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QMessageBox>
#include <QScrollBar>
#include <QThread>
#include <QWindow>

#include <sqlite3.h>

#include <cstring>
#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;

namespace {

// Looks the controller up by object name on each call, so it serves whichever window the test has
// open.
CounterController &counter(MainWindow &w) { return *test::named<CounterController>(w, "CounterController"); }

// Reads of one product's whole row (the store's get_product_by_id), counted from the
// engine's own trace while this lives: on a server each is a round trip.
class RowReads {
public:
    // The handle is borrowed from the database, which must outlive this object. SQLite keeps one
    // trace callback per connection, so a second counter on the same database would replace the
    // first.
    explicit RowReads(Database &db) : handle_(db.connection().handle())
    {
        // The engine calls back when a statement starts running and hands over the address of
        // count_ each time. That address is why the class cannot be copied.
        sqlite3_trace_v2(
            handle_, SQLITE_TRACE_STMT,
            [](unsigned, void *count, void *stmt, void *) -> int {
                // This is the statement's text as prepared, with placeholders in place of bound
                // values, so the match does not depend on which product is read.
                const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
                // Both fragments are required. A query that lists products without picking one by
                // id has only the first and is not counted.
                if (sql && std::strstr(sql, "FROM products AS p") && std::strstr(sql, "WHERE p.id = "))
                    ++*static_cast<int *>(count);
                return 0;
            },
            &count_);
    }
    // An empty mask and no callback switch the trace off, so the engine cannot write to count_
    // once this object is gone.
    ~RowReads() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    RowReads(const RowReads &) = delete;
    RowReads &operator=(const RowReads &) = delete;
    int count() const { return count_; }

private:
    sqlite3 *handle_;
    int count_ = 0;
};

// Any other number of rows than one comes back as text such as "<0 rows>", so a failed comparison
// says what was selected instead of merely being empty.
QString selected_code(const test::WindowParts &ui)
{
    const QModelIndexList rows = ui.product_table->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return QStringLiteral("<%1 rows>").arg(rows.size());
    constexpr int code_column = 3;
    return rows.first().siblingAtColumn(code_column).data().toString();
}

// Asks the store and not the window, so it shows what was really booked. An unknown code gives -1,
// which cannot be mistaken for a stock of 0. It reads the product's row itself, so it must stay
// outside the lifetime of a RowReads.
std::int64_t quantity_of(Database &db, const QString &code)
{
    const std::optional<std::int64_t> id = db.find_product_by_scan(code);
    return id ? db.get_product_by_id(*id)->quantity : -1;
}

// A scanner's keys as the window system delivers them: to the top-level window, which
// passes them on to whatever has the focus, back to back, stamped with the real time.
void scan_keys(QWidget *window, const QString &code)
{
    // A widget has a window handle only once its native window exists, so the window must have
    // been shown before. The codes have to be plain ASCII, because each character is sent as
    // Latin-1.
    QWindow *handle = window->windowHandle();
    for (const QChar c : code)
        QTest::keyClick(handle, c.toLatin1());
    QTest::keyClick(handle, Qt::Key_Return);
}

// A scanner's burst as the window system queues it while the window is busy: the first
// key is handled at once (its hold-back timer starts), the rest wait in the queue, eight
// milliseconds apart by their own stamps, until the window comes back `stall_ms` later.
// The timer is overdue by then and fires first, as it does in a stalled window.
void stalled_scan(QWidget *window, ui::ScanRecognizer &recognizer, const QString &code, int stall_ms)
{
    // Steps: one key sent, the others posted, a sleep that runs no event loop, then the timer's
    // handler called by hand ahead of the queue.
    QWindow *handle = window->windowHandle();
    // The starting value does not matter, only the steps do. Thirteen digits and Enter span 104 ms
    // by their stamps, however long the stall lasts, so a recognizer that went by the time of
    // arrival would see something quite different.
    ulong stamp = 1000000;
    const auto key = [&](int k, const QString &text, bool queued) {
        auto *press = new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, text);
        press->setTimestamp(stamp);
        stamp += 8;
        if (queued) {
            // postEvent() takes ownership of the event and deletes it after delivery. sendEvent()
            // does not, so the other branch deletes it itself.
            QCoreApplication::postEvent(handle, press);
        } else {
            QCoreApplication::sendEvent(handle, press);
            delete press;
        }
    };
    // Only digits work here: '8' becomes Key_0 + 8, which is Key_8. The first key alone goes out
    // at once, as i > 0 queues the others.
    for (qsizetype i = 0; i < code.size(); ++i)
        key(Qt::Key_0 + (code[i].unicode() - u'0'), code.mid(i, 1), i > 0);
    key(Qt::Key_Return, QStringLiteral("\r"), true);
    // Sleeping blocks the thread without processing events, so the posted keys stay in the queue
    // as they would in a busy window.
    QThread::msleep(ulong(stall_ms));
    // Called directly so that the timeout is certain to run before the queued keys. Left to the
    // event loop, the order would not be fixed.
    recognizer.release_timer_fired();
    // Whatever is still queued, and any timer the recognizer set again.
    QTest::qWait(200);
}

} // namespace

// Each test starts from the three products of init() and opens a window for a role with open_as().
// Scans go in at one of two places: handle_scan() hands the controller a finished code, while
// scan_keys() and stalled_scan() send key events that the recognizer must first put together.
// Results are read from the window's widgets and, through quantity_of(), from the database, so
// that display and stock are checked separately. Questions and warnings end up in prompts_ instead
// of on the screen.
class TestCounterWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void scan_selects_the_product_data();
    void scan_selects_the_product();
    void scanner_keys_in_the_search_field_select_and_leave_it_alone();
    void unknown_code_by_role_data();
    void unknown_code_by_role();
    void unknown_code_added_from_the_question();

    void stalled_scan_is_one_scan_data();
    void stalled_scan_is_one_scan();
    void unknown_code_at_the_counter_then_a_scan_books_it();
    void scan_during_a_question_waits_for_it();
    void multiplier_takes_three_digits_and_resets();
    void scanned_row_is_scrolled_into_view();

    void counter_scans_book_and_undo();
    void a_scan_reads_its_product_once_data();
    void a_scan_reads_its_product_once();
    void an_undo_reads_its_product_once();
    void counter_refusals_take_no_modal_box();
    void viewer_has_no_counter_mode();

private:
    std::unique_ptr<MainWindow> open_as(const QString &role);
    // Answers the window's questions from `answers` and lists what was asked in `shown`. An empty
    // `shown` therefore proves that a step went through without a prompt.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestCounterWindow::init()
{
    static int n = 0;
    // A new directory for each call, and so for each data row, means that stock changed by one row
    // is never seen by the next.
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("cw%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    // Made before any window is opened, so the first question a window asks is already recorded.
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));
    QVERIFY(db_->add_category("Kablo"));
    // One form is filled in three times, and fields not set again carry over. The first product
    // has no barcode and can be scanned only by its code.
    ProductFormData p;
    p.name = "Vida";
    p.code = "V-1";
    p.quantity = 5;
    p.currency = "TRY";
    QVERIFY(db_->add_product(p));
    p.name = "HDMI Kablo";
    p.code = "K-1";
    p.quantity = 12;
    p.category_id = db_->get_all_categories().front().id;
    p.barcode = "8690000000017";
    QVERIFY(db_->add_product(p));
    p.name = "Boş Raf";
    p.code = "R-0";
    p.quantity = 0;
    // The category of the cable would otherwise carry over to this product. With a stock of 0 it
    // is the one any sale must refuse.
    p.category_id = std::nullopt;
    p.barcode = "8690000000024";
    QVERIFY(db_->add_product(p));
}

// Windows opened by the test are its locals and have been destroyed by now, so nothing uses the
// database or the prompts any more.
void TestCounterWindow::cleanup()
{
    db_.reset();
    prompts_.reset();
}

std::unique_ptr<MainWindow> TestCounterWindow::open_as(const QString &role)
{
    // The role shows in the user's name, so the tests can expect "u_editor" in movements and audit
    // rows.
    const QString name = QStringLiteral("u_") + role;
    // The user is created on the first call for a role and reused after that. QVERIFY cannot be
    // used here because it returns without a value on failure and this function returns a window,
    // so qFatal() ends the run.
    if (!db_->_get_user_row(name) && !(db_->add_user(name, "Parola123", "viewer") && db_->set_user_role(name, role)))
        qFatal("cannot create the user of role %s", qPrintable(role));
    auto w = std::make_unique<MainWindow>(*db_, name);
    w->show();
    // Keyboard focus belongs to the active window, and the tests that type or check the focus rely
    // on that.
    QApplication::setActiveWindow(w.get());
    return w;
}

void TestCounterWindow::scan_selects_the_product_data()
{
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("search");  // typed before the scan
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("filter_cleared");
    QTest::newRow("barcode") << "8690000000017" << "" << "K-1" << false;
    QTest::newRow("product code") << "V-1" << "" << "V-1" << false;
    // "vida" hides the cable, so the search has to be cleared before its row can be selected. In
    // the row after this the scanned product matches the search, which must then stay as typed.
    QTest::newRow("hidden by the search") << "8690000000017" << "vida" << "K-1" << true;
    QTest::newRow("shown by the search") << "V-1" << "vida" << "V-1" << false;
}

void TestCounterWindow::scan_selects_the_product()
{
    QFETCH(QString, scanned);
    QFETCH(QString, search);
    QFETCH(QString, code);
    QFETCH(bool, filter_cleared);
    // A viewer may not book, so this also shows that finding a product by scan does not depend on
    // that right.
    auto w = open_as(QStringLiteral("viewer"));
    const test::WindowParts ui(*w);
    ui.search_input->setText(search);

    counter(*w).handle_scan(scanned);
    QCOMPARE(selected_code(ui), code);
    QCOMPARE(ui.detail_code_label->text(), code);
    QCOMPARE(ui.search_input->text(), filter_cleared ? QString() : search);
    const QString message = ui.status_bar->currentMessage();
    // Only the start is compared, because the message goes on with a note when the filter was
    // cleared. That note is checked separately below.
    QVERIFY2(message.startsWith(code == QLatin1String("K-1") ? QStringLiteral("HDMI Kablo — stok: 12")
                                                             : QStringLiteral("Vida — stok: 5")),
             qPrintable(message));
    QCOMPARE(message.contains(ui.texts()[u"scan.filter_cleared"]), filter_cleared);
    QVERIFY(prompts_->shown.isEmpty());
}

void TestCounterWindow::scanner_keys_in_the_search_field_select_and_leave_it_alone()
{
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    ui.search_input->setFocus();
    // "ka" matches "HDMI Kablo", so the first scan finds its row in the filtered table and has no
    // reason to touch the field. Digits that slipped past the recognizer would show up as
    // "ka869...".
    ui.search_input->setText(QStringLiteral("ka"));
    scan_keys(w.get(), QStringLiteral("8690000000017"));
    QCOMPARE(selected_code(ui), QStringLiteral("K-1"));
    // The search text stays, and the next scan is not appended to anything.
    QCOMPARE(ui.search_input->text(), QStringLiteral("ka"));
    // "Boş Raf" does not match "ka", so this scan has to clear the search to select its row. An
    // empty field also shows that none of the digits were typed into it.
    scan_keys(w.get(), QStringLiteral("8690000000024"));
    QCOMPARE(ui.search_input->text(), QString());
    QCOMPARE(selected_code(ui), QStringLiteral("R-0"));
    // Not in counter mode: nothing was booked.
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 12);
}

void TestCounterWindow::unknown_code_by_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The viewer cannot add products, so the text ends after the code. The editor's text goes on
    // with the offer to add one.
    QTest::newRow("viewer: the message only") << "viewer" << int(Kind::Warning) << "Bu barkod kayıtlı değil: 4006381333931.";
    QTest::newRow("editor: asked, answers no")
        << "editor" << int(Kind::Question) << "Bu barkod kayıtlı değil: 4006381333931. Yeni ürün eklensin mi?";
}

void TestCounterWindow::unknown_code_by_role()
{
    QFETCH(QString, role);
    QFETCH(int, kind);
    QFETCH(QString, text);
    auto w = open_as(role);
    const test::WindowParts ui(*w);
    const int before = ui.model->rowCount();
    // No answer has been prepared in prompts_, which counts as a no: the editor is asked, and
    // still neither the table nor the store gains a product.
    counter(*w).handle_scan(QStringLiteral("4006381333931"));
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(int(prompts_->shown.first().kind), kind);
    QCOMPARE(prompts_->shown.first().text, text);
    QCOMPARE(ui.model->rowCount(), before);
    QVERIFY(!db_->find_product_by_scan(QStringLiteral("4006381333931")));
}

void TestCounterWindow::unknown_code_added_from_the_question()
{
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    // The recorder says yes to the question, which leads on to the real product dialog.
    prompts_->answers = {true};
    QString prefilled;
    // Has to be set up before the scan: the dialog is modal, and handle_scan() does not return
    // until it has been filled in and closed.
    test::when_modal<AddProductDialog>([&](AddProductDialog *d) {
        prefilled = d->barcode_input->text();
        d->name_input->setText(QStringLiteral("Çay Bardağı"));
        d->code_input->setText(QStringLiteral("CB-6"));
        d->quantity_input->setText(QStringLiteral("10"));
        d->save_button->click();
    });
    counter(*w).handle_scan(QStringLiteral("4006381333931"));
    QCOMPARE(prefilled, QStringLiteral("4006381333931"));
    // Outside counter mode a scan books nothing: the product is added and shown.
    QCOMPARE(quantity_of(*db_, QStringLiteral("4006381333931")), 10);
    QCOMPARE(selected_code(ui), QStringLiteral("CB-6"));
    // The stock of 10 comes from the dialog alone. A booking here would mean that the scan had
    // been counted on top of it.
    QVERIFY(counter(*w).session().bookings().empty());
}

void TestCounterWindow::stalled_scan_is_one_scan_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stall_ms");
    QTest::addColumn<int>("change"); // of the product's stock
    // Three modes at two stall lengths make six rows. The change is what one scan does to the
    // stock, so a scan booked twice would show as -2 or 2.
    for (const int stall : {200, 1000}) {
        QTest::addRow("off, %d ms", stall) << int(CounterMode::Off) << stall << 0;
        QTest::addRow("sale, %d ms", stall) << int(CounterMode::Sale) << stall << -1;
        QTest::addRow("receiving, %d ms", stall) << int(CounterMode::Receiving) << stall << 1;
    }
}

void TestCounterWindow::stalled_scan_is_one_scan()
{
    QFETCH(int, mode);
    QFETCH(int, stall_ms);
    QFETCH(int, change);
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    counter(*w).set_mode(CounterMode(mode));
    // The digits could leak into whichever field has the focus: the search field in normal use,
    // the multiplier at the counter.
    QLineEdit *typed_into = mode == int(CounterMode::Off) ? ui.search_input : counter(*w).panel()->multiplier_input;
    typed_into->setFocus();
    // Focus may arrive some time after setFocus(). Keys sent too early would reach another widget
    // and the test would prove nothing.
    QVERIFY(QTest::qWaitFor([&] { return typed_into->hasFocus(); }));
    const QString search_before = ui.search_input->text();
    QStringList scans;
    // The window is the context object, so the connection ends with it and the lambda is not
    // called once the window is gone.
    connect(counter(*w).recognizer(), &ui::ScanRecognizer::scanned, w.get(), [&](const QString &c) { scans << c; });

    stalled_scan(w.get(), *counter(*w).recognizer(), QStringLiteral("8690000000017"), stall_ms);

    // Exactly one entry with the full code: the burst was neither cut in two by the early timer
    // nor reported twice.
    QCOMPARE(scans, QStringList{QStringLiteral("8690000000017")});
    QCOMPARE(selected_code(ui), QStringLiteral("K-1"));
    // With the multiplier checked below, this shows that no held-back digit was released into a
    // field as ordinary typing.
    QCOMPARE(ui.search_input->text(), search_before);
    QCOMPARE(counter(*w).panel()->multiplier_input->text(), QStringLiteral("1"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 12 + change);
    QVERIFY(prompts_->shown.isEmpty());
}

void TestCounterWindow::unknown_code_at_the_counter_then_a_scan_books_it()
{
    auto w = open_as(QStringLiteral("editor"));
    counter(*w).panel()->sale_btn->click();
    // Three pieces are asked for, but the unknown code uses the multiplier up. The next scan
    // therefore takes one piece, from 12 to 11, and not three.
    counter(*w).panel()->multiplier_input->setText(QStringLiteral("3*"));
    counter(*w).handle_scan(QStringLiteral("4006381333931"));
    // No box: a line with the code and a button to add it, and the multiplier back to one.
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(counter(*w).panel()->message_label->text().contains(QStringLiteral("4006381333931")));
    QVERIFY(counter(*w).panel()->add_product_btn->isVisible());
    QCOMPARE(counter(*w).panel()->add_product_btn->text(), QStringLiteral("Ürün Ekle…"));
    QCOMPARE(counter(*w).panel()->multiplier_input->text(), QStringLiteral("1"));

    // The next scan books as usual.
    counter(*w).handle_scan(QStringLiteral("8690000000017"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 11);
    QVERIFY(!counter(*w).panel()->add_product_btn->isVisible());

    // The code can still be added later; once saved, its scan is booked.
    counter(*w).handle_scan(QStringLiteral("4006381333931"));
    // Receiving instead of sale, so the booking that follows the saving of the product adds to its
    // stock.
    counter(*w).panel()->receiving_btn->click();
    QString prefilled;
    // Set up before the click, since the modal dialog runs inside it.
    test::when_modal<AddProductDialog>([&](AddProductDialog *d) {
        prefilled = d->barcode_input->text();
        d->name_input->setText(QStringLiteral("Çay Bardağı"));
        d->code_input->setText(QStringLiteral("CB-6"));
        d->quantity_input->setText(QStringLiteral("10"));
        d->save_button->click();
    });
    // Puts the unknown code back on the panel after the change of mode, so the button has a code
    // to add whatever the switch did to the line.
    counter(*w).panel()->show_unknown_code(QStringLiteral("?"), QStringLiteral("4006381333931"));
    counter(*w).panel()->add_product_btn->click();
    QCOMPARE(prefilled, QStringLiteral("4006381333931"));
    // The dialog's opening stock of 10 and the one piece received by the booked scan make 11.
    QCOMPARE(quantity_of(*db_, QStringLiteral("CB-6")), 11);
}

void TestCounterWindow::scan_during_a_question_waits_for_it()
{
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QStringList scans;
    connect(counter(*w).recognizer(), &ui::ScanRecognizer::scanned, w.get(), [&](const QString &c) { scans << c; });
    // Both flags start at the value that fails. A QVERIFY inside the lambda leaves only the
    // lambda, so if it stops early the checks after the box still catch it.
    bool scanned_while_open = true;
    bool box_stayed_open = false;
    // question() blocks in an event loop of its own until the box closes. The zero timer fires
    // inside that loop, and this is how the keys can be sent while the box is open.
    QTimer::singleShot(0, w.get(), [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget *box = QApplication::activeModalWidget();
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        // The scanner's digits and Enter: Enter would answer the box.
        QWindow *handle = box->windowHandle();
        for (const QChar c : QStringLiteral("8690000000024"))
            QTest::keyClick(handle, c.toLatin1());
        QTest::keyClick(handle, Qt::Key_Return);
        // Time for a scan to be reported too early, or for Enter to close the box, before the two
        // flags are read.
        QTest::qWait(150);
        scanned_while_open = !scans.isEmpty();
        box_stayed_open = box->isVisible();
        // Ends the event loop of question(), so the test can go on below.
        box->close();
    });
    // A real message box, not one through prompts_: the recorder would open no window for the
    // scanner's Enter to hit.
    QMessageBox::question(w.get(), QStringLiteral("?"), QStringLiteral("Emin misiniz?"));
    // The scan's Enter answered nothing, and the scan waited for the box to close.
    QVERIFY(box_stayed_open);
    QVERIFY(!scanned_while_open);
    // The held scan is delivered only after the box has gone, possibly on a later turn of the
    // event loop, so it is waited for.
    QVERIFY(QTest::qWaitFor([&] { return !scans.isEmpty(); }, 2000));
    QCOMPARE(scans, QStringList{QStringLiteral("8690000000024")});
    QCOMPARE(selected_code(ui), QStringLiteral("R-0"));
}

void TestCounterWindow::multiplier_takes_three_digits_and_resets()
{
    auto w = open_as(QStringLiteral("editor"));
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    counter(*w).panel()->sale_btn->click();
    QLineEdit *multiplier = counter(*w).panel()->multiplier_input;
    multiplier->setFocus();
    // The typed digits replace the "1" in the field instead of being added to it.
    multiplier->selectAll();
    // Five digits are typed and the field keeps the first three. This is what limits the harm if
    // part of a barcode lands in the multiplier.
    QTest::keyClicks(multiplier, QStringLiteral("86900"));
    QCOMPARE(multiplier->text(), QStringLiteral("869"));
    QVERIFY(multiplier->property("set").toBool());
    // A refusal (not that many on hand) resets it too.
    counter(*w).handle_scan(QStringLiteral("8690000000017"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 12);
    QCOMPARE(multiplier->text(), QStringLiteral("1"));
    QVERIFY(!multiplier->property("set").toBool());
}

void TestCounterWindow::scanned_row_is_scrolled_into_view()
{
    // Padding the number to three digits makes the names sort in numeric order, "Dolgu 007" before
    // "Dolgu 150", so product 150 has plenty of rows on either side.
    for (int i = 0; i < 300; ++i) {
        ProductFormData p;
        p.name = QStringLiteral("Dolgu %1").arg(i, 3, 10, QLatin1Char('0'));
        p.code = QStringLiteral("D-%1").arg(i);
        p.quantity = 1;
        QVERIFY(db_->add_product(p));
    }
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    w->resize(1000, 600);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(50); // the new size laid out
    // A product halfway down: off-screen, and the table can scroll it to the middle.
    QTableView *table = ui.product_table;
    // Describes where the row lies in the viewport, for the failure messages below. It reads the
    // table when called, so it reports the state after the latest scan.
    const auto row_place = [&] {
        const QRect at = table->visualRect(table->currentIndex());
        return QStringLiteral("row %1..%2 of %3").arg(at.top()).arg(at.bottom()).arg(table->viewport()->height());
    };
    counter(*w).handle_scan(QStringLiteral("D-150"));
    QCOMPARE(selected_code(ui), QStringLiteral("D-150"));
    // The row has to lie between one quarter and three quarters of the viewport's height. Merely
    // scrolling until it is visible would leave it at an edge and fail.
    QRect at = table->visualRect(table->currentIndex());
    QRect area = table->viewport()->rect();
    // Centred: well away from the edges.
    QVERIFY2(at.isValid() && at.top() > area.height() / 4 && at.bottom() < area.height() * 3 / 4, qPrintable(row_place()));

    // At the counter the booking redraws the row: it stays in sight (this one is at the
    // very bottom of the table).
    counter(*w).panel()->sale_btn->click();
    // Moves the target out of sight first, so that its being visible afterwards is due to the
    // scan.
    table->scrollToTop();
    counter(*w).handle_scan(QStringLiteral("8690000000024"));
    QCOMPARE(selected_code(ui), QStringLiteral("R-0"));
    at = table->visualRect(table->currentIndex());
    area = table->viewport()->rect();
    // The last row cannot be brought to the middle, so it only has to be visible. Its top and
    // bottom corners inside the viewport mean that its full height shows.
    QVERIFY2(at.isValid() && area.contains(at.topLeft()) && area.contains(at.bottomLeft()), qPrintable(row_place()));
}

void TestCounterWindow::counter_scans_book_and_undo()
{
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    counter(*w).panel()->sale_btn->click();
    QVERIFY(counter(*w).panel()->isVisible());
    QCOMPARE(counter(*w).session().mode(), CounterMode::Sale);
    // A window that is not active has no focus widget to check, so the focus is required only
    // where the platform made the window active.
    QVERIFY(counter(*w).panel()->multiplier_input->hasFocus() || !w->isActiveWindow());

    // Each scan is a booking of its own, even of the same product: three scans take the stock from
    // 12 to 9 and add three rows to the list.
    for (int i = 0; i < 3; ++i)
        counter(*w).handle_scan(QStringLiteral("8690000000017"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 9);
    // The table shows the new stock without a reload.
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>9</b>"));

    // "5*" in the multiplier, then a scan: five pieces, and the multiplier back to 1.
    counter(*w).panel()->multiplier_input->setText(QStringLiteral("5*"));
    // Five pieces with exactly five on hand: selling down to 0 is allowed, and only going below is
    // refused.
    counter(*w).handle_scan(QStringLiteral("V-1"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("V-1")), 0);
    QCOMPARE(counter(*w).panel()->multiplier_input->text(), QStringLiteral("1"));
    // Three single sales and one sale of five make four rows. The newest comes first, so row 0 is
    // the sale of five, and the outgoing total is 3 + 5 = 8.
    QCOMPARE(counter(*w).panel()->bookings_table->rowCount(), 4);
    QCOMPARE(counter(*w).panel()->bookings_table->item(0, 2)->text(), QStringLiteral("-5"));
    QCOMPARE(counter(*w).panel()->totals_label->text(), QStringLiteral("Giriş: 0 adet · Çıkış: 8 adet"));

    counter(*w).panel()->undo_btn->click();
    // An undo books the opposite movement and does not delete the sale. It appears as "+5" at the
    // top of the list, yet it lowers the outgoing total from 8 to 3 and does not count as
    // incoming.
    QCOMPARE(quantity_of(*db_, QStringLiteral("V-1")), 5);
    QCOMPARE(counter(*w).panel()->bookings_table->item(0, 2)->text(), QStringLiteral("+5"));
    QCOMPARE(counter(*w).panel()->totals_label->text(), QStringLiteral("Giriş: 0 adet · Çıkış: 3 adet"));
    const std::vector<MovementRow> movements = db_->get_movements_for_product(*db_->find_product_by_scan("V-1"));
    // The opening of the fixture's 5, then the sale and its undo, both booked at the
    // counter by the signed-in user.
    QCOMPARE(movements.size(), std::size_t(3));
    // Movements come newest first: 0 is the undo, 1 the sale, 2 the opening stock.
    QCOMPARE(movements[0].username, std::optional<QString>(QStringLiteral("u_editor")));
    QCOMPARE(movements[1].username, std::optional<QString>(QStringLiteral("u_editor")));
    QCOMPARE(movements[2].movement_type, MOVEMENT_OPENING);
    QVERIFY2(movements.front().notes.value_or(QString()).startsWith(QStringLiteral("Geri alma: Vida -5 adet")),
             qPrintable(movements.front().notes.value_or(QString())));

    // Receiving books in; the audit rows name the user.
    counter(*w).panel()->receiving_btn->click();
    // From 0 to 1, on the product that a sale would have refused.
    counter(*w).handle_scan(QStringLiteral("8690000000024"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("R-0")), 1);
    const QList<test::AuditEntry> audit = test::audit(*db_);
    QCOMPARE(audit.last().username, QStringLiteral("u_editor"));
    QCOMPARE(audit.last().detail, QStringLiteral("Boş Raf | Giriş | 1"));
    QVERIFY(prompts_->shown.isEmpty());
}

void TestCounterWindow::a_scan_reads_its_product_once_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("scanned");
    // Left empty for the scan outside counter mode, where no booking message is checked.
    QTest::addColumn<QString>("message"); // in the counter's panel afterwards
    QTest::addColumn<QString>("stock");   // in the detail panel afterwards
    QTest::newRow("off") << int(CounterMode::Off) << "8690000000017" << "" << "<b>12</b>";
    QTest::newRow("sale") << int(CounterMode::Sale) << "8690000000017" << "Satış: 1 × HDMI Kablo — kalan stok 11"
                          << "<b>11</b>";
    QTest::newRow("receiving") << int(CounterMode::Receiving) << "V-1" << "Mal kabul: 1 × Vida — stok 6" << "<b>6</b>";
    QTest::newRow("sale refused") << int(CounterMode::Sale) << "8690000000024" << "Stok yetersiz: Boş Raf (eldeki: 0)"
                                  << "<b>0</b>";
}

void TestCounterWindow::a_scan_reads_its_product_once()
{
    QFETCH(int, mode);
    QFETCH(QString, scanned);
    QFETCH(QString, message);
    QFETCH(QString, stock);
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    counter(*w).set_mode(CounterMode(mode));
    // With nothing selected beforehand, the scan itself has to fill the detail panel, so any read
    // needed for that falls within the counted stretch.
    QVERIFY(ui.product_table->selectionModel()->selectedRows().isEmpty());
    int reads = 0;
    {
        // The inner block ends the trace before the checks run, so nothing they read can be
        // counted.
        const RowReads counted(*db_);
        counter(*w).handle_scan(scanned);
        reads = counted.count();
    }
    // The table, the detail panel and the booking's message all show that one read.
    QCOMPARE(reads, 1);
    // Reading once must not mean showing an old value: after a sale the panel has to give the
    // stock after the booking, 11 and not 12.
    QCOMPARE(ui.detail_stock_label->text(), stock);
    if (!message.isEmpty())
        QCOMPARE(counter(*w).panel()->message_label->text(), message);
    QVERIFY(prompts_->shown.isEmpty());
}

void TestCounterWindow::an_undo_reads_its_product_once()
{
    auto w = open_as(QStringLiteral("editor"));
    const test::WindowParts ui(*w);
    counter(*w).set_mode(CounterMode::Sale);
    // A plain number works as well as one with "*". Four pieces bring the stock from 12 to 8.
    counter(*w).panel()->multiplier_input->setText(QStringLiteral("4"));
    counter(*w).handle_scan(QStringLiteral("8690000000017"));
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>8</b>"));
    int reads = 0;
    {
        const RowReads counted(*db_);
        counter(*w).panel()->undo_btn->click();
        reads = counted.count();
    }
    QCOMPARE(reads, 1);
    // Reads the product's row itself, so it comes after the counted block.
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 12);
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>12</b>"));
    // The table's own cell is checked as well as the detail panel, since the single read has to
    // update both.
    QCOMPARE(ui.model->cell(ui.model->row_of(*db_->find_product_by_scan("K-1")), ProductTableModel::QUANTITY_COLUMN)
                 .toString(),
             QStringLiteral("12"));
}

void TestCounterWindow::counter_refusals_take_no_modal_box()
{
    auto w = open_as(QStringLiteral("editor"));
    counter(*w).panel()->sale_btn->click();
    counter(*w).handle_scan(QStringLiteral("8690000000024")); // none on hand
    QCOMPARE(quantity_of(*db_, QStringLiteral("R-0")), 0);
    // The fixture added this product with a stock of 0, which writes no opening movement. An empty
    // history therefore shows that the refused sale left no trace.
    QVERIFY(db_->get_movements_for_product(*db_->find_product_by_scan("R-0")).empty());
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(counter(*w).panel()->message_label->text(), QStringLiteral("Stok yetersiz: Boş Raf (eldeki: 0)"));
    QVERIFY(counter(*w).panel()->message_label->property("refusal").toBool());
    // Refused scans do not appear among the bookings, so there is nothing for an undo to act on.
    QCOMPARE(counter(*w).panel()->bookings_table->rowCount(), 0);
}

void TestCounterWindow::viewer_has_no_counter_mode()
{
    auto w = open_as(QStringLiteral("viewer"));
    QVERIFY(!counter(*w).panel()->mode_switch->isEnabled());
    // The switch being disabled stops only the user's clicks. Calling the controller directly
    // shows that it checks the role itself and stays off.
    counter(*w).set_mode(CounterMode::Sale);
    QCOMPARE(counter(*w).session().mode(), CounterMode::Off);
    // Still a valid scan, but with the mode off it only finds the product and the stock stays at
    // 12.
    counter(*w).handle_scan(QStringLiteral("8690000000017"));
    QCOMPARE(quantity_of(*db_, QStringLiteral("K-1")), 12);
}

TARVIK_GUI_TEST_MAIN(TestCounterWindow)
#include "test_counter_window.moc"
