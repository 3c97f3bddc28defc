/*
 * Checks that a program set to English shows no Turkish, and that its texts follow a change of
 * language while it runs. A walk over a widget tree gathers the readable texts as strings tagged
 * with their place, a filter keeps the Turkish ones, and the tests compare what is left with an
 * empty list. Set-up gives each test a fresh directory, saved language, database and prompt
 * recorder, and the tests save another language before they build the window that is to use it. A
 * modal dialog blocks the call that opens it, so its reader is registered first and the findings
 * are compared once it has closed.
 */
#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/accounts.h"
#include "store/database.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"
#include "ui/stock_commands.h"
#include "base/qt_translation.h"
#include "base/texts.h"
#include "ui/dialogs/update_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>

#include <memory>

using namespace tarvik;
using tarvik::test::when_modal;

namespace {

char arg0[] = "tarvik";
// Ends in a null pointer, as argv does; argc_ counts only the name. Both are handed to each
// MainApplication the tests build.
char *argv_[] = {arg0, nullptr};
int argc_ = 1;

// Wipes all saved settings, not just the language, so nothing kept by an earlier test reaches the
// next one. Call it before building the window or application under test.
void choose_language(const QString &code)
{
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    settings.clear();
    settings.setValue(QStringLiteral("language"), code);
    settings.sync();
}

// Turkish letters, or a Turkish word written without them.
bool looks_turkish(const QString &text)
{
    // Both patterns are static, so they are compiled once although the walk tests hundreds of
    // strings. One hit in either is enough.
    static const QRegularExpression letters(QStringLiteral("[çğıöşüÇĞİÖŞÜ]"));
    // The word boundaries keep short entries from matching inside English words: "Seri" is listed,
    // yet "Serial No" passes. An entry must not be an English word the program shows, nor occur in
    // the products made in init(), or the English checks fail. A Turkish word spelled in plain
    // ASCII is noticed only if it stands here.
    static const QRegularExpression words(
        QStringLiteral("\\b(Kaydet|Vazgec|Iptal|Tamam|Evet|Hayir|Ekle|Sil|Yeni|Adet|Notlar|Fiyat|Kategori|"
                       "Barkod|Tarih|Stok|Urun|Onayla|Gozat|Sonra|Kullanici|Sifre|Hata|Bilgi|Uyari|Kopya|"
                       "Proje|Fatura|Garanti|Seri|Ara|Yenile|Dosya|Yardim|Rol|Aktif|Toplam|Giris|Cikis|"
                       "Zimmet|Musteri|Guncelle|Dil|Tema)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(letters) || text.contains(words);
}

// Strips markup so that only what the user reads is searched, not tag names or attributes. Text
// that does not look like rich text is returned untouched, since a pass through the HTML reader
// would fold its spaces and line breaks.
QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Goes down into submenus, and the place grows with each level: an entry under a menu titled M in
// a menu bar is listed as "QMenuBar > M action: ...". turkish_texts() recognises the language menu
// by this form, so change the two together.
void collect_actions(const QList<QAction *> &actions, const QString &where, QStringList &out)
{
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        out << where + QStringLiteral(" action: ") + a->text();
        // Qt returns the action's own text when no tip was set, so such an action is listed twice.
        // That does no harm, as the callers look for Turkish and not for exact counts.
        if (!a->toolTip().isEmpty())
            out << where + QStringLiteral(" action tip: ") + a->toolTip();
        if (QMenu *sub = a->menu())
            collect_actions(sub->actions(), where + QStringLiteral(" > ") + sub->title(), out);
    }
}

// Every text a user can read in a window and its children, each with where it stands.
QStringList shown_texts(QWidget *root)
{
    QStringList out;
    out << QStringLiteral("title: ") + root->windowTitle();
    // The search is recursive and also finds hidden widgets, so pages and labels not on screen at
    // the moment are checked too. It leaves out the root itself, which is why that is put in
    // front.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // The class name becomes part of the string that is searched for Turkish, so it has to
        // stay free of the listed words.
        const QString where = QString::fromLatin1(w->metaObject()->className());
        if (!w->toolTip().isEmpty())
            out << where + QStringLiteral(" tip: ") + plain(w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            out << where + QStringLiteral(": ") + plain(l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << where + QStringLiteral(": ") + b->text();
        // Only the placeholder is taken; what stands in the field is data and may be in any
        // language.
        if (auto *e = qobject_cast<QLineEdit *>(w))
            out << where + QStringLiteral(" placeholder: ") + e->placeholderText();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            out << where + QStringLiteral(": ") + g->title();
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                out << where + QStringLiteral(" item: ") + c->itemText(i);
        }
        if (auto *t = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                out << where + QStringLiteral(" tab: ") + t->tabText(i);
        }
        // A header view may have no model yet, and reading its sections would then go through a
        // null pointer. Hidden columns count as sections, so their titles are checked as well.
        if (auto *h = qobject_cast<QHeaderView *>(w); h && h->model()) {
            for (int i = 0; i < h->count(); ++i)
                out << where + QStringLiteral(": ") + h->model()->headerData(i, h->orientation()).toString();
        }
        if (auto *m = qobject_cast<QMenu *>(w))
            out << where + QStringLiteral(": ") + m->title();
        // Done for widgets of every class, since any widget can carry actions. For a menu bar this
        // is the way into its menus.
        collect_actions(w->actions(), where, out);
    }
    return out;
}

// The shown texts that are Turkish, less the names of the languages in the language menu,
// which stand in their own language on purpose.
QStringList turkish_texts(const QStringList &texts)
{
    QStringList found;
    for (const QString &t : texts) {
        // Three forms are passed over: a text ending in the Turkish language's own name, the title
        // of the language menu, and the entries below that menu. The menu is matched by its
        // English title, so the last two only fit a window that is shown in English.
        if (t.endsWith(QStringLiteral(": ") + TR[u"menu.language.tr"]) ||
            t.endsWith(QStringLiteral(": ") + EN[u"menu.language"]) ||
            t.contains(QStringLiteral("> ") + EN[u"menu.language"] + QStringLiteral(" action")))
            continue;
        if (looks_turkish(t))
            found << t;
    }
    return found;
}

// The null receiver makes this delete objects waiting for deletion anywhere in the program, not
// just below root. A caller must not go on using a pointer to an object already passed to
// deleteLater().
QStringList turkish_in(QWidget *root)
{
    // The View menu's column entries replaced by a switch of language go at the next
    // turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return turkish_texts(shown_texts(root));
}

// The entries of the table's right-click menu, opened as the user opens it. The menu runs
// an event loop of its own until closed, so it is read from a timer.
QStringList context_menu_texts(QTableView *table, bool &opened)
{
    QStringList texts;
    // Tells a menu that never came up from one that came up empty; the returned list would be
    // empty in both cases.
    opened = false;
    QTimer reader;
    reader.setInterval(10);
    // Polls every 10 ms until a popup is active, then stops first, so that the menu is read once.
    // Closing the menu ends its event loop and lets the emit below return.
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            reader.stop();
            opened = true;
            collect_actions(menu->actions(), QStringLiteral("context"), texts);
            menu->close();
        }
    });
    // Has to run before the signal is emitted: the emit does not return while the menu is open, so
    // a timer started after it would come too late. If no menu opens, the emit returns at once and
    // the timer dies with this function.
    reader.start();
    table->customContextMenuRequested(table->viewport()->rect().center());
    return texts;
}

// The prompts recorded so far, as texts.
QStringList prompt_texts(const test::RecordingPrompts &prompts)
{
    // Covers both kinds of record: message boxes, with title and text, and requests for input,
    // with title, label and file filter. The tags in front are English, so they add no hits of
    // their own.
    QStringList out;
    for (const auto &s : prompts.shown)
        out << QStringLiteral("box title: ") + s.title << QStringLiteral("box text: ") + plain(s.text);
    for (const auto &a : prompts.asked)
        out << QStringLiteral("asked: ") + a.title << QStringLiteral("asked label: ") + a.label
            << QStringLiteral("asked filter: ") + a.filter;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and its partner then runs once per row, with init() and cleanup() around each row. The two
// helpers are declared outside the slots section so that they are not run as tests.
class TestLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void the_walk_sees_turkish();
    void english_sign_in();
    void start_up_takes_the_saved_language_data();
    void start_up_takes_the_saved_language();
    void sign_in_window_follows_a_switch_made_in_the_main_window();
    void english_main_window_and_menus();
    void english_dialogs_of_the_main_window_data();
    void english_dialogs_of_the_main_window();
    void english_product_form_prompts();
    void english_update_offer();
    void stock_title_names_product_and_direction_data();
    void stock_title_names_product_and_direction();
    void history_directions_data();
    void history_directions();
    void password_refusals_data();
    void password_refusals();
    void qt_texts_follow_a_switch_at_run_time();
    void qt_catalogue_beside_the_resources_comes_first();

private:
    std::unique_ptr<MainWindow> open_main_window();
    void select_first_row(const test::WindowParts &ui);

    std::unique_ptr<test::RecordingPrompts> prompts_;
    // For tests that build a window or dialog directly; those that start a MainApplication work on
    // that object's own db. MainWindow is given this one by reference, so the window has to go
    // first.
    std::unique_ptr<Database> db_;
    QString dir_;
    // "Widget A", whose picture exists on disk. Zero means not found, which init() refuses.
    qint64 found_id_ = 0;
    // "Widget B", whose picture path leads to no file.
    qint64 missing_id_ = 0;
};

void TestLanguage::initTestCase() { setup_logging(); }

void TestLanguage::init()
{
    // Counts across all tests and data rows, giving lang1, lang2 and so on, so no run meets the
    // files of another.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("lang%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    qputenv("APPDATA", QDir(dir_).filePath("appdata").toLocal8Bit());
    // Set afresh each time because several tests point it elsewhere and do not put it back.
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    choose_language(QStringLiteral("EN"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stock.db"));

    // Plain ASCII data with no Turkish words: whatever Turkish shows is the program's.
    const QString picture = QDir(dir_).filePath("widget.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(picture));
    QVERIFY(db_->add_category("Cables"));
    ProductFormData p;
    p.name = "Widget B";
    p.code = "WB-2";
    p.quantity = 2;
    p.currency = "USD";
    // Nothing creates this file; the "missing image" row depends on that.
    p.image_path = QDir(dir_).filePath("gone.png");
    QVERIFY(db_->add_product(p));
    // The same form is changed and used again, so the currency carries over from the first
    // product. This one must be added last: select_first_row() relies on it being the newest.
    p.name = "Widget A";
    p.code = "WA-1";
    p.quantity = 7;
    p.category_id = db_->get_all_categories().front().id;
    p.supplier = "Acme";
    p.image_path = picture;
    QVERIFY(db_->add_product(p));
    // The conditional picks which member is assigned: the row coded WA-1 goes to found_id_, any
    // other to missing_id_. A third product would overwrite missing_id_.
    for (const ProductRow &row : db_->get_all_products())
        (row.product_code == QLatin1String("WA-1") ? found_id_ : missing_id_) = row.id;
    QVERIFY(found_id_ && missing_id_);
    // The amount carries the sign of the direction, +3 in and -1 out. The pair gives the history
    // dialog a row of each kind to show.
    QVERIFY(db_->update_stock(found_id_, 3, MOVEMENT_IN, QString(), "INV-9", "restock").success);
    QVERIFY(db_->update_stock(found_id_, -1, MOVEMENT_OUT, "Lab", QString(), QString()).success);
}

// Windows built by a test are locals and are gone by now, so the database can be closed. A Turkish
// catalogue is installed on the application object and would outlive the test, hence the last
// step.
void TestLanguage::cleanup()
{
    db_.reset();
    prompts_.reset();
    QtTranslation::apply(EN);
}

// Creates the admin only if this test's database does not have it yet. A failure ends the program
// through qFatal, because QVERIFY returns without a value and cannot be used in a function that
// returns one. The caller owns the window and must drop it before cleanup() closes the database.
std::unique_ptr<MainWindow> TestLanguage::open_main_window()
{
    if (!db_->_get_user_row("boss") && !(db_->add_user("boss", "Parola123", "viewer") && db_->set_user_role("boss", "admin")))
        qFatal("cannot create the admin user");
    auto w = std::make_unique<MainWindow>(*db_, QStringLiteral("boss"));
    w->show();
    return w;
}

// The stock commands take no product and act on the selected row, so this must run before them.
// The Rows flag widens the one cell to its whole row, which makes the column given here
// unimportant.
void TestLanguage::select_first_row(const test::WindowParts &ui)
{
    // "Widget A" is the newest product, so the first row until the user sorts.
    ui.product_table->selectionModel()->select(ui.proxy_model->index(0, 1), QItemSelectionModel::ClearAndSelect |
                                                                                QItemSelectionModel::Rows);
}

// The walk itself must notice Turkish, or every English check below would pass vacuously.
void TestLanguage::the_walk_sees_turkish()
{
    choose_language(QStringLiteral("TR"));
    LoginWindow login;
    QVERIFY(turkish_in(&login).size() >= 4);
    StockMovementDialog stock("Widget A", MOVEMENT_OUT);
    QVERIFY(!turkish_in(&stock).isEmpty());
    QVERIFY(looks_turkish(QStringLiteral("Kaydet")));
    QVERIFY(looks_turkish(QStringLiteral("Stok Giris")));
    // English text that holds "Seri" at the start of a longer word must not count as Turkish.
    QVERIFY(!looks_turkish(QStringLiteral("Serial No: Widget A (Lab)")));
}

void TestLanguage::english_sign_in()
{
    // This directory is not created, so the start-up has no resource files to draw on.
    set_base_dir_override(QDir(dir_).filePath("no-resources"));
    auto app = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app->db && app->login_window);
    LoginWindow *login = app->login_window;
    QCOMPARE(turkish_in(login), QStringList());
    QCOMPARE(login->windowTitle(), QStringLiteral("Tarvik - Sign In"));

    // A wrong password is refused in English.
    login->username_input->setText("zelvoran");
    login->password_input->setText("not-the-password-1");
    login->login_button->click();
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Wrong username or password!"));

    // The first sign-in demands a new password; its form and its refusals are English too.
    const QString credentials =
        QFileInfo(app->db->db_file()).absoluteDir().filePath(QString::fromLatin1(CREDENTIALS_FILE_NAME));
    // The password is on the fourth line, after the first ": ". A later ": " stays part of it: "x:
    // a: b" gives "a: b". With fewer lines value(3) is empty, and the check below fails instead of
    // a sign-in with no password.
    const QString password = QString::fromUtf8(test::read_all(credentials)).split("\r\n").value(3).section(": ", 1);
    QVERIFY(!password.isEmpty());
    QStringList in_form;
    QString refusal;
    // The lambda only stores what it sees. A failed QCOMPARE returns from the function it stands
    // in, so inside the lambda it would skip the reject() and leave the dialog open.
    when_modal<PasswordChangeDialog>([&](PasswordChangeDialog *d) {
        in_form = turkish_in(d);
        // Six characters with a letter and a digit, so length is the only rule broken. The form
        // stays open after the refusal and is walked again with the error showing.
        d->new_password_input->setText("short1");
        d->repeat_input->setText("short1");
        d->ok_button->click();
        refusal = d->error_label->text();
        in_form += turkish_in(d);
        d->reject();
    });
    login->password_input->setText(password);
    login->login_button->click();
    QCOMPARE(in_form, QStringList());
    QCOMPARE(refusal, QStringLiteral("The password must be at least 8 characters long."));
    QCOMPARE(turkish_texts(prompt_texts(*prompts_)), QStringList());
}

void TestLanguage::start_up_takes_the_saved_language_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<QString>("button");
    // The escapes spell GİRİŞ, with the dotted capital İ that an ordinary upper-casing of "giriş"
    // would miss.
    QTest::newRow("TR") << "TR" << true << QString::fromUtf16(u"G\u0130R\u0130\u015E");
    QTest::newRow("EN") << "EN" << false << "SIGN IN";
    QTest::newRow("unknown code counts as English") << "DE" << false << "SIGN IN";
}

void TestLanguage::start_up_takes_the_saved_language()
{
    QFETCH(QString, code);
    QFETCH(bool, turkish);
    QFETCH(QString, button);
    // Start from the other state, so that the start-up has to change it.
    QtTranslation::apply(turkish ? EN : TR);
    choose_language(code);
    set_base_dir_override(QDir(dir_).filePath("no-resources"));
    auto app = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app->login_window);
    QCOMPARE(app->login_window->login_button->text(), button);
    QCOMPARE(QtTranslation::installed(), turkish);
}

void TestLanguage::sign_in_window_follows_a_switch_made_in_the_main_window()
{
    choose_language(QStringLiteral("TR"));
    set_base_dir_override(QDir(dir_).filePath("no-resources"));
    auto app = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app->db->add_user("depo", "Depo2026x", "editor"));
    LoginWindow *login = app->login_window;
    QCOMPARE(login->windowTitle(), QString::fromUtf16(u"Tarvik - Giri\u015F"));
    login->username_input->setText("depo");
    login->password_input->setText("Depo2026x");
    login->login_button->click();
    // Becomes null when the window is deleted, which is how the wait further down learns that the
    // sign-out is complete.
    QPointer<MainWindow> main = app->main_window;
    QVERIFY(main);

    test::WindowParts(*main).switch_language("EN");
    // The answer must be in place before the action is triggered, since the question is put and
    // answered during that call.
    prompts_->answers = {true};
    test::named(*main, "user_switch_action")->trigger();
    QCOMPARE(prompts_->shown.last().text, QStringLiteral("Sign out and switch user?"));
    QTRY_VERIFY(!main);
    QVERIFY(login->isVisible());
    QCOMPARE(turkish_in(login), QStringList());
    QCOMPARE(login->login_button->text(), QStringLiteral("SIGN IN"));
}

void TestLanguage::english_main_window_and_menus()
{
    auto w = open_main_window();
    test::WindowParts ui(*w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarvik - Stock Management System"));
    select_first_row(ui);
    QCOMPARE(turkish_in(w.get()), QStringList());
    bool opened = false;
    const QStringList context = context_menu_texts(ui.product_table, opened);
    QVERIFY(opened);
    // Guards against a menu that opens nearly empty, in which finding no Turkish would mean
    // little. Tips count as texts too, so this is not the number of entries.
    QVERIFY(context.size() > 8);
    QCOMPARE(turkish_texts(context), QStringList());

    // Turkish and back: the frame follows the switch both ways.
    ui.switch_language("TR");
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarvik - Stok Yönetim Sistemi"));
    QVERIFY(!turkish_in(w.get()).isEmpty());
    ui.switch_language("EN");
    QCOMPARE(turkish_in(w.get()), QStringList());

    ui.shortcuts_action->trigger();
    // Shows that the box did reach the recorder; with nothing recorded the next check would pass
    // for no reason.
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(turkish_texts(prompt_texts(*prompts_)), QStringList());
}

void TestLanguage::english_dialogs_of_the_main_window_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");

    QTest::newRow("add product") << "add" << "Add Product";
    QTest::newRow("modify product") << "modify" << "Edit Product";
    QTest::newRow("duplicate product") << "duplicate" << "Duplicate Product";
    QTest::newRow("stock in") << "in" << "Widget A - Stock In";
    QTest::newRow("stock out") << "out" << "Widget A - Stock Out";
    QTest::newRow("history") << "history" << "Widget A - Stock Movement History";
    QTest::newRow("image") << "image" << "Product Image";
    QTest::newRow("missing image") << "missing image" << "Image Not Found";
    QTest::newRow("add user") << "add user" << "Add User";
    QTest::newRow("change password") << "change password" << "Change Password";
    QTest::newRow("about") << "about" << "About";
}

void TestLanguage::english_dialogs_of_the_main_window()
{
    QFETCH(QString, command);
    QFETCH(QString, title);

    auto w = open_main_window();
    test::WindowParts ui(*w);
    select_first_row(ui);
    auto &products = *test::named<ProductCommands>(*w, "ProductCommands");
    auto &stock = *test::named<StockCommands>(*w, "StockCommands");
    QStringList turkish;
    QString shown_title;
    bool opened = false;
    // Registered before any command runs, because each of them blocks until its dialog closes.
    // Rejecting the dialog lets the command return without saving.
    when_modal<QDialog>([&](QDialog *d) {
        opened = true;
        shown_title = d->windowTitle();
        turkish = turkish_in(d);
        d->reject();
    });
    if (command == "add")
        products.open_add_product_dialog();
    else if (command == "modify")
        products.modify_product(found_id_);
    else if (command == "duplicate")
        products.duplicate_product(found_id_);
    else if (command == "in")
        stock.open_stock_movement_dialog(MOVEMENT_IN);
    else if (command == "out")
        stock.open_stock_movement_dialog(MOVEMENT_OUT);
    else if (command == "history")
        stock.show_movement_history(found_id_);
    else if (command == "image")
        products.show_product_image(found_id_);
    else if (command == "missing image")
        products.show_product_image(missing_id_);
    else if (command == "add user")
        test::named(*w, "user_add_action")->trigger();
    else if (command == "change password")
        test::named(*w, "user_change_password_action")->trigger();
    else if (command == "about")
        ui.about_action->trigger();
    // Only the name is cut out and the texts are filtered again, so a line that holds other
    // Turkish beside the name is still reported.
    if (command == "about") {
        // The maker's legal name is the same in every language.
        for (QString &t : turkish)
            t.remove(QStringLiteral("Zelvoran Yazılım Ltd. Şti."));
        turkish = turkish_texts(turkish);
    }
    QVERIFY(opened);
    QCOMPARE(shown_title, title);
    QCOMPARE(turkish, QStringList());
    QCOMPARE(turkish_texts(prompt_texts(*prompts_)), QStringList());
}

void TestLanguage::english_product_form_prompts()
{
    AddProductDialog d(*db_);
    d.retranslate_ui(EN);
    // One answer for two questions: "Cables" exists already and is refused, the second request
    // finds no answer left and counts as cancelled, and the file dialog makes the third entry in
    // asked.
    prompts_->text_answers = {QStringLiteral("Cables")};
    d.add_category_btn->click();
    d.browse_button->click();
    // The refused name is asked for again (and cancelled here).
    QCOMPARE(prompts_->asked.size(), 3);
    QCOMPARE(prompts_->asked[0].title, QStringLiteral("Add Category"));
    QCOMPARE(prompts_->asked[1].title, QStringLiteral("Add Category"));
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("Category already exists."));
    QCOMPARE(prompts_->asked[2].title, QStringLiteral("Select Image"));
    QCOMPARE(prompts_->asked[2].filter, QStringLiteral("Image Files (*.png *.jpg *.jpeg *.bmp)"));
    QCOMPARE(turkish_texts(prompt_texts(*prompts_)), QStringList());
    // A category added from the form refills the list; its placeholder stays English.
    prompts_->text_answers = {QStringLiteral("Adapters")};
    d.add_category_btn->click();
    QCOMPARE(d.category_input->itemText(0), QStringLiteral("Select..."));
    QCOMPARE(turkish_in(&d), QStringList());
}

void TestLanguage::english_update_offer()
{
    UpdateInfo info;
    info.version = "9.1.0";
    info.url = "https://example.invalid/setup.exe";
    // Has the length of a SHA-256 in hex, 64 digits; nothing is downloaded here, so the value is
    // not compared with a file.
    info.sha256 = QString(64, u'a');
    info.mandatory = true;
    info.notes = "Faster start";
    UpdateDialog d(info);
    QCOMPARE(d.windowTitle(), QStringLiteral("Update Available"));
    QCOMPARE(turkish_in(&d), QStringList());
    // Bytes are shown as whole KB: 2048 / 1024 = 2 and 4096 / 1024 = 4. In the next call the total
    // is 0, meaning unknown, so only the 5120 / 1024 = 5 received so far is shown.
    d._on_progress(2048, 4096);
    QCOMPARE(d.status->text(), QStringLiteral("Downloading... 2 / 4 KB"));
    d._on_progress(5120, 0);
    QCOMPARE(d.status->text(), QStringLiteral("Downloading... 5 KB"));
    // A failure without words of its own is still explained.
    d._on_failed(QString());
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Update Error"));
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("The update could not be completed:\n\nAn unknown error occurred."));
    QCOMPARE(turkish_in(&d), QStringList());
}

void TestLanguage::stock_title_names_product_and_direction_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");

    // The name is the user's text: "%1", "{}" and markup stay as typed.
    const QString name = QStringLiteral("Vida %1 <b>{}</b>");
    // A title built by filling placeholders one after another would put the direction into the
    // "%1" of the name; these rows would catch that.
    QTest::newRow("TR in") << "TR" << MOVEMENT_IN << name + QStringLiteral(" - Stok Giriş");
    QTest::newRow("TR out") << "TR" << MOVEMENT_OUT << name + QStringLiteral(" - Stok Çıkış");
    QTest::newRow("EN in") << "EN" << MOVEMENT_IN << name + QStringLiteral(" - Stock In");
    QTest::newRow("EN out") << "EN" << MOVEMENT_OUT << name + QStringLiteral(" - Stock Out");
}

void TestLanguage::stock_title_names_product_and_direction()
{
    QFETCH(QString, language);
    QFETCH(QString, type);
    QFETCH(QString, title);
    // The name must be the same as in the data function, since the expected titles are built from
    // it.
    StockMovementDialog d(QStringLiteral("Vida %1 <b>{}</b>"), type);
    d.retranslate_ui(table_for_language(language));
    QCOMPARE(d.windowTitle(), title);
    // Switching back gives the other language again, not a mix.
    d.retranslate_ui(language == "TR" ? EN : TR);
    QVERIFY(d.windowTitle() != title);
    // The dialog now stands in the other language, so a row that began in Turkish expects the
    // English button.
    QCOMPARE(d.ok_button->text(), language == "TR" ? QStringLiteral("Confirm") : QStringLiteral("Onayla"));
}

void TestLanguage::history_directions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("types");
    QTest::newRow("TR") << "TR" << QStringList{"Çıkış", "Giriş", "Sayım"};
    QTest::newRow("EN") << "EN" << QStringList{"Out", "In", "Sayım"};
}

void TestLanguage::history_directions()
{
    QFETCH(QString, language);
    QFETCH(QStringList, types);
    std::vector<MovementRow> rows(3);
    rows[0].movement_type = MOVEMENT_OUT;
    rows[1].movement_type = MOVEMENT_IN;
    rows[2].movement_type = QStringLiteral("Sayım"); // not a direction the program writes
    MovementHistoryDialog d("Widget A", rows);
    d.retranslate_ui(table_for_language(language));
    QStringList shown;
    // Column 1 holds the direction. The expected list follows the order of the rows above: out,
    // in, then the unknown type, which appears as stored in both languages.
    for (int r = 0; r < 3; ++r)
        shown << d.table->item(r, 1)->text();
    QCOMPARE(shown, types);
}

void TestLanguage::password_refusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("english");
    // Each password breaks one rule only: "ab1" has a letter and a digit but three characters, and
    // the other two have exactly eight characters and lack one kind.
    QTest::newRow("too short") << "ab1" << "The password must be at least 8 characters long.";
    QTest::newRow("no letter") << "12345678" << "The password must contain at least one letter.";
    QTest::newRow("no digit") << "abcdefgh" << "The password must contain at least one digit.";
}

void TestLanguage::password_refusals()
{
    QFETCH(QString, password);
    QFETCH(QString, english);
    const PolicyResult result = validate_password_policy(password);
    QVERIFY(!result.accepted);
    // Turkish shows the rule's own words, so the table cannot drift from them unnoticed.
    QCOMPARE(password_policy_text(TR, result), result.message);
    QCOMPARE(password_policy_text(EN, result), english);
    // A refusal the table does not know is shown as given.
    const PolicyResult other{false, QStringLiteral("başka bir kural")};
    QCOMPARE(password_policy_text(EN, other), other.message);
}

void TestLanguage::qt_texts_follow_a_switch_at_run_time()
{
    // Makes a new box on each call because a box takes its button texts when the buttons are
    // created, so an older one would not show the switch. It is never opened; only its texts are
    // read.
    const auto buttons = [] {
        QMessageBox box(QMessageBox::Question, "x", "y", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    const QStringList english = {"&Yes", "&No", "Cancel"};
    const QStringList turkish = {"&Evet", "&Hayır", "İptal"};

    choose_language(QStringLiteral("TR"));
    auto w = open_main_window();
    test::WindowParts ui(*w);
    QVERIFY(QtTranslation::installed());
    QCOMPARE(buttons(), turkish);
    ui.switch_language("EN");
    QVERIFY(!QtTranslation::installed());
    QCOMPARE(buttons(), english);
    ui.switch_language("TR");
    QCOMPARE(buttons(), turkish);
    // Asking twice installs one catalogue, and one removal is enough.
    QVERIFY(QtTranslation::apply(TR));
    // Counts the translators owned by the application object. A second one would leave Qt's
    // buttons Turkish after the switch to English had removed the first.
    QCOMPARE(qApp->findChildren<QTranslator *>().size(), 1);
    ui.switch_language("EN");
    QCOMPARE(buttons(), english);
    QCOMPARE(qApp->findChildren<QTranslator *>().size(), 0);
}

void TestLanguage::qt_catalogue_beside_the_resources_comes_first()
{
    const QString system = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_tr.qm");
    QVERIFY2(QFileInfo::exists(system), "Qt's Turkish catalogue is not installed (qt6-translations-l10n)");

    const QString resources = QDir(dir_).filePath("resources");
    // The directory does not exist yet, so the search falls through to Qt's own catalogue. Once
    // the copy is in place below, the same call must find that one instead.
    set_base_dir_override(resources);
    QCOMPARE(QtTranslation::catalogue_path(), system);

    QVERIFY(QDir().mkpath(resources + "/translations"));
    const QString shipped = resources + "/translations/qtbase_tr.qm";
    QVERIFY(QFile::copy(system, shipped));
    // The path may come back with the platform's own separators, so it is brought to forward
    // slashes before comparing.
    QCOMPARE(QDir::fromNativeSeparators(QtTranslation::catalogue_path()), shipped);

    // A damaged shipped copy leaves Qt's texts English rather than half translated.
    QFile damaged(shipped);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a catalogue");
    // Closing writes the buffered bytes out; without it the load below could meet an empty file
    // instead of the damaged one.
    damaged.close();
    QVERIFY(!QtTranslation::apply(TR));
    QVERIFY(!QtTranslation::installed());
}

// The class is declared in this source file, so the moc output has to be included here, after the
// declaration, for its signals and slots code to be built.
TARVIK_GUI_TEST_MAIN(TestLanguage)
#include "test_language.moc"
