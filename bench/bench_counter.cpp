// The scanner at the counter with a large catalogue, through the real window (offscreen):
//  - from the Enter of a scan to the product selected and the detail panel filled;
//  - a counter-mode booking, the table's row update included.
// Each beside the store's bare work for the same thing, measured in the same run.
//
//   bench_counter [--products N]     (default: 100000)

#include "base/paths.h"
#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/recording_prompts.h"
#include "ui/counter/counter_controller.h"
#include "ui/counter/counter_panel.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvik;

namespace {

struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

void print(const char *what, const Stats &s, const Stats &base, double goal_ms)
{
    std::printf("  %-44s median %6.2f ms  p95 %6.2f ms  max %6.2f ms   (%5.1fx the store alone)   goal <= %.0f ms%s\n",
                what, s.median, s.p95, s.max, base.median > 0 ? s.median / base.median : 0.0, goal_ms,
                s.median <= goal_ms ? "" : "   (not met)");
    std::fflush(stdout);
}

// The keys of one scan into `focus`; returns the milliseconds from the Enter's arrival to
// its handling being over (the product selected, the panel filled, any booking made).
double scan(QWidget *focus, const QString &code)
{
    static quint64 t = 1000000;
    t += 10000;
    for (const QChar c : code) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QString(c));
        press.setTimestamp(t += 3);
        QApplication::sendEvent(focus, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    enter.setTimestamp(t += 3);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(focus, &enter);
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(int products)
{
    const QString source = cached_catalogue_file(products);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    QFile::copy(source, file);
    Database db(file);
    test::RecordingPrompts prompts; // an unexpected box must not stop the run

    std::vector<QString> codes;
    std::vector<std::int64_t> ids;
    {
        sql::Statement s(db.connection(),
                         "SELECT id, barcode FROM products WHERE barcode IS NOT NULL ORDER BY random() LIMIT 300");
        while (s.step()) {
            ids.push_back(s.int64(0));
            codes.push_back(s.text(1));
        }
    }
    std::printf("bench_counter: %d products, %zu scanned codes\n", products, codes.size());

    MainWindow w(db, QStringLiteral("zelvoran"));
    const test::WindowParts ui(w);
    w.resize(1400, 900);
    w.show();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
    ui.search_input->setFocus();

    // The store's part alone: the two index probes and reading the product.
    std::vector<double> bare_lookup;
    for (const QString &code : codes) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<std::int64_t> id = db.find_product_by_scan(code);
        if (id)
            db.get_product_by_id(*id);
        bare_lookup.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> lookup;
    for (const QString &code : codes) {
        lookup.push_back(scan(ui.search_input, code));
        QApplication::processEvents();
    }
    print("scan to product selected, panel filled", stats(lookup), stats(bare_lookup), 5);

    // Counter mode: a sale per scan (receiving first, so that no product runs out).
    std::vector<double> bare_booking;
    for (std::size_t i = 0; i < 100; ++i) {
        QElapsedTimer timer;
        timer.start();
        db.update_stock(ids[i], 1, QStringLiteral("Giriş"));
        bare_booking.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    auto *counter = w.findChild<CounterController *>("CounterController");
    counter->panel()->sale_btn->click();
    QApplication::processEvents();
    std::vector<double> booking;
    for (std::size_t i = 0; i < 100; ++i) {
        booking.push_back(scan(ui.search_input, codes[i]));
        QApplication::processEvents();
    }
    print("counter booking, row update included", stats(booking), stats(bare_booking), 20);
    std::printf("  (%zu bookings in the session list)\n", counter->session().bookings().size());
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    int products = 100000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            products = args[++i].toInt();
    }
    run(products);
    return 0;
}
