// Times importing products from a spreadsheet: a csv file and an xlsx workbook (written
// the way the program's export writes one) of the same rows, each into an empty store;
// then the workbook again over the filled store with every quantity changed, so that
// each row is an update with an import movement. Last, the same through the window:
// the longest stall of the window's event loop while the file is read and planned on a
// worker, while the preview opens, while it plans a changed choice again, and while the
// import runs.
//
// Each import's time and peak memory are its own: the peak is reset before it starts.
//
//   bench_import [ROWS]        (default: 100000; goals: an import of 100,000 rows in at
//                               most 2 s, of 1,000,000 in at most 20 s and 400 MB; no
//                               stall of the window over 50 ms)

#include "bench/bench_environment.h"
#include "exchange/csv_reader.h"
#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "exchange/xlsx_reader.h"
#include "store/database.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "exchange/excel_writer.h"
#include "ui/import_actions.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"
#include "base/texts.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <tuple>

using namespace tarvik;

namespace {

constexpr double kStallGoalMs = 50.0;
constexpr double kMillionRowsGoalMiB = 400.0;

// 2 s for 100,000 rows, 20 s for a million: the time grows with the rows, no faster.
double goal_seconds(qsizetype rows) { return std::max(2.0, 20.0 * double(rows) / 1e6); }

// Forgets the peak memory so far (Linux: /proc/self/clear_refs), so that the next
// figure is the peak of what follows.
void reset_peak_memory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Category, name, code, barcode, quantity, price (with currency), supplier, notes.
QStringList row_cells(qsizetype i, qsizetype quantity_shift)
{
    static const QString currencies[] = {QStringLiteral("TRY"), QStringLiteral("USD"), QStringLiteral("EUR")};
    return {QStringLiteral("Kategori %1").arg(i % 40),
            QStringLiteral("Ürün %1 Çelik Vida M%2").arg(i).arg(i % 12 + 2),
            QStringLiteral("KOD-%1").arg(i, 6, 10, QLatin1Char('0')),
            QString::number(8690000000000LL + i),
            QString::number((i * 7 + quantity_shift) % 500),
            QStringLiteral("%1.%2 %3").arg(i % 9000 + 1).arg(i % 100, 2, 10, QLatin1Char('0')).arg(currencies[i % 3]),
            QStringLiteral("Tedarikçi %1").arg(i % 300),
            i % 5 == 0 ? QStringLiteral("not; \"tırnaklı\" %1").arg(i) : QString()};
}

QList<ExcelColumn> columns()
{
    const QStringList h = TR.headers();
    return {{h[1], ExcelCellKind::Text},  {h[2], ExcelCellKind::Text},   {h[3], ExcelCellKind::Text},
            {h[4], ExcelCellKind::Text},  {h[5], ExcelCellKind::Count},  {h[6], ExcelCellKind::Price},
            {h[9], ExcelCellKind::Text},  {h[13], ExcelCellKind::Text}};
}

void write_xlsx(const QString &path, qsizetype rows, qsizetype quantity_shift)
{
    QStringList current;
    write_excel_workbook(path, columns(), rows, [&](qsizetype r, QStringView *cells) {
        current = row_cells(r, quantity_shift);
        for (qsizetype c = 0; c < current.size(); ++c)
            cells[c] = current[c];
    });
}

void write_csv(const QString &path, qsizetype rows)
{
    QString text;
    const auto quoted = [](const QString &s) {
        if (!s.contains(u';') && !s.contains(u'"'))
            return s;
        return QLatin1Char('"') + QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
    };
    QStringList header;
    for (const ExcelColumn &c : columns())
        header << c.header;
    text += header.join(u';') + QLatin1Char('\n');
    for (qsizetype r = 0; r < rows; ++r) {
        QStringList cells = row_cells(r, 0);
        cells[5] = cells[5].section(u' ', 0, 0).replace(u'.', u','); // Turkish amounts, no currency
        for (QString &c : cells)
            c = quoted(c);
        text += cells.join(u';') + QStringLiteral("\r\n");
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

bool run(const QString &label, const QString &file, const QString &db_file, qsizetype expected_rows)
{
    reset_peak_memory();
    QElapsedTimer all;
    all.start();
    const std::clock_t cpu_start = std::clock();
    QElapsedTimer t;
    t.start();
    Database db(db_file);
    const ImportCatalogue catalogue = ImportCatalogue::read(db);
    const double codes_s = t.nsecsElapsed() / 1e9;
    t.restart();
    // Read and planned in one pass, as the window does it.
    ImportPlan plan = plan_import_file(file, catalogue);
    const double plan_s = t.nsecsElapsed() / 1e9;
    t.restart();
    ImportRunOptions options;
    options.username = QStringLiteral("bench");
    options.file_name = QFileInfo(file).fileName();
    options.update_quantities = true; // the re-import over the filled store books a movement per row
    const qsizetype problems = plan.problems;
    // Used up as it is written, as the window does it.
    const ImportResult result = run_import(db, std::move(plan), options, [](qsizetype) { return true; });
    const double import_s = t.nsecsElapsed() / 1e9;
    const double total = all.nsecsElapsed() / 1e9;
    const double cpu = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double peak_mib = bench::peak_rss_kb() / 1024.0;
    const double goal_s = goal_seconds(expected_rows);
    // The CPU time is the steadier figure on a shared machine; the goal is judged on the wall time.
    std::printf("%-28s %6.0f KiB  codes %5.2f s  read+plan %5.2f s  import %5.2f s  total %5.2f s (CPU %5.2f s)  "
                "goal %.0f s: %s\n",
                qPrintable(label), QFileInfo(file).size() / 1024.0, codes_s, plan_s, import_s, total, cpu, goal_s,
                total <= goal_s ? "met" : "MISSED");
    if (expected_rows >= 1000000)
        std::printf("%-28s peak memory %.0f MiB  goal %.0f MiB: %s\n", "", peak_mib, kMillionRowsGoalMiB,
                    peak_mib <= kMillionRowsGoalMiB ? "met" : "MISSED");
    else
        std::printf("%-28s peak memory %.0f MiB\n", "", peak_mib);
    std::printf("%-28s added %lld, updated %lld, movements %lld, problems %lld\n", "", qlonglong(result.added),
                qlonglong(result.updated), qlonglong(result.movements), qlonglong(problems));
    std::fflush(stdout);
    return result.added + result.updated == expected_rows && problems == 0;
}

// The longest gap between the ticks of a 1 ms timer on the window's thread: how long
// its event loop stood still. Modal dialogs' loops tick it too.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest stall since start(), in ms, and the time since then, in s.
    std::pair<double, double> stop()
    {
        tick();
        timer_.stop();
        return {worst_, clock_.nsecsElapsed() / 1e9};
    }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        if (double(now - last_) / 1e6 > worst_) {
            worst_ = double(now - last_) / 1e6;
            worst_at_ = last_ / 1e9;
        }
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0;

public:
    double worst_at_ = 0; // s after start() when the longest stall began
};

// Runs the event loop until `done` says so, or `seconds` have passed.
bool wait_for(const std::function<bool()> &done, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.nsecsElapsed() / 1e9 > seconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The window on the filled store: `file` read, previewed (one choice changed and back)
// and imported through the window's own import commands.
bool run_window(const QString &file, const QString &db_file, qsizetype products)
{
    Database db(db_file);
    MainWindow w(db, QStringLiteral("zelvoran"));
    const test::WindowParts ui(w);
    w.show();
    if (!wait_for([&] { return ui.model->rowCount() == products; }, 120)) {
        std::printf("window: the table did not fill\n");
        return false;
    }
    auto *actions = w.findChild<ImportActions *>(QStringLiteral("ImportActions"));
    StallMeter meter;
    struct Phase {
        const char *label;
        double stall_ms = -1, seconds = 0, at = 0;
    };
    Phase read{"read and plan on a worker"}, open{"preview opens"}, replan{"a choice planned again"},
        run{"import on a worker"};
    const auto end = [&meter](Phase &phase) {
        std::tie(phase.stall_ms, phase.seconds) = meter.stop();
        phase.at = meter.worst_at_;
    };
    ImportPreviewDialog *preview = nullptr;
    int replans = 0;
    QObject::connect(actions, &ImportActions::read_finished, [&] {
        end(read);
        meter.start();
    });
    QObject::connect(actions, &ImportActions::import_started, [&] { meter.start(); });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<ImportPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == preview)
            return;
        end(open);
        preview = dialog;
        QObject::connect(dialog, &ImportPreviewDialog::planned, [&, dialog] {
            if (++replans == 1) {
                dialog->existing_combo->setCurrentIndex(0);
                return;
            }
            end(replan);
            dialog->stock_combo->setCurrentIndex(dialog->stock_combo->findData(true)); // set stock from the file
            dialog->run_button->click();
        });
        meter.start();
        dialog->existing_combo->setCurrentIndex(1); // leave existing codes alone, then back
    });
    poll.start();
    bool finished = false;
    QString error;
    QObject::connect(actions, &ImportActions::finished, [&](const QString &e, bool) {
        end(run);
        error = e;
        finished = true;
    });
    meter.start();
    actions->import_path(file);
    const bool ended = wait_for([&] { return finished; }, 300);
    for (const Phase &p : {read, open, replan, run}) {
        std::printf("window: %-26s longest stall %6.1f ms at %5.2f s of %5.2f s  goal %.0f ms: %s\n", p.label,
                    p.stall_ms, p.at, p.seconds, kStallGoalMs,
                    p.stall_ms >= 0 && p.stall_ms <= kStallGoalMs ? "met" : "MISSED");
    }
    if (!ended || !error.isEmpty())
        std::printf("window: the import did not finish: %s\n", qPrintable(error));
    std::fflush(stdout);
    return ended && error.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    bench::Environment environment;
    QApplication app(argc, argv);
    const qsizetype rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    // BENCH_IMPORT_WINDOW_ONLY=1: the window's part alone (the store filled first, untimed).
    const bool window_only = qEnvironmentVariableIntValue("BENCH_IMPORT_WINDOW_ONLY") == 1;
    const QDir dir(environment.home());
    const QString csv = dir.filePath(QStringLiteral("urunler.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("urunler.xlsx"));
    const QString changed = dir.filePath(QStringLiteral("sayim.xlsx"));
    write_csv(csv, rows);
    write_xlsx(xlsx, rows, 0);
    write_xlsx(changed, rows, 3);

    std::printf("bench_import: %lld rows\n", qlonglong(rows));
    bool ok = true;
    if (!window_only)
        ok = run(QStringLiteral("csv into an empty store"), csv, dir.filePath(QStringLiteral("a.db")), rows);
    ok = run(QStringLiteral("xlsx into an empty store"), window_only ? changed : xlsx, dir.filePath(QStringLiteral("b.db")),
             rows) && ok;
    if (!window_only)
        ok = run(QStringLiteral("xlsx over it, quantities new"), changed, dir.filePath(QStringLiteral("b.db")), rows) && ok;
    // Back to the first quantities: every row an update with a movement. The window's
    // part is about stalls, which a hundred thousand rows show as well as a million.
    if (rows <= 200000)
        ok = run_window(xlsx, dir.filePath(QStringLiteral("b.db")), rows) && ok;
    else
        std::printf("window: left out above 200,000 rows\n");
    return ok ? 0 : 1;
}
