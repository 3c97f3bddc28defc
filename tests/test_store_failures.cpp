// A store that fails under the program while it runs: read-only, locked by another
// program, full, or damaged. Sign-in and the main window's commands must answer with the
// error box, keep running and leave nothing half-written.

#include "base/logging.h"
#include "app/login_window.h"
#include "app/main_application.h"
#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/database.h"
#include "store/text_rules.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTextEdit>

#include <memory>

using namespace tarvik;
using tarvik::test::audit;
using tarvik::test::when_modal;
using Kind = ui::Prompts::Kind;

namespace {
// Writable storage at file level, as main() would get it, because each row builds a
// MainApplication on these and they must outlive it. The list ends with a null pointer that argc_
// does not count.
char arg0[] = "tarvik";
char *argv_[] = {arg0, nullptr};
int argc_ = 1;

constexpr char kPassword[] = "Depo2026x";

QString log_text()
{
    // The path is built from the environment's first APPDATA folder, not from the one init() sets
    // for each row. setup_logging() runs in initTestCase(), before the first init(), so the log
    // stays where it was opened.
    return QString::fromUtf8(test::read_all(test::TestEnvironment::instance()->appdata() + "/Tarvik/logs/tarvik.log"));
}

// Everything a failed command could have half-written, read through a connection of its own.
QStringList store_state(const QString &file)
{
    // A separate connection is not touched by settings made on the program's own one, such as
    // query_only, and it sees what is committed and nothing else. An exclusive lock in the store's
    // write-ahead mode still lets it read.
    sql::Connection c(file);
    QStringList rows;
    // Each row becomes one string, so that two states can be compared as plain lists. In SQL,
    // joining NULL to a text gives NULL, which would blank the whole row; COALESCE keeps rows
    // without notes or user name readable.
    for (const char *query : {"SELECT username || ':' || failed_attempts || ':' || locked_until FROM users ORDER BY id",
                              "SELECT id || ':' || product_name || ':' || quantity || ':' || COALESCE(notes, '') "
                              "FROM products ORDER BY id",
                              "SELECT product_id || ':' || quantity_change FROM stock_movements ORDER BY id",
                              "SELECT id || ':' || category_name FROM categories ORDER BY id",
                              "SELECT action || ':' || COALESCE(username, '') FROM audit_log ORDER BY id"}) {
        sql::Statement s(c, query);
        while (s.step())
            rows << s.text(0);
        // Marks the end of a table, so that a row missing from one and a like one added to the
        // next cannot even out.
        rows << QStringLiteral("--");
    }
    return rows;
}
} // namespace

// Each row follows one path: init() builds a fresh store and application, apply_fault() breaks the
// store under the running program, a sign-in or command runs into it, and lift_fault() makes the
// store usable again for the last comparison. Error boxes land in prompts_, where the tests count
// and read them.
class TestStoreFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sign_in_survives_a_failing_store_data();
    void sign_in_survives_a_failing_store();
    void forced_password_change_survives_a_read_only_store();
    void commands_survive_a_failing_store_data();
    void commands_survive_a_failing_store();

private:
    void sign_in(const QString &name, const QString &password);
    void apply_fault(const QString &fault);
    void lift_fault(const QString &fault);
    void select_row(const test::WindowParts &ui, int row);
    QStringList table_names(const test::WindowParts &ui);

    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<MainApplication> app_;
    // Second connection that holds the lock while the fault is "locked"; null at other times.
    std::unique_ptr<sql::Connection> blocker_;
    QString file_;
};

void TestStoreFailures::initTestCase() { setup_logging(); }

void TestStoreFailures::init()
{
    static int n = 0;
    const QString dir = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("fail%1").arg(++n));
    // Must be set before MainApplication is built, because the application chooses its store's
    // folder then. Every row thus starts with a new database.
    qputenv("APPDATA", dir.toLocal8Bit());
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    app_ = std::make_unique<MainApplication>(argc_, argv_);
    QVERIFY(app_->db);
    // Kept for the helpers that open the same file beside the program.
    file_ = app_->db->db_file();
    QVERIFY(app_->db->add_user("depo", kPassword, "admin"));
    ProductFormData p;
    p.name = "Vida";
    p.code = "V-1";
    p.quantity = 5;
    QVERIFY(app_->db->add_product(p));
    // The same form is used again, so Somun has quantity 5 as well. It is added last and therefore
    // stands first in the table, which lists the newest product first.
    p.name = "Somun";
    p.code = "S-0";
    QVERIFY(app_->db->add_product(p));
    // Waiting out another program's write lock takes this long instead of five seconds.
    app_->db->connection().exec("PRAGMA busy_timeout = 200");
}

void TestStoreFailures::cleanup()
{
    // The lock goes first, so that the application can close its store without running into it,
    // and the prompts go last, since the application may use them until it is gone.
    blocker_.reset();
    app_.reset();
    prompts_.reset();
}

void TestStoreFailures::sign_in(const QString &name, const QString &password)
{
    // The Return key is handled before keyClick() comes back, so a caller can look at the windows
    // and error boxes straight after this call.
    LoginWindow *w = app_->login_window;
    w->username_input->setText(name);
    w->password_input->setText(password);
    QTest::keyClick(w->password_input, Qt::Key_Return);
}

void TestStoreFailures::apply_fault(const QString &fault)
{
    sql::Connection &store = app_->db->connection();
    if (fault == "read-only") {
        // What the engine answers for a file that has become read-only under it.
        store.exec("PRAGMA query_only = 1");
    } else if (fault == "locked") {
        blocker_ = std::make_unique<sql::Connection>(file_);
        // Takes the lock at once instead of at the first write. The program's writes then wait out
        // their 200 ms and fail with "locked".
        blocker_->exec("BEGIN EXCLUSIVE");
    } else if (fault == "full") {
        // No page beyond the present ones, and the free room in them used up.
        sql::Statement count(store, "PRAGMA page_count");
        QVERIFY(count.step());
        // The limit equals the present size, so the file cannot grow by even one page. With 12
        // pages in the file, for example, the limit becomes 12.
        const QString limit = QStringLiteral("PRAGMA max_page_count = %1").arg(count.int64(0));
        store.exec(limit.toStdString());
        // The free room inside a table's last page can be used by that table alone. Both tables
        // are filled, since audit entries and bookings would otherwise still find a place.
        for (const char *insert : {"INSERT INTO audit_log (ts, action, detail) VALUES ('', 'filler', ?1)",
                                   "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                                   "movement_date, notes) VALUES (1, 0, 'filler', '', ?1)"}) {
            try {
                for (int i = 0; i < 10000; ++i) {
                    // Every insert is a transaction of its own: those that fitted stay, and only
                    // the one that failed is undone. Small rows leave little room behind when the
                    // file is full.
                    sql::Statement fill(store, insert);
                    fill.bind(1, QString(40, QLatin1Char('x')));
                    fill.run();
                }
                // 10000 rows are far more than the free room can hold, so getting here means that
                // the limit did not take effect.
                QFAIL("the file never filled up");
            } catch (const sql::DatabaseError &e) {
                QVERIFY2(e.message().contains("full"), qPrintable(e.message()));
            }
        }
    } else if (fault == "damaged") {
        // Everything in the file itself, then every page but the first overwritten.
        store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        // The log had to be emptied into the file first. Pages still in the write-ahead log would
        // be read from there, and the damage below would go unseen.
        QFile f(file_);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 4096);
        // The first 4096 bytes hold the database header. Left as they are, the file is still
        // recognised as a database and the failure comes from its contents, reported as
        // "malformed".
        QVERIFY(f.seek(4096));
        QVERIFY(f.write(QByteArray(f.size() - 4096, '\x5a')) > 0);
        f.close();
        store.exec("PRAGMA shrink_memory"); // forget the pages read so far
    }
}

void TestStoreFailures::lift_fault(const QString &fault)
{
    // "full" and "damaged" have no branch. Rows with a damaged file return before they get here,
    // and a full file can still be read for the comparison with its limit in place.
    if (fault == "read-only")
        app_->db->connection().exec("PRAGMA query_only = 0");
    else if (fault == "locked")
        blocker_.reset(); // never committed: rolled back
}

void TestStoreFailures::select_row(const test::WindowParts &ui, int row)
{
    // Any column would do for the index, because the Rows flag widens the selection to the whole
    // row. ClearAndSelect drops the row chosen before.
    ui.product_table->selectionModel()->select(ui.proxy_model->index(row, 1),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QStringList TestStoreFailures::table_names(const test::WindowParts &ui)
{
    // Read through the proxy, so the names come in the order and with the filter the user sees.
    QStringList names;
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r)
        names << ui.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString();
    return names;
}

void TestStoreFailures::sign_in_survives_a_failing_store_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("password");
    // A piece of the engine's own message that the error box must contain.
    QTest::addColumn<QString>("engine");
    // Both passwords must meet the fault: a wrong one is counted in the user's row and a right one
    // is entered in the audit log, so neither sign-in gets by without a write.
    QTest::newRow("read-only, wrong password") << "read-only" << "Yanlis123" << "readonly";
    QTest::newRow("read-only, right password") << "read-only" << kPassword << "readonly";
    QTest::newRow("locked, wrong password") << "locked" << "Yanlis123" << "locked";
    QTest::newRow("locked, right password") << "locked" << kPassword << "locked";
    QTest::newRow("damaged while running") << "damaged" << kPassword << "malformed";
}

void TestStoreFailures::sign_in_survives_a_failing_store()
{
    QFETCH(QString, fault);
    QFETCH(QString, password);
    QFETCH(QString, engine);
    const QStringList before = store_state(file_);
    apply_fault(fault);
    // Shows that the fault itself changed no row, so a later difference would come from the
    // sign-in. A damaged file cannot be read, and the || keeps store_state() from trying.
    QCOMPARE(fault == "damaged" || store_state(file_) == before, true);

    sign_in("depo", password);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Hata"));
    QVERIFY(prompts_->shown[0].text.startsWith(QStringLiteral("Beklenmedik bir hata oluştu.\n")));
    QVERIFY2(prompts_->shown[0].text.contains(engine), qPrintable(prompts_->shown[0].text));
    QVERIFY(app_->login_window && app_->login_window->isVisible());
    QVERIFY(!app_->main_window);
    QVERIFY(!app_->current_user);
    // section('\n', 1) is everything after the first line of the box, which is the engine's
    // message. The log must carry the same words.
    QVERIFY(log_text().contains("handle_login başarısız: " + prompts_->shown[0].text.section('\n', 1)));
    if (fault == "damaged")
        return;

    // Nothing was half-written, and once the fault is gone the same window signs in.
    lift_fault(fault);
    QCOMPARE(store_state(file_), before);
    sign_in("depo", kPassword);
    // Still the one box from the failed attempt: the second sign-in went through without another.
    QCOMPARE(prompts_->shown.size(), 1);
    QVERIFY(app_->main_window && app_->main_window->isVisible());
    QCOMPARE(audit(*app_->db).last().action, QStringLiteral("login_success"));
}

void TestStoreFailures::forced_password_change_survives_a_read_only_store()
{
    // The first administrator must choose a new password; the file turns read-only
    // while the dialog is open.
    const QString credentials = QFileInfo(file_).absoluteDir().filePath("ILK_GIRIS_BILGILERI.txt");
    // The fourth line of the file has the form "label: password", and what follows the first ": "
    // is taken. The length check after it fails early if the layout changes, instead of letting a
    // wrong text be tried as the password.
    const QString temporary = QString::fromUtf8(test::read_all(credentials)).split("\r\n").value(3).section(": ", 1);
    QCOMPARE(temporary.size(), 14);
    bool answered = false;
    // Must be set up before sign_in(), which does not return while the dialog is open. The handler
    // runs from the dialog's own event loop.
    when_modal<PasswordChangeDialog>([&](PasswordChangeDialog *d) {
        // Only now, after the temporary password was accepted, so that the failing write is the
        // one that saves the new password.
        app_->db->connection().exec("PRAGMA query_only = 1");
        d->new_password_input->setText("Çiçek2026");
        d->repeat_input->setText("Çiçek2026");
        QTest::mouseClick(d->ok_button, Qt::LeftButton);
        answered = true;
    });
    sign_in("zelvoran", temporary);
    // Proves that the dialog opened and the handler ran to its end. Without it, a sign-in that
    // failed earlier could look the same.
    QVERIFY(answered);
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QVERIFY(prompts_->shown[0].text.startsWith(QStringLiteral("Beklenmedik bir hata oluştu.\n")));
    QVERIFY2(prompts_->shown[0].text.contains("readonly"), qPrintable(prompts_->shown[0].text));
    QVERIFY(app_->login_window && app_->login_window->isVisible());
    QVERIFY(!app_->main_window);
    QVERIFY(!app_->current_user);

    app_->db->connection().exec("PRAGMA query_only = 0");
    // Neither half of the change was kept: the demand for a new password still stands, and the
    // temporary one is still valid.
    QVERIFY(app_->db->needs_password_change("zelvoran"));
    QVERIFY(app_->db->verify_user("zelvoran", temporary));
}

void TestStoreFailures::commands_survive_a_failing_store_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("engine"); // empty: the command's own text, without the engine's
    // "full" comes with long texts for an edit and with a small row for a booking, and both have
    // to fail. The filler rows in apply_fault() are what makes the small one fail.
    QTest::newRow("booking, full disk") << "full" << "book" << "";
    QTest::newRow("booking, locked") << "locked" << "book" << "";
    QTest::newRow("edit, full disk") << "full" << "edit" << "full";
    QTest::newRow("edit, read-only") << "read-only" << "edit" << "readonly";
    QTest::newRow("new product, locked") << "locked" << "add" << "locked";
    QTest::newRow("new category, read-only") << "read-only" << "category" << "readonly";
    QTest::newRow("refresh, damaged") << "damaged" << "refresh" << "malformed";
    QTest::newRow("selection, damaged") << "damaged" << "select" << "malformed";
}

void TestStoreFailures::commands_survive_a_failing_store()
{
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(QString, engine);
    sign_in("depo", kPassword);
    // A QPointer turns null when the window is destroyed, so the later check can tell a closed
    // window from one that is still there.
    QPointer<MainWindow> w = app_->main_window;
    QVERIFY(w && w->isVisible());
    const test::WindowParts ui(*w);
    const QStringList names = {"Somun", "Vida"};
    QCOMPARE(table_names(ui), names);
    select_row(ui, 0);
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("Somun"));
    // Kept to show later that a failed booking of 3 did not move the displayed stock.
    const QString shown_stock = ui.detail_stock_label->text();
    apply_fault(fault);
    // As the fault left it (a full file holds the test's filler rows).
    const QStringList before = fault == "damaged" ? QStringList() : store_state(file_);

    bool form_stayed_open = false;
    if (command == "book") {
        // The handler is registered first because trigger() returns only after the dialog has
        // closed.
        when_modal<StockMovementDialog>([](StockMovementDialog *d) {
            d->quantity_input->setText("3");
            d->ok_button->click();
        });
        test::named(*w, "stock_in_action")->trigger();
    } else if (command == "edit" || command == "add") {
        // Long texts (each as long as the store takes) need pages the full file does not have.
        const auto fill = [&form_stayed_open, command](BaseProductDialog *d) {
            d->notes_input->setPlainText(QString(FREE_TEXT_MAX_CHARACTERS, QLatin1Char('n')));
            for (QLineEdit *field : {d->supplier_input, d->project_name_input, d->customer_input, d->invoice_input})
                field->setText(QString(FREE_TEXT_MAX_CHARACTERS, QLatin1Char('t')));
            if (command == "add") {
                // The name may repeat, but the code differs from Somun's "S-0", so that the
                // store's fault is what stops the save and not a clash of codes.
                d->name_input->setText("Somun");
                d->code_input->setText("S-1");
                d->quantity_input->setText("2");
            }
            d->save_button->click();
            // Read right after the failed save and before reject(): the form must still be there
            // with what the user typed. The reject() then ends the dialog, without which the
            // command would never return.
            form_stayed_open = d->isVisible();
            d->reject();
        };
        if (command == "edit") {
            when_modal<ModifyProductDialog>(fill);
            test::named<ProductCommands>(*w, "ProductCommands")->modify_product(ui.model->id_at(0));
        } else {
            when_modal<AddProductDialog>(fill);
            test::named<ProductCommands>(*w, "ProductCommands")->open_add_product_dialog();
        }
        QVERIFY(form_stayed_open);
    } else if (command == "category") {
        // The answer for the name prompt has to be queued before the action asks for it.
        prompts_->text_answers = {QStringLiteral("Bağlantı")};
        test::named(*w, "cat_add_action")->trigger();
    } else if (command == "refresh") {
        // The reload reads on a worker thread; its failure is told when it ends.
        QSignalSpy reloaded(w.data(), &MainWindow::products_reloaded);
        ui.refresh_btn->click();
        // The reload can already be over when click() returns, and waiting for a signal that has
        // come would run into the time limit. So it waits only while a reload is running.
        QVERIFY(!w->reload_running() || reloaded.wait(60000));
    } else {
        // Choosing another product makes the detail panel read it from the damaged file.
        select_row(ui, 1);
    }

    QVERIFY(w && w->isVisible());
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Critical);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Hata"));
    if (engine.isEmpty()) {
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("Beklenmedik bir hata oluştu."));
    } else {
        QVERIFY(prompts_->shown[0].text.startsWith(QStringLiteral("Beklenmedik bir hata oluştu.\n")));
        QVERIFY2(prompts_->shown[0].text.contains(engine), qPrintable(prompts_->shown[0].text));
    }
    // The table keeps what it showed; the panel shows no other product's details.
    QCOMPARE(table_names(ui), names);
    if (command == "select") {
        // The product could not be read, so the panel is emptied. Leaving Somun's details beside
        // the newly selected Vida would be misleading.
        QCOMPARE(ui.detail_name_label->text(), QStringLiteral("-"));
        QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("-"));
    } else {
        QCOMPARE(ui.detail_stock_label->text(), shown_stock);
    }
    if (!engine.isEmpty())
        QVERIFY(log_text().contains(QStringLiteral("başarısız: ") + prompts_->shown[0].text.section('\n', 1)));
    if (fault == "damaged")
        return;

    lift_fault(fault);
    // For a full file the list from before includes the filler rows, so the comparison still holds
    // exactly.
    QCOMPARE(store_state(file_), before);
}

TARVIK_GUI_TEST_MAIN(TestStoreFailures)
#include "test_store_failures.moc"
