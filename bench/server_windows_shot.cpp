// A picture of two PCs on one server, for a look: two main windows side by side, each on
// a connection of its own to the same store, after a booking made on the first one.
// The booking reaches the second window through the server's change notices.
//
//   server_windows_shot CONNINFO OUT.png [--language TR|EN] [--theme light|dark] [--stay]
//
// CONNINFO names a server whose first schema may be emptied (a test server: see
// scripts/pg_test_server.sh). With --stay the windows stay open (for a screenshot of the
// whole screen taken from outside) until the program is ended.

#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/accounts.h"
#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"
#include "ui/live_updates.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>

#include <cstdio>

using namespace tarvik;

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: server_windows_shot CONNINFO OUT.png [--language TR|EN] [--theme light|dark] "
                             "[--stay]\n");
        return 2;
    }
    QString language = QStringLiteral("TR");
    QString theme = QStringLiteral("dark");
    for (int i = 3; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--language"))
            language = args[++i];
        else if (args[i] == QLatin1String("--theme"))
            theme = args[++i];
    }
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("theme"), theme);

    try {
        const QString conninfo = args[1];
        {
            // A fresh store: the tables of an earlier run go first.
            const std::unique_ptr<Database> old = Database::open_server(conninfo);
            old->connection().exec("DROP TABLE IF EXISTS stock_movements, products, categories, audit_log, users, "
                                   "tarvik_schema CASCADE");
        }
        const std::unique_ptr<Database> counter = Database::open_server(conninfo);
        const std::unique_ptr<Database> storeroom = Database::open_server(conninfo);
        CatalogueOptions options;
        options.products = 30;
        options.categories = 6;
        options.movements_per_product = 1;
        generate_catalogue(*counter, options);

        const QString user = QLatin1String(DEFAULT_ADMIN_USERNAME);
        MainWindow left(*counter, user, language);
        MainWindow right(*storeroom, user, language);
        for (MainWindow *w : {&left, &right}) {
            w->resize(940, 640);
            QSignalSpy listening(w->findChild<LiveProductUpdates *>(), &LiveProductUpdates::listening);
            w->show();
            listening.wait(10000);
        }
        // Side by side: a window may be wider than asked, as wide as its layout needs.
        left.move(0, 0);
        right.move(left.frameGeometry().width() + 10, 0);
        left.setWindowTitle(left.windowTitle() + QStringLiteral(" — PC 1"));
        right.setWindowTitle(right.windowTitle() + QStringLiteral(" — PC 2"));

        // The counter sells 3 of the newest product; both windows select it.
        const std::int64_t id = counter->get_all_products().front().id;
        const std::int64_t before = counter->get_product_by_id(id)->quantity;
        for (MainWindow *w : {&left, &right}) {
            const test::WindowParts ui(*w);
            const QModelIndex cell = ui.proxy_model->mapFromSource(ui.model->index(ui.model->row_of(id), 0));
            ui.product_table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect
                                                                          | QItemSelectionModel::Rows);
        }
        const StockResult sold = counter->update_stock(id, -3, MOVEMENT_OUT, QStringLiteral("Ayşe Kaya"),
                                                       QStringLiteral("F-2041"), QString(), user);
        if (!sold.success)
            throw Error(QStringLiteral("the booking failed"));
        const auto shows = [&](MainWindow &w) {
            const test::WindowParts ui(w);
            const int row = ui.model->row_of(id);
            return row >= 0
                   && ui.model->index(row, ProductTableModel::QUANTITY_COLUMN).data(Qt::EditRole).toLongLong() == before - 3;
        };
        bench::wait_until([&] { return shows(left) && shows(right); }, 15000);
        std::printf("booked -3 of product %lld: PC 1 %s, PC 2 %s\n", static_cast<long long>(id),
                    shows(left) ? "shows it" : "does not show it", shows(right) ? "shows it" : "does not show it");
        QApplication::processEvents();

        QPixmap both(left.width() + right.width() + 10, std::max(left.height(), right.height()));
        both.fill(Qt::black);
        {
            QPainter painter(&both);
            painter.drawPixmap(0, 0, left.grab());
            painter.drawPixmap(left.width() + 10, 0, right.grab());
        }
        const bool saved = both.save(args[2]);
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(args[2]));
        if (args.contains(QStringLiteral("--stay")))
            return QApplication::exec();
        return saved && shows(left) && shows(right) ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "server_windows_shot: %s\n", e.what());
        return 1;
    }
}
