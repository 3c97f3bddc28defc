// The data check on a large file: 100,000 products and 1,000,000 stock movements, a few
// products off and a few movements of products that are gone. Prints
//  - the sums (every product's quantity against the sum of its movements, with the
//    movements of missing products): the check at every start;
//  - PRAGMA quick_check alone, the whole quick check, the full check;
//  - one product's history (Database::get_movements_for_product);
// beside their goals, and the engine's plan of the sums.
//
//   bench_ledger [--products N] [--movements M] [--file PATH]   (default: 100000, 1000000)

#include "bench/bench_environment.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/records.h"
#include "store/sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace tarvik;

namespace {

constexpr int OFF_PRODUCTS = 25;    // products whose quantity is raised behind their movements
constexpr int STRAY_MOVEMENTS = 40; // movements of products that do not exist

struct Stats {
    double min = 0;
    double median = 0;
    double cpu_median = 0; // the process's processor time: on a busy machine the wall clock
                           // also counts the time others had the processor
};

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Stats time_runs(int runs, const std::function<void()> &body)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu_start = cpu_ms();
        t.start();
        body();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(cpu_ms() - cpu_start);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms.front(), ms[ms.size() / 2], cpu[cpu.size() / 2]};
}

void print(const char *what, const Stats &s, double goal_ms = 0)
{
    std::printf("  %-46s median %9.2f ms  min %9.2f ms  (cpu %9.2f ms)", what, s.median, s.min, s.cpu_median);
    if (goal_ms > 0)
        std::printf("   goal <= %.0f ms%s", goal_ms, s.median <= goal_ms ? "" : "   (not met)");
    std::printf("\n");
    std::fflush(stdout);
}

// One transaction, one prepared statement per table. Each product gets movements_per
// product bookings (an opening, then ins and outs) and the quantity they add up to.
void build_file(const QString &file, int products, int movements)
{
    {
        Database schema(file); // tables, indexes, the administrator
    }
    sql::Connection c(file);
    c.exec("PRAGMA journal_mode = WAL");
    c.exec("PRAGMA synchronous = OFF");
    QRandomGenerator rng(20240611);
    sql::Transaction tx(c);
    sql::Statement product(c, "INSERT INTO products (id, product_name, product_code, barcode, quantity, price, "
                              "price_currency, supplier) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'TRY', 'Öztürk Elektrik')");
    sql::Statement movement(c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                               "movement_date, username) VALUES (?1, ?2, ?3, ?4, 'zelvoran')");
    const QString day = QStringLiteral("2024-%1-%2 %3:%4:00");
    int made = 0;
    for (int id = 1; id <= products; ++id) {
        // Spread the movements evenly, the remainder to the first products.
        const int mine = movements / products + (id <= movements % products ? 1 : 0);
        std::int64_t quantity = 0;
        for (int m = 0; m < mine; ++m, ++made) {
            const bool opening = m == 0;
            const std::int64_t change = opening ? 50 + rng.bounded(50) : (rng.bounded(2) ? 1 : -1) * (1 + rng.bounded(5));
            quantity += change;
            const QString date = day.arg(1 + m % 12, 2, 10, QLatin1Char('0'))
                                     .arg(1 + m % 28, 2, 10, QLatin1Char('0'))
                                     .arg(8 + m % 10, 2, 10, QLatin1Char('0'))
                                     .arg(m % 60, 2, 10, QLatin1Char('0'));
            movement.reset();
            movement.bind_all(std::int64_t(id), change,
                              opening ? MOVEMENT_OPENING : change > 0 ? MOVEMENT_IN : MOVEMENT_OUT, date);
            movement.run();
        }
        if (id % (products / OFF_PRODUCTS) == 0)
            quantity += 3;
        product.reset();
        product.bind_all(std::int64_t(id), QStringLiteral("Ürün %1").arg(id), QStringLiteral("P-%1").arg(id, 6, 10, QLatin1Char('0')),
                         QStringLiteral("869%1").arg(id, 10, 10, QLatin1Char('0')), quantity, 10.0 + id % 500);
        product.run();
    }
    for (int i = 0; i < STRAY_MOVEMENTS; ++i) {
        movement.reset();
        movement.bind_all(std::int64_t(products + 1000 + i % 4), std::int64_t(1), MOVEMENT_IN,
                          QStringLiteral("2024-01-01 10:00:00"));
        movement.run();
    }
    tx.commit();
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("  made %d products and %d movements\n", products, made + STRAY_MOVEMENTS);
}

void print_plan(const QString &file, std::string_view query)
{
    sql::Connection c(file, sql::Connection::Access::ReadOnly);
    sql::Statement plan(c, "EXPLAIN QUERY PLAN " + std::string(query));
    while (plan.step())
        std::printf("    plan: %s\n", plan.text(3).toUtf8().constData());
}

int arg_value(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int products = std::max(100, arg_value(args, QStringLiteral("--products"), 100000));
    const int movements = std::max(products, arg_value(args, QStringLiteral("--movements"), 1000000));

    // --file PATH keeps the file there and takes it as it is on the next run.
    QTemporaryDir dir;
    const qsizetype kept = args.indexOf(QStringLiteral("--file"));
    const QString file = kept > 0 && kept + 1 < args.size() ? args[kept + 1]
                                                             : QDir(dir.path()).filePath(QStringLiteral("ledger.db"));
    std::printf("bench_ledger: %d products, %d movements\n", products, movements);
    if (!QFileInfo::exists(file)) {
        QElapsedTimer made;
        made.start();
        build_file(file, products, movements);
        std::printf("  file built in %.1f s (%.0f MB)\n", double(made.elapsed()) / 1000.0,
                    double(QFileInfo(file).size()) / 1e6);
    }

    // The two reads of the sums: both must walk an index or the table in product order.
    print_plan(file, "SELECT product_id, sum(quantity_change) FROM stock_movements "
                     "GROUP BY product_id ORDER BY product_id");
    print_plan(file, "SELECT id, quantity, product_name, product_code FROM products ORDER BY id");

    std::size_t found = 0;
    print("quick check, sums (differences, stray movements)", time_runs(7, [&] {
              LedgerCheck check(file);
              found = check.differences().size();
          }),
          200);
    std::printf("    %zu products found off (%d made so)\n", found, OFF_PRODUCTS);

    // The same sums as one statement, for comparison with the walk above.
    print("  (the same as one LEFT JOIN statement)", time_runs(3, [&] {
              sql::Connection c(file, sql::Connection::Access::ReadOnly);
              sql::Statement s(c, "SELECT p.id, p.quantity, coalesce(m.total, 0) FROM products p LEFT JOIN "
                                  "(SELECT product_id, sum(quantity_change) AS total FROM stock_movements "
                                  "GROUP BY product_id) m ON m.product_id = p.id WHERE p.quantity <> coalesce(m.total, 0)");
              std::size_t n = 0;
              while (s.step())
                  ++n;
              if (n != found)
                  std::printf("    the statement found %zu\n", n);
          }));

    print("PRAGMA quick_check", time_runs(3, [&] {
              sql::Connection c(file, sql::Connection::Access::ReadOnly);
              sql::Statement s(c, "PRAGMA quick_check");
              s.run();
          }));
    LedgerReport quick;
    print("quick check (sums + quick_check)", time_runs(3, [&] { quick = LedgerCheck(file).run(LedgerReport::Depth::Quick); }));
    LedgerReport full;
    print("full check (+ integrity_check, foreign keys)", time_runs(3, [&] {
              full = LedgerCheck(file).run(LedgerReport::Depth::Full);
          }));
    std::printf("    quick: %lld problems; full: %lld problems (%lld stray movements)\n",
                static_cast<long long>(quick.problem_count()), static_cast<long long>(full.problem_count()),
                static_cast<long long>(full.orphan_movements));

    Database db(file);
    QRandomGenerator rng(7);
    std::size_t rows = 0;
    print("history of one product (get_movements_for_product)", time_runs(201, [&] {
              rows += db.get_movements_for_product(1 + rng.bounded(products)).size();
          }),
          5);
    std::printf("    %.1f movements per history on average\n", double(rows) / 201.0);
    return 0;
}
