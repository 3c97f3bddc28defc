// Test helper: books one piece out of a product, again and again for a while, on a server
// that the test stops and starts meanwhile, and writes down what each booking reported.
//
//   outage_booker CONNINFO PRODUCT_ID SECONDS
//
// Opens the store, prints "ready", waits for a line on standard input (the start signal),
// then books for SECONDS and prints one line per booking, "<operation id> <outcome>",
// outcome being saved, not_saved, unknown or refused (any other refusal), and "done" at
// the end. A booking that fails is followed by a short pause, so that a server that is
// down is not asked in a tight loop.

#include "store/database.h"
#include "store/records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace tarvik;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: outage_booker CONNINFO PRODUCT_ID SECONDS\n");
        return 2;
    }
    const std::int64_t product_id = args[2].toLongLong();
    const qint64 run_ms = args[3].toLongLong() * 1000;
    try {
        const std::unique_ptr<Database> db = Database::open_server(args[1]);
        std::puts("ready");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < run_ms) {
            const QString operation = Database::new_operation_id();
            const StockResult r =
                db->update_stock(product_id, -1, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("kasa"), operation);
            const char *outcome = r.success                                 ? "saved"
                                  : r.error_code == STOCK_CONNECTION_LOST ? "not_saved"
                                  : r.error_code == STOCK_OUTCOME_UNKNOWN ? "unknown"
                                                                          : "refused";
            std::printf("%s %s\n", operation.toLatin1().constData(), outcome);
            std::fflush(stdout);
            if (!r.success)
                QThread::msleep(100);
        }
        std::puts("done");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "outage_booker: %s\n", e.what());
        return 1;
    }
}
