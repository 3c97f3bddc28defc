// A shop's file copied into an empty database on a private PostgreSQL server on this
// machine (started and stopped by scripts/pg_test_server.sh, as the tests do): the whole
// copy with its check, for catalogues of 10,000 and 100,000 products, each product with
// its opening movement and two bookings.
//
//   bench_migration [--products N ...]        (default: 10000 100000)
//
// The test server runs without fsync, so a server that writes to its disk for real takes
// longer for the commit.

#include "bench/catalogue_generator.h"
#include "tests/private_pg_server.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/server_migration.h"
#include "store/sql.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace tarvik;

namespace {

// The cached catalogue with two bookings per product added, quantities kept equal to the
// sums of their movements: the shape of a shop that has been working for a while.
QString catalogue_with_bookings(int products, const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("catalogue-%1.db").arg(products));
    QFile::remove(path);
    if (!QFile::copy(cached_catalogue_file(products), path))
        throw Error(QStringLiteral("cannot copy the catalogue"));
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Brought up to this program's schema, as the copy requires (a cached file may be older).
    { Database upgrade(path); }
    sql::Connection c(path);
    sql::Transaction tx(c);
    c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, customer, "
           "invoice_number, username) "
           "SELECT id, 5 + id % 20, 'Giriş', '2025-03-01 09:30:00', NULL, 'FTR-2025-' || id, 'admin' FROM products");
    c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, customer, "
           "invoice_number, username) "
           "SELECT id, -(1 + id % 4), 'Çıkış', '2025-04-01 14:00:00', 'Müşteri ' || (id % 50), 'İRS-' || id, 'admin' "
           "FROM products");
    c.exec("UPDATE products SET quantity = quantity + 5 + id % 20 - (1 + id % 4)");
    tx.commit();
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            sizes.push_back(std::max(1, args[i + 1].toInt()));
    }
    if (sizes.empty())
        sizes = {10000, 100000};

    const test::PrivateServer server;
    if (server.conninfo().isEmpty()) {
        std::printf("bench_migration: the private server did not start (apt-get install postgresql-15)\n");
        return 1;
    }
    int status = 0;
    try {
        const QString base = server.conninfo();
        pg::Connection admin(base);
        std::printf("copy of a file into an empty server database (Unix socket, same machine), check included\n");
        int round = 0;
        for (const int products : sizes) {
            const QString path = catalogue_with_bookings(products, server.folder());
            const QString schema = QStringLiteral("bench%1").arg(++round);
            admin.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema).toStdString());
            const QString conninfo = base + QStringLiteral(" options='-c search_path=%1'").arg(schema);
            QElapsedTimer clock;
            clock.start();
            const MigrationReport report = migrate_to_server(path, conninfo);
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            if (!report.ok()) {
                std::printf("  %7d products: %s\n", products, qPrintable(report.lines(EN).join(u' ')));
                status = 1;
                continue;
            }
            std::printf("  %7d products, %7lld movements, %5lld users+categories+audit rows: %6.2f s "
                        "(%.0f rows/s)\n",
                        products, static_cast<long long>(report.server.stock_movements),
                        static_cast<long long>(report.server.users + report.server.categories + report.server.audit_log),
                        seconds, double(report.server.rows()) / seconds);
            admin.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema).toStdString());
        }
    } catch (const std::exception &e) {
        std::printf("bench_migration: %s\n", e.what());
        status = 1;
    }
    return status;
}
