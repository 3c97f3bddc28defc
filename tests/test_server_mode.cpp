// Several PCs on one server: what one of them books shows in the others' windows, the
// last-administrator rule holds between sessions, and a session the server ends (or a
// server shut down under the window) fails its command with a clear message and is taken
// up again by the next one.

#include "store/accounts.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/sql.h"
#include "tests/modal_dialogs.h"
#include "tests/pg_test_server.h"
#include "tests/private_pg_server.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/live_updates.h"
#include "ui/main_window.h"
#include "ui/stock_commands.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

using namespace tarvik;

namespace {

std::int64_t shown_quantity(const test::WindowParts &ui, std::int64_t id)
{
    const int row = ui.model->row_of(id);
    if (row < 0)
        return -1;
    return ui.model->index(row, ProductTableModel::QUANTITY_COLUMN).data(Qt::EditRole).toLongLong();
}

} // namespace

class TestServerMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void booking_elsewhere_reaches_the_window();
    void many_changes_at_once_reload_the_table();
    void demoting_the_last_two_admins_at_once_leaves_one();
    void ended_session_fails_clearly_then_reconnects();
    void stopped_server_fails_commands_clearly_then_reconnects();
    void role_with_table_rights_only_works_the_counter();

private:
    std::unique_ptr<Database> db_;
};

void TestServerMode::init()
{
    QString why;
    if (test::pg_test_conninfo(why).isEmpty())
        QFAIL(qPrintable(why));
    db_ = Database::open_server(test::fresh_server_schema());
}

void TestServerMode::cleanup() { db_.reset(); }

void TestServerMode::booking_elsewhere_reaches_the_window()
{
    const std::int64_t kept = *db_->add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 4));
    const std::int64_t booked = *db_->add_product_returning_id(test::simple_product(QStringLiteral("Priz"), QStringLiteral("P-1"), 10));

    MainWindow w(*db_, QLatin1String(DEFAULT_ADMIN_USERNAME));
    const test::WindowParts ui(w);
    auto *live = w.findChild<LiveProductUpdates *>();
    QVERIFY(live);
    QSignalSpy listening(live, &LiveProductUpdates::listening);
    QVERIFY(listening.wait(10000));

    // The user looks at the other product, under a sort of their own.
    ui.product_table->sortByColumn(ProductTableModel::QUANTITY_COLUMN, Qt::DescendingOrder);
    const QModelIndex kept_cell = ui.proxy_model->mapFromSource(ui.model->index(ui.model->row_of(kept), 0));
    ui.product_table->selectionModel()->setCurrentIndex(kept_cell, QItemSelectionModel::ClearAndSelect
                                                                      | QItemSelectionModel::Rows);

    const std::unique_ptr<Database> other = test::another_store(*db_);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(other->update_stock(booked, -7, MOVEMENT_OUT).success);
    QTRY_COMPARE_WITH_TIMEOUT(shown_quantity(ui, booked), 3, 5000);
    qInfo("commit to the window's model: %lld ms", static_cast<long long>(clock.elapsed()));

    // Now the booked product sorts below the other one; the selection stayed on its row.
    const QModelIndex current = ui.product_table->selectionModel()->currentIndex();
    QCOMPARE(ui.proxy_model->mapToSource(current).row(), ui.model->row_of(kept));
    QCOMPARE(ui.proxy_model->mapToSource(ui.proxy_model->index(0, 0)).row(), ui.model->row_of(kept));

    // A product added and one deleted elsewhere come and go too.
    const std::int64_t added = *other->add_product_returning_id(test::simple_product(QStringLiteral("Fiş"), QStringLiteral("F-1"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(shown_quantity(ui, added), 2, 5000);
    QVERIFY(other->delete_product(kept));
    QTRY_COMPARE_WITH_TIMEOUT(ui.model->row_of(kept), -1, 5000);
    QCOMPARE(ui.model->rowCount(), 2);
}

void TestServerMode::many_changes_at_once_reload_the_table()
{
    MainWindow w(*db_, QLatin1String(DEFAULT_ADMIN_USERNAME));
    const test::WindowParts ui(w);
    auto *live = w.findChild<LiveProductUpdates *>();
    QVERIFY(live);
    QSignalSpy listening(live, &LiveProductUpdates::listening);
    QVERIFY(listening.wait(10000));

    // One transaction elsewhere adds more products than are read one by one.
    const std::unique_ptr<Database> other = test::another_store(*db_);
    const int count = LiveProductUpdates::MAX_SINGLE_REFRESHES + 50;
    {
        sql::Transaction tx(other->connection());
        for (int i = 0; i < count; ++i)
            QVERIFY(other->add_product(test::simple_product(QStringLiteral("Ürün %1").arg(i), QStringLiteral("U-%1").arg(i), i)));
        tx.commit();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ui.model->rowCount(), count, 10000);
    QCOMPARE(ui.model->index(ui.model->row_of(other->find_product_by_scan(QStringLiteral("U-77")).value()),
                            ProductTableModel::QUANTITY_COLUMN)
                 .data(Qt::EditRole)
                 .toLongLong(),
             77);
}

void TestServerMode::demoting_the_last_two_admins_at_once_leaves_one()
{
    const std::unique_ptr<Database> first = test::another_store(*db_);
    const std::unique_ptr<Database> second = test::another_store(*db_);
    // Two administrators besides the first one, who steps down.
    QVERIFY(db_->add_user(QStringLiteral("ayse"), QStringLiteral("Parola-12345"), QStringLiteral("admin")));
    QVERIFY(db_->add_user(QStringLiteral("mert"), QStringLiteral("Parola-12345"), QStringLiteral("admin")));
    QVERIFY(db_->set_user_role(QLatin1String(DEFAULT_ADMIN_USERNAME), QStringLiteral("viewer")));

    // Each round both sessions demote one of the two at the same moment.
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        std::barrier start(2);
        std::atomic_int passed{0};
        const auto demote = [&](Database &session, const QString &name) {
            start.arrive_and_wait();
            if (session.set_user_role(name, QStringLiteral("editor")))
                ++passed;
        };
        std::thread a(demote, std::ref(*first), QStringLiteral("ayse"));
        std::thread b(demote, std::ref(*second), QStringLiteral("mert"));
        a.join();
        b.join();
        QCOMPARE(passed.load(), 1);
        QCOMPARE(db_->count_admins(), 1);
        QVERIFY(db_->set_user_role(QStringLiteral("ayse"), QStringLiteral("admin")));
        QVERIFY(db_->set_user_role(QStringLiteral("mert"), QStringLiteral("admin")));
    }
}

void TestServerMode::ended_session_fails_clearly_then_reconnects()
{
    const std::int64_t id = *db_->add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 5));
    std::int64_t pid = 0;
    {
        sql::Statement own(db_->connection(), "SELECT pg_backend_pid()");
        QVERIFY(own.step());
        pid = own.int64(0);
    }
    {
        // What an administrator's restart or a dropped link does to the session.
        QString why;
        pg::Connection admin(test::pg_test_conninfo(why));
        pg::Statement end(admin, "SELECT pg_terminate_backend(CAST(?1 AS integer))");
        end.bind(1, pid);
        QVERIFY(end.step());
        QCOMPARE(end.int64(0), 1);
    }
    // A read fails with the lost link in its words; a booking fails as one, writing nothing.
    try {
        db_->get_all_products();
        QFAIL("a read on an ended session succeeded");
    } catch (const sql::DatabaseError &e) {
        QVERIFY2(e.is_connection_lost(), qPrintable(e.message()));
    }
    // The next command connects again and works.
    QCOMPARE(db_->get_product_by_id(id)->quantity, 5);
    QVERIFY(db_->update_stock(id, -2, MOVEMENT_OUT).success);
    QCOMPARE(db_->get_product_by_id(id)->quantity, 3);
    QCOMPARE(db_->get_movements_for_product(id).size(), 2u);
}

void TestServerMode::stopped_server_fails_commands_clearly_then_reconnects()
{
    // A server of this test's own: the shared one serves the other suites meanwhile.
    test::PrivateServer server;
    QVERIFY2(!server.conninfo().isEmpty(), "the private server did not start");
    std::unique_ptr<Database> db = Database::open_server(server.conninfo());
    const std::int64_t id = *db->add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 5));

    test::RecordingPrompts prompts;
    MainWindow w(*db, QLatin1String(DEFAULT_ADMIN_USERNAME));
    const test::WindowParts ui(w);
    auto *live = w.findChild<LiveProductUpdates *>();
    QVERIFY(live);
    QSignalSpy listening(live, &LiveProductUpdates::listening);
    QVERIFY(listening.wait(10000));
    ui.product_table->selectionModel()->select(ui.proxy_model->mapFromSource(ui.model->index(ui.model->row_of(id), 0)),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto sell = [&w](const QString &quantity) {
        bool answered = false;
        test::when_modal<StockMovementDialog>([&answered, quantity](StockMovementDialog *d) {
            d->quantity_input->setText(quantity);
            d->ok_button->click();
            answered = true;
        });
        test::named(w, "stock_out_action")->trigger();
        return answered;
    };

    QVERIFY(server.halt());
    // The booking fails as such, and says why.
    QVERIFY(sell(QStringLiteral("2")));
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].kind, ui::Prompts::Kind::Critical);
    QCOMPARE(prompts.shown[0].text, ui.texts()[u"msg.connection_lost"]);
    // So does any other command while the server is down, with libpq's reason below.
    test::named<StockCommands>(w, "StockCommands")->show_movement_history(id);
    QCOMPARE(prompts.shown.size(), 2);
    QVERIFY2(prompts.shown[1].text.startsWith(ui.texts()[u"msg.connection_lost"] + QLatin1Char('\n')),
             qPrintable(prompts.shown[1].text));
    QCOMPARE(shown_quantity(ui, id), 5);

    QVERIFY(server.resume());
    // The next command connects again; the first booking left nothing behind.
    QVERIFY(sell(QStringLiteral("2")));
    QCOMPARE(prompts.shown.size(), 2);
    QCOMPARE(db->get_product_by_id(id)->quantity, 3);
    QCOMPARE(db->get_movements_for_product(id).size(), 2u);
    QCOMPARE(shown_quantity(ui, id), 3);

    // The window listens again, and another PC's booking reaches it.
    QTRY_VERIFY_WITH_TIMEOUT(listening.size() >= 2, 20000);
    const std::unique_ptr<Database> other = Database::open_server(server.conninfo());
    QVERIFY(other->update_stock(id, -1, MOVEMENT_OUT).success);
    QTRY_COMPARE_WITH_TIMEOUT(shown_quantity(ui, id), 2, 5000);
    QCOMPARE(prompts.shown.size(), 2);
}

// The PCs' role gets only rights on the tables (README, "Several PCs"): it must be able
// to open the store the owner made, sell and add, and be unable to change the tables.
void TestServerMode::role_with_table_rights_only_works_the_counter()
{
    const QString owner_conninfo = db_->server_conninfo();
    QString schema;
    {
        sql::Statement current(db_->connection(), "SELECT current_schema()");
        QVERIFY(current.step());
        schema = current.text(0);
    }
    const std::int64_t id = *db_->add_product_returning_id(test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 5));
    static int made = 0;
    const QString role = QStringLiteral("kasa_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    {
        QString why;
        pg::Connection admin(test::pg_test_conninfo(why));
        const auto run = [&admin](const QString &sql) { admin.exec(sql.toStdString()); };
        run(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        run(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, role));
        run(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1.categories, %1.users, %1.audit_log, "
                           "%1.products, %1.stock_movements TO %2").arg(schema, role));
        run(QStringLiteral("GRANT USAGE, SELECT ON SEQUENCE %1.categories_id_seq, %1.users_id_seq, "
                           "%1.audit_log_id_seq, %1.products_id_seq, %1.stock_movements_id_seq TO %2")
                .arg(schema, role));
        run(QStringLiteral("GRANT SELECT ON %1.tarvik_schema TO %2").arg(schema, role));
    }
    // The last user= of a connection text is the one that counts.
    std::unique_ptr<Database> counter;
    try {
        counter = Database::open_server(owner_conninfo + QStringLiteral(" user=%1").arg(role));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY(counter->update_stock(id, -2, MOVEMENT_OUT).success);
    QVERIFY(counter->add_product_returning_id(test::simple_product(QStringLiteral("Priz"), QStringLiteral("P-1"), 3)));
    counter->log_event(QStringLiteral("kasa"), QStringLiteral("login"));
    QCOMPARE(db_->get_product_by_id(id)->quantity, 3);
    try {
        counter->connection().exec("DROP TABLE stock_movements");
        QFAIL("the counters' role dropped a table");
    } catch (const sql::DatabaseError &e) {
        QCOMPARE(e.sqlstate(), QStringLiteral("42501")); // insufficient privilege
    }
}

TARVIK_GUI_TEST_MAIN(TestServerMode)
#include "test_server_mode.moc"
