// Times the product list and a single stock booking on generated catalogues.
//
//   bench_catalogue [SIZE...]        (default: 10000 100000)
//
// For each size: get_all_products next to stepping the very same query through
// SQLite's C API without keeping the rows, as "figure / baseline = ratio" lines.
// Then the median time of one update_stock on the largest catalogue.

#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The SQL that get_all_products prepares, taken from the engine's trace so that the
// baseline can never drift from the query it is compared with.
std::string product_list_sql(Database &db)
{
    std::string captured;
    sqlite3 *handle = db.connection().handle();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void *ctx, void *stmt, void *) -> int {
            auto *out = static_cast<std::string *>(ctx);
            const char *text = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
            if (text) // the list query is the last one the operation runs
                *out = text;
            return 0;
        },
        &captured);
    db.get_all_products();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return captured;
}

// Steps the query to its end and keeps nothing: what the engine alone costs.
std::size_t raw_step(sqlite3 *handle, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(handle));
    std::size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(stmt);
    return rows;
}

void bench_product_list(Database &db, int size)
{
    const std::string sql = product_list_sql(db);
    if (sql.empty())
        throw std::runtime_error("could not capture the product query");
    sqlite3 *handle = db.connection().handle();
    const int runs = size >= 100000 ? 15 : 41;
    std::vector<double> store_ms, raw_ms, drop_ms;
    std::size_t rows = 0, raw_rows = 0;
    raw_step(handle, sql); // warm the page cache for both
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that both see the same state of the machine.
        auto start = Clock::now();
        raw_rows = raw_step(handle, sql);
        raw_ms.push_back(ms_since(start));

        start = Clock::now();
        std::vector<ProductRow> list = db.get_all_products();
        store_ms.push_back(ms_since(start));
        rows = list.size();

        // Dropping the rows is the caller's business, timed apart.
        start = Clock::now();
        list = {};
        drop_ms.push_back(ms_since(start));
    }
    if (rows != raw_rows || rows != std::size_t(size))
        throw std::runtime_error("row counts differ: " + std::to_string(rows) + " / " + std::to_string(raw_rows));
    const double s = median(store_ms), r = median(raw_ms);
    std::printf("get_all_products, %d rows (median of %d): %.1f ms / raw step %.1f ms = %.2fx (goal <= 3x)\n", size,
                runs, s, r, s / r);
    std::printf("  dropping those rows afterwards: %.1f ms\n", median(drop_ms));
}

void bench_update_stock(Database &db, int size)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int64_t> product(1, size);
    std::int64_t id = 0;
    const int bookings = 3000;
    std::vector<double> booking_ms;
    booking_ms.reserve(bookings);
    int refused = 0;
    for (int i = 0; i < bookings + 100; ++i) {
        const bool in = i % 2 == 0; // in, then the same unit out again: never refused
        if (in)
            id = product(rng);
        const auto start = Clock::now();
        const StockResult r = db.update_stock(id, in ? 1 : -1, in ? MOVEMENT_IN : MOVEMENT_OUT,
                                              in ? QString() : QStringLiteral("Bakım Ekibi"),
                                              QStringLiteral("FTR-2025-00042"));
        const double elapsed = ms_since(start);
        if (!r.success)
            ++refused;
        if (i >= 100) // the first ones warm the statement and page caches
            booking_ms.push_back(elapsed);
    }
    std::printf("update_stock, %d products (median of %d): %.3f ms / goal 0.200 ms = %.2f (p95 %.3f ms, %d refused)\n",
                size, bookings, median(booking_ms), median(booking_ms) / 0.2, percentile(booking_ms, 0.95), refused);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    // The store logs and writes its first-start files under APPDATA; keep them out of
    // the user's own folder.
    qputenv("APPDATA", QDir(dir.path()).filePath(QStringLiteral("appdata")).toLocal8Bit());
    std::printf("SQLite %s, catalogue files in %s\n", sqlite3_libversion(), qPrintable(dir.path()));

    try {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int size = sizes[i];
            Database db(QDir(dir.path()).filePath(QStringLiteral("catalogue_%1.db").arg(size)));
            CatalogueOptions options;
            options.products = size;
            const auto start = Clock::now();
            const CatalogueSummary made = generate_catalogue(db, options);
            std::printf("catalogue of %d products in %d categories generated in %.1f s\n", made.products_added,
                        made.categories_added, ms_since(start) / 1000.0);
            std::fflush(stdout);
            bench_product_list(db, size);
            if (i + 1 == sizes.size())
                bench_update_stock(db, size);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
        return 1;
    }
    return 0;
}
