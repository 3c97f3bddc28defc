// Test helper for test_reliability: books stock on a real file until it is killed.
//
//   kill_booker DB_FILE FIRST_SEQUENCE
//
// Opens the store (which recovers whatever an earlier, killed copy left behind), prints
// "ready", then books without end. Each booking carries "seq N" in its notes; once the
// store has returned success for it, the line "committed N CHANGE PRODUCT_ID" is printed
// and flushed, so a line on standard output means the booking was reported as committed.
// Every 25 bookings (and at the start) it adds a product and books on that one from then on, so that
// kills land while tables grow as well. The store's own automatic checkpoints happen along
// the way.

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tarvik;

namespace {

void say(const QString &line)
{
    const QByteArray utf8 = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kill_booker DB_FILE FIRST_SEQUENCE\n");
        return 2;
    }
    const QString file = args[1];
    std::int64_t seq = args[2].toLongLong();

    try {
        Database db(file);
        say(QStringLiteral("ready"));

        // Each product starts at zero and goes up and down, never below: +3 -1 +2 -2.
        static constexpr std::int64_t pattern[] = {3, -1, 2, -2};
        std::int64_t product_id = 0;
        for (std::int64_t n = 0;; ++n, ++seq) {
            if (n % 25 == 0) {
                ProductFormData p;
                p.name = QStringLiteral("Ürün %1").arg(seq);
                p.code = QStringLiteral("K-%1").arg(seq);
                p.quantity = 0;
                if (!db.add_product(p)) {
                    std::fprintf(stderr, "kill_booker: product K-%lld was refused\n", static_cast<long long>(seq));
                    return 1;
                }
                sql::Statement id(db.connection(), "SELECT id FROM products WHERE product_code = ?1");
                id.bind(1, p.code);
                if (!id.step())
                    return 1;
                product_id = id.int64(0);
            }
            const std::int64_t change = pattern[(n % 25) % 4];
            const StockResult r = db.update_stock(product_id, change, change > 0 ? MOVEMENT_IN : MOVEMENT_OUT,
                                                  QString(), QString(), QStringLiteral("seq %1").arg(seq));
            if (!r.success) {
                std::fprintf(stderr, "kill_booker: booking %lld failed: %s\n", static_cast<long long>(seq),
                             qPrintable(r.error_code.value_or(QString())));
                return 1;
            }
            say(QStringLiteral("committed %1 %2 %3").arg(seq).arg(change).arg(product_id));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kill_booker: %s\n", e.what());
        return 1;
    }
}
