// The data check: a file whose stock figures are off in the ways that matter is reported
// exactly, a sound one is in order, a correction books one adjustment of the difference
// there is at the moment of the write, and the window runs the check on a worker.

#include "base/paths.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/command_context.h"
#include "ui/dialogs/ledger_check_dialog.h"
#include "ui/ledger_check_commands.h"
#include "ui/ledger_check_job.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>

#include <memory>

using namespace tarvik;

// Lets the enum travel in a QVariant, which the data columns and QFETCH need. The macro has to
// stand outside any namespace and ahead of its first use.
Q_DECLARE_METATYPE(tarvik::LedgerReport::Depth)

namespace tarvik {
// Qt Test finds this overload through the namespace of its argument and prints the result when a
// comparison fails. It frees the text with delete[], so the text must come from qstrdup. Name and
// code go into one arg() call so that a percent sign in the name can't swallow the code.
inline char *toString(const LedgerDifference &d)
{
    return qstrdup(QStringLiteral("{%1, %2, %3, stored %4, sum %5}")
                       .arg(d.product_id)
                       .arg(d.product_name, d.product_code)
                       .arg(d.stored_quantity)
                       .arg(d.movement_sum)
                       .toUtf8()
                       .constData());
}
// Prints the count beside the row ids because the two are separate fields and the list may be
// shorter than the count.
inline char *toString(const ForeignKeyBreach &b)
{
    QStringList rows;
    for (std::int64_t id : b.rowids)
        rows << QString::number(id);
    return qstrdup(QStringLiteral("{%1 -> %2: %3 (%4)}").arg(b.table, b.parent).arg(b.count).arg(rows.join(',')).toUtf8().constData());
}
} // namespace tarvik

namespace {

// The ids and expected findings of the fixture file.
struct Fixture {
    std::int64_t raised = 0;     // stock raised behind the movements' back: +3
    std::int64_t booked = 0;     // a movement booked without the stock: -2
    std::int64_t bare = 0;       // stock and no movement at all: +7
    std::int64_t balanced = 0;   // in order
    std::int64_t deleted = 0;    // deleted without foreign keys: its movement stays
    std::int64_t homeless = 0;   // its category deleted without foreign keys
    std::int64_t far_away = 9001; // the product of two more stray movements, never there
};

void exec(sql::Connection &c, std::string_view sql_text) { c.exec(sql_text); }

// Adds a product through the store, which books its opening movement, so it starts balanced. The
// barcode is cleared so that several sample products can share a file. A failure ends the program
// with qFatal, since QVERIFY returns without a value and can't be used in a function that returns
// one.
std::int64_t add(Database &db, const QString &code, std::int64_t quantity, std::optional<std::int64_t> category = {})
{
    ProductFormData p = test::sample_product(code, category);
    p.name = QStringLiteral("Ürün ") + code;
    p.barcode = std::nullopt;
    p.quantity = quantity;
    const std::optional<std::int64_t> id = db.add_product_returning_id(p, QStringLiteral("zelvoran"));
    if (!id)
        qFatal("cannot add a product");
    return *id;
}

// Off as an older program, a crash or a hand edit could leave a file, through a
// connection of its own without foreign keys.
Fixture break_ledger(Database &db)
{
    // The products are first added properly through the store, and only then is the file altered
    // behind its back; each later statement causes one known fault.
    Fixture f;
    if (!db.add_category(QStringLiteral("Geçici")))
        qFatal("cannot add a category");
    const std::int64_t category = db.get_all_categories().front().id;

    // A, B and F must be added in this order among themselves, because expected_report() lists the
    // differences that way.
    f.raised = add(db, QStringLiteral("A"), 10);
    f.deleted = add(db, QStringLiteral("D"), 4);
    f.booked = add(db, QStringLiteral("B"), 5);
    f.balanced = add(db, QStringLiteral("C"), 6);
    f.homeless = add(db, QStringLiteral("E"), 1, category);
    f.bare = add(db, QStringLiteral("F"), 0);
    // Gives the sound product two movements, 6 and -2, against a stock of 4, so that a sum over
    // several rows is shown to agree.
    if (!db.update_stock(f.balanced, -2, MOVEMENT_OUT).success)
        qFatal("cannot book");

    sql::Connection raw(db.db_file());
    // The setting belongs to this connection alone and SQLite ignores it inside a transaction, so
    // it comes before the writes. With foreign keys enforced, the deletes and the stray inserts
    // below could be refused or could take their dependents along.
    exec(raw, "PRAGMA foreign_keys = OFF");
    // Stock becomes 13 while the movements still add up to 10.
    sql::Statement(raw, "UPDATE products SET quantity = quantity + 3 WHERE id = ?1").bind(1, f.raised).run();
    // Movements become 5 + 2 = 7 while the stock stays 5.
    sql::Statement(raw, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
                        "VALUES (?1, 2, 'Giriş', '2024-01-01 10:00:00')")
        .bind(1, f.booked)
        .run();
    // Product F was added with 0 and so has no opening movement; its whole stock of 7 is
    // unexplained.
    sql::Statement(raw, "UPDATE products SET quantity = 7 WHERE id = ?1").bind(1, f.bare).run();
    // The opening movement of 4 stays behind and becomes the first stray row.
    sql::Statement(raw, "DELETE FROM products WHERE id = ?1").bind(1, f.deleted).run();
    // Two rows for one absent product, so that the number of stray movements (3) differs from the
    // number of products they name (2).
    for (int i = 0; i < 2; ++i) {
        sql::Statement(raw, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
                            "VALUES (?1, 5, 'Giriş', '2024-01-01 10:00:00')")
            .bind(1, f.far_away)
            .run();
    }
    // Product E keeps the id of a category that is gone. Its stock of 1 still matches its opening,
    // so it shows up as a broken reference and not as a difference.
    sql::Statement(raw, "DELETE FROM categories WHERE id = ?1").bind(1, category).run();
    return f;
}

std::int64_t movement_count(Database &db, std::int64_t product_id)
{
    return test::scalar_int(db.connection(), "SELECT count(*) FROM stock_movements WHERE product_id = ?1", product_id);
}

} // namespace

class TestLedgerCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void report_lists_exactly_what_is_off_data();
    void report_lists_exactly_what_is_off();
    void sound_file_is_in_order_data();
    void sound_file_is_in_order();
    void report_lines_name_each_problem();
    void report_lines_shorten_long_lists();

    void correction_books_one_adjustment_data();
    void correction_books_one_adjustment();
    void correction_takes_the_difference_at_the_write_data();
    void correction_takes_the_difference_at_the_write();
    void correction_of_a_missing_product_writes_nothing();
    void correction_without_its_audit_row_writes_nothing();

    void dialog_lists_problems_and_corrects_a_row();
    void dialog_of_a_sound_file_says_so();
    void job_reads_through_its_own_connection();
    void window_notice_is_the_admins_data();
    void window_notice_is_the_admins();
    void menu_runs_the_full_check();
    void commands_need_only_a_context();

private:
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    // Creates the user with the given role if there is none yet, and opens a main window for that
    // user on db_.
    std::unique_ptr<MainWindow> open_window(const QString &user, const QString &role);
    LedgerReport expected_report(LedgerReport::Depth depth) const;

    QString dir_;
    // Holds the answers a test sets before a click and records the prompts that were shown. It is
    // created before the store and released after it.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    // Ids of the current store, replaced by each init(); a data function runs before init() and
    // must not read them.
    Fixture f_;
};

void TestLedgerCheck::init()
{
    // init() runs before each data row as well, so every row works on a freshly broken file of its
    // own and a correction in one row can't affect the next.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("check%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a test, so a choice saved by one, such as a switched language, could change
    // the texts the next one expects.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    // The store must be a file, because break_ledger() and several tests open db_file() through a
    // second connection.
    db_ = std::make_unique<Database>(path(QStringLiteral("store.db")));
    f_ = break_ledger(*db_);
}

void TestLedgerCheck::cleanup()
{
    // The store goes first and the prompts last, the reverse of init().
    db_.reset();
    prompts_.reset();
}

LedgerReport TestLedgerCheck::expected_report(LedgerReport::Depth depth) const
{
    LedgerReport r;
    r.depth = depth;
    // Each entry gives id, name, code, stored stock and movement sum: 13 against 10, 5 against 7,
    // 7 against 0. Product C is absent because it agrees, and E because only its category is
    // wrong.
    r.differences = {{f_.raised, QStringLiteral("Ürün A"), QStringLiteral("A"), 13, 10},
                     {f_.booked, QStringLiteral("Ürün B"), QStringLiteral("B"), 5, 7},
                     {f_.bare, QStringLiteral("Ürün F"), QStringLiteral("F"), 7, 0}};
    // One movement left by the deleted product D plus the two of the product that was never there.
    r.orphan_movements = 3;
    r.orphan_product_ids = {f_.deleted, f_.far_away};
    r.orphan_product_count = 2;
    // Only the full check looks at references. The stray movements lack their product too, yet
    // they are expected once, under the orphan fields, and not again as a breach.
    if (depth == LedgerReport::Depth::Full) {
        r.foreign_key_breaches = {{QStringLiteral("products"), QStringLiteral("categories"), 1, {f_.homeless}}};
    }
    return r;
}

void TestLedgerCheck::report_lists_exactly_what_is_off_data()
{
    // The column names must match the QFETCH calls, and each row streams its values in column
    // order with exactly these types.
    QTest::addColumn<LedgerReport::Depth>("depth");
    QTest::addColumn<bool>("own_connection");
    QTest::newRow("quick, window's connection") << LedgerReport::Depth::Quick << false;
    QTest::newRow("quick, own connection") << LedgerReport::Depth::Quick << true;
    QTest::newRow("full, window's connection") << LedgerReport::Depth::Full << false;
    QTest::newRow("full, own connection") << LedgerReport::Depth::Full << true;
}

void TestLedgerCheck::report_lists_exactly_what_is_off()
{
    QFETCH(LedgerReport::Depth, depth);
    QFETCH(bool, own_connection);
    // Given a path, the check opens a connection of its own; given the store, it reads through the
    // store's connection. Both must find the same things.
    const LedgerReport report = own_connection ? LedgerCheck(db_->db_file()).run(depth) : LedgerCheck(*db_).run(depth);
    const LedgerReport expected = expected_report(depth);
    QCOMPARE(report.differences, expected.differences);
    // The difference is stored stock minus movement sum, 5 - 7 = -2, so a negative value means the
    // movements claim more than is there.
    QCOMPARE(report.differences[1].difference(), -2);
    QCOMPARE(report.orphan_movements, expected.orphan_movements);
    QCOMPARE(report.orphan_product_ids, expected.orphan_product_ids);
    QCOMPARE(report.orphan_product_count, expected.orphan_product_count);
    // Wrong figures and missing references are not damage to the file itself and must not be
    // reported as such.
    QCOMPARE(report.file_problems, QStringList());
    QCOMPARE(report.foreign_key_breaches, expected.foreign_key_breaches);
    QVERIFY(!report.ok());
    // Three products, the stray movements as one, and the breach of the full check.
    QCOMPARE(report.problem_count(), depth == LedgerReport::Depth::Full ? 5 : 4);
}

void TestLedgerCheck::sound_file_is_in_order_data()
{
    QTest::addColumn<LedgerReport::Depth>("depth");
    QTest::newRow("quick") << LedgerReport::Depth::Quick;
    QTest::newRow("full") << LedgerReport::Depth::Full;
}

void TestLedgerCheck::sound_file_is_in_order()
{
    QFETCH(LedgerReport::Depth, depth);
    // A second store beside the broken one, so that nothing of the fixture gets into this report.
    Database db(path(QStringLiteral("sound.db")));
    const std::int64_t a = add(db, QStringLiteral("S-1"), 8);
    add(db, QStringLiteral("S-2"), 0);
    QVERIFY(db.update_stock(a, -3, MOVEMENT_OUT).success);
    QVERIFY(db.update_stock(a, 10, MOVEMENT_IN).success);
    ProductFormData edited = test::sample_product(QStringLiteral("S-1"));
    edited.barcode = std::nullopt;
    // Stock before the edit is 8 - 3 + 10 = 15, so -11 is booked and the sum comes to 4.
    edited.quantity = 4; // booked as an adjustment
    QVERIFY(db.update_product(a, edited));

    const LedgerReport report = LedgerCheck(db.db_file()).run(depth);
    QVERIFY(report.ok());
    QCOMPARE(report.problem_count(), 0);
    // A sound report still gives one line, the text that all is in order, although its problem
    // count is 0.
    QCOMPARE(report.lines(EN), QStringList{EN[u"ledger.ok"]});
    QCOMPARE(report.lines(TR), QStringList{TR[u"ledger.ok"]});
}

void TestLedgerCheck::report_lines_name_each_problem()
{
    const LedgerReport report = LedgerCheck(*db_).run(LedgerReport::Depth::Full);
    // The expected order is fixed: differences, then stray movements, then broken references.
    // Positive differences carry a plus sign, and the products to categories breach has a sentence
    // of its own instead of the general one for other tables.
    QCOMPARE(report.lines(EN),
             (QStringList{
                 "Ürün A (A): stored stock 13, movements add up to 10 (difference +3)",
                 "Ürün B (B): stored stock 5, movements add up to 7 (difference -2)",
                 "Ürün F (F): stored stock 7, movements add up to 0 (difference +7)",
                 QStringLiteral("Stock movements of products that no longer exist: 3 (product ids: %1, 9001)").arg(f_.deleted),
                 QStringLiteral("Products whose category no longer exists: 1 (product ids: %1)").arg(f_.homeless),
             }));
    // Same lines in Turkish, one per problem.
    QCOMPARE(report.lines(TR).size(), 5);
    QVERIFY(report.lines(TR)[0].contains(QStringLiteral("kayıtlı stok 13")));
}

// A damaged file may hold thousands of stray rows; a line names the first twenty.
void TestLedgerCheck::report_lines_shorten_long_lists()
{
    // Filled by hand, since the line texts depend on the report alone and a file with thousands of
    // stray rows would be slow to build.
    LedgerReport report;
    // 25 ids are kept, 101 to 125, of which the line may show 20, ending with 120.
    for (std::int64_t id = 101; id <= 125; ++id)
        report.orphan_product_ids.push_back(id);
    report.orphan_product_count = 1500; // more than the report kept
    report.orphan_movements = 4000;
    report.foreign_key_breaches = {{QStringLiteral("audit_log"), QStringLiteral("users"), 2, {7, 9}}};
    // The 4000 movements count as one problem and the breach with its two rows as another.
    QCOMPARE(report.problem_count(), 2);
    const QStringList lines = report.lines(EN);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("Stock movements of products that no longer exist: 4000 (product ids: "
                                                 "101, 102, ")),
             qPrintable(lines[0]));
    // The remainder comes from the full product count, 1500 - 20 = 1480, not from the 25 ids the
    // report holds.
    QVERIFY2(lines[0].endsWith(QStringLiteral(", 119, 120 and 1480 more)")), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("Rows of table audit_log that refer to records missing from users: 2 (rows: 7, 9)"));
}

void TestLedgerCheck::correction_books_one_adjustment_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::int64_t>("change");
    // The cast is needed because a streamed value must have the exact type of its column; a plain
    // 3 would be an int.
    QTest::newRow("stock above the movements") << "A" << std::int64_t(3);
    QTest::newRow("stock below the movements") << "B" << std::int64_t(-2);
    QTest::newRow("stock without movements") << "F" << std::int64_t(7);
}

void TestLedgerCheck::correction_books_one_adjustment()
{
    QFETCH(QString, code);
    QFETCH(std::int64_t, change);
    // The row carries a code and not an id, since the data function runs before init() has filled
    // f_.
    const std::int64_t id = code == "A" ? f_.raised : code == "B" ? f_.booked : f_.bare;
    const std::int64_t stored = db_->get_product_by_id(id)->quantity;
    const std::int64_t movements_before = movement_count(*db_, id);
    const qsizetype audit_before = test::audit(*db_).size();

    const LedgerCorrection done = LedgerCheck::correct(*db_, id, QStringLiteral("ayşe"));
    QCOMPARE(done.outcome, LedgerCorrection::Outcome::Booked);
    QCOMPARE(done.quantity_change, change);
    QCOMPARE(db_->get_product_by_id(id)->quantity, stored); // what was counted stays
    QCOMPARE(movement_count(*db_, id), movements_before + 1);
    // Newest first, so the front entry is the movement just booked.
    const MovementRow newest = db_->get_movements_for_product(id).front();
    QCOMPARE(newest.movement_type, MOVEMENT_ADJUSTMENT);
    QCOMPARE(newest.quantity_change, change);
    QCOMPARE(newest.username, std::optional<QString>(QStringLiteral("ayşe")));
    QVERIFY(newest.notes && newest.notes->startsWith(QStringLiteral("Veri denetimi düzeltmesi")));
    // product_state() answers for one product even when it is balanced, whereas a balanced product
    // is missing from the list of differences.
    const std::optional<LedgerDifference> now = LedgerCheck(*db_).product_state(id);
    QVERIFY(now);
    QCOMPARE(now->difference(), 0);
    QList<test::AuditEntry> audit = test::audit(*db_);
    QCOMPARE(audit.size(), audit_before + 1);
    QCOMPARE(audit.last().username, QStringLiteral("ayşe"));
    // Each correction leaves exactly one audit row, whose detail starts with the id and code of
    // the product.
    QCOMPARE(audit.last().action, QStringLiteral("ledger_corrected"));
    QVERIFY2(audit.last().detail.startsWith(QStringLiteral("id=%1 code=%2 ").arg(id).arg(code)),
             qPrintable(audit.last().detail));
    // The other problems are still there, this one is gone.
    const LedgerReport after = LedgerCheck(*db_).run(LedgerReport::Depth::Quick);
    QCOMPARE(after.differences.size(), std::size_t(2));
    for (const LedgerDifference &d : after.differences)
        QVERIFY(d.product_id != id);

    // Again: nothing left to correct, nothing written.
    const LedgerCorrection again = LedgerCheck::correct(*db_, id, QStringLiteral("ayşe"));
    QCOMPARE(again.outcome, LedgerCorrection::Outcome::AlreadyBalanced);
    QCOMPARE(movement_count(*db_, id), movements_before + 1);
    QCOMPARE(test::audit(*db_).size(), audit_before + 1);
}

void TestLedgerCheck::correction_takes_the_difference_at_the_write_data()
{
    QTest::addColumn<std::int64_t>("booked_elsewhere");
    QTest::addColumn<bool>("booked");
    QTest::addColumn<std::int64_t>("change");
    // Product A lacks 3. With 1 booked elsewhere 2 are left; with 5 booked the sum is 15 against a
    // stock of 13, so -2 is due; with 3 booked nothing is.
    QTest::newRow("part of the difference") << std::int64_t(1) << true << std::int64_t(2);
    QTest::newRow("more than the difference") << std::int64_t(5) << true << std::int64_t(-2);
    QTest::newRow("all of it") << std::int64_t(3) << false << std::int64_t(0);
}

// The check saw +3 for A; another copy of the program books a bare movement before the
// admin corrects. The correction books what is missing then, or nothing.
void TestLedgerCheck::correction_takes_the_difference_at_the_write()
{
    QFETCH(std::int64_t, booked_elsewhere);
    QFETCH(bool, booked);
    QFETCH(std::int64_t, change);
    // This result is not handed to correct(), which gets just the product id and therefore has to
    // work out the difference again itself.
    const std::vector<LedgerDifference> seen = LedgerCheck(db_->db_file()).differences();
    QCOMPARE(seen.front().product_id, f_.raised);
    QCOMPARE(seen.front().difference(), 3);
    {
        // The block closes the other connection before the correction starts, so the two writes
        // can't meet. The insert leaves the stock at 13, so the sum alone changes.
        sql::Connection other(db_->db_file());
        sql::Statement(other, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date) "
                              "VALUES (?1, ?2, 'Düzeltme', '2024-01-02 09:00:00')")
            .bind_all(f_.raised, booked_elsewhere)
            .run();
    }
    const std::int64_t movements = movement_count(*db_, f_.raised);
    const LedgerCorrection done = LedgerCheck::correct(*db_, f_.raised, QStringLiteral("zelvoran"));
    QCOMPARE(done.outcome, booked ? LedgerCorrection::Outcome::Booked : LedgerCorrection::Outcome::AlreadyBalanced);
    QCOMPARE(done.quantity_change, change);
    QCOMPARE(movement_count(*db_, f_.raised), movements + (booked ? 1 : 0));
    QCOMPARE(LedgerCheck(*db_).product_state(f_.raised)->difference(), 0);
    QCOMPARE(db_->get_product_by_id(f_.raised)->quantity, 13);
}

void TestLedgerCheck::correction_of_a_missing_product_writes_nothing()
{
    const qsizetype audit_before = test::audit(*db_).size();
    const std::int64_t all = test::scalar_int(db_->connection(), "SELECT count(*) FROM stock_movements");
    // This id has two movements but no product row, so a correction that looked at the movements
    // alone would find something to book.
    QCOMPARE(LedgerCheck::correct(*db_, f_.far_away, QStringLiteral("zelvoran")).outcome,
             LedgerCorrection::Outcome::ProductGone);
    QCOMPARE(test::scalar_int(db_->connection(), "SELECT count(*) FROM stock_movements"), all);
    QCOMPARE(test::audit(*db_).size(), audit_before);
}

void TestLedgerCheck::correction_without_its_audit_row_writes_nothing()
{
    // The trigger makes every insert into the audit table fail. RAISE(ABORT) undoes the failing
    // statement but leaves the transaction open, so correct() itself has to roll back the
    // movement. The trigger lives in this test's file and goes with it.
    exec(db_->connection(), "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'no'); END");
    const std::int64_t movements = movement_count(*db_, f_.raised);
    QVERIFY_THROWS_EXCEPTION(Error, LedgerCheck::correct(*db_, f_.raised, QStringLiteral("zelvoran")));
    QCOMPARE(movement_count(*db_, f_.raised), movements);
    // A transaction left open would take in whatever the connection writes next.
    QVERIFY(!db_->connection().in_transaction());
    QCOMPARE(LedgerCheck(*db_).product_state(f_.raised)->difference(), 3);
}

void TestLedgerCheck::dialog_lists_problems_and_corrects_a_row()
{
    const LedgerReport report = LedgerCheck(*db_).run(LedgerReport::Depth::Full);
    LedgerCheckDialog dialog(report, EN, db_.get(), QStringLiteral("ayşe"));
    QSignalSpy corrected(&dialog, &LedgerCheckDialog::product_corrected);
    QTableWidget *table = dialog.differences_table;
    QCOMPARE(table->rowCount(), 3);
    // Reads the text cells of a row and stops before the ACTION column, which holds a button while
    // the row can still be corrected.
    const auto row_text = [table](int row) {
        QStringList cells;
        for (int c = 0; c < LedgerCheckDialog::ACTION; ++c)
            cells << table->item(row, c)->text();
        return cells;
    };
    QCOMPARE(row_text(0), (QStringList{"Ürün A", "A", "13", "10", "+3"}));
    QCOMPARE(row_text(1), (QStringList{"Ürün B", "B", "5", "7", "-2"}));
    QCOMPARE(dialog.summary_label->text(), QStringLiteral("Problems found: 5"));
    // The dialog is not shown in this test, so isVisible() would be false for every widget;
    // isHidden() tells whether the list itself was hidden.
    QVERIFY(!dialog.other_list->isHidden());
    QCOMPARE(dialog.other_list->toPlainText().split(u'\n').size(), 2); // stray movements, breach

    // Answered No: nothing booked, the button stays.
    QPushButton *button = dialog.correct_button(1);
    QVERIFY(button);
    const std::int64_t movements = movement_count(*db_, f_.booked);
    prompts_->answers = {false};
    button->click();
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown.last().kind, ui::Prompts::Kind::Question);
    QVERIFY(prompts_->shown.last().text.startsWith(QStringLiteral("Ürün B (B): book an adjustment movement of -2?")));
    QCOMPARE(movement_count(*db_, f_.booked), movements);
    QCOMPARE(corrected.count(), 0);

    // The same row answered Yes: one movement is booked, and the signal carries the product id
    // once.
    prompts_->answers = {true};
    dialog.correct_button(1)->click();
    QCOMPARE(movement_count(*db_, f_.booked), movements + 1);
    QCOMPARE(corrected.count(), 1);
    QCOMPARE(corrected.first().first().toLongLong(), f_.booked);
    // The row is refreshed in place: the stock stays 5, the sum drops from 7 to 5, and the row
    // remains in the table with a note where its button was.
    QCOMPARE(row_text(1), (QStringList{"Ürün B", "B", "5", "5", "0"}));
    QCOMPARE(table->item(1, LedgerCheckDialog::ACTION)->text(), QStringLiteral("Corrected"));
    QVERIFY(!dialog.correct_button(1));
    QVERIFY(dialog.correct_button(0)); // the others keep theirs
}

void TestLedgerCheck::dialog_of_a_sound_file_says_so()
{
    LedgerReport sound;
    sound.depth = LedgerReport::Depth::Full;
    LedgerCheckDialog dialog(sound, TR, db_.get());
    // Nothing to list, so the summary takes the same text as the report line and both lists are
    // hidden.
    QCOMPARE(dialog.summary_label->text(), TR[u"ledger.ok"]);
    QVERIFY(dialog.differences_table->isHidden());
    QVERIFY(dialog.other_list->isHidden());
}

// The window's connection is in the middle of a write that is not committed: the job,
// on its own connection, neither waits for it nor sees it.
void TestLedgerCheck::job_reads_through_its_own_connection()
{
    sql::Connection &window_connection = db_->connection();
    // Immediate takes the write lock at once, so the job starts while the lock is held.
    sql::Transaction writing(window_connection, sql::Transaction::Mode::Immediate);
    // Product C is in order at 4. If the job saw the 99, C would turn up as a fourth difference
    // and the comparison below would fail.
    sql::Statement(window_connection, "UPDATE products SET quantity = 99 WHERE id = ?1").bind(1, f_.balanced).run();

    LedgerCheckJob job(db_->db_file(), LedgerReport::Depth::Quick);
    QSignalSpy finished(&job, &LedgerCheckJob::finished);
    job.start();
    QCOMPARE(finished.count(), 0); // delivered through the event loop, never from start()
    // wait() runs the event loop that delivers the result; the long limit allows for a slow
    // machine and costs nothing when the signal comes early.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    // The second argument is the error text; empty means the check ran through and the report in
    // the first argument counts.
    QCOMPARE(finished.first().at(1).toString(), QString());
    const auto report = finished.first().at(0).value<LedgerReport>();
    QCOMPARE(report.differences, expected_report(LedgerReport::Depth::Quick).differences);
    QCOMPARE(report.orphan_movements, 3);
}

std::unique_ptr<MainWindow> TestLedgerCheck::open_window(const QString &user, const QString &role)
{
    if (!db_->_get_user_row(user) && !db_->add_user(user, QStringLiteral("Parola123"), role))
        qFatal("cannot create the user");
    // The window works on db_ by reference. The tests keep it in a local variable, so it is gone
    // before cleanup() closes the store.
    return std::make_unique<MainWindow>(*db_, user);
}

void TestLedgerCheck::window_notice_is_the_admins_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("admin") << "admin";
    QTest::newRow("editor") << "editor";
    QTest::newRow("viewer") << "viewer";
}

void TestLedgerCheck::window_notice_is_the_admins()
{
    QFETCH(QString, role);
    // The role is part of the user name, which is why the correction further down is expected
    // under kisi_admin.
    auto w = open_window(QStringLiteral("kisi_") + role, role);
    auto *ledger = test::named<LedgerCheckCommands>(*w, "LedgerCheckCommands");
    QSignalSpy finished(ledger, &LedgerCheckCommands::check_finished);
    QCOMPARE(finished.count(), 0); // nothing before the window shows
    // Showing the window sets off the check by itself, and it runs for every role; what differs is
    // who gets to hear of the result.
    w->show();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).value<LedgerReport>().differences.size(), std::size_t(3));
    QVERIFY(prompts_->shown.isEmpty()); // nothing pops up, for anyone
    QVERIFY(!ledger->dialog());
    QCOMPARE(test::named(*w, "ledger_check_action")->isEnabled(), role == "admin");
    // For the other roles the notice may either not exist or be hidden; both count as not shown.
    if (role != "admin") {
        QVERIFY(!ledger->notice() || ledger->notice()->isHidden());
        return;
    }
    QVERIFY(ledger->notice() && ledger->notice()->isVisible());
    // Four problems, three products and the stray movements as one. The broken category reference
    // is missing because the check at start is the quick one.
    QCOMPARE(ledger->notice_label()->text(), QStringLiteral("Stok kayıtlarında sorun bulundu: 4"));

    // The button hides the notice and opens the dialog with the three differences already found.
    ledger->notice_button()->click();
    QVERIFY(ledger->notice()->isHidden());
    LedgerCheckDialog *dialog = ledger->dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->differences_table->rowCount(), 3);
    prompts_->answers = {true};
    dialog->correct_button(0)->click();
    QCOMPARE(LedgerCheck(*db_).product_state(f_.raised)->difference(), 0);
    // The correction is booked under the user the window was opened for.
    QCOMPARE(db_->get_movements_for_product(f_.raised).front().username,
             std::optional<QString>(QStringLiteral("kisi_admin")));
    dialog->close();
}

void TestLedgerCheck::menu_runs_the_full_check()
{
    auto w = open_window(QStringLiteral("yonetici"), QStringLiteral("admin"));
    test::WindowParts ui(*w);
    auto *ledger = test::named<LedgerCheckCommands>(*w, "LedgerCheckCommands");
    QAction *entry = test::named(*w, "ledger_check_action");
    QVERIFY(ui.data_menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("Veriyi Denetle..."));
    // The entry stays in its menu through a change of language, with the new text.
    ui.switch_language(QStringLiteral("EN"));
    QVERIFY(ui.data_menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("Check Data..."));

    QSignalSpy finished(ledger, &LedgerCheckCommands::check_finished);
    // The window was not shown, so no check at start is running and the first result to arrive
    // belongs to this menu entry.
    entry->trigger();
    // The progress display has to be there as soon as trigger() returns, before the worker has
    // delivered anything, and must be gone once the result is in.
    QVERIFY(ledger->progress());
    QVERIFY(ledger->running());
    QVERIFY(finished.wait(30000));
    QVERIFY(!ledger->progress());
    const auto report = finished.first().at(0).value<LedgerReport>();
    QCOMPARE(report.depth, LedgerReport::Depth::Full);
    LedgerCheckDialog *dialog = ledger->dialog();
    QVERIFY(dialog && dialog->isVisible());
    // A finding that the quick check doesn't make, so it proves the full report reached the
    // dialog.
    QVERIFY(dialog->other_list->toPlainText().contains(QStringLiteral("Products whose category no longer exists: 1")));
    dialog->close();
}

// Over a bare widget: the role and language come from the context, the notice goes to
// the bar it is given, and a correction is announced through the context.
void TestLedgerCheck::commands_need_only_a_context()
{
    QVERIFY(db_->add_user(QStringLiteral("yonetici"), QStringLiteral("Parola123"), QStringLiteral("admin")));
    // Declared before the context and the commands, so it is destroyed after them. This matters
    // because commands lives on the stack with the window as parent: in the reverse order the
    // window would try to delete it.
    QWidget window;
    auto *bar = new QStatusBar(&window);
    // The stored user is an admin while the context says viewer, so a disabled entry shows that
    // the role is taken from the context and not looked up in the store.
    CommandContext context(&window, *db_, QStringLiteral("yonetici"), QStringLiteral("viewer"), TR);
    QSignalSpy changed(&context, &CommandContext::product_changed);
    // The bar is passed as a function, so the commands can ask for it when they have a notice to
    // place.
    LedgerCheckCommands commands(context, [bar] { return bar; }, &window);
    QCOMPARE(test::named(window, "ledger_check_action"), commands.action());
    QVERIFY(!commands.action()->isEnabled());
    context.set_role(QStringLiteral("admin"));
    QVERIFY(commands.action()->isEnabled());

    QSignalSpy finished(&commands, &LedgerCheckCommands::check_finished);
    window.show();
    QVERIFY(finished.wait(30000));
    QVERIFY(commands.notice() && commands.notice()->isVisible());
    QCOMPARE(commands.notice()->parentWidget(), bar);
    QCOMPARE(commands.notice_label()->text(), QStringLiteral("Stok kayıtlarında sorun bulundu: 4"));
    // A change of texts must reach the notice that is already showing, with its count of 4 kept
    // and no new check run.
    context.set_texts(EN);
    QCOMPARE(commands.action()->text(), QStringLiteral("Check Data..."));
    QCOMPARE(commands.notice_label()->text(), QStringLiteral("Problems found in the stock records: 4"));

    commands.notice_button()->click();
    LedgerCheckDialog *dialog = commands.dialog();
    QVERIFY(dialog && dialog->isVisible());
    prompts_->answers = {true};
    // Row 1 is product B; its id must arrive through the context's signal, and the movement must
    // carry the context's user.
    dialog->correct_button(1)->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toLongLong(), qint64(f_.booked));
    QCOMPARE(db_->get_movements_for_product(f_.booked).front().username,
             std::optional<QString>(QStringLiteral("yonetici")));
    dialog->close();

    // Taken down to editor, the admin's entry goes.
    context.set_role(QStringLiteral("editor"));
    QVERIFY(!commands.action()->isEnabled());
}

TARVIK_GUI_TEST_MAIN(TestLedgerCheck)
#include "test_ledger_check.moc"
