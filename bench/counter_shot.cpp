// A look at the counter PC: the main window maximized on whatever screen it is given, in
// counter mode after a few sales, with a product's movement history open beside it when
// asked. For screenshots taken from outside (under a window manager on Xvfb):
//
//   counter_shot DIR [--language TR|EN] [--theme light|dark] [--history] [--unknown]
//                    [--product-form] [--add-user]
//
// DIR receives the store. The program stays open until it is ended.

#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/accounts.h"
#include "store/database.h"
#include "ui/counter/counter_controller.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/screen_fit.h"
#include "ui/stock_commands.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdio>

using namespace tarvik;

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: counter_shot DIR [--language TR|EN] [--theme light|dark] [--history] [--unknown]\n");
        return 2;
    }
    QString language = QStringLiteral("TR");
    QString theme = QStringLiteral("dark");
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--language"))
            language = args[++i];
        else if (args[i] == QLatin1String("--theme"))
            theme = args[++i];
    }
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    settings.clear();
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("theme"), theme);

    try {
        QDir().mkpath(args[1]);
        const QString file = QDir(args[1]).filePath(QStringLiteral("counter_shot.db"));
        QFile::remove(file);
        Database db(file);
        CatalogueOptions options;
        options.products = 400;
        options.categories = 12;
        options.movements_per_product = 2;
        generate_catalogue(db, options);

        // As the program does: dialogs fit the screen and open centred.
        ui::ScreenFit::install();
        MainWindow window(db, QLatin1String(DEFAULT_ADMIN_USERNAME), language);
        window.showMaximized();
        QTimer::singleShot(500, &window, [&] {
            auto *counter = window.findChild<CounterController *>("CounterController");
            counter->set_mode(CounterMode::Sale);
            const std::vector<ProductRow> products = db.get_all_products();
            for (std::size_t i = 0; i < 6 && i < products.size(); ++i) {
                const ProductRow &p = products[i * 37 % products.size()];
                counter->handle_scan(p.barcode.value_or(p.product_code));
            }
            if (args.contains(QStringLiteral("--unknown")))
                counter->handle_scan(QStringLiteral("4006381333931"));
            if (args.contains(QStringLiteral("--history")))
                window.findChild<StockCommands *>("StockCommands")->show_movement_history(products[37].id);
            if (args.contains(QStringLiteral("--product-form")))
                window.findChild<ProductCommands *>("ProductCommands")->open_add_product_dialog();
            if (args.contains(QStringLiteral("--add-user")))
                window.findChild<QAction *>("user_add_action")->trigger();
        });
        return QApplication::exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "counter_shot: %s\n", e.what());
        return 1;
    }
}
