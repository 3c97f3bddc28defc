// The audit rows of the store's changes: every operation writes exactly one, in its own
// transaction; a refused write writes none; a row that cannot be written takes its
// change back with it; a caller's rollback takes both. Runs on a file and, through
// ctest, on the test server.

#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "exchange/sheet.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/records.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/engine_test_helpers.h"
#include "tests/pg_test_server.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "ui/audit_action_text.h"

#include <QDir>

#include <initializer_list>
#include <memory>
#include <utility>

using namespace tarvik;
using test::AuditEntry;

namespace {

// Travels through the data tables as an int and is cast back in the tests. Each value has one case
// in run() and sits in one of two lists: add_operations() for those that must write a row, or
// refused_operation_writes_no_row_data() for those that must write nothing. A new value needs both
// a case and a place in a list.
enum class Op {
    Book,
    BookBelowZero,
    AddProduct,
    AddProductWithCategory,
    AddProductTakenCode,
    EditDetails,
    EditLargePrice,
    EditTakenCode,
    EditGoneProduct,
    EditWithQuantity,
    EditNothing,
    DeleteProduct,
    DeleteGoneProduct,
    AddCategory,
    AddTakenCategory,
    RenameCategory,
    RenameToTakenCategory,
    DeleteCategory,
    DeleteGoneCategory,
    ReassignCategory,
    AddUser,
    AddTakenUser,
    DeleteUser,
    DeleteUnknownUser,
    SetRole,
    SetSameRole,
    DemoteLastAdmin,
    ResetPassword,
    ResetUnknownUser,
    ChangePassword,
    ChangePasswordWrongOld,
    ResetFromCommandLine,
    CorrectLedger,
    Import,
};

// Every row the store's own tables hold, as text: two states compare equal exactly when
// nothing was written between them.
QStringList state(Database &db)
{
    // The ORDER BY clauses make two snapshots comparable line by line. audit_log is among the
    // tables, so comparing states also proves that no audit row was left behind. Only the columns
    // named here are compared, so a new column or table has to be added to be watched.
    static constexpr std::string_view kTables[] = {
        "SELECT id, product_name, product_code, barcode, quantity, price, price_currency, supplier, category_id "
        "FROM products ORDER BY id",
        "SELECT id, category_name FROM categories ORDER BY id",
        "SELECT username, role, password_hash, must_change_pw, failed_attempts FROM users ORDER BY username",
        "SELECT id, product_id, quantity_change, movement_type FROM stock_movements ORDER BY id",
        "SELECT id, username, action, detail FROM audit_log ORDER BY id",
    };
    QStringList rows;
    for (std::string_view query : kTables) {
        sql::Statement stmt(db.connection(), query);
        while (stmt.step()) {
            QStringList cells;
            // A null cell gets its own mark, so a change from null to empty text shows up as a
            // difference.
            for (int i = 0; i < stmt.column_count(); ++i)
                cells << (stmt.is_null(i) ? QStringLiteral("<null>") : stmt.text(i));
            rows << cells.join(u'|');
        }
        // Closes each table, even an empty one, so the rows of one table cannot be taken for those
        // of the next.
        rows << QStringLiteral("--");
    }
    return rows;
}

QList<AuditEntry> audit_through(Database &db)
{
    // Through a connection of its own: only what was committed.
    const std::unique_ptr<Database> other = test::another_store(db);
    return test::audit(*other);
}

} // namespace

// Qt Test calls init() before and cleanup() after every data row, not just once per test function,
// so each operation starts from an identical new store. A test calls prepare(), takes its
// snapshot, calls run() and compares; the order matters because prepare() itself changes the
// store.
class TestAuditTrail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void each_operation_writes_one_row_data();
    void each_operation_writes_one_row();
    void refused_operation_writes_no_row_data();
    void refused_operation_writes_no_row();
    void unwritable_row_takes_the_change_back_data();
    void unwritable_row_takes_the_change_back();
    void callers_rollback_takes_the_row_too();
    void product_edit_names_every_change();

private:
    void add_operations();
    void prepare(Op op);
    bool run(Op op);
    QString expand(QString detail) const;

    QString dir_;
    std::unique_ptr<Database> db_;
    // Ids given by the store during init(); 0 means not found or not added.
    std::int64_t kablo_ = 0, vida_ = 0, elektrik_ = 0, aydinlatma_ = 0;
    std::int64_t newest_before_ = 0;
};

// The expected texts in add_operations() are built on these values: Kablo has code K-1, stock 10,
// price 12.5 and category Elektrik; Vida has code V-1, stock 0 and no category. Changing a value
// here means changing the texts there.
void TestAuditTrail::init()
{
    // Counts on across calls, so each data row works in a directory of its own: trail1, trail2 and
    // so on.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("trail%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = test::fresh_store(QDir(dir_).filePath(QStringLiteral("store.db")));
    Database &db = *db_;
    // Two administrators (the first start's and patron) and an editor.
    QVERIFY(db.add_user(QStringLiteral("patron"), QStringLiteral("Patron1parola"), QStringLiteral("admin")));
    QVERIFY(db.add_user(QStringLiteral("ayse"), QStringLiteral("Ayse1parola"), QStringLiteral("editor")));
    QVERIFY(db.add_category(QStringLiteral("Elektrik")));
    QVERIFY(db.add_category(QStringLiteral("Aydınlatma")));
    // Any name other than Elektrik goes to aydinlatma_, which is right only while the store holds
    // just the two categories added above.
    for (const CategoryRow &c : db.get_all_categories())
        (c.category_name == QLatin1String("Elektrik") ? elektrik_ : aydinlatma_) = c.id;
    ProductFormData kablo = test::simple_product(QStringLiteral("Kablo"), QStringLiteral("K-1"), 10, elektrik_);
    kablo.price = 12.5;
    kablo.supplier = QStringLiteral("Ankara Elektrik");
    kablo_ = db.add_product_returning_id(kablo).value_or(0);
    vida_ = db.add_product_returning_id(test::simple_product(QStringLiteral("Vida"), QStringLiteral("V-1"), 0))
                .value_or(0);
    // An add that was refused left 0 through value_or(0), so it stops the test here instead of
    // letting it run with an id that matches nothing.
    QVERIFY(kablo_ && vida_);
}

void TestAuditTrail::cleanup() { db_.reset(); }

// {kablo} and {vida} stand for the fixture's products' ids, {new} for the newest product's.
QString TestAuditTrail::expand(QString detail) const
{
    // {new} is looked up at the moment of the call, so a detail must be expanded after the
    // operation has run; earlier it would give the id of a fixture product. {kablo} comes from the
    // member and still works once the product is deleted.
    return detail.replace(QStringLiteral("{kablo}"), QString::number(kablo_))
        .replace(QStringLiteral("{vida}"), QString::number(vida_))
        .replace(QStringLiteral("{new}"), QString::number(test::last_product_id(*db_)));
}

// Does nothing for most operations. It must come before the snapshot, since what it changes,
// including the audit row of its own user deletion, is not part of the operation under test.
void TestAuditTrail::prepare(Op op)
{
    if (op == Op::CorrectLedger) // a stock that its movements do not explain
        db_->connection().exec("UPDATE products SET quantity = 13 WHERE product_code = 'K-1'");
    // init() leaves two administrators, so the first start's one has to go before patron is the
    // last and demoting him is refused.
    if (op == Op::DemoteLastAdmin) {
        QVERIFY(db_->delete_user(QStringLiteral("zelvoran")));
        QCOMPARE(db_->count_admins(), 1);
    }
}

// The operation as its command calls it, by "patron" unless it is one's own; false when it
// was refused or threw.
bool TestAuditTrail::run(Op op)
{
    Database &db = *db_;
    const QString by = QStringLiteral("patron");
    // Rebuilds the form from the stored product, so a case that alters one field yields a detail
    // naming just that field. Currency, barcode and notes are not copied and keep what
    // simple_product() gives, as they do in the fixture. The product must exist, because the
    // lookup result is dereferenced unchecked.
    const auto form = [&db](std::int64_t id) {
        const ProductRow p = *db.get_product_by_id(id);
        ProductFormData d = test::simple_product(p.product_name, p.product_code, p.quantity, p.category_id);
        d.price = p.price.value_or(0);
        d.supplier = p.supplier.value_or(QString());
        return d;
    };
    // Operations report a refusal either by their result or by throwing, as the store may when an
    // insert fails. Both end as false, so the tests need not know which way was taken.
    try {
        switch (op) {
        case Op::Book:
            // The change is signed even though the type already says out: 10 - 3 leaves 7, and the
            // row shows -3.
            return db.update_stock(kablo_, -3, MOVEMENT_OUT, {}, {}, {}, by).success;
        case Op::BookBelowZero:
            // 10 - 11 would leave -1, so the booking is refused.
            return db.update_stock(kablo_, -11, MOVEMENT_OUT, {}, {}, {}, by).success;
        case Op::AddProduct:
            return db.add_product_returning_id(test::simple_product(QStringLiteral("Pense"), QStringLiteral("P-1"), 4), by)
                .has_value();
        case Op::AddProductWithCategory: {
            // The price 0.1 has no exact binary form, so the expected "0.1 USD" also checks that
            // the row shows the short decimal and not a long tail of digits.
            ProductFormData d = test::simple_product(QStringLiteral("Kablo (kopya)"), QStringLiteral("K-2"), 0, elektrik_);
            d.price = 0.1;
            d.currency = QStringLiteral("USD");
            return db.add_product_returning_id(d, by).has_value();
        }
        case Op::AddProductTakenCode:
            return db.add_product_returning_id(test::simple_product(QStringLiteral("Başka"), QStringLiteral("K-1"), 1), by)
                .has_value();
        case Op::EditDetails: {
            // Two fields differ from the stored product, and the row names them in a fixed order,
            // name before price. The quantity of 99 must not appear in it.
            ProductFormData d = form(kablo_);
            d.name = QStringLiteral("Kablo NYM");
            d.price = 15;
            d.quantity = 99; // not written by a details edit
            return db.update_product_details(kablo_, d, by);
        }
        case Op::EditLargePrice: {
            ProductFormData d = form(kablo_);
            // Long enough to expose a default number format: six significant digits would turn it
            // into 1.23457e+06 and lose the rest.
            d.price = 1234567.89;
            return db.update_product_details(kablo_, d, by);
        }
        case Op::EditTakenCode: {
            ProductFormData d = form(kablo_);
            // V-1 belongs to Vida, so the edit runs into a code that is taken.
            d.code = QStringLiteral("V-1");
            return db.update_product_details(kablo_, d, by);
        }
        case Op::EditGoneProduct:
            // The form is valid and only the id matches no product. This returns true without
            // writing, so the refused test expects true for it.
            return db.update_product_details(987654, form(kablo_), by);
        case Op::EditWithQuantity: {
            ProductFormData d = form(kablo_);
            d.quantity = 7;
            // Unlike update_product_details(), this call writes the quantity too, so the row reads
            // "quantity: 10 → 7".
            return db.update_product(kablo_, d, by);
        }
        case Op::EditNothing:
            // Saving a product unchanged still writes a row, with the product's name, code and id
            // but no change after them. Keeping a role, in contrast, writes none.
            return db.update_product_details(vida_, form(vida_), by);
        case Op::DeleteProduct:
            return db.delete_product(kablo_, by);
        case Op::DeleteGoneProduct:
            return db.delete_product(987654, by);
        case Op::AddCategory:
            return db.add_category(QStringLiteral("Boya"), by);
        case Op::AddTakenCategory:
            return db.add_category(QStringLiteral("Elektrik"), by);
        case Op::RenameCategory:
            return db.update_category(elektrik_, QStringLiteral("Elektrik Malz."), by);
        case Op::RenameToTakenCategory:
            return db.update_category(elektrik_, QStringLiteral("Aydınlatma"), by);
        case Op::DeleteCategory:
            return db.delete_category(aydinlatma_, by);
        case Op::DeleteGoneCategory:
            return db.delete_category(987654, by);
        case Op::ReassignCategory:
            // Kablo is the one product in Elektrik, hence "products: 1" in the expected row.
            return db.reassign_category(elektrik_, aydinlatma_, by);
        case Op::AddUser:
            return db.add_user(QStringLiteral("mehmet"), QStringLiteral("Mehmet1parola"), QStringLiteral("viewer"), false, by);
        case Op::AddTakenUser:
            return db.add_user(QStringLiteral("ayse"), QStringLiteral("Mehmet1parola"), QStringLiteral("viewer"), false, by);
        case Op::DeleteUser:
            return db.delete_user(QStringLiteral("ayse"), by);
        case Op::DeleteUnknownUser:
            return db.delete_user(QStringLiteral("kimse"), by);
        case Op::SetRole:
            return db.set_user_role(QStringLiteral("ayse"), QStringLiteral("admin"), by);
        case Op::SetSameRole:
            // ayse is already an editor, so this succeeds without a change and without a row.
            return db.set_user_role(QStringLiteral("ayse"), QStringLiteral("editor"), by);
        case Op::DemoteLastAdmin:
            return db.set_user_role(QStringLiteral("patron"), QStringLiteral("viewer"), by);
        case Op::ResetPassword:
            return db.set_password_admin(QStringLiteral("ayse"), QStringLiteral("Gecici7parola"), true, by);
        case Op::ResetUnknownUser:
            return db.set_password_admin(QStringLiteral("kimse"), QStringLiteral("Gecici7parola"), true, by);
        case Op::ChangePassword:
            // Takes no acting user: people change their own password, and the row is expected
            // under ayse, not patron.
            return db.change_password(QStringLiteral("ayse"), QStringLiteral("Ayse1parola"), QStringLiteral("Ayse2parola"));
        case Op::ChangePasswordWrongOld:
            // state() includes failed_attempts, so a wrong old password must leave that counter
            // alone here as well.
            return db.change_password(QStringLiteral("ayse"), QStringLiteral("Yanlis1parola"), QStringLiteral("Ayse2parola"));
        case Op::ResetFromCommandLine:
            // No store user is acting. The row's user is expected to be null, and the system
            // account given here appears in the detail instead.
            return db.reset_password_from_command_line(QStringLiteral("ayse"), QStringLiteral("Gecici7parola"),
                                                       QStringLiteral("root"));
        case Op::CorrectLedger:
            // Only a correction that was booked counts as success; any other outcome is reported
            // as a refusal.
            return LedgerCheck::correct(db, kablo_, by).outcome == LedgerCorrection::Outcome::Booked;
        // Builds a sheet of two lines in memory, a heading and one product. The catalogue is read
        // anew on each call, so a second run after a rollback plans against the store as it then
        // stands and adds the product again.
        case Op::Import: {
            Sheet sheet;
            qsizetype line = 0;
            for (const QStringList &texts : {QStringList{QStringLiteral("Ürün Adı"), QStringLiteral("Ürün Kodu")},
                                             QStringList{QStringLiteral("Çekiç"), QStringLiteral("Ç-1")}}) {
                SheetRow row{++line, {}};
                for (const QString &t : texts)
                    row.cells.push_back(SheetCell{t, std::nullopt, -1});
                sheet.rows.push_back(row);
            }
            ImportRunOptions options;
            options.username = by;
            options.file_name = QStringLiteral("liste.csv");
            return run_import(db, plan_import(sheet, ImportCatalogue::read(db)), options).added == 1;
        }
        }
    } catch (const std::exception &e) {
        qInfo("refused by a throw: %s", e.what());
        return false;
    }
    // Each case above returns, so this is reached only by a value that has no case.
    return false;
}

// Shared by the test that expects the row and the test that makes the row unwritable, so an
// operation added here is checked both ways. The second test reads only the op column.
void TestAuditTrail::add_operations()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("detail");
    // The values are streamed in the order the columns were added above; the two orders have to
    // stay the same.
    const auto row = [](const char *name, Op op, const char *user, const char *action, const QString &detail) {
        QTest::newRow(name) << int(op) << QString::fromUtf8(user) << QString::fromUtf8(action) << detail;
    };
    row("booking", Op::Book, "patron", "stock_movement", QStringLiteral("Kablo | Çıkış | -3"));
    row("product added", Op::AddProduct, "patron", "product_added",
        QStringLiteral("Pense | code: P-1 | id: {new} | quantity: 4 | price: 0 TRY"));
    row("product added in a category", Op::AddProductWithCategory, "patron", "product_added",
        QStringLiteral("Kablo (kopya) | code: K-2 | id: {new} | quantity: 0 | price: 0.1 USD | category: Elektrik"));
    // The row opens with the name after the edit and then lists each change as old → new.
    row("product edited", Op::EditDetails, "patron", "product_updated",
        QStringLiteral("Kablo NYM | code: K-1 | id: {kablo} | name: Kablo → Kablo NYM | price: 12.5 TRY → 15 TRY"));
    row("large price", Op::EditLargePrice, "patron", "product_updated",
        QStringLiteral("Kablo | code: K-1 | id: {kablo} | price: 12.5 TRY → 1234567.89 TRY"));
    row("quantity edited", Op::EditWithQuantity, "patron", "product_updated",
        QStringLiteral("Kablo | code: K-1 | id: {kablo} | quantity: 10 → 7"));
    row("saved unchanged", Op::EditNothing, "patron", "product_updated", QStringLiteral("Vida | code: V-1 | id: {vida}"));
    row("product deleted", Op::DeleteProduct, "patron", "product_deleted",
        QStringLiteral("Kablo | code: K-1 | id: {kablo} | quantity: 10"));
    row("category added", Op::AddCategory, "patron", "category_added", QStringLiteral("Boya"));
    row("category renamed", Op::RenameCategory, "patron", "category_renamed", QStringLiteral("Elektrik → Elektrik Malz."));
    row("category deleted", Op::DeleteCategory, "patron", "category_deleted", QStringLiteral("Aydınlatma"));
    row("products moved", Op::ReassignCategory, "patron", "category_reassigned",
        QStringLiteral("Elektrik → Aydınlatma | products: 1"));
    row("user added", Op::AddUser, "patron", "user_added", QStringLiteral("mehmet (viewer)"));
    row("user deleted", Op::DeleteUser, "patron", "user_deleted", QStringLiteral("ayse"));
    row("role changed", Op::SetRole, "patron", "role_changed", QStringLiteral("ayse: editor → admin"));
    row("password reset", Op::ResetPassword, "patron", "password_reset", QStringLiteral("ayse"));
    row("own password changed", Op::ChangePassword, "ayse", "password_changed", QStringLiteral("ayse"));
    // "<null>" is a mark of this table, turned into a null user name when the rows are compared.
    row("reset from the command line", Op::ResetFromCommandLine, "<null>", "password_reset",
        QStringLiteral("ayse (komut satırından, sistem hesabı: root)"));
    // prepare() set the stored stock to 13 while the movements add up to 10, so the correction
    // books 13 - 10 = +3.
    row("ledger corrected", Op::CorrectLedger, "patron", "ledger_corrected",
        QStringLiteral("id={kablo} code=K-1 change=+3 stored=13 movements=10"));
    row("import", Op::Import, "patron", "products_imported",
        QStringLiteral("liste.csv: 1 eklendi, 0 güncellendi, 0 atlandı, 0 sorunlu"));
}

void TestAuditTrail::each_operation_writes_one_row_data() { add_operations(); }

void TestAuditTrail::each_operation_writes_one_row()
{
    QFETCH(int, op);
    QFETCH(QString, user);
    QFETCH(QString, action);
    QFETCH(QString, detail);
    prepare(Op(op));
    const QList<AuditEntry> before = test::audit(*db_);
    QVERIFY(run(Op(op)));
    // An operation that left its transaction open would hold back its row and draw the next
    // operation into the same transaction.
    QVERIFY(!db_->connection().in_transaction());
    // Read through a second connection, so a row that was written but not committed would be
    // missing and the count below would fail.
    const QList<AuditEntry> after = audit_through(*db_);
    QCOMPARE(after.size(), before.size() + 1);
    // The earlier rows must be untouched: the log grows at its end only.
    QCOMPARE(after.mid(0, before.size()), before);
    QCOMPARE(after.last(), (AuditEntry{user == QLatin1String("<null>") ? QString() : user, action, expand(detail)}));
    // The viewer names it in both languages.
    QVERIFY(audit_action_text(TR, action) != action);
    QVERIFY(audit_action_text(EN, action) != action);
}

void TestAuditTrail::refused_operation_writes_no_row_data()
{
    QTest::addColumn<int>("op");
    // Two entries, the kept role and the product that is gone, are not refusals but successes that
    // change nothing. They belong here because they too must leave every compared table as it was.
    for (const auto &[name, op] : std::initializer_list<std::pair<const char *, Op>>{
             {"stock below zero", Op::BookBelowZero},
             {"product code taken", Op::AddProductTakenCode},
             {"edit to a taken code", Op::EditTakenCode},
             {"edit of a product that is gone", Op::EditGoneProduct},
             {"delete of a product that is gone", Op::DeleteGoneProduct},
             {"category name taken", Op::AddTakenCategory},
             {"rename to a taken name", Op::RenameToTakenCategory},
             {"delete of a category that is gone", Op::DeleteGoneCategory},
             {"user name taken", Op::AddTakenUser},
             {"unknown user deleted", Op::DeleteUnknownUser},
             {"role kept", Op::SetSameRole},
             {"last administrator demoted", Op::DemoteLastAdmin},
             {"unknown user reset", Op::ResetUnknownUser},
             {"wrong old password", Op::ChangePasswordWrongOld},
         })
        QTest::newRow(name) << int(op);
}

void TestAuditTrail::refused_operation_writes_no_row()
{
    QFETCH(int, op);
    prepare(Op(op));
    const QStringList before = state(*db_);
    // Keeping the same role, or editing a product another PC has deleted, is no change:
    // true, and nothing written.
    QCOMPARE(run(Op(op)), Op(op) == Op::SetSameRole || Op(op) == Op::EditGoneProduct);
    // A refusal must also close the transaction it opened, not merely report false.
    QVERIFY(!db_->connection().in_transaction());
    QCOMPARE(state(*db_), before);
}

void TestAuditTrail::unwritable_row_takes_the_change_back_data() { add_operations(); }

void TestAuditTrail::unwritable_row_takes_the_change_back()
{
    QFETCH(int, op);
    prepare(Op(op));
    const QStringList before = state(*db_);
    {
        // Blocks inserts into audit_log for this scope only. The business change itself is still
        // possible, so a failure here comes from the audit row alone.
        test::RefuseInserts refuse(db_->connection(), QStringLiteral("audit_log"), QStringLiteral("kapalı"));
        QVERIFY(!run(Op(op)));
        QVERIFY(!db_->connection().in_transaction());
    }
    // If the row were written outside the change's transaction, the new product, user or booking
    // would show up here without a trace in the log.
    QCOMPARE(state(*db_), before);
    // The store goes on working: the same operation then goes through with its row.
    QVERIFY(run(Op(op)));
    // Equal counts on the store's own connection and on a second one mean that the repeated
    // operation was committed.
    QCOMPARE(test::audit(*db_).size(), audit_through(*db_).size());
    QVERIFY(state(*db_) != before);
}

void TestAuditTrail::callers_rollback_takes_the_row_too()
{
    const QStringList before = state(*db_);
    const qsizetype rows_before = test::audit(*db_).size();
    {
        // The operations below have to join this transaction. If one of them committed by itself,
        // its change would outlive the scope and the last comparison would fail.
        sql::Transaction tx(db_->connection());
        QVERIFY(db_->add_category(QStringLiteral("Boya"), QStringLiteral("patron")));
        QVERIFY(db_->update_stock(kablo_, 2, MOVEMENT_IN, {}, {}, {}, QStringLiteral("patron")).success);
        QVERIFY(db_->delete_product(vida_, QStringLiteral("patron")));
        // Counted on the store's own connection, which sees its uncommitted rows; a second
        // connection would not see them yet. Three operations, three rows.
        QCOMPARE(test::audit(*db_).size(), rows_before + 3);
        // No commit.
    }
    QCOMPARE(state(*db_), before);
}

void TestAuditTrail::product_edit_names_every_change()
{
    QVERIFY(db_->add_category(QStringLiteral("Boya")));
    // The quantity equals the stored 10, so the detail has no quantity part although
    // update_product() could write one.
    ProductFormData d = test::simple_product(QStringLiteral("Kablo 3x2,5"), QStringLiteral("K-9"), 10, aydinlatma_);
    d.barcode = QStringLiteral("8690001");
    d.price = 13;
    d.currency = QStringLiteral("EUR");
    d.supplier = QStringLiteral("İzmir Elektrik");
    d.notes = QStringLiteral("rafta");
    QVERIFY(db_->update_product(kablo_, d, QStringLiteral("patron")));
    // Price and currency form a single change, a barcode that was empty shows as "-", and
    // categories appear by name instead of id. Supplier and notes are only listed after "also",
    // without their old and new texts.
    QCOMPARE(test::audit(*db_).last().detail,
             expand(QStringLiteral("Kablo 3x2,5 | code: K-9 | id: {kablo} | name: Kablo → Kablo 3x2,5 | code: K-1 → K-9"
                                   " | barcode: - → 8690001 | category: Elektrik → Aydınlatma"
                                   " | price: 12.5 TRY → 13 EUR | also: supplier, notes")));
    // The stock is the sum of its movements still: the edit booked nothing, quantity stayed.
    QCOMPARE(db_->get_movements_for_product(kablo_).size(), std::size_t(1));
}

TARVIK_TEST_MAIN(TestAuditTrail)
#include "test_audit_trail.moc"
