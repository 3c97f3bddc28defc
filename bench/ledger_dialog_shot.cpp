// Pictures of the data check, for a look: a small catalogue whose stock records are off in
// a few ways, opened by the administrator; the status bar's notice after the start-up
// check, and the dialog of the full check from the Data menu.
//
//   ledger_dialog_shot DIALOG.png [--window WINDOW.png] [--language TR|EN] [--theme light|dark]

#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/dialogs/ledger_check_dialog.h"
#include "ui/ledger_check_commands.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarvik;

namespace {

// Stock changed behind the movements' back, a movement without its stock, a product
// deleted without its movements, and a category deleted under its products.
void put_off(Database &db)
{
    sql::Connection raw(db.db_file());
    raw.exec("PRAGMA foreign_keys = OFF");
    raw.exec("UPDATE products SET quantity = quantity + 4 WHERE id = 3");
    raw.exec("UPDATE products SET quantity = quantity - 2 WHERE id = 11 AND quantity >= 2");
    raw.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
             "VALUES (17, 12, 'Giriş', '2024-03-04 10:12:00')");
    raw.exec("UPDATE products SET quantity = quantity + 1 WHERE id = 26");
    raw.exec("DELETE FROM products WHERE id = 30");
    raw.exec("DELETE FROM categories WHERE id = (SELECT category_id FROM products WHERE id = 8)");
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ledger_dialog_shot DIALOG.png [--window WINDOW.png] [--language TR|EN] "
                             "[--theme light|dark]\n");
        return 2;
    }
    QString language = QStringLiteral("TR");
    QString theme = QStringLiteral("dark"); // the program's own default
    QString window_shot;
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--language"))
            language = args[++i];
        else if (args[i] == QLatin1String("--theme"))
            theme = args[++i];
        else if (args[i] == QLatin1String("--window"))
            window_shot = args[++i];
    }
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("theme"), theme);

    const QString file = QDir(environment.home()).filePath(QStringLiteral("stok.db"));
    Database db(file);
    CatalogueOptions options;
    options.products = 40;
    options.categories = 6;
    options.movements_per_product = 2;
    generate_catalogue(db, options);
    put_off(db);

    MainWindow w(db, QStringLiteral("zelvoran"));
    w.resize(1280, 760);
    auto *ledger = w.findChild<LedgerCheckCommands *>(QStringLiteral("LedgerCheckCommands"));
    QSignalSpy checked(ledger, &LedgerCheckCommands::check_finished);
    w.show();
    bench::wait_until([&] { return checked.count() > 0; }, 30000);
    QApplication::processEvents();
    bool saved = true;
    if (!window_shot.isEmpty()) {
        saved = w.grab().save(window_shot);
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(window_shot));
    }

    w.findChild<QAction *>(QStringLiteral("ledger_check_action"))->trigger();
    bench::wait_until([&] { return ledger->dialog() != nullptr; }, 30000);
    LedgerCheckDialog *dialog = ledger->dialog();
    if (!dialog) {
        std::fprintf(stderr, "the dialog did not open\n");
        return 1;
    }
    QApplication::processEvents();
    const bool dialog_saved = dialog->grab().save(args[1]);
    std::printf("%s %s\n", dialog_saved ? "saved" : "could not save", qPrintable(args[1]));
    dialog->close();
    return saved && dialog_saved ? 0 : 1;
}
