/*
 * Checks that booking stock changes the quantity and records a movement together, or does neither.
 * Each test gets a fresh store and compares what update_stock returns and prints with the stored
 * quantity, the movement history and the transaction state. The last two tests start two processes
 * that book the same product at the same time, add their reports up in a Ledger and hold it
 * against the store. The store may be a local file or a database server; is_server() decides how
 * the processes are told to reach it and which lock message is accepted.
 */
#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"
#include "tests/engine_test_helpers.h"
#include "tests/pg_test_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

using namespace tarvik;
using test::capture_stdout;
using test::sample_product;
using test::scalar_int;

namespace {

// Whole results, so that one comparison covers the flag and the reason together: success carries
// no reason, and each failure carries exactly one.
const StockResult kOk{true, std::nullopt};
const StockResult kNegative{false, STOCK_NEGATIVE};
const StockResult kNotFound{false, STOCK_PRODUCT_NOT_FOUND};
const StockResult kUnknown{false, STOCK_UNKNOWN_ERROR};

// What the two booking processes reported, and what the store holds afterwards.
struct Ledger {
    // Sums over both processes, counted by the processes themselves and not read from the store.
    int ok = 0, negative = 0, other = 0;
    // Read from the store after both processes have ended. The quantity starts at -1 so that a run
    // cut short cannot pass for one that emptied the stock; movement_sum is signed, with stock
    // going out counted as negative.
    std::int64_t quantity = -1, movement_sum = 0, movement_count = 0;

    QString describe() const
    {
        return QStringLiteral("ok=%1 negative=%2 other=%3 quantity=%4 movements=%5 (sum %6)")
            .arg(ok)
            .arg(negative)
            .arg(other)
            .arg(quantity)
            .arg(movement_count)
            .arg(movement_sum);
    }
};

} // namespace

class TestStock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void booking_data();
    void booking();
    void missing_product_is_not_found();
    void movement_is_recorded_as_given();
    void history_is_newest_first();
    void failed_movement_insert_leaves_the_quantity();
    void locked_store_gives_unknown_error();

    void two_processes_never_lose_a_booking();
    void read_then_write_variant_loses_bookings();

private:
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    std::int64_t add_with_quantity(std::int64_t quantity, const QString &code = QStringLiteral("S-1"));
    Ledger run_two_bookers(std::int64_t product_id, int each, bool naive);

    QString dir_;
    // Filled by init() and released by cleanup(), so each test and each data row has a store of
    // its own.
    std::unique_ptr<Database> db_;
};

void TestStock::init()
{
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("stock%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = test::fresh_store(path("store.db"));
}

void TestStock::cleanup() { db_.reset(); }

// Goes through add_product, so a quantity other than zero also writes an opening movement: 5 gives
// a stock of 5 and one movement, 0 gives a stock of 0 and none. Tests that count movements have to
// allow for that row. Returns -1 when the product is refused.
std::int64_t TestStock::add_with_quantity(std::int64_t quantity, const QString &code)
{
    ProductFormData d = sample_product(code);
    d.quantity = quantity;
    if (!db_->add_product(d))
        return -1;
    return test::last_product_id(*db_);
}

void TestStock::booking_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("change");
    QTest::addColumn<StockResult>("result");
    QTest::addColumn<qint64>("quantity");
    // Everything the call writes to stdout, newline included; an empty string means that it must
    // print nothing.
    QTest::addColumn<QString>("printed");
    const QString refused = QStringLiteral("Hata: Stok eksiye düşemez.\n");
    // This row and the next sit on either side of the limit: 5 - 5 = 0 is allowed, while 5 - 6 =
    // -1 is refused and leaves 5.
    QTest::newRow("out of exactly the stock") << qint64(5) << qint64(-5) << kOk << qint64(0) << QString();
    QTest::newRow("one more than the stock") << qint64(5) << qint64(-6) << kNegative << qint64(5) << refused;
    QTest::newRow("in at zero") << qint64(0) << qint64(3) << kOk << qint64(3) << QString();
    QTest::newRow("out at zero") << qint64(0) << qint64(-1) << kNegative << qint64(0) << refused;
    QTest::newRow("zero change") << qint64(4) << qint64(0) << kOk << qint64(4) << QString();
    // One more than the largest signed 64-bit value cannot be stored, so the booking must fail as
    // an unknown error and leave the quantity at that maximum, without wrapping to a negative
    // number.
    QTest::newRow("past the largest quantity") << qint64(std::numeric_limits<std::int64_t>::max()) << qint64(1)
                                               << kUnknown << std::numeric_limits<qint64>::max()
                                               << QStringLiteral("Stok güncellenirken hata oluştu: quantity out of range\n");
}

void TestStock::booking()
{
    QFETCH(qint64, stored);
    QFETCH(qint64, change);
    QFETCH(StockResult, result);
    QFETCH(qint64, quantity);
    QFETCH(QString, printed);
    const std::int64_t id = add_with_quantity(stored);
    QVERIFY(id > 0);

    StockResult got;
    const QString out = capture_stdout([&] {
        // A change of 0 is passed as MOVEMENT_OUT. It still counts as a booking and adds a
        // movement of 0.
        got = db_->update_stock(id, change, change > 0 ? MOVEMENT_IN : MOVEMENT_OUT);
    });
    QCOMPARE(got, result);
    QCOMPARE(out, printed);
    QCOMPARE(db_->get_product_by_id(id)->quantity, quantity);
    const std::vector<MovementRow> history = db_->get_movements_for_product(id);
    // The stock the product was added with is its opening movement, the oldest.
    const std::size_t opening = stored != 0 ? 1u : 0u;
    // From 5, a change of -5 leaves two rows, the opening and the booking; a change of -6 leaves
    // the opening alone. From 0, a change of 3 leaves one row, the booking.
    QCOMPARE(history.size(), opening + (result.success ? 1u : 0u));
    if (result.success)
        QCOMPARE(history[0].quantity_change, change);
    QVERIFY(!db_->connection().in_transaction());
}

void TestStock::missing_product_is_not_found()
{
    const std::int64_t id = add_with_quantity(5);
    QVERIFY(db_->delete_product(id)); // deleted meanwhile
    StockResult got;
    const QString out = capture_stdout([&] { got = db_->update_stock(id, 1, MOVEMENT_IN); });
    QCOMPARE(got, kNotFound);
    // A missing product is told through the result only, unlike a refusal for lack of stock, which
    // also prints a message.
    QCOMPARE(out, QString());
    // The store holds no other product, so zero also shows that the opening movement of 5 went
    // away with the deleted one.
    QCOMPARE(scalar_int(db_->connection(), "SELECT count(*) FROM stock_movements"), 0);
    QVERIFY(!db_->connection().in_transaction());
}

void TestStock::movement_is_recorded_as_given()
{
    const std::int64_t id = add_with_quantity(10);
    // The second of slack is needed because the opening movement was written just before this
    // moment is taken.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT, "Üretim Bölümü", "FTR-2024-7", "acil\nteslim"), kOk);
    QCOMPARE(db_->update_stock(id, 4, MOVEMENT_IN), kOk); // customer, invoice, notes left out
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const std::vector<MovementRow> history = db_->get_movements_for_product(id);
    QCOMPARE(history.size(), 3u);
    QCOMPARE(history[2].movement_type, MOVEMENT_OPENING);
    QCOMPARE(history[2].quantity_change, 10);
    for (const MovementRow &row : history) {
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(row.movement_date).hasMatch(),
                 qPrintable(row.movement_date));
        const QDateTime stamp = QDateTime::fromString(row.movement_date, "yyyy-MM-dd HH:mm:ss");
        // Stored dates have no fraction of a second, so the lower bound drops its own: with
        // 12:00:05.700 in before, a stamp of 12:00:05 is still accepted.
        QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(row.movement_date));
    }
    // The date is taken from the row itself, since its form and range were checked above; this
    // compares the remaining fields. Texts left out of the call come back empty, not as nullopt.
    QCOMPARE(history[0], (MovementRow{history[0].movement_date, MOVEMENT_IN, 4, "", "", "", std::nullopt}));
    QCOMPARE(history[1], (MovementRow{history[1].movement_date, MOVEMENT_OUT, -3, "Üretim Bölümü", "FTR-2024-7",
                                      "acil\nteslim", std::nullopt}));
    // 10 - 3 + 4 = 11, the same total that the three movements give.
    QCOMPARE(db_->get_product_by_id(id)->quantity, 11);
}

void TestStock::history_is_newest_first()
{
    // Starting at zero writes no opening movement, so the list below holds only the rows this test
    // makes.
    const std::int64_t id = add_with_quantity(0);
    const std::int64_t other = add_with_quantity(50, "S-2");
    // Written out of time order on purpose: the date decides, not the order of writing.
    for (const auto &[change, date] : {std::pair{7, "2031-01-01 09:00:00"}, std::pair{2, "2020-05-05 10:00:00"}}) {
        // Written straight into the table because the update_stock calls here pass no date. The
        // product's quantity is not brought along, which does not matter where only the order is
        // compared.
        sql::Statement insert(db_->connection(), "INSERT INTO stock_movements (product_id, quantity_change, "
                                                 "movement_type, movement_date) VALUES (?1, ?2, ?3, ?4)");
        insert.bind_all(id, change, MOVEMENT_IN, QString::fromLatin1(date)).run();
    }
    // Three bookings within the same second: the later one still comes first.
    QCOMPARE(db_->update_stock(id, 5, MOVEMENT_IN), kOk);
    QCOMPARE(db_->update_stock(id, -2, MOVEMENT_OUT, "Ali"), kOk);
    QCOMPARE(db_->update_stock(id, 1, MOVEMENT_IN), kOk);
    // A booking on another product, which must not turn up in the first one's history.
    QCOMPARE(db_->update_stock(other, -1, MOVEMENT_OUT), kOk);

    QList<std::int64_t> changes;
    for (const MovementRow &row : db_->get_movements_for_product(id))
        changes << row.quantity_change;
    // The latest date, 7, comes first and the earliest, 2, comes last. Between them stand the
    // bookings made just now as 5, -2, 1, in reverse.
    QCOMPARE(changes, (QList<std::int64_t>{7, 1, -2, 5, 2}));
    // This row was inserted without a customer, so the column is NULL and reads as nullopt,
    // whereas update_stock without a customer gives an empty text.
    QCOMPARE(db_->get_movements_for_product(id)[0].customer, std::nullopt);

    const std::int64_t never_moved = add_with_quantity(0, "S-3");
    QCOMPARE(db_->get_movements_for_product(never_moved).size(), 0u);
    QCOMPARE(db_->get_movements_for_product(999).size(), 0u);
}

void TestStock::failed_movement_insert_leaves_the_quantity()
{
    const std::int64_t id = add_with_quantity(8);
    auto &c = db_->connection();
    // Fails the second write of the booking, after the quantity was already changed.
    test::RefuseInserts refuse(c, QStringLiteral("stock_movements"), QStringLiteral("boom"));

    StockResult got;
    const QString out = capture_stdout([&] { got = db_->update_stock(id, -3, MOVEMENT_OUT); });
    QCOMPARE(got, kUnknown);
    QCOMPARE(out, QStringLiteral("Stok güncellenirken hata oluştu: boom\n"));
    // The quantity had already become 5 inside the transaction, so reading 8 here shows that the
    // change was rolled back.
    QCOMPARE(db_->get_product_by_id(id)->quantity, 8);
    QCOMPARE(db_->get_movements_for_product(id).size(), 1u); // the opening alone
    QVERIFY(!c.in_transaction());

    // Nothing is left half-open: the next booking goes through.
    refuse.drop();
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT), kOk);
    QCOMPARE(db_->get_product_by_id(id)->quantity, 5);
}

void TestStock::locked_store_gives_unknown_error()
{
    const std::int64_t id = add_with_quantity(8);
    {
        // Holds the write lock until the end of this block, so the booking inside has to give up,
        // and the one after the block can succeed.
        test::WriteLockHolder lock(*db_);
        StockResult got;
        const QString out = capture_stdout([&] { got = db_->update_stock(id, -1, MOVEMENT_OUT); });
        QCOMPARE(got, kUnknown);
        const QString prefix = QStringLiteral("Stok güncellenirken hata oluştu: ");
        // The extra 1 stands for the closing newline, so some text must follow the prefix.
        if (db_->is_server()) // the server's words for its lock time-out
            QVERIFY2(out.startsWith(prefix) && out.size() > prefix.size() + 1, qPrintable(out));
        else
            QCOMPARE(out, prefix + QStringLiteral("database is locked\n"));
        // Checked while the lock is still held: a booking that could not get the lock must not
        // leave a transaction of its own open.
        QVERIFY(!db_->connection().in_transaction());
    }
    QCOMPARE(db_->get_product_by_id(id)->quantity, 8);
    QCOMPARE(db_->get_movements_for_product(id).size(), 1u); // the opening alone
    QCOMPARE(db_->update_stock(id, -1, MOVEMENT_OUT), kOk); // the lock is gone, so is the failure
}

// ---------------------------------------------------------------- two processes

Ledger TestStock::run_two_bookers(std::int64_t product_id, int each, bool naive)
{
    // Every failure goes through fail() and returns the ledger as far as it was filled, so callers
    // must look at currentTestFailed() before they judge the numbers. QVERIFY does not fit here,
    // because it returns without a value.
    Ledger ledger;
    QStringList args{db_->is_server() ? db_->server_conninfo() : path("store.db"), QString::number(product_id),
                     QString::number(each)};
    if (naive)
        args << QStringLiteral("--naive");
    if (db_->is_server())
        args << QStringLiteral("--server");

    QProcess bookers[2];
    for (QProcess &p : bookers) {
        // Keeps error text out of stdout, where the ready and result lines are read.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral(STOCK_BOOKER_PATH), args);
    }
    const auto fail = [&](const QString &why) {
        // Stops both processes, so that neither is left waiting for a signal that will not come.
        for (QProcess &p : bookers)
            p.kill();
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    };
    // Both open the store first, then start together on one signal.
    for (QProcess &p : bookers) {
        if (!p.waitForStarted(10000)) {
            fail(QStringLiteral("stock_booker did not start: %1").arg(p.errorString()));
            return ledger;
        }
        // Output can arrive in pieces, so this waits for a complete line; each new piece starts
        // another wait of up to 15 seconds.
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(15000)) {
                fail(QStringLiteral("stock_booker never got ready: %1").arg(QString::fromUtf8(p.readAllStandardError())));
                return ledger;
            }
        }
        if (p.readLine().trimmed() != "ready") {
            fail(QStringLiteral("stock_booker did not say ready"));
            return ledger;
        }
    }
    // QProcess writes when an event loop or a wait runs; push the signal to both before
    // waiting on either, or the second would start only after the first has finished.
    for (QProcess &p : bookers)
        p.write("go\n");
    for (QProcess &p : bookers)
        p.waitForBytesWritten(5000);
    for (QProcess &p : bookers)
        p.closeWriteChannel();

    // With the multiline option, ^ and $ match at every line, so the result is found even when
    // other output surrounds it.
    static const QRegularExpression result_line("^result ok=(\\d+) negative=(\\d+) other=(\\d+)$",
                                                QRegularExpression::MultilineOption);
    for (QProcess &p : bookers) {
        // A timeout, a crash and a non-zero exit code all count as failures. The second process
        // keeps running while the first is waited for, so the waits do not put them in sequence.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            fail(QStringLiteral("stock_booker failed: %1").arg(QString::fromUtf8(p.readAllStandardError())));
            return ledger;
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpressionMatch m = result_line.match(out);
        if (!m.hasMatch()) {
            fail(QStringLiteral("no result line in: %1").arg(out.right(200)));
            return ledger;
        }
        ledger.ok += m.captured(1).toInt();
        ledger.negative += m.captured(2).toInt();
        ledger.other += m.captured(3).toInt();
    }

    ledger.quantity = db_->get_product_by_id(product_id)->quantity;
    auto &c = db_->connection();
    // The bookers' movements: the opening of what the product was added with is not theirs.
    ledger.movement_sum = scalar_int(c, "SELECT coalesce(sum(quantity_change), 0) FROM stock_movements WHERE product_id = ?1 "
                                                "AND movement_type <> 'Açılış'", product_id);
    ledger.movement_count = scalar_int(c, "SELECT count(*) FROM stock_movements WHERE product_id = ?1 "
                                                  "AND movement_type <> 'Açılış'", product_id);
    return ledger;
}

namespace {
// Two processes with 500 tries each make 1000 tries for 600 units, one unit per booking. Neither
// can empty the stock alone, and a correct run ends with 600 bookings and 400 refusals.
constexpr int kOnHand = 600;
constexpr int kEach = 500;

// Empty when every booking is accounted for: exactly the stock on hand went out, the
// rest was refused, and the quantity agrees with the movements.
QString ledger_problems(const Ledger &l)
{
    // Collects every mismatch before returning, since several together tell more about what went
    // wrong than the first one.
    QStringList problems;
    if (l.ok != kOnHand)
        problems << QStringLiteral("%1 bookings succeeded instead of %2").arg(l.ok).arg(kOnHand);
    if (l.negative != 2 * kEach - kOnHand)
        problems << QStringLiteral("%1 refused instead of %2").arg(l.negative).arg(2 * kEach - kOnHand);
    if (l.other != 0)
        problems << QStringLiteral("%1 other failures").arg(l.other);
    if (l.quantity != 0)
        problems << QStringLiteral("quantity %1 instead of 0").arg(l.quantity);
    // Catches a lost update: if two bookings both read 600 and both write 599, the quantity is 599
    // but the movements add up to -2, which calls for 598. In a correct run it is 600 + (-600) =
    // 0.
    if (l.quantity != kOnHand + l.movement_sum)
        problems << QStringLiteral("quantity %1 does not match %2 + movements %3").arg(l.quantity).arg(kOnHand).arg(l.movement_sum);
    if (l.movement_count != l.ok)
        problems << QStringLiteral("%1 movements for %2 bookings").arg(l.movement_count).arg(l.ok);
    return problems.join(QStringLiteral("; "));
}
} // namespace

void TestStock::two_processes_never_lose_a_booking()
{
    const std::int64_t id = add_with_quantity(kOnHand);
    const Ledger ledger = run_two_bookers(id, kEach, false);
    // A failure inside run_two_bookers is recorded but does not end this test, and its half-filled
    // ledger would only add misleading messages.
    if (QTest::currentTestFailed())
        return;
    const QString problems = ledger_problems(ledger);
    QVERIFY2(problems.isEmpty(), qPrintable(problems + QStringLiteral(" [") + ledger.describe() + "]"));
}

// The same run against a store that reads and writes in separate statements: the check
// above is what catches it. Whether the two processes happen to collide is up to the
// scheduler, so a run without a lost booking is reported, not failed.
void TestStock::read_then_write_variant_loses_bookings()
{
    const std::int64_t id = add_with_quantity(kOnHand);
    const Ledger ledger = run_two_bookers(id, kEach, true);
    if (QTest::currentTestFailed())
        return;
    // Each try lands in one of the three counts, so the total is 1000 even when bookings are lost;
    // the split between the counts is not fixed here.
    QCOMPARE(ledger.ok + ledger.negative + ledger.other, 2 * kEach);
    const QString problems = ledger_problems(ledger);
    if (problems.isEmpty())
        QSKIP("the two processes did not collide in this run");
    // Lost bookings are the expected finding for this variant, so they are logged and the test
    // passes.
    qInfo("read-then-write: %s [%s]", qPrintable(problems), qPrintable(ledger.describe()));
}

TARVIK_TEST_MAIN(TestStock)
#include "test_stock.moc"
