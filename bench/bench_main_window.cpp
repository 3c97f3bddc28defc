// Times the product table's hot paths with large catalogues: a full reload, one search
// keystroke (filter plus repaint of the visible rows), regular expressions with and
// without an i (which stands for the four Turkish ones), an invalid expression, sorting
// by text and by number, and the peak memory of a window holding the whole catalogue.
//
//   bench_main_window [--products N ...]     (default: 10000 100000)
//
// Catalogues are made once with the catalogue generator and kept in the temporary
// folder for later runs.

#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_table_delegate.h"
#include "ui/product_table_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvik;

namespace {

// Every size given on the command line gets one window over its cached catalogue, and that window
// is put through the reload, the keystrokes and the sorts in turn, the medians being printed
// beside their goals. The steps share the window's search field and table, so each has to leave
// them in the state that the next one expects. Peak memory can't be taken in the same process, so
// the program starts itself again in a child mode that opens one window and prints one number.
double ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Sorts the times and takes the middle one, so a single slow run does not move the result: 3 runs
// of 90, 95 and 400 ms give 95. The number of runs must be at least 1.
template <typename F> double median_ms(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(ms(t));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Child mode: open a window on the file (or an empty one) and print the peak memory.
int memory_child(const QString &file)
{
    // Declared before the window, which keeps working on it and is destroyed first.
    Database db(file);
    MainWindow w(db, QStringLiteral("zelvoran"));
    w.resize(1400, 900);
    w.show();
    // Lets the events of showing the window be handled, so that their memory is in the peak read
    // next.
    QApplication::processEvents();
    std::printf("%ld\n", bench::peak_rss_kb());
    return 0;
}

// A peak never falls again, so one read in this process would still hold whatever earlier sizes
// needed. A fresh process has only its own window to account for.
double peak_mb_of(const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), file});
    // Gives up after five minutes.
    child.waitForFinished(300000);
    // Only the last line counts, so anything printed before the number does no harm. The child
    // reports kilobytes: 204800 becomes 200 MB. No output at all gives 0.
    return child.readAllStandardOutput().trimmed().split('\n').last().toDouble() / 1024.0;
}

void run(int products)
{
    const QString file = cached_catalogue_file(products);
    Database db(file);

    // The rows are thrown away; this is the base that the reload is divided by below.
    const double store_ms = median_ms(3, [&] { (void)db.get_all_products(); });

    MainWindow w(db, QStringLiteral("zelvoran"));
    const test::WindowParts ui(w);
    w.resize(1400, 900);
    w.show();
    QApplication::processEvents();

    const double load_ms = median_ms(3, [&] {
        w.load_products();
        // A repaint is done at once, while an update would only be queued and fall outside the
        // measured time.
        ui.product_table->viewport()->repaint();
    });

    // Time only the keystroke itself, not the reset before it.
    const auto one_keystroke = [&](const QString &before, const QString &after) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            // Every round has to start from the old text: setting a text that is already there
            // emits no change, and rounds two to five would time nothing.
            ui.search_input->setText(before);
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            ui.search_input->setText(after);
            ui.product_table->viewport()->repaint();
            times.push_back(ms(t));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double search_ms = one_keystroke(QStringLiteral("kabl"), QStringLiteral("kablo"));
    const double first_key_ms = one_keystroke(QString(), QStringLiteral("k"));
    const double regex_ms = one_keystroke(QStringLiteral("ka"), QStringLiteral("ka.l"));
    const double regex_i_ms = one_keystroke(QStringLiteral("i."), QStringLiteral("i.a"));
    const double invalid_ms = one_keystroke(QStringLiteral("kablo"), QStringLiteral("kablo("));
    // Empties the search, so that the sorts work on the whole catalogue and not on the rows left
    // by the last expression.
    ui.search_input->setText(QString());
    // Each round sorts up and then down, so no round finds its order already in place. The median
    // is of the pair, hence the halving: 420 ms for both is reported as 210 ms.
    const auto sort_by = [&](int column) {
        return median_ms(3, [&] {
            ui.product_table->sortByColumn(column, Qt::AscendingOrder);
            ui.product_table->viewport()->repaint();
            ui.product_table->sortByColumn(column, Qt::DescendingOrder);
            ui.product_table->viewport()->repaint();
        }) / 2;
    };
    const double sort_ms = sort_by(ProductTableModel::NAME_COLUMN);
    const double sort_quantity_ms = sort_by(ProductTableModel::QUANTITY_COLUMN);
    const double sort_price_ms = sort_by(ProductTableModel::PRICE_COLUMN);
    ui.product_table->sortByColumn(-1, Qt::AscendingOrder);

    // From 100,000 products on, the looser goals apply and the memory is measured too; 50,000 is
    // still held to the goals of a small catalogue.
    const bool big = products >= 100000;
    std::printf("\n%d products\n", products);
    std::printf("  get_all_products            %8.1f ms\n", store_ms);
    std::printf("  load_products               %8.1f ms   = %.2f x get_all_products (goal <= 2.00), goal <= %d ms\n",
                load_ms, load_ms / store_ms, big ? 800 : 100);
    std::printf("  keystroke 'kabl' -> 'kablo' %8.1f ms   goal <= %d ms\n", search_ms, big ? 250 : 30);
    std::printf("  first keystroke '' -> 'k'   %8.1f ms   goal <= %d ms\n", first_key_ms, big ? 250 : 30);
    std::printf("  regular expression 'ka.l'   %8.1f ms   goal <= %d ms\n", regex_ms, big ? 250 : 30);
    std::printf("  regular expression 'i.a'    %8.1f ms   goal <= %d ms\n", regex_i_ms, big ? 250 : 30);
    std::printf("  invalid expression 'kablo(' %8.1f ms   goal <= 5 ms\n", invalid_ms);
    std::printf("  sort by name                %8.1f ms   goal <= 300 ms\n", sort_ms);
    std::printf("  sort by quantity            %8.1f ms   goal <= 300 ms\n", sort_quantity_ms);
    std::printf("  sort by price               %8.1f ms   goal <= 300 ms\n", sort_price_ms);
    if (big) {
        QTemporaryDir empty_dir;
        const double empty_mb = peak_mb_of(QDir(empty_dir.path()).filePath(QStringLiteral("empty.db")));
        const double full_mb = peak_mb_of(file);
        std::printf("  peak memory, window         %8.1f MB   (empty catalogue: %.1f MB) goal <= 200 MB\n", full_mb,
                    empty_mb);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Has to come before the benchmark itself: a child that ran on would take the default sizes
    // and start children of its own.
    if (args.size() == 3 && args[1] == QLatin1String("--memory-child"))
        return memory_child(args[2]);

    std::vector<int> sizes;
    // The bound guarantees a value after the option, so a trailing --products is ignored. The
    // option may be repeated, and the sizes run in the order given.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            sizes.push_back(args[++i].toInt());
    }
    if (sizes.empty())
        sizes = {10000, 100000};

    // Thumbnails: a screenful of name cells painted twice decodes each file once.
    {
        QTemporaryDir dir;
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("p.png"));
        picture.save(path);
        ProductTableDelegate delegate;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 2 * 18; ++i)
            delegate.thumbnail(path, 46);
        std::printf("thumbnails: 36 paints of one picture decoded it %d time(s) in %.1f ms\n",
                    delegate.decoded_count(), ms(t));
    }
    for (int n : sizes)
        run(n);
    return 0;
}
