/*
 * Drives the product and stock commands against a real database file in a scratch directory and
 * checks what they leave behind: stored rows, movements, audit entries, message boxes, status text
 * and the table. init() builds a new database with two known products for each test, and the tests
 * address them by id 1 and 2. A command that opens a form returns only once the form is closed, so
 * a test first arms when_modal with a callback that fills in and closes the form, then starts the
 * command, then compares. Message boxes go to a recorder that keeps what was shown and hands out
 * answers queued beforehand. Most tests use a full main window, while the last three put the
 * commands on a bare widget to look at signals, return values and action states alone.
 */
#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/command_context.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"
#include "ui/stock_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tarvik;
using tarvik::test::named;
using tarvik::test::when_modal;
using Kind = ui::Prompts::Kind;

namespace {

// Finds the command object inside the window by its object name, so a test can run a command on a
// given id without selecting a row or triggering an action.
ProductCommands &products(MainWindow &w)
{
    return *named<ProductCommands>(w, "ProductCommands");
}

StockCommands &stock(MainWindow &w)
{
    return *named<StockCommands>(w, "StockCommands");
}

// Flattens a menu to strings that one list comparison can check, order and enabled state included.
// A separator becomes "--" and a disabled entry gets " (off)", so a greyed "Yenile" would read
// "Yenile (off)".
QStringList entry_texts(QMenu &menu)
{
    QStringList texts;
    for (QAction *a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("--") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return texts;
}

// Opens the table's right-click menu the way a right click does and hands it to `look`
// while it runs (it runs its own event loop), then closes it. False when none opened.
bool with_table_menu(const test::WindowParts &ui, const std::function<void(QMenu &)> &look)
{
    bool seen = false;
    // A timer is needed because the emit below does not return while the menu is open. Its
    // timeouts are delivered by the menu's own loop, and that is where the callback gets to run.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the callback, so that a callback which spins an event loop cannot be
        // entered a second time for the same menu.
        poll.stop();
        seen = true;
        look(*menu);
        // Closing the menu ends its loop and lets the emit below return. Without it the test would
        // hang there.
        menu->close();
    });
    poll.start();
    // By the time this returns the menu has come and gone, so `seen` is final. If no menu opens,
    // the emit returns with the timer never having found a popup, and the result is false.
    Q_EMIT ui.product_table->customContextMenuRequested(QPoint(5, 5));
    return seen;
}

// The entry of `menu` that reads `text`, or null.
QAction *entry(QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Every value the product form shows, in form order.
QStringList form_texts(const BaseProductDialog &d)
{
    // Reads the widgets' texts and not parsed values, so a refused save that only reformatted a
    // number, say "1.500" to "1500", would show up as a difference.
    return {d.name_input->text(),         d.category_input->currentText(), d.code_input->text(),
            d.barcode_input->text(),      d.serial_number_input->text(),   d.quantity_input->text(),
            d.price_input->text(),        d.currency_input->currentText(), d.warranty_input->text(),
            d.supplier_input->text(),     d.project_name_input->text(),    d.customer_input->text(),
            d.invoice_input->text(),      d.notes_input->toPlainText(),    d.image_path_label->text()};
}

// Opens the form of one of the three product commands on the fixture.
void run_product_command(MainWindow &w, const QString &command)
{
    // The ids matter to the callers' data rows: modify works on Vida (V-1) and duplicate on HDMI
    // Kablo (K-1), so the code K-1 belongs to another product in the first case and to the
    // original in the second. Any other command string ends up as duplicate.
    if (command == QLatin1String("add"))
        products(w).open_add_product_dialog();
    else if (command == QLatin1String("modify"))
        products(w).modify_product(1);
    else
        products(w).duplicate_product(2);
}

// Asks the database directly and not the table model, so a stale table cannot hide a wrong
// booking. An unknown code gives -1, which keeps it apart from a product whose stock is 0.
std::int64_t quantity_of(Database &db, const QString &code)
{
    sql::Statement s(db.connection(), "SELECT quantity FROM products WHERE product_code = ?1");
    s.bind(1, code);
    return s.step() ? s.int64(0) : -1;
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and around every row of its data
// function. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestProductCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void context_menu_by_role_data();
    void context_menu_by_role();
    void stock_out_of_everything_then_one_more();
    void english_interface_stores_turkish_types();
    void stock_without_selection_warns();
    void delete_answered_no_writes_nothing();
    void delete_confirmed_removes_history_and_audits();
    void duplicate_prefills_the_form();
    void modify_keeps_a_booking_made_meanwhile();
    void refused_save_keeps_every_field_data();
    void refused_save_keeps_every_field();
    void category_added_in_a_cancelled_form_reaches_the_filter_data();
    void category_added_in_a_cancelled_form_reaches_the_filter();
    void double_click_opens_the_form_data();
    void double_click_opens_the_form();
    void copy_cell_to_clipboard();
    void history_and_missing_image();
    void store_failure_shows_an_error_and_keeps_the_table();
    void commands_announce_what_they_wrote_data();
    void commands_announce_what_they_wrote();
    void scanned_code_form_adds_the_product();
    void actions_follow_role_and_language();

private:
    // The caller owns the window and has to let it go before cleanup(), since it works on the
    // database held in db_. A local variable in the test does that.
    std::unique_ptr<MainWindow> open_as(const QString &role);
    void select_code(const test::WindowParts &ui, const QString &code);
    // Made anew for each test, so the size of its `shown` list counts the boxes of that test
    // alone.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestProductCommands::init()
{
    // Counts across all tests and data rows, giving cmd1, cmd2 and so on. Each run gets its own
    // directory and so its own stok.db, with ids starting again at 1.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("cmd%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a window, so they are emptied here to keep one test from starting with what
    // another one stored.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));
    // The category has to exist before the second product can refer to its id.
    QVERIFY(db_->add_category("Kablo"));
    ProductFormData p;
    p.name = "Vida";
    p.code = "V-1";
    p.quantity = 5;
    p.currency = "TRY";
    p.supplier = "Demir A.Ş.";
    // First in, so it gets id 1, and the product below gets id 2. Swapping the two would break the
    // tests that use these numbers.
    QVERIFY(db_->add_product(p));
    // The same form data is used again: fields not set anew, such as the currency and the
    // supplier, carry over to the second product.
    p.name = "HDMI Kablo";
    p.code = "K-1";
    p.quantity = 12;
    // Takes the first category for the one just added. duplicate_prefills_the_form checks that it
    // reads "Kablo".
    p.category_id = db_->get_all_categories().front().id;
    // An explicit zero. The duplicate form has to show it as "0,0" and not as an empty field.
    p.price = 0;
    p.barcode = "8690000000017";
    QVERIFY(db_->add_product(p));
}

void TestProductCommands::cleanup()
{
    // Every window a test opened was a local there and is already destroyed, so nothing uses the
    // database any more when it goes.
    db_.reset();
    prompts_.reset();
}

std::unique_ptr<MainWindow> TestProductCommands::open_as(const QString &role)
{
    const QString name = QStringLiteral("u_") + role;
    // Creates the user on the first call for a role and finds it again on later ones. The account
    // starts as a viewer and is then given its role. qFatal stops the run because QVERIFY returns
    // without a value and cannot be used in a function that returns one.
    if (!db_->_get_user_row(name) && !(db_->add_user(name, "Parola123", "viewer") && db_->set_user_role(name, role)))
        qFatal("cannot create the user of role %s", qPrintable(role));
    auto w = std::make_unique<MainWindow>(*db_, name);
    w->show();
    return w;
}

// Looks through the proxy's rows, that is the rows as the view has them, and compares column 3,
// where the product code stands. QFAIL marks the test as failed but returns from this helper only.
void TestProductCommands::select_code(const test::WindowParts &ui, const QString &code)
{
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
        if (ui.proxy_model->index(r, 3).data().toString() == code) {
            // One cell is enough to name the row: the Rows flag widens it to the full row, and
            // ClearAndSelect drops whatever was selected before.
            ui.product_table->selectionModel()->select(ui.proxy_model->index(r, 1),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
    QFAIL("product not in the table");
}

// Roles differ in two ways here. The new-product entry stays in the menu for viewer and user but
// is disabled, while the edit, duplicate and delete entries are absent for roles that may not use
// them.
void TestProductCommands::context_menu_by_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QStringList>("expected");
    const QStringList base_on = {"&Yeni Ürün", "Yenile", "--", "&Tümünü Seç"};
    const QStringList base_off = {"&Yeni Ürün (off)", "Yenile", "--", "&Tümünü Seç"};
    // Starts with its own separator. For viewer and user, who have no edit entries, the expected
    // menu therefore has two "--" in a row.
    const QStringList tail = {"--", "Stok Hareketleri", "Görseli Görüntüle", "Kopyala"};
    QTest::newRow("no row") << "admin" << false << base_on;
    QTest::newRow("viewer") << "viewer" << true << base_off + QStringList{"--"} + tail;
    QTest::newRow("user") << "user" << true << base_off + QStringList{"--"} + tail;
    QTest::newRow("editor") << "editor" << true
                            << base_on + QStringList{"--", "Değiştir", "Ürünü Çoğalt"} + tail;
    QTest::newRow("admin") << "admin" << true
                           << base_on + QStringList{"--", "Değiştir", "Ürünü Çoğalt", "Sil"} + tail;
}

void TestProductCommands::context_menu_by_role()
{
    QFETCH(QString, role);
    QFETCH(bool, selected);
    QFETCH(QStringList, expected);
    auto w = open_as(role);
    test::WindowParts ui(*w);
    if (selected)
        select_code(ui, "K-1");
    bool parentless = false, has_copy = false;
    QStringList got, copy_entries;
    // The callback only collects. The comparisons come after it because a failing QVERIFY inside a
    // lambda would leave just the lambda, and because the menu is closed by then.
    QVERIFY(with_table_menu(ui, [&](QMenu &menu) {
        // A menu parented to the window could pile up there with each right click, so the test
        // insists that it has no parent.
        parentless = !menu.parent();
        got = entry_texts(menu);
        // The copy submenu is expected as the last entry. With no row selected the last entry is a
        // plain action without a submenu, and has_copy stays false.
        if (QMenu *copy = menu.actions().last()->menu()) {
            has_copy = true;
            copy_entries = entry_texts(*copy);
        }
    }));
    QVERIFY(parentless);
    QCOMPARE(got, expected);
    if (!selected)
        return;
    QVERIFY(has_copy);
    QCOMPARE(copy_entries, (QStringList{"Ürün Adını Kopyala", "Ürün Kodunu Kopyala", "Barkodu Kopyala",
                                        "Seri Numarasını Kopyala"}));
}

// Takes stock to exactly zero, which is allowed, and then one below, which is not: 5 - 5 = 0 is
// booked, 0 - 1 = -1 is refused.
void TestProductCommands::stock_out_of_everything_then_one_more()
{
    auto w = open_as("editor");
    test::WindowParts ui(*w);
    select_code(ui, "V-1");
    // Armed before the trigger, because the action comes back only after its dialog has closed.
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText("5");
        d->customer_input->setText("Atölye");
        d->ok_button->click();
    });
    named(*w, "stock_out_action")->trigger();
    QCOMPARE(quantity_of(*db_, "V-1"), 0);
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("Vida için stok hareketi kaydedildi."));
    const auto audit = db_->get_recent_audit(1);
    QCOMPARE(audit.front().action, QStringLiteral("stock_movement"));
    // An outgoing booking is typed as the positive "5" and recorded as a change of -5.
    QCOMPARE(audit.front().detail.value_or(""), QStringLiteral("Vida | Çıkış | -5"));
    QCOMPARE(audit.front().username.value_or(""), QStringLiteral("u_editor"));
    // The product is selected again and the panel shows the new stock.
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>0</b>"));

    // No row is selected by hand this time, so this second booking also depends on the selection
    // having survived the first.
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText("1");
        d->ok_button->click();
    });
    named(*w, "stock_out_action")->trigger();
    QCOMPARE(quantity_of(*db_, "V-1"), 0);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Stok eksiye düşemez. Lütfen geçerli bir adet girin."));
    // The opening of the 5 pieces and the one booking that took them all.
    QCOMPARE(db_->get_movements_for_product(1).size(), size_t(2));
    // The newest audit entry is still the one for the 5 pieces: a refused booking writes none.
    QCOMPARE(db_->get_recent_audit(1).front().detail.value_or(""), QStringLiteral("Vida | Çıkış | -5"));
}

// Movement types are stored in Turkish whatever language the window shows, so the history does not
// mix languages. The numbers are 12 at the opening, + 3 - 2 = 13.
void TestProductCommands::english_interface_stores_turkish_types()
{
    auto w = open_as("admin");
    test::WindowParts ui(*w);
    ui.switch_language("EN");
    select_code(ui, "K-1");
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText("3");
        d->ok_button->click();
    });
    ui.stock_in_btn->click();
    select_code(ui, "K-1");
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText("2");
        d->ok_button->click();
    });
    named(*w, "stock_out_action")->trigger();
    QCOMPARE(quantity_of(*db_, "K-1"), 13);
    const auto movements = db_->get_movements_for_product(2);
    QCOMPARE(movements.size(), size_t(3));
    QStringList types;
    for (const auto &m : movements)
        types << QStringLiteral("%1 %2").arg(m.movement_type).arg(m.quantity_change);
    // Sorted so that the order in which the store returns movements does not matter. The sort goes
    // by character code, which puts "Ç" after "G".
    types.sort();
    QCOMPARE(types, (QStringList{"Açılış 12", "Giriş 3", "Çıkış -2"}));
    QCOMPARE(db_->get_recent_audit(1).front().detail.value_or(""), QStringLiteral("HDMI Kablo | Çıkış | -2"));
}

// The action is enabled for an admin even with no row selected, and the command itself has to
// notice that. No dialog callback is armed, since only a warning is expected.
void TestProductCommands::stock_without_selection_warns()
{
    auto w = open_as("admin");
    named(*w, "stock_in_action")->trigger();
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Uyarı"));
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Lütfen önce tablodan bir ürün seçin."));
    // A viewer's stock action is disabled: nothing at all happens.
    auto v = open_as("viewer");
    test::WindowParts viewer_ui(*v);
    select_code(viewer_ui, "V-1");
    viewer_ui.stock_out_btn->click();
    // Both windows share the recorder, so the count still being 1 means the viewer's click added
    // no box to the admin's warning.
    QCOMPARE(prompts_->shown.size(), 1);
}

void TestProductCommands::delete_answered_no_writes_nothing()
{
    auto w = open_as("admin");
    test::WindowParts ui(*w);
    // Queued before the command runs, because the question is answered from this list while
    // delete_product is still working.
    prompts_->answers = {false};
    products(*w).delete_product(1);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Question);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Uyarı"));
    QVERIFY(db_->get_product_by_id(1).has_value());
    // The log may hold entries for other things, so only the newest action is looked at. The
    // empty() test comes first because front() on an empty list is undefined.
    QVERIFY(db_->get_recent_audit().empty() ||
            db_->get_recent_audit().front().action != QLatin1String("product_deleted"));
    QCOMPARE(ui.model->rowCount(), 2);
}

void TestProductCommands::delete_confirmed_removes_history_and_audits()
{
    // Gives the product a second movement besides its opening, so there is real history to remove,
    // and raises the stock to 5 + 2 = 7, the quantity the audit entry has to name.
    QVERIFY(db_->update_stock(1, 2, "Giriş").success);
    auto w = open_as("admin");
    test::WindowParts ui(*w);
    prompts_->answers = {true};
    products(*w).delete_product(1);
    // The question names the product it deletes.
    QVERIFY2(prompts_->shown.first().text.startsWith(QStringLiteral("'Vida' (V-1) ürününü")),
             qPrintable(prompts_->shown.first().text));
    QVERIFY(!db_->get_product_by_id(1));
    QVERIFY(db_->get_movements_for_product(1).empty());
    QCOMPARE(db_->get_recent_audit(1).front().action, QStringLiteral("product_deleted"));
    // Named as it was known: the product and its history are gone.
    QCOMPARE(db_->get_recent_audit(1).front().detail.value_or(""), QStringLiteral("Vida | code: V-1 | id: 1 | quantity: 7"));
    QCOMPARE(ui.model->rowCount(), 1);
    // A second delete of the same id finds nothing.
    prompts_->answers = {true};
    products(*w).delete_product(1);
    // Looks at the last box and not at a fixed position, as it is the outcome that counts and not
    // how many boxes came before it.
    QCOMPARE(prompts_->shown.last().text, QStringLiteral("Ürün silinemedi."));
}

// A duplicate takes over name, price and category but not what belongs to one product only: code,
// barcode and quantity start out empty. The name gets a suffix that sets the copy apart.
void TestProductCommands::duplicate_prefills_the_form()
{
    auto w = open_as("editor");
    test::WindowParts ui(*w);
    QString name, price, category, code, quantity, title;
    // The prefilled texts are copied out before the callback types over them, since the
    // comparisons run when the dialog is closed.
    when_modal<AddProductDialog>([&](AddProductDialog *d) {
        title = d->windowTitle();
        name = d->name_input->text();
        price = d->price_input->text();
        category = d->category_input->currentText();
        code = d->code_input->text();
        quantity = d->quantity_input->text();
        d->code_input->setText("K-2");
        d->quantity_input->setText("4");
        d->save_button->click();
    });
    products(*w).duplicate_product(2);
    QCOMPARE(title, QStringLiteral("Ürünü Çoğalt"));
    QCOMPARE(name, QStringLiteral("HDMI Kablo (Kopya)"));
    QCOMPARE(price, QStringLiteral("0,0")); // in the window's language, Turkish
    QCOMPARE(category, QStringLiteral("Kablo"));
    QVERIFY(code.isEmpty());
    QVERIFY(quantity.isEmpty());
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(ui.model->rowCount(), 3);
    // The copy is expected at the front of the product list, ahead of the two from init().
    const auto copy = db_->get_all_products().front();
    QCOMPARE(copy.product_name, QStringLiteral("HDMI Kablo (Kopya)"));
    QCOMPARE(copy.category_name.value_or(""), QStringLiteral("Kablo"));
    QCOMPARE(copy.quantity, 4);
    // The original has a barcode, and a second product with the same one would be refused, so the
    // copy must be stored with none at all.
    QVERIFY(!copy.barcode.has_value());
}

// The form opens while the stock is 5 and is saved when it is already 12. Saving must not write
// the old quantity back: 5 + 7 = 12 has to stand next to the new name.
void TestProductCommands::modify_keeps_a_booking_made_meanwhile()
{
    auto w = open_as("admin");
    when_modal<ModifyProductDialog>([this](ModifyProductDialog *d) {
        // Another copy of the program books stock while the form is open.
        Database other(db_->db_file());
        QVERIFY(other.update_stock(1, 7, "Giriş").success);
        d->name_input->setText("Vida M4");
        d->save_button->click();
    });
    products(*w).modify_product(1);
    QVERIFY(prompts_->shown.isEmpty());
    const auto p = db_->get_product_by_id(1);
    QCOMPARE(p->product_name, QStringLiteral("Vida M4"));
    QCOMPARE(p->quantity, 12);
    QCOMPARE(p->supplier.value_or(""), QStringLiteral("Demir A.Ş."));
    // The row names who changed what; the booking made meanwhile is no change of the edit's.
    const AuditRow row = db_->get_recent_audit(1).front();
    QCOMPARE(row.action, QStringLiteral("product_updated"));
    QCOMPARE(row.username.value_or(""), QStringLiteral("u_admin"));
    QCOMPARE(row.detail.value_or(""), QStringLiteral("Vida M4 | code: V-1 | id: 1 | name: Vida → Vida M4"));
}

// In each row exactly one value collides with a stored product, and `marked` says which field has
// to take the blame for it.
void TestProductCommands::refused_save_keeps_every_field_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("reason"); // text key
    QTest::addColumn<QString>("marked");

    QTest::newRow("add, code in use") << "add" << "K-1" << "" << "form.code_in_use" << "code";
    // N-1 is not used by any product, so the barcode of HDMI Kablo is the only thing wrong with
    // this form.
    QTest::newRow("add, barcode in use") << "add" << "N-1" << "8690000000017" << "form.barcode_in_use" << "barcode";
    QTest::newRow("modify, code of another") << "modify" << "K-1" << "" << "form.code_in_use" << "code";
    QTest::newRow("duplicate, code of the original") << "duplicate" << "K-1" << "" << "form.code_in_use" << "code";
    QTest::newRow("duplicate, barcode in use") << "duplicate" << "N-1" << "8690000000017" << "form.barcode_in_use"
                                               << "barcode";
}

// One callback goes through the entire exchange: fill in every field, save and be refused, record
// the state of the form, correct the field at fault, save again. The checks on the recorded state
// follow once the command has returned.
void TestProductCommands::refused_save_keeps_every_field()
{
    QFETCH(QString, command);
    QFETCH(QString, code);
    QFETCH(QString, barcode);
    QFETCH(QString, reason);
    QFETCH(QString, marked);

    auto w = open_as("admin");
    test::WindowParts ui(*w);
    const size_t products_before = db_->get_all_products().size();
    QStringList typed, after_refusal;
    bool still_open = false, marked_ok = false, others_unmarked = false;
    const auto *shown = &prompts_->shown;
    qsizetype boxes_at_refusal = -1;
    bool box_over_form = false;
    when_modal<BaseProductDialog>([&](BaseProductDialog *d) {
        d->name_input->setText("Kablo Kanalı");
        d->category_input->setCurrentIndex(1);
        d->code_input->setText(code);
        d->barcode_input->setText(barcode);
        d->serial_number_input->setText("SN-7");
        // The edit form has its quantity locked, so this is typed for add and duplicate only. With
        // Turkish grouping "1.500" means 1500, and the price below means 1234.5.
        if (!d->quantity_input->isReadOnly())
            d->quantity_input->setText("1.500");
        d->price_input->setText("1.234,50");
        // Picks EUR, which the stored row is checked for further down.
        d->currency_input->setCurrentIndex(2);
        d->warranty_input->setText("2 yıl");
        d->supplier_input->setText("Öz Yapı");
        d->project_name_input->setText("Depo");
        d->customer_input->setText("Muhasebe");
        d->invoice_input->setText("F-77");
        d->notes_input->setPlainText("iki\nsatır");
        d->image_path_label->setText("/resim/k.png");
        // Read back from the widgets and not built from the literals above, so the locked quantity
        // of the edit form is part of the comparison as well.
        typed = form_texts(*d);
        d->save_button->click();
        still_open = d->isVisible() && d->result() != QDialog::Accepted;
        after_refusal = form_texts(*d);
        QLineEdit *const fields[] = {d->name_input, d->code_input, d->barcode_input};
        QLineEdit *const blamed = marked == QLatin1String("code") ? d->code_input : d->barcode_input;
        // The field has to carry the "invalid" property and also be the form's focus widget.
        // QWidget::focusWidget() answers for the dialog even when its window is not the active
        // one.
        marked_ok = blamed->property("invalid").toBool() && d->focusWidget() == blamed;
        others_unmarked = std::none_of(std::begin(fields), std::end(fields), [&](QLineEdit *f) {
            return f != blamed && f->property("invalid").toBool();
        });
        // Counted now, before the second save, so that a box from that save cannot be taken for
        // the refusal.
        boxes_at_refusal = shown->size();
        box_over_form = !shown->isEmpty() && shown->last().parent == d;
        // Mended in place, the same form saves.
        blamed->setText(blamed == d->code_input ? "N-9" : "8690000000099");
        d->save_button->click();
    });
    // Returns after the second, accepted save. Everything the callback captured by reference is
    // settled from here on.
    run_product_command(*w, command);

    QVERIFY(still_open);
    QCOMPARE(after_refusal, typed);
    QVERIFY(marked_ok);
    QVERIFY(others_unmarked);
    QCOMPARE(boxes_at_refusal, 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts_->shown[0].text, TR[reason]);
    QVERIFY(box_over_form);
    // Still one box in total, so the corrected save went through without a message.
    QCOMPARE(prompts_->shown.size(), 1);

    // The mended form was stored as typed, grouped numbers included.
    QCOMPARE(db_->get_all_products().size(), products_before + (command == QLatin1String("modify") ? 0 : 1));
    std::optional<ProductRow> stored;
    // Searched by name, because the id of an added product is not known here and all three
    // commands store the same name.
    for (const ProductRow &p : db_->get_all_products())
        if (p.product_name == QStringLiteral("Kablo Kanalı"))
            stored = p;
    QVERIFY(stored);
    QCOMPARE(stored->price.value_or(0), 1234.5);
    QCOMPARE(stored->price_currency.value_or(""), QStringLiteral("EUR"));
    // For modify this is Vida's untouched stock of 5, as the form did not let the quantity be
    // typed.
    QCOMPARE(stored->quantity, command == QLatin1String("modify") ? 5 : 1500);
    QCOMPARE(stored->notes.value_or(""), QStringLiteral("iki\nsatır"));
    QCOMPARE(ui.model->rowCount(), int(db_->get_all_products().size()));
}

// All three commands open a form with the button for adding a category, so each of them has to
// pass the news on to the main window.
void TestProductCommands::category_added_in_a_cancelled_form_reaches_the_filter_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("modify") << "modify";
    QTest::newRow("duplicate") << "duplicate";
}

// The category is stored as soon as its button is used, not when the product is saved. Cancelling
// the form therefore leaves a category that the filter has to offer, but no third product.
void TestProductCommands::category_added_in_a_cancelled_form_reaches_the_filter()
{
    QFETCH(QString, command);
    auto w = open_as("admin");
    test::WindowParts ui(*w);
    const int entries = ui.category_filter_combo->count();
    // The name given when the form asks for the new category.
    prompts_->text_answers = {QStringLiteral("Sarf")};
    when_modal<BaseProductDialog>([](BaseProductDialog *d) {
        d->add_category_btn->click();
        d->cancel_button->click();
    });
    run_product_command(*w, command);
    QCOMPARE(ui.category_filter_combo->count(), entries + 1);
    // findText gives -1 for a missing text, and position 0 is the combo's leading entry, so a
    // category has to be above 0.
    QVERIFY(ui.category_filter_combo->findText("Sarf") > 0);
    QCOMPARE(db_->get_all_products().size(), size_t(2));
}

void TestProductCommands::double_click_opens_the_form_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("may_edit");
    QTest::newRow("editor: the edit form") << "editor" << true;
    QTest::newRow("viewer: the form to look at") << "viewer" << false;
}

// Both roles get the same dialog class. What differs is the title, whether the save button is
// there and whether the name can be edited.
void TestProductCommands::double_click_opens_the_form()
{
    QFETCH(QString, role);
    QFETCH(bool, may_edit);
    auto w = open_as(role);
    test::WindowParts ui(*w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The name stays empty if no form opens, so comparing it with "Vida" below also proves that
    // the double-click had an effect.
    QString title, name;
    bool save_shown = true, name_read_only = false;
    when_modal<ModifyProductDialog>([&](ModifyProductDialog *d) {
        title = d->windowTitle();
        name = d->name_input->text();
        // isVisibleTo asks whether the button would show when the dialog does, so the answer
        // depends on the button being hidden and not on the state of the window.
        save_shown = d->save_button->isVisibleTo(d);
        name_read_only = d->name_input->isReadOnly();
        d->reject();
    });
    const int source = ui.model->row_of(1);
    // The view works with proxy indexes, so the model's row for product 1 has to be mapped first.
    // With sorting or filtering the two row numbers can differ.
    const QModelIndex cell = ui.proxy_model->mapFromSource(ui.model->index(source, ProductTableModel::NAME_COLUMN));
    // What the view says of a double-click on the row.
    Q_EMIT ui.product_table->doubleClicked(cell);
    QCOMPARE(name, QStringLiteral("Vida"));
    QCOMPARE(title, may_edit ? QStringLiteral("Ürünü Düzenle") : QStringLiteral("Ürün Bilgileri"));
    QCOMPARE(save_shown, may_edit);
    QCOMPARE(name_read_only, !may_edit);
}

// Copying is open to a viewer. A field with a value goes to the clipboard and is confirmed in the
// status bar, while an empty one leaves both alone.
void TestProductCommands::copy_cell_to_clipboard()
{
    auto w = open_as("viewer");
    test::WindowParts ui(*w);
    // A known text to start from, so finding the barcode afterwards means the command wrote it.
    QGuiApplication::clipboard()->setText("önceki");
    select_code(ui, "K-1");
    // The Copy submenu of the right-click menu, its entry `key` chosen.
    const auto copy = [&](const char16_t *key) {
        bool chosen = false;
        const bool opened = with_table_menu(ui, [&](QMenu &menu) {
            QMenu *sub = menu.actions().last()->menu();
            if (QAction *a = sub ? entry(*sub, TR[QStringView(key)]) : nullptr) {
                a->trigger();
                chosen = true;
            }
        });
        // True only if the menu opened and had the entry, so a missing entry fails the test and is
        // not mistaken for a copy that did nothing.
        return opened && chosen;
    };
    QVERIFY(copy(u"ctx.copy_barcode"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("8690000000017"));
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("'8690000000017' panoya kopyalandı."));
    // Cleared so that the message of the first copy cannot be taken for one about the empty serial
    // number.
    ui.status_bar->clearMessage();
    QVERIFY(copy(u"ctx.copy_serial")); // empty serial number
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("8690000000017"));
    QVERIFY(ui.status_bar->currentMessage().isEmpty());
}

void TestProductCommands::history_and_missing_image()
{
    // Booked before the window opens, which gives three movements: the opening 12, then +4 and -1.
    QVERIFY(db_->update_stock(2, 4, "Giriş").success);
    QVERIFY(db_->update_stock(2, -1, "Çıkış", "Depo").success);
    auto w = open_as("viewer");
    int rows = -1;
    when_modal<MovementHistoryDialog>([&](MovementHistoryDialog *d) {
        rows = d->table->rowCount();
        d->reject();
    });
    stock(*w).show_movement_history(2);
    QCOMPARE(rows, 3); // with the opening of the 12 it was added with

    products(*w).show_product_image(2);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Information);
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Bu ürün için bir görsel kaydedilmemiş."));
    products(*w).show_product_image(999); // unknown id: nothing
    products(*w).modify_product(999);
    QCOMPARE(prompts_->shown.size(), 1);
}

// A failing store has to end in one error box, with the window still open and the table still
// filled.
void TestProductCommands::store_failure_shows_an_error_and_keeps_the_table()
{
    auto w = open_as("admin");
    test::WindowParts ui(*w);
    // Selected while the store still works.
    select_code(ui, "V-1");
    db_->close(); // every store call now fails
    products(*w).modify_product(1);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Hata"));
    QVERIFY(prompts_->shown[0].text.startsWith("Beklenmedik bir hata oluştu."));
    // The two rows loaded earlier are kept: a reload that fails must not empty the table.
    QCOMPARE(ui.model->rowCount(), 2);
    QVERIFY(w->isVisible());
}

// The commands over a bare window: only what they announce can update a table.
void TestProductCommands::commands_announce_what_they_wrote_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("confirm"); // save the form, answer yes
    QTest::addColumn<QString>("announced"); // the id, "new" for the added one, or none

    QTest::newRow("add") << "add" << true << "new";
    QTest::newRow("add, cancelled") << "add" << false << "";
    QTest::newRow("modify") << "modify" << true << "2";
    QTest::newRow("modify, cancelled") << "modify" << false << "";
    QTest::newRow("duplicate") << "duplicate" << true << "new";
    QTest::newRow("delete") << "delete" << true << "2";
    QTest::newRow("delete, answered no") << "delete" << false << "";
    QTest::newRow("stock in") << "stock in" << true << "2";
    // The callback books 20 pieces and the product has 12, so this is refused, and a refused
    // booking must not be announced.
    QTest::newRow("stock out beyond the stock") << "stock out" << true << "";
    // For the stock commands `confirm` also decides whether a product is selected at all. False
    // means none is, so no dialog opens.
    QTest::newRow("stock, nothing selected") << "stock in" << false << "";
}

void TestProductCommands::commands_announce_what_they_wrote()
{
    QFETCH(QString, command);
    QFETCH(bool, confirm);
    QFETCH(QString, announced);

    QWidget window;
    CommandContext context(&window, *db_, QStringLiteral("u_admin"), QStringLiteral("admin"), TR);
    ProductCommands product_commands(context, &window);
    // The second product, so that an id mixed up with a row number shows.
    const std::optional<SelectedProduct> selected =
        confirm ? std::optional<SelectedProduct>(SelectedProduct{2, QStringLiteral("HDMI Kablo")}) : std::nullopt;
    // The commands ask this function for the selection when they need it. It refers to the local
    // above, which has to outlive them and does so by being declared first.
    StockCommands stock_commands(context, [&selected] { return selected; }, &window);
    // One spy for each kind of announcement, connected before any command runs so that nothing is
    // missed.
    QSignalSpy one(&context, &CommandContext::product_changed);
    QSignalSpy all(&context, &CommandContext::products_changed);

    const bool form = command == QLatin1String("add") || command == QLatin1String("modify")
                      || command == QLatin1String("duplicate");
    // A callback is armed only for commands that will open a dialog. Delete asks through the
    // recorder, and a stock command without a selection gets no further than its warning.
    if (form) {
        when_modal<BaseProductDialog>([confirm](BaseProductDialog *d) {
            if (!confirm) {
                d->cancel_button->click();
                return;
            }
            d->name_input->setText("Somun");
            d->code_input->setText("S-1");
            // Typed for add and duplicate. The edit form keeps the quantity locked.
            if (!d->quantity_input->isReadOnly())
                d->quantity_input->setText("3");
            d->save_button->click();
        });
    } else if (command.startsWith(QLatin1String("stock")) && selected) {
        when_modal<StockMovementDialog>([](StockMovementDialog *d) {
            d->quantity_input->setText("20"); // HDMI Kablo has 12
            d->ok_button->click();
        });
    }
    prompts_->answers = {confirm};
    if (command == QLatin1String("add"))
        product_commands.open_add_product_dialog();
    else if (command == QLatin1String("modify"))
        product_commands.modify_product(2);
    else if (command == QLatin1String("duplicate"))
        product_commands.duplicate_product(2);
    else if (command == QLatin1String("delete"))
        product_commands.delete_product(2);
    else if (command == QLatin1String("stock in"))
        stock_commands.open_stock_movement_dialog(MOVEMENT_IN);
    else
        stock_commands.open_stock_movement_dialog(MOVEMENT_OUT);

    QList<qint64> expected;
    if (announced == QLatin1String("new")) {
        // The new id is found by leaving out the two from init(), so the test does not depend on
        // which number the database hands out.
        for (const ProductRow &p : db_->get_all_products())
            if (p.id != 1 && p.id != 2)
                expected << p.id;
        QCOMPARE(expected.size(), 1);
    } else if (!announced.isEmpty()) {
        expected << announced.toLongLong();
    }
    QList<qint64> got;
    for (const QList<QVariant> &signal : one)
        got << signal.at(0).toLongLong();
    // Compares whole lists, so a command that announces the same product twice fails just like one
    // that stays silent. When `announced` is empty, the list has to be empty too.
    QCOMPARE(got, expected);
    QCOMPARE(all.size(), 0); // one row, never the whole table
    if (command == QLatin1String("stock in") && confirm)
        QCOMPARE(quantity_of(*db_, "K-1"), 32);
    if (command == QLatin1String("delete"))
        QCOMPARE(db_->get_product_by_id(2).has_value(), !confirm);
}

// A scanned barcode that belongs to no product opens the add form with that barcode filled in. The
// command returns the id of the stored product, or nothing if the form is cancelled.
void TestProductCommands::scanned_code_form_adds_the_product()
{
    QWidget window;
    CommandContext context(&window, *db_, QStringLiteral("u_editor"), QStringLiteral("editor"), TR);
    ProductCommands commands(context, &window);
    QSignalSpy announced(&context, &CommandContext::product_changed);

    QString title, barcode;
    when_modal<AddProductDialog>([&](AddProductDialog *d) {
        title = d->windowTitle();
        barcode = d->barcode_input->text();
        d->name_input->setText("Somun");
        d->code_input->setText("S-1");
        d->quantity_input->setText("3");
        d->save_button->click();
    });
    const std::optional<qint64> id = commands.add_product_with_code("8690000000024");
    QCOMPARE(title, TR[u"dlg.t.add_product"]);
    QCOMPARE(barcode, QStringLiteral("8690000000024"));
    QVERIFY(id);
    const std::optional<std::int64_t> found = db_->find_product_by_scan("8690000000024");
    QVERIFY(found);
    // Converted because std::int64_t and qint64 can be different types on some platforms, and
    // QCOMPARE wants the same type on both sides.
    QCOMPARE(qint64(*found), *id);
    QCOMPARE(db_->get_product_by_id(*id)->product_name, QStringLiteral("Somun"));
    // Exactly one signal, and it carries the id that the command returned.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced[0].at(0).toLongLong(), *id);

    when_modal<AddProductDialog>([](AddProductDialog *d) { d->cancel_button->click(); });
    QVERIFY(!commands.add_product_with_code("8690000000031"));
    // The count stays at 1, so the cancelled form announced nothing.
    QCOMPARE(announced.size(), 1);
    QVERIFY(!db_->find_product_by_scan("8690000000031"));
}

// Looks up the three actions once and keeps the pointers. A change of role or language has to
// reach these same objects, not replace them.
void TestProductCommands::actions_follow_role_and_language()
{
    QWidget window;
    CommandContext context(&window, *db_, QStringLiteral("u_viewer"), QStringLiteral("viewer"), TR);
    ProductCommands product_commands(context, &window);
    // There is never a selection here, yet the stock actions have to become enabled for an editor:
    // the role decides that, not the selection.
    StockCommands stock_commands(context, [] { return std::optional<SelectedProduct>(); }, &window);
    QAction *add = named(window, "new_product_action");
    QAction *in = named(window, "stock_in_action");
    QAction *out = named(window, "stock_out_action");
    // Reads the live state at each call, so the one lambda serves before and after every change of
    // role.
    const auto enabled = [&] { return QList<bool>{add->isEnabled(), in->isEnabled(), out->isEnabled()}; };

    QCOMPARE(enabled(), (QList<bool>{false, false, false}));
    context.set_role(QStringLiteral("editor"));
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));
    context.set_role(QStringLiteral("viewer"));
    QCOMPARE(enabled(), (QList<bool>{false, false, false}));

    QCOMPARE(in->text(), TR[u"action.stock_in"]);
    // Swapping the texts has to relabel the existing actions at once, without building the
    // commands again.
    context.set_texts(EN);
    QCOMPARE((QStringList{add->text(), in->text(), out->text()}),
             (QStringList{EN[u"action.new_product"], EN[u"action.stock_in"], EN[u"action.stock_out"]}));
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class, for its slots and meta-object to be built in.
TARVIK_GUI_TEST_MAIN(TestProductCommands)
#include "test_commands_products.moc"
