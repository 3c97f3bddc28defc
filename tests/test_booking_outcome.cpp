// A booking's reported outcome against what the store holds: the operation id that makes
// a retry book at most once, and a link lost with the COMMIT under way (on the test
// server, through the commit hook of the PostgreSQL layer).

#include "store/counter_session.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/records.h"
#include "store/sql.h"
#include "tests/pg_test_server.h"
#include "tests/private_pg_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <memory>

using namespace tarvik;
using test::scalar_int;

namespace {

const StockResult kOk{true, std::nullopt};
const StockResult kLost{false, STOCK_CONNECTION_LOST};
const StockResult kUnknown{false, STOCK_OUTCOME_UNKNOWN};

// What the store holds for a product, read through a connection of its own.
struct Held {
    std::int64_t quantity = -1;
    std::int64_t movements = -1;    // besides the opening one
    std::int64_t audit_rows = -1;   // stock_movement rows
    bool operator==(const Held &) const = default;
};

Held held(const Database &db, std::int64_t product_id)
{
    const std::unique_ptr<Database> other = test::another_store(db);
    sql::Connection &c = other->connection();
    return {scalar_int(c, "SELECT quantity FROM products WHERE id = ?1", product_id),
            scalar_int(c, "SELECT count(*) FROM stock_movements WHERE product_id = ?1 AND movement_type <> 'Açılış'",
                       product_id),
            scalar_int(c, "SELECT count(*) FROM audit_log WHERE action = 'stock_movement'")};
}

// QCOMPARE's words for a difference.
char *toString(const Held &h)
{
    return qstrdup(QStringLiteral("quantity %1, movements %2, audit rows %3")
                       .arg(h.quantity)
                       .arg(h.movements)
                       .arg(h.audit_rows)
                       .toUtf8()
                       .constData());
}

} // namespace

Q_DECLARE_METATYPE(Held)
Q_DECLARE_METATYPE(pg::CommitFault)

class TestBookingOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void every_booking_stores_an_id_of_its_own();
    void same_operation_id_books_once();
    void store_without_the_id_gets_it_at_start();

    void lost_commit_answer_is_told_truthfully_data();
    void lost_commit_answer_is_told_truthfully();
    void unreachable_server_leaves_a_rescan_that_books_once_data();
    void unreachable_server_leaves_a_rescan_that_books_once();

    void outage_outcomes_match_the_server();

private:
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    std::int64_t add_product(Database &db, std::int64_t quantity)
    {
        return *db.add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), quantity));
    }

    QString dir_;
    std::unique_ptr<Database> db_;
};

void TestBookingOutcome::init()
{
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("outcome%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = test::fresh_store(path("store.db"));
}

void TestBookingOutcome::cleanup()
{
    pg::set_commit_fault_for_tests(pg::CommitFault::None);
    db_.reset();
}

void TestBookingOutcome::every_booking_stores_an_id_of_its_own()
{
    const std::int64_t id = add_product(*db_, 10);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(db_->update_stock(id, -1, MOVEMENT_OUT), kOk);
    sql::Connection &c = db_->connection();
    QCOMPARE(scalar_int(c, "SELECT count(DISTINCT operation_id) FROM stock_movements WHERE movement_type = 'Çıkış'"),
             5);
    QCOMPARE(scalar_int(c, "SELECT count(*) FROM stock_movements WHERE movement_type = 'Çıkış' "
                           "AND length(operation_id) = 36"),
             5);
    // The index refuses a second movement with the same id, whoever writes it.
    bool refused = false;
    try {
        c.exec("INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, operation_id) "
               "SELECT product_id, 0, 'x', 'x', operation_id FROM stock_movements WHERE movement_type = 'Çıkış' "
               "LIMIT 1");
    } catch (const sql::DatabaseError &e) {
        refused = e.is_constraint();
    }
    QVERIFY(refused);
}

void TestBookingOutcome::same_operation_id_books_once()
{
    // The last pieces: a retry that booked again would be refused for want of stock.
    const std::int64_t id = add_product(*db_, 3);
    const QString operation = Database::new_operation_id();
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe"), operation), kOk);
    // The retry, from this store and from another PC's, books nothing more and says saved.
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe"), operation), kOk);
    const std::unique_ptr<Database> other = test::another_store(*db_);
    QCOMPARE(other->update_stock(id, -3, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe"), operation), kOk);
    QCOMPARE(held(*db_, id), (Held{0, 1, 1}));
    QVERIFY(db_->has_operation(operation));
    QVERIFY(!db_->has_operation(Database::new_operation_id()));
}

void TestBookingOutcome::store_without_the_id_gets_it_at_start()
{
    const std::int64_t id = add_product(*db_, 10);
    QCOMPARE(db_->update_stock(id, -1, MOVEMENT_OUT), kOk);
    const sql::Address where = db_->address();
    // As a store of the version before left it: no column, no index.
    db_->connection().exec("DROP INDEX idx_movements_operation");
    db_->connection().exec("ALTER TABLE stock_movements DROP COLUMN operation_id");
    db_.reset();
    db_ = Database::open(where);
    sql::Connection &c = db_->connection();
    if (!c.is_server()) {
        // Still a file that the version before opens.
        QCOMPARE(scalar_int(c, "PRAGMA user_version"), Database::SCHEMA_VERSION);
    }
    const QString operation = Database::new_operation_id();
    QCOMPARE(db_->update_stock(id, -2, MOVEMENT_OUT, {}, {}, {}, {}, operation), kOk);
    QCOMPARE(db_->update_stock(id, -2, MOVEMENT_OUT, {}, {}, {}, {}, operation), kOk);
    QCOMPARE(held(*db_, id), (Held{7, 2, 2}));
    // The movement booked before has no id, and that is no conflict.
    QCOMPARE(scalar_int(c, "SELECT count(*) FROM stock_movements WHERE operation_id IS NULL"), 2);
}

void TestBookingOutcome::lost_commit_answer_is_told_truthfully_data()
{
    QTest::addColumn<pg::CommitFault>("fault");
    QTest::addColumn<StockResult>("reported");
    QTest::addColumn<Held>("after");
    // The server committed; the answer never came: asked again, the store says saved.
    QTest::newRow("committed") << pg::CommitFault::AnswerLost << kOk << Held{7, 1, 1};
    // The link went before the COMMIT: nothing was saved, and the message says so.
    QTest::newRow("not committed") << pg::CommitFault::BeforeCommit << kLost << Held{10, 0, 0};
}

void TestBookingOutcome::lost_commit_answer_is_told_truthfully()
{
    if (!test::on_server())
        QSKIP("a server's own: a link that breaks during the commit");
    QFETCH(pg::CommitFault, fault);
    QFETCH(StockResult, reported);
    QFETCH(Held, after);
    const std::int64_t id = add_product(*db_, 10);
    const QString operation = Database::new_operation_id();
    pg::set_commit_fault_for_tests(fault);
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe"), operation), reported);
    QCOMPARE(held(*db_, id), after);
    // The cashier tries again with the same id: booked exactly once either way.
    QCOMPARE(db_->update_stock(id, -3, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("ayşe"), operation), kOk);
    QCOMPARE(held(*db_, id), (Held{7, 1, 1}));
}

void TestBookingOutcome::unreachable_server_leaves_a_rescan_that_books_once_data()
{
    QTest::addColumn<pg::CommitFault>("fault");
    QTest::addColumn<Held>("held_meanwhile");
    QTest::newRow("committed") << pg::CommitFault::AnswerLost << Held{7, 1, 1};
    QTest::newRow("not committed") << pg::CommitFault::BeforeCommit << Held{10, 0, 0};
}

void TestBookingOutcome::unreachable_server_leaves_a_rescan_that_books_once()
{
    if (!test::on_server())
        QSKIP("a server's own: a server out of reach after a lost commit");
    QFETCH(pg::CommitFault, fault);
    QFETCH(Held, held_meanwhile);
    // A server of this test's own, stopped while the commit's answer is on its way.
    test::PrivateServer server;
    QVERIFY2(!server.conninfo().isEmpty(), "the private server did not start");
    std::unique_ptr<Database> db = Database::open_server(server.conninfo());
    const std::int64_t id = add_product(*db, 10);

    CounterSession counter(*db, QStringLiteral("kasa"));
    counter.set_mode(CounterMode::Sale);
    bool halted = false;
    pg::set_commit_fault_for_tests(fault, [&] { halted = server.halt(); });
    const CounterSession::Outcome first = counter.book(id, 3);
    QVERIFY(halted);
    QCOMPARE(int(first.refusal), int(CounterSession::Refusal::OutcomeUnknown));
    QVERIFY(counter.bookings().empty());
    QVERIFY(server.resume());
    QCOMPARE(held(*db, id), held_meanwhile);

    // The re-scan of the same code and quantity: booked once, whatever the first did.
    const CounterSession::Outcome again = counter.book(id, 3);
    QVERIFY(again.ok());
    QCOMPARE(again.booking->stock_after, 7);
    QCOMPARE(held(*db, id), (Held{7, 1, 1}));
    // The pending id served that re-scan only: the next sale is a sale of its own.
    QVERIFY(counter.book(id, 3).ok());
    QCOMPARE(held(*db, id), (Held{4, 2, 2}));
    QCOMPARE(counter.pieces_out(), 6);
}

namespace {

// Stops the private server at once, as a power cut or a killed service would
// (pg_ctl stop -m immediate): no session is told, nothing is rolled back in order.
bool crash(const test::PrivateServer &server)
{
    const QString script = QStringLiteral(
        "root=$(cat \"$1/server_folder\") && bin=${PG_BIN:-/usr/lib/postgresql/15/bin} && "
        "if [ \"$(id -u)\" -eq 0 ]; then runuser -u postgres -- \"$bin/pg_ctl\" -D \"$root/data\" -m immediate -w stop; "
        "else \"$bin/pg_ctl\" -D \"$root/data\" -m immediate -w stop; fi");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("crash"), server.folder()});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

void TestBookingOutcome::outage_outcomes_match_the_server()
{
    if (!test::on_server())
        QSKIP("a server's own: a server stopped under four counters");
    test::PrivateServer server;
    QVERIFY2(!server.conninfo().isEmpty(), "the private server did not start");
    {
        // Every commit that answered is on disk when the server is cut off: the test
        // server's speed setting would lose the last ones and make a truthful answer
        // look false.
        pg::Connection admin(server.conninfo());
        admin.exec("ALTER DATABASE tarvik_test SET synchronous_commit = on");
    }
    std::int64_t id = 0;
    {
        std::unique_ptr<Database> db = Database::open_server(server.conninfo());
        id = add_product(*db, 1000000);
    }

    constexpr int kBookers = 4;
    constexpr int kRounds = 3;
    constexpr int kSeconds = 4 * kRounds + 3;
    std::vector<std::unique_ptr<QProcess>> bookers;
    for (int i = 0; i < kBookers; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(OUTAGE_BOOKER_PATH), {server.conninfo(), QString::number(id), QString::number(kSeconds)});
        QVERIFY(p->waitForStarted(10000));
        bookers.push_back(std::move(p));
    }
    QHash<QString, QString> reported; // operation id -> outcome
    QByteArray output[kBookers];
    const auto read_all_output = [&] {
        for (int i = 0; i < kBookers; ++i)
            output[i] += bookers[i]->readAllStandardOutput();
    };
    for (int i = 0; i < kBookers; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT((read_all_output(), output[i].contains("ready\n")), 20000);
    }
    for (auto &p : bookers)
        p->write("go\n");

    // Rounds of: bookings for a while, the server cut off under them, and back. The
    // bookers' lines are read all along (qWait), or a full pipe would stop them.
    for (int round = 0; round < kRounds; ++round) {
        QTest::qWait(1500);
        QVERIFY(crash(server));
        QTest::qWait(1000);
        QVERIFY(server.resume());
    }
    for (int i = 0; i < kBookers; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(bookers[i]->state() == QProcess::NotRunning, kSeconds * 1000 + 60000);
        QCOMPARE(bookers[i]->exitCode(), 0);
    }
    read_all_output();

    static const QRegularExpression line(QStringLiteral("^([0-9a-f-]{36}) (saved|not_saved|unknown|refused)$"));
    for (int i = 0; i < kBookers; ++i) {
        QVERIFY2(output[i].endsWith("done\n"), output[i].right(200).constData());
        for (const QByteArray &raw : output[i].split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
            if (m.hasMatch())
                reported.insert(m.captured(1), m.captured(2));
        }
    }

    std::unique_ptr<Database> db = Database::open_server(server.conninfo());
    QSet<QString> stored;
    {
        sql::Statement rows(db->connection(), "SELECT operation_id FROM stock_movements WHERE product_id = ?1 "
                                              "AND movement_type = 'Çıkış'");
        rows.bind(1, id);
        while (rows.step())
            stored.insert(rows.text(0));
    }
    int saved = 0, not_saved = 0, unknown = 0, unknown_stored = 0, refused = 0, mismatches = 0;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        const bool there = stored.contains(it.key());
        if (it.value() == QLatin1String("saved")) {
            ++saved;
            mismatches += there ? 0 : 1;
        } else if (it.value() == QLatin1String("unknown")) {
            ++unknown;
            unknown_stored += there ? 1 : 0;
        } else {
            ++(it.value() == QLatin1String("refused") ? refused : not_saved);
            mismatches += there ? 1 : 0;
        }
    }
    // Every stored booking is one that some booker reported.
    int unreported = 0;
    for (const QString &op : stored)
        unreported += reported.contains(op) ? 0 : 1;
    qInfo("outage: %d bookers, %d rounds: %lld bookings, saved %d, not saved %d, unknown %d (%d of them stored), "
          "refused %d; mismatches %d, stored but unreported %d",
          kBookers, kRounds, qlonglong(reported.size()), saved, not_saved, unknown, unknown_stored, refused, mismatches,
          unreported);
    QCOMPARE(mismatches, 0);
    QCOMPARE(unreported, 0);
    QVERIFY(saved > 0);
    QVERIFY2(not_saved > 0, "the outages failed no booking: they came at no booking at all");
    // The product's stock is its movements, and each movement has its audit row.
    sql::Connection &c = db->connection();
    QCOMPARE(scalar_int(c, "SELECT quantity FROM products WHERE id = ?1", id), 1000000 - stored.size());
    QCOMPARE(scalar_int(c, "SELECT count(*) FROM audit_log WHERE action = 'stock_movement'"), stored.size());
}

TARVIK_TEST_MAIN(TestBookingOutcome)
#include "test_booking_outcome.moc"
