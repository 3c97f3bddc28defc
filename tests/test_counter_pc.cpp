// The counter PC: a 1366×768 screen less a 40 px taskbar. The main window, maximized there,
// shows everything the counter needs; every dialog opens wholly on the screen with its
// title whole.

#include "app/login_window.h"
#include "base/paths.h"
#include "store/accounts.h"
#include "store/database.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/counter/counter_controller.h"
#include "ui/counter/counter_panel.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>

#include <functional>
#include <memory>

using namespace tarvik;

namespace {

constexpr int SCREEN_WIDTH = 1366;
constexpr int SCREEN_HEIGHT = 728; // 768 less the taskbar
// What a maximized window keeps of the screen under a window manager: its title bar.
constexpr int TITLE_BAR = 32;

// The rectangle of `widget` in its window's coordinates.
QRect in_window(const QWidget *widget)
{
    // mapTo() walks up through all parents, so a widget nested several panels deep still yields a
    // position that can be held against a rectangle starting at 0,0. geometry() would give only
    // the place within the direct parent.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

// main() fixes the screen size before the application object exists, and init() gives each test
// its own database with one product. The tests then build real windows on that screen and measure
// them, so the results depend on the layouts and fonts actually in use.
class TestCounterPc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void screen_is_the_counter_pc();
    void maximized_main_window_shows_the_counter_data();
    void maximized_main_window_shows_the_counter();
    void wide_screen_gives_the_table_the_width();
    void sign_in_window_comes_back_centred();
    void dialogs_fit_with_whole_titles_data();
    void dialogs_fit_with_whole_titles();

private:
    // The windows take a reference to this database. They are locals of the test functions, so
    // they are gone before cleanup() drops it.
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestCounterPc::init()
{
    // QtTest calls init() before each data row too. The counter gives every call a new directory
    // (pc1, pc2, ...), so no row opens a database that another one has written to.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("pc%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a window, and the rows switch language and theme. Clearing them keeps one
    // row's choices out of the next.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));
    // The long name with Turkish letters puts realistic pressure on the widths. The barcode is the
    // one scanned in the main window test.
    ProductFormData p;
    p.name = QStringLiteral("Oldukça Uzun Adlı Bir Ürün: Paslanmaz Çelik Vida Seti 4x40");
    p.code = QStringLiteral("V-1");
    p.barcode = QStringLiteral("8690000000017");
    p.quantity = 50;
    p.price = 1234.5;
    p.currency = QStringLiteral("TRY");
    QVERIFY(db_->add_product(p));
}

void TestCounterPc::cleanup() { db_.reset(); }

// main() makes the screen 728 high outright, so there is no taskbar left to subtract and the
// available area is the whole screen. This fails if the platform did not take up the screen file.
void TestCounterPc::screen_is_the_counter_pc()
{
    // The other tests mean nothing on another screen.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(SCREEN_WIDTH, SCREEN_HEIGHT));
}

void TestCounterPc::maximized_main_window_shows_the_counter_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    // Two languages by two themes make four rows, since text lengths and style sheets both change
    // how much room the widgets ask for.
    for (const char *language : {"TR", "EN"})
        for (const char *theme : {"light", "dark"})
            QTest::addRow("%s, %s", language, theme) << QString::fromLatin1(language) << QString::fromLatin1(theme);
}

void TestCounterPc::maximized_main_window_shows_the_counter()
{
    QFETCH(QString, language);
    QFETCH(QString, theme);
    MainWindow w(*db_, QLatin1String(DEFAULT_ADMIN_USERNAME), language);
    const test::WindowParts ui(w);
    ui.switch_language(language);
    (theme == u"dark" ? ui.dark_theme_action : ui.light_theme_action)->trigger();
    // The mode has to be set before the scan, because outside counter mode a scan books nothing.
    // The booking fills the list, the totals and the message before anything is measured.
    CounterController &counter = *test::named<CounterController>(w, "CounterController");
    counter.set_mode(CounterMode::Sale);
    counter.handle_scan(QStringLiteral("8690000000017"));
    ui::CounterPanel *panel = counter.panel();
    const QSize client(SCREEN_WIDTH, SCREEN_HEIGHT - TITLE_BAR);
    // The window may be made that small...
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    // The larger of the layout's own minimum and any explicit one counts, in each direction. The
    // client area is 1366×696, that is 728 less 32 for the title bar. Checking this first gives a
    // readable reason where the size comparison after resize() would only show a mismatch.
    QVERIFY2(least.width() <= client.width() && least.height() <= client.height(),
             qPrintable(QStringLiteral("least %1×%2").arg(least.width()).arg(least.height())));
    // ...and, at that size, everything of the counter is on the screen.
    w.resize(client);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), client);
    const QRect screen(QPoint(0, 0), client);
    for (QWidget *needed : std::initializer_list<QWidget *>{
             w.statusBar(), panel, panel->undo_btn, panel->bookings_table,
             panel->totals_label, panel->message_label, panel->multiplier_input}) {
        // A hidden widget still has a geometry, so visibility is checked on its own before the
        // position.
        QVERIFY2(needed->isVisible(), qPrintable(needed->objectName()));
        const QRect at = in_window(needed);
        // The test for emptiness catches a widget squeezed to no width or no height: it could lie
        // inside the screen and still show nothing.
        QVERIFY2(screen.contains(at) && !at.isEmpty(),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4×%5")
                                .arg(needed->objectName())
                                .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    }
    // The button shows its whole text.
    QPushButton *undo = panel->undo_btn;
    // The full size hint is asked for in width, where a shortfall would cut the text. In height
    // the button may shrink to its minimum.
    QVERIFY(undo->width() >= undo->sizeHint().width());
    QVERIFY(undo->height() >= undo->minimumSizeHint().height());
    // The booking is in the list, in sight.
    QCOMPARE(panel->bookings_table->rowCount(), 1);
    // bottom() is the row's last pixel and the viewport's last pixel is its height less one, so a
    // strict comparison accepts a row that ends exactly at the edge.
    QVERIFY(panel->bookings_table->visualItemRect(panel->bookings_table->item(0, 1)).bottom()
            < panel->bookings_table->viewport()->height());
}

void TestCounterPc::wide_screen_gives_the_table_the_width()
{
    MainWindow w(*db_, QLatin1String(DEFAULT_ADMIN_USERNAME));
    const test::WindowParts ui(w);
    w.resize(1300, 650);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int panel = ui.side_panel->width();
    const int table = ui.product_table->width();
    // The window grows by 560 px, from 1300 to 1860. The side panel must keep its width and the
    // table must take at least 500 of the gain.
    w.resize(1920 - 60, 650); // wider than this screen: the layout does not care
    // Lets the resize and the layout it triggers be processed before the widths are read.
    QTest::qWait(20);
    QCOMPARE(ui.side_panel->width(), panel);
    QVERIFY(ui.product_table->width() >= table + 500);
    QVERIFY(panel >= 230);
}

void TestCounterPc::sign_in_window_comes_back_centred()
{
    ui::ScreenFit::install();
    LoginWindow login;
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The second round shows a window that has been shown before, so centring only on the first
    // show would fail here.
    for (int round = 0; round < 2; ++round) {
        // Left at the corner (as after a switch of user or a restore), then shown again.
        login.move(0, 0);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        const QPoint at = login.frameGeometry().center();
        // manhattanLength() adds the horizontal and vertical offsets: 25 px across and 15 px down
        // is just accepted.
        QVERIFY2((at - centre).manhattanLength() <= 40, qPrintable(QStringLiteral("centre at %1,%2").arg(at.x()).arg(at.y())));
        login.hide();
    }
}

void TestCounterPc::dialogs_fit_with_whole_titles_data()
{
    // `which` is the case number in the test's switch, where 4 lands in the default branch. With
    // two languages that makes ten rows.
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("which");
    for (const char *language : {"TR", "EN"})
        for (int which = 0; which < 5; ++which)
            QTest::addRow("%s, dialog %d", language, which) << QString::fromLatin1(language) << which;
}

void TestCounterPc::dialogs_fit_with_whole_titles()
{
    QFETCH(QString, language);
    QFETCH(int, which);
    const TextTable &T = table_for_language(language);
    ui::ScreenFit::install();
    QWidget parent;
    parent.resize(1000, 600);
    parent.show();
    const ProductRow product = db_->get_all_products().front();
    // Declared after `parent`, so it is destroyed first and takes itself off the parent's list of
    // children. In the other order the parent would delete the dialog and this pointer would
    // delete it again.
    std::unique_ptr<QDialog> dialog;
    switch (which) {
    case 0: {
        // The pointer keeps the concrete type until retranslate_ui() has been called, and only
        // then moves into the QDialog pointer shared by all cases.
        auto d = std::make_unique<AddProductDialog>(*db_, &parent);
        d->retranslate_ui(T);
        dialog = std::move(d);
        break;
    }
    case 1: {
        auto d = std::make_unique<ModifyProductDialog>(product, *db_, &parent);
        d->retranslate_ui(T);
        dialog = std::move(d);
        break;
    }
    case 2: {
        auto d = std::make_unique<MovementHistoryDialog>(product.product_name, db_->get_movements_for_product(product.id),
                                                         &parent);
        d->retranslate_ui(T);
        dialog = std::move(d);
        break;
    }
    // A stock Qt dialog has no retranslate_ui(), so its texts come straight from the table of the
    // row's language.
    case 3: {
        auto d = std::make_unique<QInputDialog>(&parent);
        d->setWindowTitle(T[u"dlg.t.new_category"]);
        d->setLabelText(T[u"dlg.t.new_category_label"]);
        dialog = std::move(d);
        break;
    }
    default: {
        auto d = std::make_unique<QMessageBox>(QMessageBox::Question, T[u"scan.t.unknown"],
                                               T.format(u"scan.unknown_add", {QStringLiteral("4006381333931")}),
                                               QMessageBox::Yes | QMessageBox::No, &parent);
        dialog = std::move(d);
        break;
    }
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // geometry() leaves out the window frame, so this measures the dialog's own area.
    const QRect at = dialog->geometry();
    QVERIFY2(screen.contains(at), qPrintable(QStringLiteral("%1: %2,%3 %4×%5").arg(dialog->windowTitle())
                                                 .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    QVERIFY2(dialog->width() >= ui::ScreenFit::title_width(*dialog), qPrintable(dialog->windowTitle()));
    // Nothing of the content is cut at the bottom: the dialog is at least as tall as its
    // layout needs.
    QVERIFY(dialog->height() >= dialog->minimumSizeHint().height());
    dialog->close();
}

int main(int argc, char *argv[])
{
    // Comes first and lives longest: its root holds the screen file and the directories init()
    // makes through instance().
    tarvik::test::TestEnvironment environment;
    // A screen of the counter PC's size for the offscreen platform.
    const QString config = QDir(environment.root()).filePath(QStringLiteral("screen.json"));
    tarvik::test::write_all(config, QStringLiteral(R"({"screens": [{"name": "counter", "x": 0, "y": 0,
        "width": %1, "height": %2, "dpi": 96, "dpr": 1}]})")
                                        .arg(SCREEN_WIDTH)
                                        .arg(SCREEN_HEIGHT)
                                        .toUtf8());
    // Qt reads this variable while QApplication is being constructed, so both the variable and the
    // file it names must be ready by then.
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(config).toLocal8Bit());
    QApplication app(argc, argv);
    TestCounterPc tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_counter_pc.moc"
