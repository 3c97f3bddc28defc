// Live updates from the server: a change to a product, committed by another connection,
// reaches the listener as the product's id; what is rolled back never does; a listener
// whose session the server ends takes it up again and says that it may have missed
// changes.

#include "store/engine/postgres.h"
#include "store/engine/postgres_listener.h"
#include "store/engine/postgres_schema.h"
#include "tests/pg_test_server.h"
#include "tests/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>

using namespace tarvik;

// One object serves the whole run: the administrative connection is opened once, while each test,
// and each data row, works in a schema of its own that init() creates and cleanup() drops.
class TestPostgresListener : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void committed_changes_arrive_data();
    void committed_changes_arrive();
    void rolled_back_change_never_arrives();
    void lost_session_is_taken_up_again();

private:
    // Usable only after init() has set schema_. The search path lets the unqualified table names
    // below resolve in the schema of the running test. The option is appended as one more keyword,
    // so base_ must be in the keyword=value form.
    QString conninfo() const { return base_ + QStringLiteral(" options='-c search_path=%1'").arg(schema_); }
    // Every id the listener hands over until `until` has come, or the time is up.
    static QList<qint64> ids_until(QSignalSpy &spy, qint64 until, int ms = 10000);
    std::int64_t add_product(pg::Connection &c, const QString &code);

    QString base_;
    QString schema_;
    int counter_ = 0;
    std::unique_ptr<pg::Connection> admin_;
};

void TestPostgresListener::initTestCase()
{
    QString why;
    base_ = test::pg_test_conninfo(why);
    // A failure here makes Qt Test leave out all the tests, so none of them runs with admin_ still
    // null.
    QVERIFY2(!base_.isEmpty(), qPrintable(why));
    admin_ = std::make_unique<pg::Connection>(base_);
}

void TestPostgresListener::init()
{
    // Process id and counter together keep names apart between parallel runs and within one:
    // process 4711 gives l4711_1, then l4711_2. The leading letter makes the name valid in SQL
    // without quotes.
    schema_ = QStringLiteral("l%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter_);
    admin_->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema_).toStdString());
    pg::Connection c(conninfo());
    pg::create_schema(c);
}

void TestPostgresListener::cleanup()
{
    // CASCADE is needed because the schema still holds its tables, and PostgreSQL refuses to drop
    // a schema that is not empty.
    admin_->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_).toStdString());
}

QList<qint64> TestPostgresListener::ids_until(QSignalSpy &spy, qint64 until, int ms)
{
    QList<qint64> ids;
    QElapsedTimer time;
    time.start();
    // On a timeout the ids gathered so far are returned, so the caller's comparison fails and
    // shows them. Each wait runs the event loop for up to 200 ms.
    while (!ids.contains(until) && time.elapsed() < ms) {
        if (spy.isEmpty())
            spy.wait(200);
        // The spy is emptied completely even when `until` has been found, so an id delivered
        // behind it still turns up in the result.
        while (!spy.isEmpty())
            ids += spy.takeFirst().at(0).value<QList<qint64>>();
    }
    return ids;
}

std::int64_t TestPostgresListener::add_product(pg::Connection &c, const QString &code)
{
    pg::Statement add(c, "INSERT INTO products (product_name, product_code, quantity) VALUES (?1, ?2, 0) RETURNING id");
    add.bind_all(QStringLiteral("Ürün ") + code, code);
    if (!add.step())
        return -1;
    return add.int64(0);
}

void TestPostgresListener::committed_changes_arrive_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("added") << "add";
    QTest::newRow("booked") << "book";
    QTest::newRow("deleted") << "delete";
    QTest::newRow("three in one transaction") << "three";
}

void TestPostgresListener::committed_changes_arrive()
{
    QFETCH(QString, change);
    pg::Connection other(conninfo());
    // Both products are committed before the listener starts, so these two inserts must not show
    // in what it delivers.
    const std::int64_t first = add_product(other, QStringLiteral("A-1"));
    const std::int64_t second = add_product(other, QStringLiteral("A-2"));

    pg::ProductChangeListener listener(conninfo());
    QSignalSpy changed(&listener, &pg::ProductChangeListener::products_changed);
    QSignalSpy listening(&listener, &pg::ProductChangeListener::listening);
    listener.start();
    // Checked with no event loop in between: start() returns only when the session listens, so no
    // later change can slip past.
    QCOMPARE(listening.count(), 1);

    QList<qint64> expected;
    if (change == u"add") {
        expected = {add_product(other, QStringLiteral("A-3"))};
    } else if (change == u"book") {
        // Two statements about one product in one transaction: its id is expected once.
        pg::Transaction tx(other);
        pg::Statement book(other, "UPDATE products SET quantity = quantity + 5 WHERE id = ?1");
        book.bind(1, first).run();
        pg::Statement movement(other, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                                      "movement_date) VALUES (?1, 5, 'Giriş', '2026-12-16 05:00:00')");
        movement.bind(1, first).run();
        tx.commit();
        expected = {first};
    } else if (change == u"delete") {
        pg::Statement del(other, "DELETE FROM products WHERE id = ?1");
        del.bind(1, second).run();
        expected = {second};
    } else {
        pg::Transaction tx(other);
        const std::int64_t third = add_product(other, QStringLiteral("A-3"));
        for (const std::int64_t id : {first, second, third, first}) {
            pg::Statement touch(other, "UPDATE products SET notes = 'x' WHERE id = ?1");
            touch.bind(1, id).run();
        }
        tx.commit();
        // Order of first change, repeats dropped: the insert puts third in front, then the loop
        // touches first and second; its later updates of third and first add nothing.
        expected = {third, first, second};
    }
    const QList<qint64> got = ids_until(changed, expected.last());
    // Each once; nothing before the commit was held back or doubled.
    QCOMPARE(got, expected);
}

void TestPostgresListener::rolled_back_change_never_arrives()
{
    pg::Connection other(conninfo());
    const std::int64_t kept = add_product(other, QStringLiteral("B-1"));
    pg::ProductChangeListener listener(conninfo());
    QSignalSpy changed(&listener, &pg::ProductChangeListener::products_changed);
    listener.start();
    {
        pg::Transaction tx(other);
        add_product(other, QStringLiteral("B-2"));
        pg::Statement touch(other, "UPDATE products SET notes = 'x' WHERE id = ?1");
        touch.bind(1, kept).run();
    } // rolled back
    // A committed change after it is the marker: when it has come, the other would have too.
    pg::Statement touch(other, "UPDATE products SET notes = 'y' WHERE id = ?1");
    touch.bind(1, kept).run();
    // The new product's id, had it been sent, would stand before the marker and break the
    // comparison.
    QCOMPARE(ids_until(changed, kept), QList<qint64>{kept});
}

void TestPostgresListener::lost_session_is_taken_up_again()
{
    pg::Connection other(conninfo());
    pg::ProductChangeListener listener(conninfo());
    listener.set_retry_interval(100);
    QSignalSpy changed(&listener, &pg::ProductChangeListener::products_changed);
    QSignalSpy missed(&listener, &pg::ProductChangeListener::missed_changes);
    QSignalSpy failed(&listener, &pg::ProductChangeListener::link_failed);
    listener.start();
    // The first start is no gap: missed_changes is kept for a session taken up again.
    QCOMPARE(missed.count(), 0);

    // The server ends the session that listens on this schema's channel.
    pg::Statement kill(*admin_, "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                                "WHERE pid <> pg_backend_pid() AND query LIKE 'LISTEN %' AND strpos(query, ?1) > 0");
    // The view shows a session's latest statement, here its LISTEN. Searching for the channel name
    // spares listeners of other schemas, and strpos takes the underscore literally where LIKE
    // would treat it as a wildcard.
    kill.bind(1, pg::product_channel(schema_));
    QVERIFY(kill.step());
    // The aggregate gives a row even when nothing matched, so the count needs its own check.
    QVERIFY(kill.int64(0) >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(missed.count() == 1, 15000);

    // Added only after missed_changes has come, when the new session listens; an earlier insert
    // could fall into the gap.
    const std::int64_t id = add_product(other, QStringLiteral("C-1"));
    QCOMPARE(ids_until(changed, id), QList<qint64>{id});
}

TARVIK_TEST_MAIN(TestPostgresListener)
#include "test_postgres_listener.moc"
