// Test helper: books single units out of one product, many times, on its own
// connection, so that two of it can run against the same store at once.
//
//   stock_booker STORE PRODUCT_ID COUNT [--naive] [--server]
//
// STORE is the database file, or with --server the server's connection text.
// Opens the store, prints "ready", waits for a line on standard input (the start
// signal, so that both copies begin together), books, and ends with the line
// "result ok=N negative=N other=N".
//
// --naive books the way a store must not: read the quantity, then write the new value
// and the movement in separate statements, leaving room for another process between.

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace tarvik;

namespace {

StockResult naive_stock_out(Database &db, std::int64_t product_id)
{
    sql::Connection &c = db.connection();
    std::int64_t stored = 0;
    {
        sql::Statement read(c, "SELECT quantity FROM products WHERE id = ?1");
        read.bind(1, product_id);
        if (!read.step())
            return {false, STOCK_PRODUCT_NOT_FOUND};
        stored = read.int64(0);
    }
    if (stored - 1 < 0)
        return {false, STOCK_NEGATIVE};
    sql::Statement write(c, "UPDATE products SET quantity = ?1 WHERE id = ?2");
    write.bind_all(stored - 1, product_id).run();
    sql::Statement record(c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                             "movement_date) VALUES (?1, -1, ?2, ?3)");
    record.bind_all(product_id, MOVEMENT_OUT,
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .run();
    return {true, std::nullopt};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: stock_booker STORE PRODUCT_ID COUNT [--naive] [--server]\n");
        return 2;
    }
    const QString file = args[1];
    const std::int64_t product_id = args[2].toLongLong();
    const int count = args[3].toInt();
    const bool naive = args.contains(QStringLiteral("--naive"));
    const bool server = args.contains(QStringLiteral("--server"));

    try {
        const std::unique_ptr<Database> store = server ? Database::open_server(file) : std::make_unique<Database>(file);
        Database &db = *store;
        std::puts("ready");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);

        int ok = 0, negative = 0, other = 0;
        for (int i = 0; i < count; ++i) {
            StockResult r;
            try {
                r = naive ? naive_stock_out(db, product_id) : db.update_stock(product_id, -1, MOVEMENT_OUT);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "%s\n", e.what());
                r = {false, STOCK_UNKNOWN_ERROR};
            }
            if (r.success)
                ++ok;
            else if (r.error_code == STOCK_NEGATIVE)
                ++negative;
            else
                ++other;
        }
        std::printf("result ok=%d negative=%d other=%d\n", ok, negative, other);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "stock_booker: %s\n", e.what());
        return 1;
    }
}
