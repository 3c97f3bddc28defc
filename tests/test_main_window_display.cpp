// How the main window shows things: its size whatever a product holds, user text as
// typed, buttons by role, the shortcuts and the box that lists them, the export's
// question before replacing a file, and palette pictures.

#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/text_rules.h"
#include "tests/audit_rows.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include <QComboBox>
#include <QAbstractItemView>
#include "ui/export_commands.h"
#include "ui/main_window.h"
#include "ui/stock_commands.h"
#include "ui/product_table_delegate.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTextDocument>

#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;

namespace {

// The export writes on a worker thread; this waits for it to end.
bool wait_for_export(MainWindow &w)
{
    // The lookup goes by object name, so the window must have been built with its export commands
    // before this is called.
    auto *exports = test::named<ExportCommands>(w, "ExportCommands");
    // An export that has ended already, or that never began, also gives true. Callers therefore
    // check the file or the recorded prompts to learn what happened.
    if (!exports->running())
        return true;
    // wait() runs an event loop, so the window goes on handling events meanwhile. It gives false
    // when no finished signal comes within 60,000 ms, and the callers turn that into a test
    // failure.
    QSignalSpy done(exports, &ExportCommands::finished);
    return done.wait(60000);
}

// The row of the product with `code`, selected in the table.
void select_code(const test::WindowParts &ui, const QString &code)
{
    // The search runs over the proxy's rows, so a product that the current filter hides is not
    // found. Column 3 is the one compared with the code.
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
        if (ui.proxy_model->index(r, 3).data().toString() == code) {
            // One cell is enough: the Rows flag widens the selection to its whole row, and
            // ClearAndSelect drops what was selected before, so exactly one product ends up
            // selected.
            ui.product_table->selectionModel()->select(ui.proxy_model->index(r, 1),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
    // QFAIL records the failure and returns from this helper only. The calling test runs on, so
    // later checks in it may fail as a consequence of this one.
    QFAIL(qPrintable(QStringLiteral("no product %1").arg(code)));
}

// The keys of the shortcuts box in the order it lists them.
QStringList listed_keys(const QString &box_text)
{
    QStringList keys;
    // Takes what stands between a bold tag and its end, as long as no other tag lies inside:
    // "<b>Ctrl+E</b>" gives "Ctrl+E". The box may therefore use bold for nothing but keys, or the
    // list would hold extra entries.
    static const QRegularExpression bold(QStringLiteral("<b>([^<]*)</b>"));
    for (const QRegularExpressionMatch &m : bold.globalMatch(box_text))
        keys << m.captured(1);
    return keys;
}

// A picture whose left half is `left` and right half `right`, in a palette format.
QImage two_colour_palette_image(QImage::Format format, QRgb left, QRgb right)
{
    QImage image(1000, 500, format);
    // The table has to be set before the pixels. In a palette format setPixel() takes an index
    // into this table, not a colour, and an index beyond the table is refused.
    image.setColorTable({left, right});
    // With a width of 1000, columns 0 to 499 get index 0 and columns 500 to 999 get index 1. Every
    // pixel is written, since a new QImage starts with undefined contents.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < image.width() / 2 ? 0 : 1);
    return image;
}

// Compares the colours channel by channel and ignores alpha. The margin of 8 leaves room for the
// rounding that scaling and format changes bring: a red of 200 matches 192 to 208, while a
// neighbouring palette colour stays far outside.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
}

} // namespace

// Runs the main window against a real database in a directory of its own for each run. A test
// builds its window with open(), reaches the widgets through WindowParts, and either lets real
// dialogs appear under when_modal() or has RecordingPrompts note and answer them. Windows are
// locals of the test, so they are gone before cleanup() drops the database they were built on.
class TestMainWindowDisplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row. A slot whose name ends in _data supplies the rows for the function of the same name
    // without that ending.
    void init();
    void cleanup();
    void long_values_keep_the_window_size_data();
    void long_values_keep_the_window_size();
    void saved_geometry_larger_than_the_screen_is_brought_onto_it();
    void detail_panel_shows_user_text_as_typed();
    void message_boxes_show_plain_text_unless_asked_data();
    void message_boxes_show_plain_text_unless_asked();
    void input_dialog_label_is_plain_text();
    void stock_audit_row_keeps_percent_signs();
    void password_dialog_shows_the_user_name_as_typed();
    void toolbar_buttons_follow_the_role_data();
    void toolbar_buttons_follow_the_role();
    void toolbar_buttons_follow_a_role_change();
    void shortcuts_box_lists_the_working_shortcuts_data();
    void shortcuts_box_lists_the_working_shortcuts();
    void ctrl_e_exports_from_the_search_field();
    void ctrl_a_selects_text_in_the_field_and_rows_elsewhere();
    void del_on_the_table_deletes_after_asking_data();
    void del_on_the_table_deletes_after_asking();
    void export_asks_before_replacing_a_file_data();
    void export_asks_before_replacing_a_file();
    void palette_pictures_keep_their_colours_data();
    void palette_pictures_keep_their_colours();
    void category_list_is_readable_in_the_dark_theme();
    void product_form_keeps_its_size_data();
    void product_form_keeps_its_size();

private:
    // The caller owns the window and has to let it go before cleanup() runs, because it is built
    // on the database in db_. The window is not shown yet; tests that need it on screen call
    // show() or activate().
    std::unique_ptr<MainWindow> open(const QString &user = QStringLiteral("zelvoran"),
                                     const QString &language = QStringLiteral("TR"));
    // Shows the window and makes it the active one, so that its shortcuts work.
    bool activate(MainWindow &w);
    // Gives the new user's name, or an empty string when the store refuses the user.
    QString add_user(const QString &role);
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestMainWindowDisplay::init()
{
    // The counter grows with each run, data rows included, so the directories are mwd1, mwd2 and
    // so on. No run finds the database, pictures or exports of an earlier one.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("mwd%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a window, and one test here stores a geometry on purpose. Clearing them
    // first keeps a saved size or theme from reaching the next test; the dark theme test relies on
    // there being no stored choice.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));
    // These two products are the baseline that later counts rest on: Ctrl+A expects two rows, and
    // deleting V-1 must leave M-1 alone. Another product added here would change those numbers.
    QVERIFY(db_->add_product(test::simple_product("Matkap", "M-1", 10)));
    QVERIFY(db_->add_product(test::simple_product("Vida", "V-1", 1)));
}

void TestMainWindowDisplay::cleanup()
{
    // Windows still open are closed first, so that none of them is on screen when the database
    // goes away.
    QApplication::closeAllWindows();
    db_.reset();
}

std::unique_ptr<MainWindow> TestMainWindowDisplay::open(const QString &user, const QString &language)
{
    // The size of 1000 by 700 gives the layout tests a common starting point, unless the window's
    // own minimum is larger.
    auto w = std::make_unique<MainWindow>(*db_, user, language);
    w->resize(1000, 700);
    return w;
}

bool TestMainWindowDisplay::activate(MainWindow &w)
{
    w.show();
    // A shortcut fires only in the active window, and key focus depends on it too. Showing the
    // window does not ensure either, so it is activated explicitly and then waited for; false
    // means that it did not become active in time.
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

QString TestMainWindowDisplay::add_user(const QString &role)
{
    // The role becomes part of the name, so "editor" gives "kisi_editor". Each role can be added
    // once per run, which is enough because every run has a new database.
    const QString name = QStringLiteral("kisi_") + role;
    if (!db_->add_user(name, QStringLiteral("Parola123"), role))
        return {};
    return name;
}

void TestMainWindowDisplay::long_values_keep_the_window_size_data()
{
    // The value picks the branch in the test that makes one property long; the row name is only
    // the label in the report. A value without a branch of its own is treated as a picture.
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << "name";
    QTest::newRow("name with spaces") << "spaced name";
    QTest::newRow("code") << "code";
    QTest::newRow("notes") << "notes";
    QTest::newRow("notes with lines") << "notes lines";
    QTest::newRow("supplier") << "supplier";
    QTest::newRow("customer") << "customer";
    QTest::newRow("invoice") << "invoice";
    QTest::newRow("category") << "category";
    QTest::newRow("large image") << "image";
    QTest::newRow("tall image") << "tall image";
}

void TestMainWindowDisplay::long_values_keep_the_window_size()
{
    QFETCH(QString, field);
    // The longest texts the store takes: a code or a category name is shorter than a name.
    const QString long_text(FREE_TEXT_MAX_CHARACTERS, u'W');
    const QString long_key(KEY_TEXT_MAX_CHARACTERS, u'W');
    ProductFormData p = test::simple_product(QStringLiteral("Uzun"), QStringLiteral("U-1"), 50);
    // Only one property grows per row, so a failure names its cause. A run of W offers no place to
    // break a line, the spaced name offers many, and 200 lines of notes press on the height
    // instead of the width.
    if (field == "name")
        p.name = long_text;
    else if (field == "spaced name")
        p.name = QStringLiteral("Kablo klipsi ").repeated(150); // 1,950 characters
    else if (field == "code")
        p.code = long_key;
    else if (field == "notes")
        p.notes = long_text;
    else if (field == "notes lines")
        p.notes = QStringLiteral("satır\n").repeated(200);
    else if (field == "supplier")
        p.supplier = long_text;
    else if (field == "customer")
        p.customer = long_text;
    else if (field == "invoice")
        p.invoice = long_text;
    else if (field == "category") {
        QVERIFY(db_->add_category(long_key));
        // Takes the first category in the list for the one just added, as the test adds no other.
        p.category_id = db_->get_all_categories().front().id;
    } else {
        // The first picture is wider than tall, the second ten times as tall as wide. Between them
        // they test both limits of the preview, since scaling by width alone would leave the tall
        // one far too high.
        const QSize size = field == "image" ? QSize(3000, 2000) : QSize(300, 3000);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        p.image_path = QDir(dir_).filePath("big.png");
        QVERIFY(picture.save(p.image_path));
    }
    QVERIFY(db_->add_product(p));

    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The baseline is taken with an ordinary product selected, not with an empty panel, so that
    // the length of the values is what differs between the two measurements. Pending events are
    // processed first because layouts settle through them.
    select_code(ui, QStringLiteral("M-1"));
    QCoreApplication::processEvents();
    const QSize before = w->size();
    const QSize minimum_before = w->minimumSizeHint();
    const int panel_before = ui.side_panel->width();

    select_code(ui, p.code);
    QCoreApplication::processEvents();
    // Shows that the panel really moved to the long product. Without this, equal sizes could
    // simply mean that the selection had not changed.
    QVERIFY(ui.detail_code_label->text() == p.code);
    QCOMPARE(w->size(), before);
    QCOMPARE(ui.side_panel->width(), panel_before);
    // The size can stay the same while the minimum grows, and the user could then no longer make
    // the window as small as before. The hint is therefore checked as well as the size.
    QVERIFY2(w->minimumSizeHint().width() <= minimum_before.width(),
             qPrintable(QStringLiteral("%1 > %2").arg(w->minimumSizeHint().width()).arg(minimum_before.width())));
    QVERIFY(w->minimumSizeHint().height() <= minimum_before.height());
    // True for both "image" and "tall image", the two rows that give the product a picture.
    if (field.endsWith("image")) {
        const QPixmap shown = ui.image_preview_label->pixmap();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= ui.image_preview_label->width());
        QVERIFY(shown.height() <= ui.image_preview_label->height());
    }
}

void TestMainWindowDisplay::saved_geometry_larger_than_the_screen_is_brought_onto_it()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect available = screen->availableGeometry();
    {
        QWidget big;
        // For an available area of 1920 by 1080 at the origin, this asks for a window at 2419,
        // 1479 that measures 5760 by 3240, so both its place and its size lie beyond the screen.
        // It has to be stored before open(), since the window is built there.
        big.setGeometry(available.right() + 500, available.bottom() + 400, available.width() * 3,
                        available.height() * 3);
        QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"))
            .setValue(QStringLiteral("geometry"), big.saveGeometry());
    }
    auto w = open();
    // Never smaller than the window can be; otherwise within the screen.
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    QVERIFY2(w->width() <= std::max(available.width(), least.width()), qPrintable(QString::number(w->width())));
    QVERIFY2(w->height() <= std::max(available.height(), least.height()), qPrintable(QString::number(w->height())));
    QVERIFY(w->width() < available.width() * 3);
    QVERIFY(available.contains(w->frameGeometry().topLeft()));
}

void TestMainWindowDisplay::detail_panel_shows_user_text_as_typed()
{
    // The values mix tags and an ampersand, which rich text would interpret, with place markers
    // such as %1, which QString::arg() would replace.
    const QString name = QStringLiteral("<b>Vida</b> %1 mm & <i>x</i>");
    ProductFormData p = test::simple_product(name, QStringLiteral("<u>K</u>"), 4);
    p.supplier = QStringLiteral("<font color=red>Tedarik</font> %2");
    p.notes = QStringLiteral("<h1>not</h1>\n<br>ikinci");
    QVERIFY(db_->add_category(QStringLiteral("<s>Kablo</s>")));
    p.category_id = db_->get_all_categories().front().id;
    QVERIFY(db_->add_product(p));

    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    select_code(ui, p.code);
    const std::pair<QLabel *, QString> shown[] = {
        {ui.detail_name_label, name},
        {ui.detail_code_label, p.code},
        {ui.detail_supplier_label, p.supplier},
        {ui.detail_notes_label, p.notes},
        {ui.detail_category_label, QStringLiteral("<s>Kablo</s>")},
    };
    for (const auto &[label, text] : shown) {
        QCOMPARE(label->text(), text);
        // text() returns the same string in any format, so the comparison above cannot tell how it
        // is drawn. A label left on automatic format would guess from the tags and show them as
        // markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The tool tip holds the whole value and reads back as the same plain text.
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        // Both sides have their white space collapsed, because the tool tip may break lines where
        // the value does not. The notes, for example, are compared as "<h1>not</h1> <br>ikinci",
        // with the line break turned into a space.
        QCOMPARE(tip.toPlainText().simplified(), QString(text).replace(u'\n', u' ').simplified());
    }
    // The stock is the program's own markup.
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>4</b>"));
    QCOMPARE(ui.detail_stock_label->textFormat(), Qt::RichText);
}

void TestMainWindowDisplay::message_boxes_show_plain_text_unless_asked_data()
{
    QTest::addColumn<int>("kind");
    // A value of -1 means that the caller names no format, which leaves the choice to the default
    // of message().
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");
    QTest::newRow("information") << int(Kind::Information) << -1 << int(Qt::PlainText);
    QTest::newRow("warning") << int(Kind::Warning) << -1 << int(Qt::PlainText);
    QTest::newRow("critical") << int(Kind::Critical) << -1 << int(Qt::PlainText);
    QTest::newRow("question") << int(Kind::Question) << -1 << int(Qt::PlainText);
    QTest::newRow("rich on request") << int(Kind::Information) << int(Qt::RichText) << int(Qt::RichText);
    QTest::newRow("plain on request") << int(Kind::Warning) << int(Qt::PlainText) << int(Qt::PlainText);
}

void TestMainWindowDisplay::message_boxes_show_plain_text_unless_asked()
{
    QFETCH(int, kind);
    QFETCH(int, asked);
    QFETCH(int, expected);
    const QString text = QStringLiteral("<b>Vida</b> %1 silinsin mi?");
    // -1 is not a text format, so the comparison at the end also fails when no box appeared at
    // all.
    int format = -1;
    QString box_text;
    // This has to be set up before the box is opened: the prompt blocks until the box closes, so
    // only a handler already waiting can read and close it.
    test::when_modal<QMessageBox>([&](QMessageBox *box) {
        format = int(box->textFormat());
        box_text = box->text();
        // Closes the box with No, which question() must report as false. The plain messages ignore
        // the result.
        box->done(QMessageBox::No);
    });
    ui::Prompts &prompts = ui::Prompts::current();
    if (Kind(kind) == Kind::Question)
        QVERIFY(!prompts.question(nullptr, QStringLiteral("<i>t</i>"), text));
    else if (asked < 0)
        prompts.message(Kind(kind), nullptr, QStringLiteral("<i>t</i>"), text);
    else
        prompts.message(Kind(kind), nullptr, QStringLiteral("<i>t</i>"), text, Qt::TextFormat(asked));
    QCOMPARE(format, expected);
    QCOMPARE(box_text, text);
}

void TestMainWindowDisplay::input_dialog_label_is_plain_text()
{
    QList<int> formats;
    test::when_modal<QInputDialog>([&](QInputDialog *dialog) {
        // The labels are collected without naming one, so the check holds for every label the
        // dialog has, the prompt among them.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            formats << int(label->textFormat());
        dialog->setTextValue(QStringLiteral("yeni"));
        dialog->accept();
    });
    const auto answer = ui::Prompts::current().get_text(nullptr, QStringLiteral("Ad"),
                                                        QStringLiteral("'<b>Kablo</b>' için yeni ad:"),
                                                        QStringLiteral("<b>Kablo</b>"));
    QCOMPARE(answer, std::optional<QString>(QStringLiteral("yeni")));
    // Without this, a dialog with no labels, or one that never opened, would pass the loop below
    // without a single comparison.
    QVERIFY(!formats.isEmpty());
    for (int f : formats)
        QCOMPARE(f, int(Qt::PlainText));
}

void TestMainWindowDisplay::stock_audit_row_keeps_percent_signs()
{
    // The markers catch a text that is filled in step by step. "%1 | %2" filled with "Vida %1"
    // becomes "Vida %1 | %2", and the next value would then land inside the name.
    const QString name = QStringLiteral("Vida %1 mm %2 <b>");
    QVERIFY(db_->add_product(test::simple_product(name, QStringLiteral("P-1"), 5)));
    auto w = open();
    select_code(test::WindowParts(*w), QStringLiteral("P-1"));
    std::int64_t change = 0;
    test::when_modal<StockMovementDialog>([&](StockMovementDialog *dialog) {
        // Reads the quantity that the dialog starts with and accepts it unchanged, so the expected
        // row does not depend on a fixed default.
        change = dialog->get_data().quantity_change;
        dialog->accept();
    });
    test::named<StockCommands>(*w, "StockCommands")->open_stock_movement_dialog(QStringLiteral("Giriş"));
    // Also proves that the dialog opened, since the value stays 0 otherwise.
    QVERIFY(change > 0);
    const QList<test::AuditEntry> rows = test::audit(*db_);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().action, QStringLiteral("stock_movement"));
    // With a change of 1 the row reads "Vida %1 mm %2 <b> | Giriş | 1", the name exactly as
    // stored.
    QCOMPARE(rows.last().detail, name + QStringLiteral(" | Giriş | ") + QString::number(change));
}

void TestMainWindowDisplay::password_dialog_shows_the_user_name_as_typed()
{
    const QString name = QStringLiteral("kişi %2 <b>x</b> %1");
    PasswordChangeDialog dialog(name);
    QStringList shown;
    // Each label is turned into the text a reader would see, according to its format, because the
    // raw string would hold the name even where the display swallowed its tags. The name may
    // appear in any of the labels.
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        QTextDocument document;
        if (label->textFormat() == Qt::PlainText)
            document.setPlainText(label->text());
        else
            document.setHtml(label->text()); // rich text or guessed as such
        shown << document.toPlainText();
    }
    const QString all = shown.join(u'\n');
    QVERIFY2(all.contains(name), qPrintable(all));
}

void TestMainWindowDisplay::toolbar_buttons_follow_the_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("editor") << "editor" << true;
    QTest::newRow("viewer") << "viewer" << false;
}

void TestMainWindowDisplay::toolbar_buttons_follow_the_role()
{
    QFETCH(QString, role);
    QFETCH(bool, enabled);
    const QString user = add_user(role);
    QVERIFY(!user.isEmpty());
    auto w = open(user);
    const test::WindowParts ui(*w);
    for (QPushButton *b : {ui.add_product_btn, ui.stock_in_btn, ui.stock_out_btn, ui.add_category_btn})
        QCOMPARE(b->isEnabled(), enabled);
    // Refreshing is for everyone.
    QVERIFY(ui.refresh_btn->isEnabled());
}

void TestMainWindowDisplay::toolbar_buttons_follow_a_role_change()
{
    const QString user = add_user(QStringLiteral("editor"));
    auto w = open(user);
    const test::WindowParts ui(*w);
    // The starting state is checked first, so that the disabled buttons further down can be put
    // down to the change of role.
    QVERIFY(ui.add_product_btn->isEnabled());
    // As when an admin changes their own role: the session's role changes under the window.
    ui.context->set_role(QStringLiteral("viewer"));
    for (QPushButton *b : {ui.add_product_btn, ui.stock_in_btn, ui.stock_out_btn, ui.add_category_btn})
        QVERIFY(!b->isEnabled());
    // Goes back up as well, in the same window: buttons that were once disabled must come back
    // without the window being reopened.
    ui.context->set_role(QStringLiteral("admin"));
    for (QPushButton *b : {ui.add_product_btn, ui.stock_in_btn, ui.stock_out_btn, ui.add_category_btn})
        QVERIFY(b->isEnabled());
}

void TestMainWindowDisplay::shortcuts_box_lists_the_working_shortcuts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("keys");
    // The order counts, as the box must list the keys in this sequence. An editor has all of them
    // but Del; a viewer also lacks F1, F2 and F3.
    const QStringList all = {"F1", "F2", "F3", "F5", "Ctrl+E", "Ctrl+A", "Ctrl+F", "Del"};
    const QStringList viewer = {"F5", "Ctrl+E", "Ctrl+A", "Ctrl+F"};
    QTest::newRow("TR admin") << "TR" << "admin" << all;
    QTest::newRow("EN admin") << "EN" << "admin" << all;
    QTest::newRow("TR editor") << "TR" << "editor" << QStringList{"F1", "F2", "F3", "F5", "Ctrl+E", "Ctrl+A", "Ctrl+F"};
    QTest::newRow("EN viewer") << "EN" << "viewer" << viewer;
    QTest::newRow("TR viewer") << "TR" << "viewer" << viewer;
}

void TestMainWindowDisplay::shortcuts_box_lists_the_working_shortcuts()
{
    QFETCH(QString, language);
    QFETCH(QString, role);
    QFETCH(QStringList, keys);
    const QString user = add_user(role);
    auto w = open(user, language);
    const test::WindowParts ui(*w);
    const TextTable &T = language == "TR" ? TR : EN;
    // Made before the action runs, so that the box is recorded instead of waiting for a click.
    test::RecordingPrompts prompts;
    ui.shortcuts_action->trigger();
    QCOMPARE(prompts.shown.size(), 1);
    const auto box = prompts.shown.first();
    QCOMPARE(box.format, Qt::RichText);
    QCOMPARE(box.title, T[u"shortcuts.title"]);
    QCOMPARE(listed_keys(box.text), keys);

    // Exactly the shortcuts the window has working, nothing more.
    QStringList working;
    // Finds QShortcut objects only; a key set on a QAction would not be among them. Disabled ones
    // are left out, which is how a role's missing keys show up here.
    for (QShortcut *s : w->findChildren<QShortcut *>()) {
        // The portable form does not vary with platform or language, so it can be compared with
        // the names in the data rows, such as "Ctrl+E" and "Del".
        if (s->isEnabled())
            working << s->key().toString(QKeySequence::PortableText);
    }
    // The window's shortcuts come in the order of its children, not in that of the box, so both
    // lists are sorted. Duplicates are kept, and a key bound twice would therefore fail the
    // comparison.
    QStringList listed = keys;
    listed.sort();
    working.sort();
    QCOMPARE(working, listed);

    // In the chosen language, each key with its own line.
    const TextTable other = language == "TR" ? EN : TR;
    // The check against the other language needs entries whose two translations differ; with the
    // same wording in both, the second condition could never hold.
    for (const char16_t *key : {u"shortcuts.export", u"shortcuts.select_all", u"shortcuts.search"}) {
        // The box is rich text, so the translations are looked for in their escaped form.
        QVERIFY2(box.text.contains(T[key].toHtmlEscaped()), qPrintable(box.text));
        QVERIFY(!box.text.contains(other[key].toHtmlEscaped()));
    }
    QCOMPARE(box.text.contains(T[u"shortcuts.delete"].toHtmlEscaped()), keys.contains("Del"));
}

void TestMainWindowDisplay::ctrl_e_exports_from_the_search_field()
{
    auto w = open();
    const test::WindowParts ui(*w);
    // The field does not claim Ctrl+E (on X11 a line edit takes it as "end of line") but
    // keeps Ctrl+A.
    for (const auto &[key, claimed] : {std::pair{Qt::Key_E, false}, {Qt::Key_A, true}}) {
        // Qt sends this event to the focused widget before it tries the shortcuts. A widget that
        // accepts it keeps the key for itself, and the shortcut does not fire.
        QKeyEvent override_event(QEvent::ShortcutOverride, key, Qt::ControlModifier);
        // Events start out accepted. Without this, a field that leaves the event alone would look
        // as if it had claimed the key.
        override_event.ignore();
        QApplication::sendEvent(ui.search_input, &override_event);
        QCOMPARE(override_event.isAccepted(), claimed);
    }

    QVERIFY(activate(*w));
    test::RecordingPrompts prompts;
    const QString path = QDir(dir_).filePath("ara.xlsx");
    // Queued before the key press, because the export asks for the file name as soon as it starts.
    prompts.file_answers << path;
    ui.search_input->setFocus();
    QTest::keyClicks(ui.search_input, QStringLiteral("Vi"));
    QTest::keyClick(ui.search_input, Qt::Key_E, Qt::ControlModifier);
    // The export has to end before the file is looked for, and before the second Ctrl+E further
    // down starts another.
    QVERIFY(wait_for_export(*w));
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.first().what, test::RecordingPrompts::Input::SaveFile);
    QVERIFY(QFileInfo::exists(path));
    // The field kept its text and its cursor.
    QCOMPARE(ui.search_input->text(), QStringLiteral("Vi"));
    QCOMPARE(ui.search_input->cursorPosition(), 2);

    // From the table as well.
    ui.product_table->setFocus();
    QTest::keyClick(ui.product_table, Qt::Key_E, Qt::ControlModifier);
    // The second press is judged by the file question alone; the count rises from 1 to 2 only if
    // the shortcut worked from the table too.
    QCOMPARE(prompts.asked.size(), 2);
}

void TestMainWindowDisplay::ctrl_a_selects_text_in_the_field_and_rows_elsewhere()
{
    auto w = open();
    const test::WindowParts ui(*w);
    QVERIFY(activate(*w));
    ui.search_input->setFocus();
    ui.search_input->setText(QStringLiteral("a"));
    ui.search_input->setCursorPosition(1);
    QTest::keyClick(ui.search_input, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ui.search_input->selectedText(), QStringLiteral("a"));
    // The window's own Ctrl+A must not have fired as well, or the rows would be selected along
    // with the text.
    QVERIFY(!ui.product_table->selectionModel()->hasSelection());

    ui.search_input->clear();
    ui.product_table->setFocus();
    QTest::keyClick(ui.product_table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ui.product_table->selectionModel()->selectedRows().size(), ui.proxy_model->rowCount());
    // Shows that the comparison above was between two rows and two rows, not between zero and
    // zero.
    QCOMPARE(ui.proxy_model->rowCount(), 2);
}

void TestMainWindowDisplay::del_on_the_table_deletes_after_asking_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("left");
    QTest::newRow("admin yes") << "admin" << true << 1 << 1;
    QTest::newRow("admin no") << "admin" << false << 1 << 2;
    // Editor and viewer have a yes waiting although no question may come. If Del did reach the
    // delete command, it would go through and the count of 2 would fail.
    QTest::newRow("editor") << "editor" << true << 0 << 2;
    QTest::newRow("viewer") << "viewer" << true << 0 << 2;
}

void TestMainWindowDisplay::del_on_the_table_deletes_after_asking()
{
    QFETCH(QString, role);
    QFETCH(bool, answer);
    QFETCH(int, questions);
    QFETCH(int, left);
    auto w = open(add_user(role));
    const test::WindowParts ui(*w);
    QVERIFY(activate(*w));
    test::RecordingPrompts prompts;
    prompts.answers << answer;
    select_code(ui, QStringLiteral("V-1"));
    ui.product_table->setFocus();
    QTest::keyClick(ui.product_table, Qt::Key_Delete);
    QCOMPARE(prompts.shown.size(), questions);
    if (questions)
        QCOMPARE(prompts.shown.first().kind, Kind::Question);
    QCOMPARE(int(db_->get_all_products().size()), left);
    // A count of one does not say which product went. The one left must be M-1, as V-1 was
    // selected.
    if (left == 1)
        QCOMPARE(db_->get_all_products().front().product_code, QStringLiteral("M-1"));

    // Del in the search field deletes a character, never a product.
    prompts.answers << true;
    // With a yes queued, a delete started from the field would go through and lower the product
    // count checked at the end.
    ui.search_input->setFocus();
    ui.search_input->setText(QStringLiteral("ab"));
    // Del removes the character after the cursor, so the cursor goes to the start: "ab" becomes
    // "b".
    ui.search_input->setCursorPosition(0);
    QTest::keyClick(ui.search_input, Qt::Key_Delete);
    QCOMPARE(ui.search_input->text(), QStringLiteral("b"));
    QCOMPARE(int(db_->get_all_products().size()), left);
}

void TestMainWindowDisplay::export_asks_before_replacing_a_file_data()
{
    QTest::addColumn<QString>("typed");     // the name given in the file dialog
    QTest::addColumn<bool>("exists");       // stok.xlsx there before
    QTest::addColumn<bool>("answer");       // to the question
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("written");
    QTest::newRow("no suffix, exists, keep") << "stok" << true << false << 1 << false;
    QTest::newRow("no suffix, exists, replace") << "stok" << true << true << 1 << true;
    // The answer plays no part in rows that expect no question.
    QTest::newRow("no suffix, new file") << "stok" << false << false << 0 << true;
    // The file dialog itself asked about a name typed with its suffix.
    QTest::newRow("suffix typed") << "stok.xlsx" << true << false << 0 << true;
    // The suffix is recognised in any case, so nothing is appended and the file keeps the name
    // stok.XLSX.
    QTest::newRow("upper-case suffix typed") << "stok.XLSX" << false << false << 0 << true;
}

void TestMainWindowDisplay::export_asks_before_replacing_a_file()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, answer);
    QFETCH(int, questions);
    QFETCH(bool, written);
    // Only the bare name gains the suffix: "stok" becomes "stok.xlsx", while "stok.xlsx" and
    // "stok.XLSX" do not end in "stok" and stay as typed.
    const QString target = QDir(dir_).filePath(typed.endsWith("stok") ? QStringLiteral("stok.xlsx") : typed);
    // These bytes do not begin with PK, so an untouched file cannot be taken for a written
    // workbook.
    const QByteArray old_bytes("eski dosya");
    if (exists)
        QVERIFY(test::write_all(target, old_bytes));
    auto w = open();
    test::RecordingPrompts prompts;
    prompts.file_answers << QDir(dir_).filePath(typed);
    prompts.answers << answer;
    test::named<ExportCommands>(*w, "ExportCommands")->export_to_excel();
    // Returns at once when the user chose to keep the file, as no export is running then.
    QVERIFY(wait_for_export(*w));
    QCOMPARE(prompts.shown.size(), questions);
    if (questions) {
        QCOMPARE(prompts.shown.first().kind, Kind::Question);
        // The question has to name the file with its added suffix, because the user typed only
        // "stok" and did not choose that name in so many words.
        QVERIFY(prompts.shown.first().text.contains(QStringLiteral("stok.xlsx")));
    }
    const QByteArray now = test::read_all(target);
    if (written)
        QVERIFY(now.startsWith("PK")); // a workbook is a zip file
    else
        QCOMPARE(now, old_bytes);
}

void TestMainWindowDisplay::palette_pictures_keep_their_colours_data()
{
    QTest::addColumn<int>("format");
    // The two 1-bit formats differ in bit order: the leftmost pixel is the highest bit of its byte
    // in Mono and the lowest in MonoLSB.
    QTest::newRow("1-bit") << int(QImage::Format_Mono);
    QTest::newRow("1-bit lsb") << int(QImage::Format_MonoLSB);
    QTest::newRow("8-bit") << int(QImage::Format_Indexed8);
}

void TestMainWindowDisplay::palette_pictures_keep_their_colours()
{
    QFETCH(int, format);
    // A reddish and a greenish colour, far apart in both channels. Swapped halves, a grey picture
    // or black and white would all miss the margin of near().
    const QRgb left = qRgb(200, 30, 40);
    const QRgb right = qRgb(20, 180, 60);
    const QString path = QDir(dir_).filePath("palet.png");
    const QImage picture = two_colour_palette_image(QImage::Format(format), left, right);
    QVERIFY(picture.save(path));

    // The table's thumbnail, painted as the table paints it.
    ProductTableDelegate delegate;
    const QPixmap thumb = delegate.thumbnail(path, 46);
    // The picture is twice as wide as high, so fitting 1000 by 500 into a square of 46 gives 46 by
    // 23.
    QCOMPARE(thumb.size(), QSize(46, 23));
    QImage canvas(60, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, thumb);
    }
    // The thumbnail's halves meet at x = 23, so 5 lies well inside the left one and 40 inside the
    // right, away from the blended seam. The canvas is white, so a thumbnail that painted nothing
    // would fail both checks.
    QVERIFY2(near(canvas.pixel(5, 10), left), qPrintable(QString::number(canvas.pixel(5, 10), 16)));
    QVERIFY2(near(canvas.pixel(40, 10), right), qPrintable(QString::number(canvas.pixel(40, 10), 16)));

    // The detail panel's preview.
    ProductFormData p = test::simple_product(QStringLiteral("Paletli"), QStringLiteral("P-2"), 3);
    p.image_path = path;
    QVERIFY(db_->add_product(p));
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    select_code(ui, QStringLiteral("P-2"));
    const QImage preview = ui.image_preview_label->pixmap().toImage();
    QVERIFY(!preview.isNull());
    // The preview's size depends on the panel, so the points are fractions of it. An eighth in
    // from either side stays clear of the edges and of the seam: at a width of 200 these are x =
    // 25 and x = 175.
    QVERIFY(near(preview.pixel(preview.width() / 8, preview.height() / 2), left));
    QVERIFY(near(preview.pixel(preview.width() * 7 / 8, preview.height() / 2), right));

    // The image viewer, which scales the picture down to its own box.
    ImageViewerDialog viewer(path, w.get());
    const QImage shown = viewer.image_label->pixmap().toImage();
    // The picture is 1000 wide, so a width of 900 shows that it was scaled down. The points below
    // then fall at x = 112 and x = 787.
    QCOMPARE(shown.width(), 900);
    QVERIFY(near(shown.pixel(shown.width() / 8, shown.height() / 2), left));
    QVERIFY(near(shown.pixel(shown.width() * 7 / 8, shown.height() / 2), right));
}

void TestMainWindowDisplay::category_list_is_readable_in_the_dark_theme()
{
    QVERIFY(db_->add_category(QStringLiteral("Kablo")));
    auto w = open();
    const test::WindowParts ui(*w);
    // Dark unless the user chose otherwise.
    QVERIFY(ui.dark_theme_action->isChecked());
    QVERIFY(!ui.light_theme_action->isChecked());
    w->show();
    AddProductDialog dialog(*db_, w.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox *combo = dialog.category_input;
    const int row = combo->findText(QStringLiteral("Kablo"));
    // findText() gives -1 for a missing entry, which would make the rectangle below empty.
    QVERIFY(row >= 0);
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // The popup is a window of its own and may take a few turns of the event loop to appear, so
    // the check is repeated until it is visible or the time runs out.
    QTRY_VERIFY(list->isVisible());
    // The rectangle is in the viewport's coordinates, so it is the viewport that is grabbed, not
    // the whole view. The picture has to be taken before the popup is hidden.
    const QRect item = list->visualRect(list->model()->index(row, 0));
    const QImage shot = list->viewport()->grab().toImage();
    combo->hidePopup();

    // The ground at the row's right end against the strongest pixel of the text.
    const auto lightness = [](QRgb c) { return qGray(c); };
    // The short name leaves the right end of the row empty, so this pixel is background. It is
    // taken two pixels in from the edge, at mid height.
    const int ground = lightness(shot.pixel(item.right() - 2, item.center().y()));
    int contrast = 0;
    // Only the left half is scanned, where the text stands. The largest difference counts, because
    // smoothed letter edges blend into the ground: on a ground of 40, a text pixel of 220 gives
    // 180 and passes, while one of 90 gives 50 and fails.
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x < item.left() + item.width() / 2; ++x)
            contrast = std::max(contrast, qAbs(lightness(shot.pixel(x, y)) - ground));
    QVERIFY2(contrast >= 120, qPrintable(QString::number(contrast)));
}

void TestMainWindowDisplay::product_form_keeps_its_size_data()
{
    QTest::addColumn<bool>("modify");
    QTest::newRow("add") << false;
    QTest::newRow("modify") << true;
}

// A long category name or product value leaves the form as large as with short ones.
void TestMainWindowDisplay::product_form_keeps_its_size()
{
    QFETCH(bool, modify);
    QVERIFY(db_->add_category(QStringLiteral("Kablo")));
    // Builds the add form when there is no row and the modify form otherwise, and measures it
    // after its layout has settled. The dialog is destroyed on return, so each call starts with a
    // fresh form that reads the categories as they are then.
    const auto form_size = [&](const std::optional<ProductRow> &row) {
        std::unique_ptr<BaseProductDialog> dialog;
        if (row)
            dialog = std::make_unique<ModifyProductDialog>(*row, *db_);
        else
            dialog = std::make_unique<AddProductDialog>(*db_);
        dialog->show();
        QCoreApplication::processEvents();
        return std::pair{dialog->size(), dialog->minimumSizeHint()};
    };
    const auto short_row = db_->get_product_by_id(db_->get_all_products().front().id);
    // Has to be measured before the long category is added, because the category list belongs to
    // both forms.
    const auto before = form_size(modify ? short_row : std::nullopt);

    QVERIFY(db_->add_category(QString(KEY_TEXT_MAX_CHARACTERS, u'K')));
    ProductFormData p = test::simple_product(QString(FREE_TEXT_MAX_CHARACTERS, u'W'),
                                             QString(KEY_TEXT_MAX_CHARACTERS, u'C'), 5);
    p.notes = QString(FREE_TEXT_MAX_CHARACTERS, u'N');
    p.supplier = QString(FREE_TEXT_MAX_CHARACTERS, u'S');
    // Takes the last entry for the long category added above, so the test leans on the order in
    // which the store returns them.
    p.category_id = db_->get_all_categories().back().id;
    QVERIFY(db_->add_product(p));
    std::optional<ProductRow> long_row;
    // The row is found by its code, the one value here that tells it from the products init()
    // added.
    for (const ProductRow &r : db_->get_all_products())
        if (r.product_code == p.code)
            long_row = r;
    QVERIFY(long_row);
    // The add form gets no row, so in that case only the long name in its category list could
    // widen it. The modify form has the long values in its fields as well.
    const auto after = form_size(modify ? long_row : std::nullopt);
    QCOMPARE(after.first, before.first);
    QVERIFY(after.second.width() <= before.second.width());
}

// The class is declared in a source file, so the moc output for its Q_OBJECT has to be included
// here, below the class definition.
TARVIK_GUI_TEST_MAIN(TestMainWindowDisplay)
#include "test_main_window_display.moc"
