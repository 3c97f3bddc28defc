// Opens one glass dialog over a themed stand-in main window, filled with real data from a
// temporary store, so that it can be looked at and photographed. Not a test.
//
//   dialog_harness --dialog add|duplicate|modify|stock-in|stock-out|history|history-empty|
//                           image|image-small|image-missing
//                  [--theme light|dark] [--lang TR|EN] [--box] [--bottom] [--out shot.png]
//                  [--hold ms]
//
// --box also opens, over the dialog, the message box or input dialog it can show (the
// required-fields warning of the product form, its add-category input, the invalid-number
// box). --out writes what a compositing desktop would show (without blur), composed from
// grabs, which works under the offscreen platform too. --hold keeps everything open for
// that long (for a screenshot of the real screen under Xvfb); without it the harness quits
// once the picture is written.

#include "base/paths.h"
#include "store/database.h"
#include "ui/dialogs/image_viewer_dialog.h"
#include "ui/dialogs/movement_history_dialog.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "base/texts.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

#include <memory>

using namespace tarvik;

namespace {

// Reads the theme's style sheet and appends text colours to it; a sheet that cannot be read ends
// the program.
QString theme_sheet(const QString &theme)
{
    QFile file(resource_path(theme + QStringLiteral("_theme.qss")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the %s theme", qPrintable(theme));
    // Any theme name but "dark" gets black text. arg() fills each %1 in one go and works on the
    // appended rules alone, so a percent sign in the sheet itself stays as it is.
    const QString colour = theme == QLatin1String("dark") ? QStringLiteral("#fff") : QStringLiteral("#000");
    // The same rules the main window appends to its theme.
    return QString::fromUtf8(file.readAll()) + QLatin1Char('\n')
           + QStringLiteral("QMenuBar { color: %1; }\nQMenuBar::item { color: %1; }\nQMenu { color: %1; }\n"
                            "QMenu::item { color: %1; }\nQLabel, QCheckBox, QRadioButton { color: %1; }\n")
                 .arg(colour);
}

// A plain stand-in for the main window: the theme and a product table to sit on.
QMainWindow *make_main_window(const QString &theme)
{
    // Has no parent, so the caller must delete it; the table and its items belong to it and go
    // with it.
    auto *window = new QMainWindow;
    window->setStyleSheet(theme_sheet(theme));
    auto *table = new QTableWidget(14, 5);
    table->setObjectName(QStringLiteral("ProductTable"));
    table->setHorizontalHeaderLabels({"Kategori", "Ürün Adı", "Ürün Kodu", "Barkod", "Stok Adedi"});
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("Hücre %1.%2").arg(r + 1).arg(c + 1)));
    table->horizontalHeader()->setStretchLastSection(true);
    window->setCentralWidget(table);
    window->resize(1360, 860);
    window->move(20, 20);
    return window;
}

// Paints a test picture, saves it under `dir` and returns its path; the suffix of `name` selects
// the file format.
QString make_picture(const QString &dir, const QString &name, QSize size)
{
    // A new QImage holds undefined pixels; the gradient below covers all of them.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(0xf5, 0x9e, 0x0b));
    g.setColorAt(1, QColor(0x1f, 0x58, 0xc9));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    // The inset frame and the corner-to-corner line make cropping or distortion easy to see.
    p.drawRect(image.rect().adjusted(10, 10, -10, -10));
    p.drawLine(0, 0, size.width(), size.height());
    // The painter has to let go of the image before it is saved and destroyed.
    p.end();
    const QString path = QDir(dir).filePath(name);
    image.save(path);
    return path;
}

// What a compositing desktop shows: the window, and each dialog drawn over it at its place.
void write_composite(QMainWindow *window, const QList<QWidget *> &dialogs, const QString &out)
{
    // grab() renders a widget by itself, without what lies over it, so the dialogs are drawn on
    // top afterwards. They are painted in list order, the topmost last, and whatever reaches
    // beyond the window is cut off.
    QPixmap shot = window->grab();
    QPainter p(&shot);
    for (QWidget *dialog : dialogs) {
        // A dialog is a window of its own, so its geometry is in screen coordinates. With the
        // window's content at (20, 20), a dialog at (220, 120) is drawn at (200, 100).
        const QPoint at = window->mapFromGlobal(dialog->geometry().topLeft());
        p.drawPixmap(at, dialog->grab());
    }
    p.end();
    shot.save(out);
}

void centre_over(QWidget *dialog, QWidget *window)
{
    // The size must be settled first, since the position depends on it. For the window of 1360 by
    // 860 at (20, 20) the centre is (699, 449), so a dialog of 600 by 400 goes to (399, 249).
    dialog->adjustSize();
    const QRect frame = window->geometry();
    dialog->move(frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"dialog", "Which dialog.", "name", "add"},
                       {"theme", "light or dark.", "theme", "dark"},
                       {"lang", "TR or EN.", "code", "TR"},
                       {"box", "Also open the dialog's message box or input dialog."},
                       {"bottom", "Scroll the product form to its end."},
                       {"out", "Composite picture to write.", "file"},
                       {"hold", "Milliseconds to stay open.", "ms", "0"}});
    parser.process(app);
    const QString which = parser.value("dialog");
    const TextTable &T = table_for_language(parser.value("lang"));

    set_base_dir_override(QStringLiteral(TARVIK_RESOURCES_DIR));
    // Everything the program would write per user (the log, the store) stays in here.
    QTemporaryDir temp;
    // Set before the database is created, so that nothing opened from here on sees the user's real
    // folder.
    qputenv("APPDATA", QDir(temp.path()).filePath(QStringLiteral("appdata")).toLocal8Bit());
    // Declared after `temp` and therefore destroyed before it: the database is closed by the time
    // its directory is removed.
    auto db = std::make_unique<Database>(QDir(temp.path()).filePath(QStringLiteral("stok_takip.db")));
    for (const char *name : {"Aksesuar", "Bilgisayar", "Ağ Cihazları", "Sarf Malzemesi", "Yazıcı"})
        db->add_category(QString::fromUtf8(name));
    // The id is looked up by name, since adding the categories does not hand it over here. It
    // stays empty if the name is not found.
    std::optional<std::int64_t> computers;
    for (const CategoryRow &c : db->get_all_categories())
        if (c.category_name == QLatin1String("Bilgisayar"))
            computers = c.id;
    // The values are matched to the fields by position, so their order must follow
    // ProductFormData. The picture is written to disk while this list is built.
    ProductFormData laptop{QStringLiteral("Dizüstü Bilgisayar 14\" İş Serisi"),
                           computers,
                           QStringLiteral("NB-14-2024"),
                           QStringLiteral("8690000123456"),
                           12,
                           28499.9,
                           QStringLiteral("TRY"),
                           QStringLiteral("24 ay"),
                           QStringLiteral("SN-A1B2C3D4"),
                           QStringLiteral("Öztürk Bilişim A.Ş."),
                           QStringLiteral("Şube Yenileme"),
                           QStringLiteral("Muhasebe Departmanı"),
                           QStringLiteral("FTR-2024-00831"),
                           QStringLiteral("Garanti belgesi kutusunda.\nŞarj adaptörü ayrı teslim edildi."),
                           make_picture(temp.path(), QStringLiteral("laptop.png"), QSize(1600, 1000))};
    db->add_product(laptop);
    // The store is new and holds a single product, so the first row is the one just added.
    const std::int64_t id = db->get_all_products().front().id;
    // The sign of the amount goes with the movement type: positive for in, negative for out. The
    // four bookings add up to 5 - 3 - 1 + 20 = 21, and between them they show rows with and
    // without a customer, invoice or note.
    db->update_stock(id, 5, MOVEMENT_IN, QString(), QStringLiteral("IRS-5521"), QStringLiteral("Depo sayımı"));
    db->update_stock(id, -3, MOVEMENT_OUT, QStringLiteral("Satış Ekibi"), QStringLiteral("FTR-2024-00912"),
                     QStringLiteral("Yeni personel için"));
    db->update_stock(id, -1, MOVEMENT_OUT, QStringLiteral("Ahmet Yılmaz (Bilgi İşlem)"), QString(), QString());
    db->update_stock(id, 20, MOVEMENT_IN, QString(), QStringLiteral("IRS-5600"),
                     QStringLiteral("Tedarikçiden toplu alım, iki koli halinde teslim alındı"));
    // Read after the bookings, so the dialogs get the row as they left it.
    const ProductRow row = *db->get_product_by_id(id);

    QMainWindow *window = make_main_window(parser.value("theme"));
    window->show();

    // `dialog` is set in every branch; `product` only for the three product forms, and the
    // scrolling and the box triggers below depend on it.
    QDialog *dialog = nullptr;
    BaseProductDialog *product = nullptr;
    if (which == "add") {
        // The window is the parent and owns the dialog; deleting the window at the end deletes it
        // too.
        auto *d = new AddProductDialog(*db, window);
        d->retranslate_ui(T);
        dialog = product = d;
    } else if (which == "duplicate") {
        auto *d = new AddProductDialog(*db, window);
        d->retranslate_ui(T);
        d->setWindowTitle(T.get(u"dlg.t.duplicate_product", QStringLiteral("Ürünü Çoğalt")));
        d->name_input->setText(row.product_name + QStringLiteral(" (Kopya)"));
        // Category and notes are optional in the row; reading them unchecked relies on the product
        // above having been stored with both.
        d->category_input->setCurrentIndex(d->category_input->findText(*row.category_name));
        // The price is written out for the dialog's own language, as a user of that language would
        // type it.
        d->price_input->setText(price_input_text(row.price, d->T.language()));
        d->notes_input->setPlainText(*row.notes);
        dialog = product = d;
    } else if (which == "modify") {
        auto *d = new ModifyProductDialog(row, *db, window);
        d->retranslate_ui(T);
        dialog = product = d;
    } else if (which == "stock-in" || which == "stock-out") {
        auto *d = new StockMovementDialog(row.product_name, which == "stock-in" ? MOVEMENT_IN : MOVEMENT_OUT, window);
        d->retranslate_ui(T);
        if (which == "stock-out") {
            d->quantity_input->setText("3");
            d->customer_input->setText(QStringLiteral("Muhasebe Departmanı"));
            d->invoice_input->setText(QStringLiteral("FTR-2024-00913"));
        }
        dialog = d;
    } else if (which == "history" || which == "history-empty") {
        // The empty variant opens the same dialog for the same product, only without rows.
        const auto movements = which == "history" ? db->get_movements_for_product(id) : std::vector<MovementRow>{};
        auto *d = new MovementHistoryDialog(row.product_name, movements, window);
        d->retranslate_ui(T);
        dialog = d;
    } else if (which == "image") {
        dialog = new ImageViewerDialog(*row.image_path, window);
    } else if (which == "image-small") {
        dialog = new ImageViewerDialog(make_picture(temp.path(), "small.png", QSize(100, 100)), window);
    } else if (which == "image-missing") {
        // No file is ever written under this name, so the viewer gets a path that leads nowhere.
        dialog = new ImageViewerDialog(QDir(temp.path()).filePath("gone.png"), window);
    } else {
        // qFatal ends the program, so `dialog` is never null past this point.
        qFatal("unknown dialog %s", qPrintable(which));
    }

    const QString out = parser.value("out");
    // Text that is not a number gives 0, the same as leaving the option out.
    const int hold = parser.value("hold").toInt();
    // Done once the dialog has its texts and contents, since these decide the size it adjusts to.
    centre_over(dialog, window);
    // show() returns at once, where exec() would block here before the timers below were set.
    dialog->show();
    QTextStream(stdout) << which << ": " << dialog->windowTitle() << ' ' << dialog->width() << 'x'
                        << dialog->height() << Qt::endl;

    if (product && parser.isSet("bottom")) {
        QScrollBar *bar = product->findChild<QScrollArea *>()->verticalScrollBar();
        // The scroll range is known only after the form has been laid out, hence the delay; the
        // picture is taken at 500 ms or later, after the scroll. With `bar` as context the timer
        // lapses if the bar is destroyed.
        QTimer::singleShot(100, bar, [bar] { bar->setValue(bar->maximum()); });
    }
    if (parser.isSet("box")) {
        // The box runs its own event loop; photograph it from inside that loop.
        QTimer::singleShot(400, [=] {
            // Started before the click below, because a modal box keeps that call from returning
            // until it is closed. The box's own loop then runs this timer, about 1000 ms after the
            // start.
            QTimer::singleShot(600, [=] {
                QWidget *box = QApplication::activeModalWidget();
                // The dialog itself may be the active modal widget when no box came up; it must
                // not be taken for one.
                if (box && box != dialog) {
                    QTextStream(stdout) << "box: " << box->windowTitle() << Qt::endl;
                    // The box comes last in the list so that it is painted over the dialog.
                    if (!out.isEmpty())
                        write_composite(window, {dialog, box}, out);
                    // Closing the box ends its loop and lets the click that opened it return. With
                    // the box as context nothing happens if it is already gone.
                    QTimer::singleShot(hold, box, [box] { box->close(); });
                }
            });
            if (product && which == "modify") {
                product->price_input->setText(QStringLiteral("1.234,50"));
                // Called directly, so the number is checked without going through the save button.
                product->get_data();
            } else if (product && which == "duplicate") {
                product->add_category_btn->click();
            } else if (product) {
                product->save_button->click();
            }
            // Reached only after the box has closed, so the quit time counts from then: with no
            // hold, the box closes at about 1000 ms and the program ends at about 1200.
            QTimer::singleShot(hold + 200, qApp, &QApplication::quit);
        });
    } else {
        QTimer::singleShot(500, [=] {
            if (!out.isEmpty())
                write_composite(window, {dialog}, out);
        });
        // Counted from the same moment as the picture: with --hold 2000 the picture is taken at
        // 500 ms and the program quits at 2500.
        QTimer::singleShot(500 + hold, &app, &QApplication::quit);
    }
    const int rc = app.exec();
    // The dialogs were given a reference to the database, so they go with the window here, before
    // `db` is destroyed on return.
    delete window;
    return rc;
}
