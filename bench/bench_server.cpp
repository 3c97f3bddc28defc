// The server's figures at the layer's level, on a private PostgreSQL server on this
// machine (started and stopped by scripts/pg_test_server.sh, as the tests do): a booking's
// round trip (lock the product, change its quantity, add the movement, commit) and how
// long a committed change takes to reach a listener on another connection.
//
//   bench_server [--bookings N]        (default: 500)

#include "store/engine/postgres.h"
#include "store/engine/postgres_listener.h"
#include "store/engine/postgres_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvik;

namespace {

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

bool server(const QString &action, const QString &dir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), {QStringLiteral(TARVIK_PG_SERVER_SCRIPT), action, dir});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int bookings = 500;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--bookings")); at >= 0 && at + 1 < args.size())
        bookings = std::max(10, args[at + 1].toInt());

    QTemporaryDir dir;
    if (!server(QStringLiteral("start"), dir.path())) {
        std::printf("bench_server: the private server did not start (apt-get install postgresql-15)\n");
        return 1;
    }
    int status = 0;
    try {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("conninfo")));
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("no connection text"));
        const QString conninfo = QString::fromUtf8(file.readAll()).trimmed();
        pg::Connection writer(conninfo);
        pg::create_schema(writer);
        pg::Statement add(writer, "INSERT INTO products (product_name, product_code, quantity) "
                                  "VALUES ('Ölçüm', 'BENCH-1', 1000000) RETURNING id");
        add.step();
        const std::int64_t id = add.int64(0);

        pg::ProductChangeListener listener(conninfo);
        QElapsedTimer clock;
        clock.start();
        qint64 committed_at = 0;
        std::vector<double> latency;
        QObject::connect(&listener, &pg::ProductChangeListener::products_changed, [&](const QList<qint64> &) {
            latency.push_back(double(clock.nsecsElapsed() - committed_at) / 1e6);
        });
        listener.start();

        std::vector<double> round_trip;
        for (int i = 0; i < bookings; ++i) {
            const qint64 start = clock.nsecsElapsed();
            {
                pg::Transaction tx(writer);
                pg::Statement lock(writer, "SELECT quantity FROM products WHERE id = ?1 FOR UPDATE");
                lock.bind(1, id).step();
                pg::Statement book(writer, "UPDATE products SET quantity = quantity - 1 WHERE id = ?1");
                book.bind(1, id).run();
                pg::Statement movement(writer, "INSERT INTO stock_movements (product_id, quantity_change, "
                                               "movement_type, movement_date, username) VALUES "
                                               "(?1, -1, 'Çıkış', '2026-12-16 05:00:00', 'bench')");
                movement.bind(1, id).run();
                tx.commit();
            }
            committed_at = clock.nsecsElapsed();
            round_trip.push_back(double(committed_at - start) / 1e6);
            // The listener's turn: the notice of this booking, before the next one.
            const size_t seen = latency.size();
            QElapsedTimer wait;
            wait.start();
            while (latency.size() == seen && wait.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        std::printf("server on this machine (Unix socket), %d bookings\n", bookings);
        std::printf("  booking round trip (lock, update, movement, commit)  median %6.2f ms  p95 %6.2f ms\n",
                    percentile(round_trip, 0.5), percentile(round_trip, 0.95));
        if (latency.size() < size_t(bookings))
            std::printf("  live update: only %zu of %d notices arrived\n", latency.size(), bookings);
        if (!latency.empty())
            std::printf("  live update, commit to listener's signal          median %6.2f ms  p95 %6.2f ms\n",
                        percentile(latency, 0.5), percentile(latency, 0.95));
    } catch (const std::exception &e) {
        std::printf("bench_server: %s\n", e.what());
        status = 1;
    }
    server(QStringLiteral("stop"), dir.path());
    return status;
}
