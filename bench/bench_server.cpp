// The server's figures, on a private PostgreSQL server on this machine (started and
// stopped by scripts/pg_test_server.sh, as the tests do): a booking's round trip (lock the
// product, change its quantity, add the movement, commit); how long a committed change
// takes to reach a listener on another connection, and to be in a product table model
// there (read again by that PC's store, as the window does); and loading the whole
// catalogue into a product table model, from the server beside the same catalogue from a
// SQLite file, in the same run.
//
//   bench_server [--bookings N] [--products N]     (defaults: 500, 100000)

#include "bench/catalogue_generator.h"
#include "tests/private_pg_server.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_listener.h"
#include "store/engine/postgres_schema.h"
#include "store/records.h"
#include "store/sql.h"
#include "ui/live_updates.h"
#include "ui/product_table_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvik;

namespace {

// One run has three stages on a private server: bookings on a single product, changes followed
// into a second store's table model, and loads of a whole catalogue from the server and from a
// file. The first two share a clock and the moment of the latest change, which the callbacks
// subtract to get a delay, so changes are made one at a time and each waits for its notice. The
// third works in a schema of its own, filled from the cached SQLite catalogue, and loads both
// sources with the same function so that their ratio means something.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // The position is cut to a whole number and held inside the list: 10 values at 0.95 give index
    // 9, 5 values at 0.5 give index 2. The list must not be empty, so callers whose list may be
    // empty check first.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Copies the categories and products of a SQLite file into the (empty) tables of
// `server`, ids kept, many rows per statement.
void copy_catalogue(const QString &file, pg::Connection &server)
{
    sql::Connection source(file, sql::Connection::Access::ReadOnly);
    // One transaction covers both tables and the sequences, so the catalogue becomes visible as a
    // whole at the commit.
    pg::Transaction tx(server);
    {
        // Categories go first, because products refer to them by id.
        sql::Statement read(source, "SELECT id, category_name FROM categories");
        while (read.step()) {
            pg::Statement add(server, "INSERT INTO categories (id, category_name) VALUES (?1, ?2)");
            add.bind_all(read.int64(0), read.text(1)).run();
        }
    }
    // Must match the column lists of the INSERT and the SELECT below, which name the same columns
    // in the same order.
    constexpr int kColumns = 16;
    // A batch binds 16 x 1000 = 16,000 parameters. PostgreSQL takes at most 65,535 per statement,
    // so with 16 columns a batch can't go beyond 4,095 rows.
    constexpr int kRows = 1000;
    std::string insert = "INSERT INTO products (id, product_name, product_code, barcode, quantity, price, "
                         "price_currency, warranty_period, serial_number, supplier, project_name, customer, "
                         "invoice_number, notes, image_path, category_id) VALUES ";
    for (int r = 0; r < kRows; ++r) {
        insert += r ? ", (" : "(";
        // Numbers run on across the rows: the first row takes ?1 to ?16, the second ?17 to ?32,
        // the last ends at ?16000.
        for (int c = 1; c <= kColumns; ++c)
            insert += "?" + std::to_string(r * kColumns + c) + (c < kColumns ? ", " : ")");
    }
    sql::Statement read(source, "SELECT id, product_name, product_code, barcode, quantity, price, price_currency, "
                                "warranty_period, serial_number, supplier, project_name, customer, invoice_number, "
                                "notes, image_path, category_id FROM products ORDER BY id");
    // Prepared once for the full batch size and used again for every batch.
    pg::Statement batch(server, insert);
    int in_batch = 0;
    bool more = true;
    while (more) {
        more = read.step();
        if (more) {
            for (int c = 0; c < kColumns; ++c) {
                // Parameters count from 1 and columns from 0: the quantity (column 4) of the
                // second row in a batch is 16 + 4 + 1 = 21.
                const int index = in_batch * kColumns + c + 1;
                // Nulls are sorted out before the types, so a product without a category arrives
                // without one. Then id, quantity and category_id go as integers, the price as a
                // real, and everything else as text, warranty_period included.
                if (read.is_null(c))
                    batch.bind(index, nullptr);
                else if (c == 0 || c == 4 || c == 15)
                    batch.bind(index, read.int64(c));
                else if (c == 5)
                    batch.bind(index, read.real(c));
                else
                    batch.bind(index, read.text(c));
            }
            if (++in_batch == kRows) {
                batch.run();
                // Readies the statement for the next batch's values; the counter goes back to 0
                // with it, so binding starts at ?1 again.
                batch.reset();
                in_batch = 0;
            }
        }
    }
    // The statement has room for exactly 1000 rows, so a shorter rest can't be sent with it. main
    // rounds the number of products to whole thousands for this reason; any other catalogue ends
    // here, before the commit.
    if (in_batch != 0)
        throw Error(QStringLiteral("the catalogue is not a whole number of batches"));
    // Rows inserted with their own ids do not move the sequence. Without this, the next insert
    // that leaves the id to the server would start from a number already taken.
    server.exec("SELECT setval(pg_get_serial_sequence('products', 'id'), (SELECT max(id) FROM products))");
    server.exec("SELECT setval(pg_get_serial_sequence('categories', 'id'), (SELECT max(id) FROM categories))");
    tx.commit();
}

// Loads of the whole catalogue into a product table model, as the window's reload worker
// makes them, in milliseconds: the first, and the median of the next five. On the server
// the first one makes the reader connection that the later ones are handed again.
struct LoadTimes {
    double first = 0;
    double later = 0;
    // Rows in the model after the last load, printed so that both sources can be seen to have
    // delivered the same catalogue.
    size_t rows = 0;
};
LoadTimes load_times(const sql::Address &store, size_t expected)
{
    LoadTimes times;
    std::vector<double> later;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer clock;
        clock.start();
        ProductTableModel::Loaded loaded = ProductTableModel::load(
            [&store](const auto &add) { Database::read_product_cells(store, add); }, -1, Qt::AscendingOrder, expected);
        // Taken before the model is filled: the figure covers reading and preparing the rows, not
        // handing them to the model.
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (i == 0)
            times.first = ms;
        else
            later.push_back(ms);
        // A new model for each load, so none replaces the rows of an earlier one.
        ProductTableModel model;
        model.replace(std::move(loaded));
        times.rows = size_t(model.rowCount());
    }
    // Five values are left after the first load, so this is the third smallest.
    times.later = percentile(later, 0.5);
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int bookings = 500;
    int products = 100000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--bookings")); at >= 0 && at + 1 < args.size())
        bookings = std::max(10, args[at + 1].toInt());
    // Rounded down to whole thousands, as the batches of the copy need: 12,345 becomes 12,000, and
    // anything below 1000 becomes 1000.
    if (const qsizetype at = args.indexOf(QStringLiteral("--products")); at >= 0 && at + 1 < args.size())
        products = std::max(1000, args[at + 1].toInt() / 1000 * 1000);
    const QString catalogue = cached_catalogue_file(products);

    // Stands outside the try block, so it outlives every connection opened there.
    const test::PrivateServer server;
    if (server.conninfo().isEmpty()) {
        std::printf("bench_server: the private server did not start (apt-get install postgresql-15)\n");
        return 1;
    }
    int status = 0;
    try {
        const QString conninfo = server.conninfo();
        pg::Connection writer(conninfo);
        pg::create_schema(writer);
        // The stock is far larger than what the run takes from it, one piece per booking and per
        // later change: 500 + 200 with the defaults.
        pg::Statement add(writer, "INSERT INTO products (product_name, product_code, quantity) "
                                  "VALUES ('Ölçüm', 'BENCH-1', 1000000) RETURNING id");
        // The insert is stepped rather than just run, because RETURNING hands back the new id as a
        // row.
        add.step();
        const std::int64_t id = add.int64(0);

        pg::ProductChangeListener listener(conninfo);
        QElapsedTimer clock;
        clock.start();
        qint64 committed_at = 0;
        std::vector<double> latency;
        // Connected before the listener starts, so no signal can come before there is someone to
        // count it.
        QObject::connect(&listener, &pg::ProductChangeListener::products_changed, [&](const QList<qint64> &) {
            latency.push_back(double(clock.nsecsElapsed() - committed_at) / 1e6);
        });
        listener.start();

        std::vector<double> round_trip;
        for (int i = 0; i < bookings; ++i) {
            const qint64 start = clock.nsecsElapsed();
            {
                pg::Transaction tx(writer);
                // The row stays locked until the commit, so another booking of the same product
                // would wait here instead of working from an old quantity. The three statements
                // are prepared anew for each booking, and that is part of the measured time.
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
            // Ends the round trip and starts the delay of the notice; it is set before the loop
            // below handles events.
            committed_at = clock.nsecsElapsed();
            round_trip.push_back(double(committed_at - start) / 1e6);
            // The listener's turn: the notice of this booking, before the next one.
            const size_t seen = latency.size();
            QElapsedTimer wait;
            wait.start();
            // Waits until this booking's notice has been counted, for five seconds at most. A
            // notice that fails to come costs that wait and shows up as a shortfall in the output,
            // but does not hang the run.
            while (latency.size() == seen && wait.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        std::printf("server on this machine (Unix socket), %d bookings\n", bookings);
        std::printf("  booking round trip (lock, update, movement, commit)  median %6.2f ms  p95 %6.2f ms\n",
                    percentile(round_trip, 0.5), percentile(round_trip, 0.95));
        if (latency.size() < size_t(bookings))
            std::printf("  live update: only %zu of %d notices arrived\n", latency.size(), bookings);
        // A percentile of an empty list can't be taken, so this line is left out if no notice
        // came.
        if (!latency.empty())
            std::printf("  live update, commit to listener's signal          median %6.2f ms  p95 %6.2f ms\n",
                        percentile(latency, 0.5), percentile(latency, 0.95));

        {
            // Another PC's window: its own store reads the announced product again and puts
            // it into its table model.
            const std::unique_ptr<Database> other_pc = Database::open_server(conninfo);
            ProductTableModel model;
            // The products table here holds just the one row inserted above, hence the 1.
            model.replace(ProductTableModel::load([&](const auto &add) { other_pc->for_each_product_cells(add); }, -1,
                                                  Qt::AscendingOrder, 1));
            std::vector<double> to_model;
            bool listening = false;
            // The first callback gets the id of a changed product. A product that can no longer be
            // read leaves the model as it is, but its time is still noted, so the loop that waits
            // for it goes on.
            LiveProductUpdates live(conninfo, {[&](std::int64_t changed) {
                                                   if (const auto row = other_pc->get_product_by_id(changed))
                                                       model.put_product(*row);
                                                   to_model.push_back(double(clock.nsecsElapsed() - committed_at) / 1e6);
                                               },
                                               [] {}, [] { return false; }});
            QObject::connect(&live, &LiveProductUpdates::listening, [&listening] { listening = true; });
            QElapsedTimer wait;
            wait.start();
            // PostgreSQL delivers notices only to connections already listening when they are
            // sent, so a change made earlier would be missed. The wait ends after ten seconds
            // either way.
            while (!listening && wait.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The changes come from a store of their own, so they reach the model only by way of
            // the server.
            const std::unique_ptr<Database> counter = Database::open_server(conninfo);
            // At most 200 changes, however many bookings were asked for.
            const int changes = std::min(bookings, 200);
            for (int i = 0; i < changes; ++i) {
                const size_t seen = to_model.size();
                committed_at = clock.nsecsElapsed();
                counter->update_stock(id, -1, QStringLiteral("Çıkış"));
                QElapsedTimer each;
                each.start();
                // One change at a time, as with the bookings, again with a limit of five seconds.
                while (to_model.size() == seen && each.elapsed() < 5000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            if (!to_model.empty())
                std::printf("  live update, commit to the other PC's table model  median %6.2f ms  p95 %6.2f ms  (%zu of %d)\n",
                            percentile(to_model, 0.5), percentile(to_model, 0.95), to_model.size(), changes);
        }

        {
            // The same catalogue in a schema of its own on the server.
            pg::Connection admin(conninfo);
            // The copy needs empty tables and keeps the ids of the file, so the schema is made
            // afresh.
            admin.exec("DROP SCHEMA IF EXISTS bench_load CASCADE");
            admin.exec("CREATE SCHEMA bench_load");
            // Connections opened with this string look up plain table names in bench_load, which
            // keeps the product of the earlier stages out of the loads.
            const QString load_conninfo = conninfo + QStringLiteral(" options='-csearch_path=bench_load'");
            pg::Connection loader(load_conninfo);
            pg::create_schema(loader);
            QElapsedTimer copy;
            copy.start();
            copy_catalogue(catalogue, loader);
            // Gives the planner statistics on the freshly copied rows before any load is timed.
            // Its time counts towards the copy.
            loader.exec("ANALYZE");
            const double copy_s = double(copy.elapsed()) / 1000.0;
            // An address names either a file or a server, with the other part left empty.
            const LoadTimes file = load_times(sql::Address{catalogue, {}}, size_t(products));
            // Inside this block the name means the server's load times and hides the private
            // server of the same name.
            const LoadTimes server = load_times(sql::Address{{}, load_conninfo}, size_t(products));
            std::printf("  loading %d products into a product table model (copied to the server in %.1f s)\n", products,
                        copy_s);
            std::printf("                   first load    later loads (median of 5)\n");
            std::printf("    SQLite file   %8.0f ms   %8.0f ms                  (%zu rows)\n", file.first, file.later,
                        file.rows);
            std::printf("    server        %8.0f ms   %8.0f ms                  (%zu rows)\n", server.first,
                        server.later, server.rows);
            // Server time divided by file time, so 300 ms against 200 ms prints as 1.50x.
            std::printf("    server/file   %8.2fx     %8.2fx   (goal: at most 2x)\n", server.first / file.first,
                        server.later / file.later);
        }
    } catch (const std::exception &e) {
        // An error in any stage ends the run with status 1; the figures of the stages before it
        // have been printed by then.
        std::printf("bench_server: %s\n", e.what());
        status = 1;
    }
    return status;
}
