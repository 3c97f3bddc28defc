// Times what a user does in the main window with a large catalogue, through the real
// window (offscreen): the commands that change one product, F5, selecting everything,
// a reload with everything selected, the window coming up after sign-in, a search
// keystroke, sorting, the Excel export and the peak memory. For each it prints the time
// until the window shows the result and the longest the event loop went without turning
// meanwhile (a timer ticking every millisecond measures that), beside the goal. The
// process's CPU time is printed too: on a machine busy with other work it is the
// steadier figure.
//
//   bench_interactions [--products N]     (default: 100000)
//
// The catalogue is made once with the catalogue generator and kept in the temporary
// folder for later runs. Each figure is the median of a few runs.

#include "base/paths.h"
#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "tests/recording_prompts.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/export_commands.h"
#include "ui/ledger_check_commands.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarvik;

namespace {

// Ticks every millisecond; the longest gap between two ticks is the longest stall.
class Heartbeat {
public:
    Heartbeat()
    {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    void reset()
    {
        last_ = clock_.nsecsElapsed();
        longest_ = 0;
    }
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    double longest_ms() const { return double(longest_) / 1e6; }
    qint64 now() const { return clock_.nsecsElapsed(); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

struct Figure {
    double time_ms = 0;
    double stall_ms = 0;
    double cpu_ms = 0; // the process's CPU time meanwhile, all threads: steadier on a busy machine
};

double process_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `act` from the event loop and turns the loop until `done` holds (or a minute has
// passed). `act` may set `started` to the moment the timed part begins (after a dialog
// was answered, say); by default that is when it is called. The time ends when `done`
// first holds.
struct Interaction {
    std::function<void(qint64 &started)> act;
    std::function<bool()> done = [] { return true; };
};

Figure run_once(Heartbeat &beat, const Interaction &i)
{
    qint64 started = -1, finished = -1;
    double cpu_started = 0, cpu_finished = 0;
    bool acted = false;
    // Let pending work settle first so that it does not count.
    for (int k = 0; k < 3; ++k)
        QApplication::processEvents();
    beat.reset();
    QTimer::singleShot(0, [&] {
        started = beat.now();
        cpu_started = process_cpu_ms();
        i.act(started);
        acted = true;
    });
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (acted && i.done()) {
            finished = beat.now();
            cpu_finished = process_cpu_ms();
            break;
        }
    }
    // One more turn so that the stall that ends with the result is counted.
    QApplication::processEvents();
    if (finished < 0)
        std::printf("  (did not finish within a minute)\n");
    return {double(finished - started) / 1e6, beat.longest_ms(), cpu_finished - cpu_started};
}

Figure measure(Heartbeat &beat, int runs, const Interaction &i, const std::function<void()> &between = {})
{
    std::vector<double> times, stalls, cpu;
    for (int r = 0; r < runs; ++r) {
        if (between)
            between();
        const Figure f = run_once(beat, i);
        times.push_back(f.time_ms);
        stalls.push_back(f.stall_ms);
        cpu.push_back(f.cpu_ms);
    }
    return {median(times), median(stalls), median(cpu)};
}

void print(const char *what, const Figure &f, double goal_ms, const char *goal_note = "")
{
    std::printf("  %-42s %8.1f ms  stall %8.1f ms  (CPU %7.1f ms)   goal <= %.0f ms%s%s\n", what, f.time_ms,
                f.stall_ms, f.cpu_ms, goal_ms, goal_note, f.time_ms <= goal_ms ? "" : "   (not met)");
    std::fflush(stdout);
}

// Child mode: a window on the file, then (`reload`) everything selected and reloaded
// once; then the peak memory.
int memory_child(const QString &file, bool reload)
{
    Database db(file);
    MainWindow w(db, QStringLiteral("zelvoran"));
    const test::WindowParts ui(w);
    w.resize(1400, 900);
    w.show();
    QApplication::processEvents();
    if (reload) {
        ui.select_all_action->trigger();
        w.load_products();
        QApplication::processEvents();
    }
    std::printf("%ld\n", bench::peak_rss_kb());
    return 0;
}

double peak_mb_of(const QString &file, bool reload)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {reload ? QStringLiteral("--memory-child-reload") : QStringLiteral("--memory-child"), file});
    child.waitForFinished(300000);
    return child.readAllStandardOutput().trimmed().split('\n').last().toDouble() / 1024.0;
}

// Answers the next modal dialog of type T with `handle` once it is up.
template <typename T> void when_modal(std::function<void(T *)> handle)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        }
    });
    timer->start();
}

// Saves a product form; a form that refuses is said and closed, so the run goes on.
void confirm(BaseProductDialog *d)
{
    d->save_button->click();
    if (d->isVisible()) {
        std::printf("  (the form refused to save)\n");
        d->reject();
    }
}

// Selects the product at view row `row` as a click would.
void select_row(MainWindow &w, int row)
{
    const test::WindowParts ui(w);
    const QModelIndex index = ui.proxy_model->index(row, 1);
    ui.product_table->selectionModel()->select(index,
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ui.product_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// The selected product's id; 0, which no product has, when none is selected.
qint64 selected_id(MainWindow &w)
{
    const test::WindowParts ui(w);
    const QModelIndexList rows = ui.product_table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return 0;
    return ui.model->id_at(ui.proxy_model->mapToSource(rows.first()).row());
}

void run(int products)
{
    const QString file = cached_catalogue_file(products);
    // The commands write: they work on a copy, so the cached catalogue stays as made.
    QTemporaryDir work;
    const QString copy = QDir(work.path()).filePath(QStringLiteral("bench.db"));
    {
        Database source(file);
        if (!source.backup_database(copy)) {
            std::printf("could not copy the catalogue\n");
            return;
        }
    }
    Database db(copy);
    Heartbeat beat;
    test::RecordingPrompts prompts;
    std::printf("\n%d products (time until the window shows the result; longest event-loop stall)\n", products);

    // Sign-in to a shown window.
    std::unique_ptr<MainWindow> window;
    const Figure shown = measure(beat, 3,
                                 {[&](qint64 &) {
                                      window.reset();
                                      window = std::make_unique<MainWindow>(db, QStringLiteral("zelvoran"));
                                      window->resize(1400, 900);
                                      window->show();
                                      window->repaint();
                                  }},
                                 [&] { window.reset(); });
    print("main window shown after sign-in", shown, 250);
    MainWindow &w = *window;
    const test::WindowParts ui(w);
    const auto repaint = [&ui] { ui.product_table->viewport()->repaint(); };
    // The data check the first show starts runs on a worker; the interactions are
    // measured once it has ended, so that they do not share the processor with it.
    QElapsedTimer check_time;
    check_time.start();
    const auto *ledger = w.findChild<LedgerCheckCommands *>(QStringLiteral("LedgerCheckCommands"));
    while (ledger->running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    std::printf("  (the start-up data check ended %.0f ms after the window was shown)\n",
                double(check_time.nsecsElapsed()) / 1e6);

    // Sorting: name up and down.
    int sort_run = 0;
    const Figure sort = measure(beat, 4, {[&](qint64 &) {
                                    ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN,
                                                                  sort_run++ % 2 ? Qt::DescendingOrder
                                                                                 : Qt::AscendingOrder);
                                    repaint();
                                }});
    ui.product_table->sortByColumn(-1, Qt::AscendingOrder);

    // A search keystroke.
    const Figure search = measure(
        beat, 5,
        {[&](qint64 &) {
             ui.search_input->setText(QStringLiteral("kablo"));
             repaint();
         }},
        [&] {
            ui.search_input->setText(QStringLiteral("kabl"));
            QApplication::processEvents();
        });
    ui.search_input->setText(QString());

    // F5 (through the refresh button), one product selected: done once the rows read
    // on the worker thread are shown.
    const Interaction f5{[&](qint64 &) { ui.refresh_btn->click(); }, [&] { return !w.reload_running(); }};
    select_row(w, 500);
    const Figure reload = measure(beat, 3, f5);

    // Select all with the panel following.
    const Figure select_all = measure(
        beat, 3,
        {[&](qint64 &) {
             ui.select_all_action->trigger();
             repaint();
         }},
        [&] {
            select_row(w, 10);
            QApplication::processEvents();
        });

    // Reload with every row selected.
    const Figure reload_all = measure(beat, 3, f5,
                                      [&] {
                                          ui.select_all_action->trigger();
                                          QApplication::processEvents();
                                      });

    // The commands on one product, timed from the moment the user confirms.
    ProductCommands *product_commands = w.findChild<ProductCommands *>(QStringLiteral("ProductCommands"));
    QAction *stock_in = w.findChild<QAction *>(QStringLiteral("stock_in_action"));
    select_row(w, 500);
    const Figure booking = measure(beat, 5, {[&](qint64 &started) {
                                       when_modal<StockMovementDialog>([&](StockMovementDialog *d) {
                                           d->quantity_input->setText(QStringLiteral("1"));
                                           started = beat.now();
                                           d->ok_button->click();
                                       });
                                       stock_in->trigger();
                                       repaint();
                                   }});
    int edit_run = 0;
    const Figure edit = measure(beat, 5, {[&](qint64 &started) {
                                    when_modal<ModifyProductDialog>([&](ModifyProductDialog *d) {
                                        d->supplier_input->setText(QStringLiteral("Tedarikçi %1").arg(++edit_run));
                                        started = beat.now();
                                        confirm(d);
                                    });
                                    product_commands->modify_product(selected_id(w));
                                    repaint();
                                }});
    int added = 0;
    const Figure add = measure(beat, 5, {[&](qint64 &started) {
                                   when_modal<AddProductDialog>([&](AddProductDialog *d) {
                                       ++added;
                                       d->name_input->setText(QStringLiteral("Ölçüm ürünü %1").arg(added));
                                       d->code_input->setText(QStringLiteral("OLCUM-%1").arg(added));
                                       d->quantity_input->setText(QStringLiteral("3"));
                                       started = beat.now();
                                       confirm(d);
                                   });
                                   product_commands->open_add_product_dialog();
                                   repaint();
                               }});
    int duplicated = 0;
    const Figure duplicate = measure(beat, 5, {[&](qint64 &started) {
                                         when_modal<AddProductDialog>([&](AddProductDialog *d) {
                                             ++duplicated;
                                             d->code_input->setText(QStringLiteral("KOPYA-%1").arg(duplicated));
                                             d->quantity_input->setText(QStringLiteral("3"));
                                             started = beat.now();
                                             confirm(d);
                                         });
                                         product_commands->duplicate_product(selected_id(w));
                                         repaint();
                                     }});
    const Figure remove = measure(
        beat, 5,
        {[&](qint64 &) {
             product_commands->delete_product(selected_id(w));
             repaint();
         }},
        [&] {
            prompts.answers << true;
            select_row(w, 700);
            QApplication::processEvents();
        });

    // The Excel export, sorted by name, one product selected.
    ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::AscendingOrder);
    select_row(w, 100);
    const QString xlsx = QDir(work.path()).filePath(QStringLiteral("liste.xlsx"));
    ExportCommands *exports = w.findChild<ExportCommands *>(QStringLiteral("ExportCommands"));
    const Figure export_figure = measure(
        beat, 3,
        {[&](qint64 &) { exports->export_to_excel(); },
         [&] { return QFileInfo::exists(xlsx) && !exports->running(); }},
        [&] {
            QFile::remove(xlsx);
            prompts.file_answers << xlsx;
        });

    print("stock booking (table and panel updated)", booking, 10);
    print("edit", edit, 10);
    print("add", add, 10);
    print("duplicate", duplicate, 10);
    print("delete", remove, 10);
    print("F5 full reload", reload, 120);
    print("select all, panel updated", select_all, 10);
    print("reload with every row selected", reload_all, 150);
    print("main window shown after sign-in", shown, 250);
    print("search keystroke 'kabl' -> 'kablo'", search, 30);
    print("sort by name", sort, 50);
    print("Excel export (stall goal <= 50 ms)", export_figure, 1300);
    for (const auto &box : prompts.shown) {
        if (box.kind != ui::Prompts::Kind::Question)
            std::printf("  message box shown: %s\n", qPrintable(box.text));
    }
    for (const bool reload : {false, true}) {
        const double peak = peak_mb_of(copy, reload);
        std::printf("  %-42s %8.1f MB   goal <= 120 MB%s\n",
                    reload ? "peak memory (then select all and reload)" : "peak memory (window shown)", peak,
                    peak <= 120 ? "" : "   (not met)");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1].startsWith(QLatin1String("--memory-child")))
        return memory_child(args[2], args[1] == QLatin1String("--memory-child-reload"));
    int products = 100000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            products = args[++i].toInt();
    }
    run(products);
    return 0;
}
