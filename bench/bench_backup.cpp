// Times the store's copies on a generated catalogue.
//
//   bench_backup [PRODUCTS]        (default: 100000)
//
// A copy of the file (as the automatic and manual backups make it, through a connection
// of their own while the program's connection stays open) with its rate in MB/s, the
// check of a chosen file alone, and a whole restore (check, pre-restore copy, copy into
// the store, the store's opening checks), each the median of a few runs.

#include "base/logging.h"
#include "bench/catalogue_generator.h"
#include "store/backups.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tarvik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setup_logging(LogLevel::Warning);
    const int products = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    QTemporaryDir work;
    const QString live_path = QDir(work.path()).filePath(QStringLiteral("stok_takip.db"));
    if (!QFile::copy(cached_catalogue_file(products), live_path)) {
        std::printf("bench_backup: cannot copy the catalogue\n");
        return 1;
    }
    // Open as the program keeps it open while the copies run.
    Database live(live_path);
    const double mb = double(QFileInfo(live_path).size()) / (1024.0 * 1024.0);

    std::vector<double> copy_ms;
    QString copy_path;
    for (int run = 0; run < kRuns; ++run) {
        copy_path = QDir(work.path()).filePath(QStringLiteral("kopya%1.db").arg(run));
        const auto start = Clock::now();
        const BackupOutcome outcome = copy_database(live_path, copy_path);
        copy_ms.push_back(ms_since(start));
        if (outcome.status != BackupOutcome::Status::Done) {
            std::printf("bench_backup: copy failed: %s\n", qPrintable(outcome.error));
            return 1;
        }
    }
    const double copy = median(copy_ms);
    std::printf("backup of %d products (%.1f MB): median %.1f ms, %.0f MB/s (%d runs)\n", products, mb, copy,
                mb / (copy / 1000.0), kRuns);

    std::vector<double> check_ms;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const RestoreOutcome checked = check_restore_source(copy_path);
        check_ms.push_back(ms_since(start));
        if (checked.status != RestoreOutcome::Status::Restored) {
            std::printf("bench_backup: the copy did not pass the check: %s\n", qPrintable(checked.detail));
            return 1;
        }
    }
    std::printf("check of a chosen file (integrity check, tables, version): median %.1f ms\n", median(check_ms));

    std::vector<double> restore_ms;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const RestoreOutcome restored = restore_from_file(live_path, copy_path);
        restore_ms.push_back(ms_since(start));
        if (restored.status != RestoreOutcome::Status::Restored) {
            std::printf("bench_backup: restore failed: %s\n", qPrintable(restored.detail));
            return 1;
        }
    }
    std::printf("restore (check, pre-restore copy, copy in, opening checks): median %.1f ms\n", median(restore_ms));
    std::printf("products after the restores: %lld\n", static_cast<long long>(live.product_count()));
    return 0;
}
