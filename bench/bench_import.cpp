// Times importing products from a spreadsheet: a csv file and an xlsx workbook (written
// the way the program's export writes one) of the same rows, each into an empty store;
// then the workbook again over the filled store with every quantity changed, so that
// each row is an update with an import movement.
//
//   bench_import [ROWS]        (default: 100000; goal: at most 5 s per import)

#include "bench/bench_environment.h"
#include "exchange/csv_reader.h"
#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "exchange/xlsx_reader.h"
#include "store/database.h"
#include "ui/excel_writer.h"
#include "ui/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ctime>

using namespace tarvik;

namespace {

constexpr double kGoalSeconds = 5.0;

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
    QElapsedTimer all;
    all.start();
    const std::clock_t cpu_start = std::clock();
    QElapsedTimer t;
    t.start();
    const Sheet sheet = file.endsWith(QLatin1String(".csv")) ? read_csv_file(file) : read_xlsx_file(file);
    const double read_s = t.nsecsElapsed() / 1e9;
    t.restart();
    Database db(db_file);
    const ImportPlan plan = plan_import(sheet, ImportCatalogue::read(db));
    const double plan_s = t.nsecsElapsed() / 1e9;
    t.restart();
    ImportRunOptions options;
    options.username = QStringLiteral("bench");
    options.file_name = QFileInfo(file).fileName();
    const ImportResult result = run_import(db, plan, options, [](qsizetype) { return true; });
    const double import_s = t.nsecsElapsed() / 1e9;
    const double total = all.nsecsElapsed() / 1e9;
    const double cpu = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    // The CPU time is the steadier figure on a shared machine; the goal is judged on the wall time.
    std::printf("%-28s %6.0f KiB  read %5.2f s  plan %5.2f s  import %5.2f s  total %5.2f s (CPU %5.2f s)  goal %.0f s: %s\n",
                qPrintable(label), QFileInfo(file).size() / 1024.0, read_s, plan_s, import_s, total, cpu, kGoalSeconds,
                total <= kGoalSeconds ? "met" : "MISSED");
    std::printf("%-28s added %lld, updated %lld, movements %lld, problems %lld\n", "", qlonglong(result.added),
                qlonglong(result.updated), qlonglong(result.movements), qlonglong(plan.problems));
    std::fflush(stdout);
    return result.added + result.updated == expected_rows && plan.problems == 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Environment environment;
    QCoreApplication app(argc, argv);
    const qsizetype rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    const QDir dir(environment.home());
    const QString csv = dir.filePath(QStringLiteral("urunler.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("urunler.xlsx"));
    const QString changed = dir.filePath(QStringLiteral("sayim.xlsx"));
    write_csv(csv, rows);
    write_xlsx(xlsx, rows, 0);
    write_xlsx(changed, rows, 3);

    std::printf("bench_import: %lld rows\n", qlonglong(rows));
    bool ok = run(QStringLiteral("csv into an empty store"), csv, dir.filePath(QStringLiteral("a.db")), rows);
    ok = run(QStringLiteral("xlsx into an empty store"), xlsx, dir.filePath(QStringLiteral("b.db")), rows) && ok;
    ok = run(QStringLiteral("xlsx over it, quantities new"), changed, dir.filePath(QStringLiteral("b.db")), rows) && ok;
    std::printf("peak memory %ld KiB\n", bench::peak_rss_kb());
    return ok ? 0 : 1;
}
