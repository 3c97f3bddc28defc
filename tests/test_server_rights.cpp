// The counters' role on a server, set up as README says: it works the shop, deletes
// products (their movements go through the foreign key's cascade), and cannot change or
// erase the history; a start as the owner narrows a database set up with wider grants.
// Each test makes an owner role, a counters' role, a third role and a schema of the
// owner's on the test server, and drops them in cleanup().

#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/records.h"
#include "tests/pg_test_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"

#include <QRegularExpression>

#include <memory>

using namespace tarvik;

namespace {

// The grants of the instructions before the history was append-only: every right on
// every table.
const QStringList kEarlierGrants = {
    QStringLiteral("GRANT USAGE ON SCHEMA %S TO %K"),
    QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON categories, users, audit_log, products, stock_movements TO %K"),
    QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE categories_id_seq, users_id_seq, audit_log_id_seq, products_id_seq, "
                   "stock_movements_id_seq TO %K"),
    QStringLiteral("GRANT SELECT ON tarvik_schema TO %K"),
};

std::int64_t scalar_int(pg::Connection &conn, const QString &sql)
{
    pg::Statement stmt(conn, sql.toStdString());
    return stmt.step() ? stmt.int64(0) : -1;
}

QString scalar_text(pg::Connection &conn, const QString &sql)
{
    pg::Statement stmt(conn, sql.toStdString());
    return stmt.step() ? stmt.text(0) : QStringLiteral("<no row>");
}

} // namespace

class TestServerRights : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readme_grants_work_the_shop();
    void history_cannot_be_taken_back_data();
    void history_cannot_be_taken_back();
    void owner_start_narrows_wider_grants_data();
    void owner_start_narrows_wider_grants();

private:
    // The connection text of `role` in this test's schema.
    QString as(const QString &role) const;
    // `sql` with %S, %K and %T for this test's schema, counters' role and third role.
    QString filled(QString sql) const;
    void run_as(const QString &role, const QStringList &statements);
    // README's grants for the counters' role, run by the owner as README says.
    void apply_readme_grants();
    bool may(const QString &role, const QString &table, const QString &right);
    // Every row of the two history tables, as one text.
    QString history();

    QString base_;
    QString superuser_;
    QString schema_;
    QString owner_;
    QString kasa_;
    QString third_;
    int counter_ = 0;
    std::unique_ptr<pg::Connection> admin_;
};

void TestServerRights::initTestCase()
{
    QString why;
    base_ = test::pg_test_conninfo(why);
    QVERIFY2(!base_.isEmpty(), qPrintable(why));
    const auto user = QRegularExpression(QStringLiteral("\\buser=(\\S+)")).match(base_);
    QVERIFY(user.hasMatch());
    superuser_ = user.captured(1);
}

void TestServerRights::init()
{
    const QString n = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter_);
    schema_ = QStringLiteral("r") + n;
    owner_ = QStringLiteral("owner_") + n;
    kasa_ = QStringLiteral("kasa_") + n;
    third_ = QStringLiteral("third_") + n;
    admin_ = std::make_unique<pg::Connection>(as(superuser_));
    for (const QString &role : {owner_, kasa_, third_})
        admin_->exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role).toStdString());
    admin_->exec(QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %2").arg(schema_, owner_).toStdString());
    // The owner's first start makes the tables.
    const std::unique_ptr<Database> first = Database::open_server(as(owner_));
    QCOMPARE(scalar_text(*admin_, QStringLiteral("SELECT tableowner FROM pg_tables WHERE schemaname = '%1' "
                                                 "AND tablename = 'stock_movements'").arg(schema_)),
             owner_);
}

void TestServerRights::cleanup()
{
    admin_->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema_).toStdString());
    admin_->exec(QStringLiteral("DROP OWNED BY %1, %2, %3").arg(owner_, kasa_, third_).toStdString());
    admin_->exec(QStringLiteral("DROP ROLE %1, %2, %3").arg(owner_, kasa_, third_).toStdString());
    admin_.reset();
}

QString TestServerRights::as(const QString &role) const
{
    // The last user= of a connection text is the one that counts.
    return base_ + QStringLiteral(" user=%1 options='-csearch_path=%2'").arg(role, schema_);
}

QString TestServerRights::filled(QString sql) const
{
    return sql.replace(QLatin1String("%S"), schema_).replace(QLatin1String("%K"), kasa_).replace(QLatin1String("%T"), third_);
}

void TestServerRights::run_as(const QString &role, const QStringList &statements)
{
    pg::Connection conn(as(role));
    for (const QString &sql : statements)
        conn.exec(filled(sql).toStdString());
}

void TestServerRights::apply_readme_grants()
{
    const QString readme = QString::fromUtf8(test::read_all(QStringLiteral(TARVIK_SOURCE_DIR "/README.md")));
    const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
    QStringList statements;
    for (auto it = block.globalMatch(readme); it.hasNext();) {
        const QString sql = it.next().captured(1);
        if (!sql.contains(QLatin1String("GRANT USAGE ON SCHEMA public TO tarvik_kasa")))
            continue;
        for (QString statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            statement = statement.trimmed();
            if (statement.isEmpty())
                continue;
            statement.replace(QLatin1String("SCHEMA public"), QLatin1String("SCHEMA %S"));
            statement.replace(QLatin1String("tarvik_kasa"), QLatin1String("%K"));
            statements << statement;
        }
    }
    QVERIFY2(statements.size() >= 4, qPrintable(statements.join(QLatin1Char('\n'))));
    run_as(owner_, statements);
}

bool TestServerRights::may(const QString &role, const QString &table, const QString &right)
{
    return scalar_int(*admin_, QStringLiteral("SELECT has_table_privilege('%1', '%2', '%3')").arg(role, table, right)) == 1;
}

QString TestServerRights::history()
{
    return scalar_text(*admin_, QStringLiteral("SELECT (SELECT string_agg(m::text, ';' ORDER BY id) FROM stock_movements m) "
                                               "|| '|' || (SELECT string_agg(a::text, ';' ORDER BY id) FROM audit_log a)"));
}

// Everything a counter does through the program works with README's grants, a product's
// deletion included, while the role itself may not delete a movement.
void TestServerRights::readme_grants_work_the_shop()
{
    apply_readme_grants();
    QVERIFY(!may(kasa_, QStringLiteral("stock_movements"), QStringLiteral("DELETE")));
    QVERIFY(!may(kasa_, QStringLiteral("audit_log"), QStringLiteral("UPDATE")));

    std::unique_ptr<Database> counter;
    try {
        counter = Database::open_server(as(kasa_));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY(counter->add_category(QStringLiteral("Kablolar")));
    const std::optional<std::int64_t> id
        = counter->add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 5),
                                            QStringLiteral("kasa"));
    QVERIFY(id);
    QVERIFY(counter->update_stock(*id, -2, MOVEMENT_OUT, {}, {}, {}, QStringLiteral("kasa")).success);
    QVERIFY(counter->update_product(*id, test::simple_product(QStringLiteral("Kablo 2m"), QStringLiteral("K-1"), 7),
                                    QStringLiteral("kasa")));
    const std::int64_t audit_before = scalar_int(*admin_, QStringLiteral("SELECT count(*) FROM audit_log"));
    counter->log_event(QStringLiteral("kasa"), QStringLiteral("login"));
    QCOMPARE(scalar_int(*admin_, QStringLiteral("SELECT count(*) FROM audit_log")), audit_before + 1);
    QVERIFY(counter->add_user(QStringLiteral("depo"), QStringLiteral("Depo2026x"), QStringLiteral("editor")));
    counter->record_login_failure(QStringLiteral("depo"));
    QVERIFY(counter->verify_user(QStringLiteral("depo"), QStringLiteral("Depo2026x")));
    const std::optional<ProductRow> product = counter->get_product_by_id(*id);
    QVERIFY(product);
    QCOMPARE(product->quantity, 7);

    const QString movements_of = QStringLiteral("SELECT count(*) FROM stock_movements WHERE product_id = %1").arg(*id);
    QCOMPARE(scalar_int(*admin_, movements_of), 3);
    QVERIFY(counter->delete_product(*id));
    QCOMPARE(scalar_int(*admin_, QStringLiteral("SELECT count(*) FROM products WHERE id = %1").arg(*id)), 0);
    QCOMPARE(scalar_int(*admin_, movements_of), 0);
}

void TestServerRights::history_cannot_be_taken_back_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("change a movement") << "UPDATE stock_movements SET quantity_change = 100";
    QTest::newRow("delete a movement") << "DELETE FROM stock_movements WHERE id = (SELECT max(id) FROM stock_movements)";
    QTest::newRow("empty the movements") << "TRUNCATE stock_movements";
    QTest::newRow("change an audit row") << "UPDATE audit_log SET username = 'someone else'";
    QTest::newRow("delete an audit row") << "DELETE FROM audit_log";
    QTest::newRow("empty the audit log") << "TRUNCATE audit_log";
}

// With README's grants the counters' role is refused whatever would change a movement or
// an audit row, and the rows stay as they were.
void TestServerRights::history_cannot_be_taken_back()
{
    QFETCH(QString, sql);
    apply_readme_grants();
    {
        const std::unique_ptr<Database> counter = Database::open_server(as(kasa_));
        const std::optional<std::int64_t> id
            = counter->add_product_returning_id(test::simple_product(QStringLiteral("Priz"), QStringLiteral("P-1"), 4));
        QVERIFY(id);
        QVERIFY(counter->update_stock(*id, -1, MOVEMENT_OUT).success);
        counter->log_event(QStringLiteral("kasa"), QStringLiteral("login"));
    }
    const QString before = history();
    QVERIFY(before.contains(QLatin1String("kasa")));

    pg::Connection counter(as(kasa_));
    try {
        counter.exec(sql.toStdString());
        QFAIL("the counters' role changed the history");
    } catch (const sql::DatabaseError &e) {
        QCOMPARE(e.sqlstate(), QStringLiteral("42501")); // insufficient privilege
    }
    QCOMPARE(history(), before);
}

void TestServerRights::owner_start_narrows_wider_grants_data()
{
    QTest::addColumn<QStringList>("owner_grants");
    QTest::addColumn<QStringList>("kasa_grants");
    QTest::addColumn<QStringList>("others"); // who else must lose the rights
    QTest::newRow("earlier instructions") << QStringList() << QStringList() << QStringList();
    QTest::newRow("everyone") << QStringList{QStringLiteral("GRANT UPDATE, DELETE, TRUNCATE ON audit_log, stock_movements TO PUBLIC")}
                              << QStringList() << QStringList{QStringLiteral("public")};
    QTest::newRow("passed on with a grant option")
        << QStringList{QStringLiteral("GRANT ALL ON audit_log, stock_movements TO %K WITH GRANT OPTION")}
        << QStringList{QStringLiteral("GRANT SELECT, UPDATE, DELETE ON audit_log, stock_movements TO %T")}
        << QStringList{QStringLiteral("%T")};
}

// A database set up with wider grants: a start as the counters' role changes nothing (it
// could not); the owner's next start takes UPDATE, DELETE and TRUNCATE on the history back
// from everyone but itself, and the counters' role still works the shop.
void TestServerRights::owner_start_narrows_wider_grants()
{
    QFETCH(QStringList, owner_grants);
    QFETCH(QStringList, kasa_grants);
    QFETCH(QStringList, others);
    run_as(owner_, kEarlierGrants + owner_grants);
    run_as(kasa_, kasa_grants);
    QStringList losing{kasa_};
    for (const QString &role : others)
        losing << filled(role);
    const QStringList history_tables{QStringLiteral("audit_log"), QStringLiteral("stock_movements")};
    for (const QString &role : losing)
        for (const QString &table : history_tables)
            QVERIFY2(may(role, table, QStringLiteral("UPDATE")) && may(role, table, QStringLiteral("DELETE")),
                     qPrintable(role + QLatin1Char(' ') + table));

    std::optional<std::int64_t> id;
    {
        const std::unique_ptr<Database> counter = Database::open_server(as(kasa_));
        id = counter->add_product_returning_id(test::simple_product(QStringLiteral("Priz"), QStringLiteral("P-1"), 4));
        QVERIFY(id);
    }
    QVERIFY(may(kasa_, QStringLiteral("stock_movements"), QStringLiteral("DELETE")));

    Database::open_server(as(owner_)).reset();

    const QString granted_others = QStringLiteral(
        "SELECT count(*) FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a "
        "WHERE c.oid IN ('%1.audit_log'::regclass, '%1.stock_movements'::regclass) "
        "AND a.privilege_type IN ('UPDATE', 'DELETE', 'TRUNCATE') AND a.grantee <> c.relowner");
    QCOMPARE(scalar_int(*admin_, granted_others.arg(schema_)), 0);
    for (const QString &role : losing)
        for (const QString &table : history_tables)
            for (const QString &right : {QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("TRUNCATE")})
                QVERIFY2(!may(role, table, right), qPrintable(role + QLatin1Char(' ') + right + QLatin1Char(' ') + table));
    // What the counters need stays.
    for (const QString &table : history_tables)
        for (const QString &right : {QStringLiteral("SELECT"), QStringLiteral("INSERT")})
            QVERIFY2(may(kasa_, table, right), qPrintable(right + QLatin1Char(' ') + table));
    for (const QString &right : {QStringLiteral("UPDATE"), QStringLiteral("DELETE")})
        QVERIFY2(may(kasa_, QStringLiteral("products"), right), qPrintable(right));

    const std::unique_ptr<Database> counter = Database::open_server(as(kasa_));
    QVERIFY(counter->update_stock(*id, -1, MOVEMENT_OUT).success);
    pg::Connection raw(as(kasa_));
    try {
        raw.exec("DELETE FROM stock_movements");
        QFAIL("the counters' role still deletes movements");
    } catch (const sql::DatabaseError &e) {
        QCOMPARE(e.sqlstate(), QStringLiteral("42501"));
    }
    QVERIFY(counter->delete_product(*id));
    QCOMPARE(scalar_int(*admin_, QStringLiteral("SELECT count(*) FROM stock_movements WHERE product_id = %1").arg(*id)), 0);
}

TARVIK_TEST_MAIN(TestServerRights)
#include "test_server_rights.moc"
