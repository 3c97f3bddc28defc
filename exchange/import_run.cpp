#include "exchange/import_run.h"

#include "store/audit_text.h"
#include "store/database.h"
#include "store/sql.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvik {
namespace {

// A larger page cache while the import runs: its rows touch the indexes all over, and a
// small cache would write the same pages out again and again before the commit.
class LargerPageCache {
public:
    explicit LargerPageCache(sql::Connection &c) : c_(c)
    {
        // A server sizes its own caches.
        if (c_.is_server())
            return;
        sql::Statement read(c_, "PRAGMA cache_size");
        if (read.step())
            old_ = read.int64(0);
        // Room for the pages a large import writes, so that none is written out and read
        // back before the commit (a million rows: 13 s instead of 28 with 128 MiB). The
        // rows of a plan used up make room for it as they are written.
        c_.exec("PRAGMA cache_size = -524288"); // 512 MiB at most, taken only as needed
    }
    ~LargerPageCache()
    {
        if (c_.is_server())
            return;
        try {
            c_.exec(QStringLiteral("PRAGMA cache_size = %1").arg(old_).toStdString());
        } catch (const std::exception &) {
            // The connection keeps the larger cache: slower to nothing.
        }
    }
    LargerPageCache(const LargerPageCache &) = delete;
    LargerPageCache &operator=(const LargerPageCache &) = delete;

private:
    sql::Connection &c_;
    std::int64_t old_ = -2000;
};

[[noreturn]] void fail_at(qsizetype line, QUtf8StringView what)
{
    throw Error(QStringLiteral("%1: %2").arg(line).arg(what.toString()));
}

// A text of a row as a key of a hash, without a copy: only for looking up.
QByteArray lookup_key(QByteArrayView text) { return QByteArray::fromRawData(text.data(), text.size()); }

// A row's text as the plan keeps it, UTF-8, for binding as it is.
QUtf8StringView utf8(const ImportRow &row, ImportField field)
{
    const QByteArrayView text = row.utf8(field);
    return QUtf8StringView(text.data(), text.size());
}

} // namespace

namespace {

// The details of an existing product that the sheet gives, written by one statement
// prepared for the whole import from the columns the sheet has. Its WHERE clause leaves
// a row alone when nothing differs, so an unchanged product costs a lookup, not a write.
class DetailsUpdate {
public:
    DetailsUpdate(sql::Connection &c, const ImportPlan &plan)
    {
        // The k-th value is ?(k+2), used both to write the column and to compare it; ?1 is the id.
        QStringList sets, differs;
        const auto add = [&](const char *column, const char *value) {
            const QString v = QString::fromLatin1(value).arg(sets.size() + 2);
            sets << QStringLiteral("%1 = %2").arg(QLatin1String(column), v);
            differs << QStringLiteral("%1 IS NOT %2").arg(QLatin1String(column), v);
        };
        static constexpr struct {
            ImportField field;
            const char *column;
        } kTextColumns[] = {
            {ImportField::Name, "product_name"},        {ImportField::Warranty, "warranty_period"},
            {ImportField::Serial, "serial_number"},     {ImportField::Supplier, "supplier"},
            {ImportField::Project, "project_name"},     {ImportField::Customer, "customer"},
            {ImportField::Invoice, "invoice_number"},   {ImportField::Notes, "notes"},
        };
        for (const auto &[field, column] : kTextColumns) {
            if (plan.has(field)) {
                fields_.push_back(field);
                add(column, "?%1");
            }
        }
        barcode_ = plan.has(ImportField::Barcode);
        if (barcode_)
            add("barcode", "?%1");
        category_ = plan.has(ImportField::Category);
        if (category_)
            add("category_id", "?%1");
        price_ = plan.has(ImportField::Price);
        if (price_)
            add("price", "coalesce(?%1, price)"); // a row without a price keeps the stored one
        currency_ = price_ || plan.has(ImportField::Currency);
        if (currency_)
            add("price_currency", "coalesce(?%1, price_currency)");
        if (sets.isEmpty())
            return;
        const QString sql = QStringLiteral("UPDATE products SET ") + sets.join(QStringLiteral(", "))
                            + QStringLiteral(" WHERE id = ?1 AND (") + differs.join(QStringLiteral(" OR ")) + u')';
        stmt_.emplace(c, sql.toStdString());
    }

    // Writes the row's values over product `id`; false when a table constraint refused it.
    bool write(std::int64_t id, const ImportRow &row, const QHash<QByteArray, std::int64_t> &category_ids)
    {
        if (!stmt_)
            return true;
        sql::Statement &s = *stmt_;
        s.reset();
        s.bind(1, id);
        int i = 2;
        for (const ImportField f : fields_)
            s.bind(i++, utf8(row, f));
        if (barcode_) {
            const QUtf8StringView barcode = utf8(row, ImportField::Barcode);
            if (barcode.isEmpty())
                s.bind(i++, nullptr);
            else
                s.bind(i++, barcode);
        }
        if (category_) {
            const QByteArrayView name = row.utf8(ImportField::Category);
            if (name.isEmpty())
                s.bind(i++, nullptr);
            else
                s.bind(i++, category_ids.value(lookup_key(name)));
        }
        if (price_)
            s.bind(i++, row.price);
        if (currency_)
            s.bind(i++, row.currency);
        try {
            s.run();
        } catch (const sql::DatabaseError &e) {
            if (!e.is_constraint())
                throw;
            return false;
        }
        return true;
    }

private:
    std::vector<ImportField> fields_;
    bool barcode_ = false, category_ = false, price_ = false, currency_ = false;
    std::optional<sql::Statement> stmt_;
};

} // namespace

namespace {

ImportResult run_rows(Database &db, const ImportPlan &plan, std::deque<ImportRow> *consume,
                      const ImportRunOptions &options, const ImportProgress &progress)
{
    ImportResult result;
    if (plan.refused)
        return result;
    const auto has = [&plan](ImportField f) { return plan.has(f); };

    sql::Connection &c = db.connection();
    const LargerPageCache cache(c);
    // The file's write lock from here on: the codes read below stay true until the end.
    // On a server the rows found are locked as they are read (FOR UPDATE below), and a
    // code another PC adds meanwhile is refused at the insert like any taken code.
    sql::Transaction tx(c, sql::Transaction::Mode::Immediate);

    // Categories by their names as the plan keeps them (UTF-8).
    QHash<QByteArray, std::int64_t> category_ids;
    for (const CategoryRow &row : db.get_all_categories())
        category_ids.insert(row.category_name.toUtf8(), row.id);
    if (has(ImportField::Category)) {
        sql::Statement add(c, "INSERT INTO categories (category_name) VALUES (?1) RETURNING id");
        for (const ImportRow &row : plan.rows) {
            const QByteArrayView name = row.utf8(ImportField::Category);
            if (row.action == ImportAction::Problem || row.action == ImportAction::Skip || name.isEmpty()
                || category_ids.contains(lookup_key(name)))
                continue;
            std::int64_t id = 0;
            try {
                add.reset();
                add.bind(1, utf8(row, ImportField::Category));
                if (add.step())
                    id = add.int64(0);
                add.run();
            } catch (const sql::DatabaseError &e) {
                if (!e.is_constraint())
                    throw;
                fail_at(row.line, utf8(row, ImportField::Category));
            }
            category_ids.insert(name.toByteArray(), id);
        }
    }

    // Every statement prepared once and reused for all rows. A new code is inserted at
    // once; one another copy of the program has added since the plan was made inserts
    // nothing, and the row becomes an update.
    sql::Statement find(c, c.is_server() ? "SELECT id, quantity FROM products WHERE product_code = ?1 FOR UPDATE"
                                         : "SELECT id, quantity FROM products WHERE product_code = ?1");
    sql::Statement insert(c, "INSERT INTO products (product_name, category_id, product_code, barcode, quantity, price, "
                             "price_currency, warranty_period, serial_number, supplier, project_name, customer, "
                             "invoice_number, notes, image_path) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
                             "ON CONFLICT (product_code) DO NOTHING RETURNING id");
    sql::Statement set_quantity(c, "UPDATE products SET quantity = ?1 WHERE id = ?2");
    sql::Statement movement(c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                               "movement_date, customer, invoice_number, notes, username) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    DetailsUpdate details(c, plan);
    // One time for all of the import's movements: they are one booking.
    const QString now = db.timestamp_text();
    const std::optional<QString> username =
        options.username.isEmpty() ? std::nullopt : std::optional<QString>(options.username);
    // An opening leaves the booking's other texts empty (NULL), as a product added by
    // hand does; an import movement gives them as empty texts, as any booking does.
    const auto book = [&](std::int64_t id, std::int64_t change, const QString &type, bool opening) {
        movement.reset();
        movement.bind_all(id, change, type, now);
        if (opening)
            movement.bind(5, nullptr).bind(6, nullptr).bind(7, nullptr);
        else
            movement.bind(5, QString()).bind(6, QString()).bind(7, QString());
        movement.bind(8, username).run();
    };
    // A new product: the sheet's values over an empty form. Nothing when the code is taken.
    const auto insert_new = [&](const ImportRow &row) -> std::optional<std::int64_t> {
        const QUtf8StringView code = utf8(row, ImportField::Code);
        if (row.utf8(ImportField::Name).isEmpty() || code.isEmpty())
            fail_at(row.line, code);
        insert.reset();
        insert.bind(1, utf8(row, ImportField::Name));
        const QByteArrayView category = row.utf8(ImportField::Category);
        if (category.isEmpty())
            insert.bind(2, nullptr);
        else
            insert.bind(2, category_ids.value(lookup_key(category)));
        insert.bind(3, code);
        const QUtf8StringView barcode = utf8(row, ImportField::Barcode);
        if (barcode.isEmpty())
            insert.bind(4, nullptr);
        else
            insert.bind(4, barcode);
        insert.bind(5, row.quantity.value_or(0)).bind(6, row.price.value_or(0.0)).bind(7, row.currency);
        static constexpr ImportField kTexts[] = {ImportField::Warranty, ImportField::Serial,  ImportField::Supplier,
                                                 ImportField::Project,  ImportField::Customer, ImportField::Invoice,
                                                 ImportField::Notes};
        int index = 8;
        for (const ImportField f : kTexts)
            insert.bind(index++, utf8(row, f));
        insert.bind(15, QString());
        std::optional<std::int64_t> added;
        try {
            if (insert.step())
                added = insert.int64(0);
            insert.run();
        } catch (const sql::DatabaseError &e) {
            if (!e.is_constraint())
                throw;
            fail_at(row.line, code); // the barcode is another product's
        }
        return added;
    };
    const auto opened = [&](std::int64_t id, const ImportRow &row) {
        if (row.quantity.value_or(0) != 0)
            book(id, *row.quantity, MOVEMENT_OPENING, true);
        ++result.added;
    };

    const qsizetype every = std::max<qsizetype>(1, options.progress_every);
    qsizetype done = 0;
    const auto write_row = [&](const ImportRow &row) {
        if (row.action == ImportAction::Problem) {
            ++result.problems;
            return;
        }
        if (row.action == ImportAction::Skip) {
            ++result.skipped;
            return;
        }
        if (row.action == ImportAction::Add) {
            if (const std::optional<std::int64_t> id = insert_new(row)) {
                opened(*id, row);
                return;
            }
        }
        const QUtf8StringView code = utf8(row, ImportField::Code);
        find.reset();
        find.bind(1, code);
        if (find.step()) {
            const std::int64_t id = find.int64(0);
            const std::int64_t stored_quantity = find.int64(1);
            find.reset();
            if (!options.update_existing) {
                ++result.skipped;
                return;
            }
            if (has(ImportField::Name) && row.utf8(ImportField::Name).isEmpty())
                fail_at(row.line, code);
            if (!details.write(id, row, category_ids))
                fail_at(row.line, code);
            if (row.quantity && *row.quantity != stored_quantity) {
                // The file's number may be older than the stock (a list re-imported after
                // a day of sales): only an explicit choice puts it over the stock.
                if (!options.update_quantities) {
                    ++result.quantities_kept;
                } else {
                    set_quantity.reset();
                    set_quantity.bind_all(*row.quantity, id).run();
                    book(id, *row.quantity - stored_quantity, MOVEMENT_IMPORT, false);
                    ++result.movements;
                }
            }
            ++result.updated;
            return;
        }
        // Gone since the plan was made: added anew.
        const std::optional<std::int64_t> id = insert_new(row);
        if (!id)
            fail_at(row.line, code);
        opened(*id, row);
    };
    // A plan given to be used up lets go of each row once it is written: the store's
    // cache grows into the room the rows leave.
    const qsizetype total = qsizetype(plan.rows.size());
    for (qsizetype k = 0; k < total; ++k) {
        if (progress && ++done % every == 0 && !progress(done))
            throw ImportCancelled();
        if (consume) {
            write_row(consume->front());
            consume->pop_front();
        } else {
            write_row(plan.rows[std::size_t(k)]);
        }
    }
    if (progress && !progress(total))
        throw ImportCancelled();

    // In the import's transaction: a row that cannot be written undoes the import.
    audit::write(db, options.username,
                 audit::products_imported(options.file_name, result.added, result.updated, result.skipped,
                                          result.problems));
    tx.commit();
    return result;
}

} // namespace

ImportResult run_import(Database &db, const ImportPlan &plan, const ImportRunOptions &options,
                        const ImportProgress &progress)
{
    return run_rows(db, plan, nullptr, options, progress);
}

ImportResult run_import(Database &db, ImportPlan &&plan, const ImportRunOptions &options,
                        const ImportProgress &progress)
{
    ImportPlan used = std::move(plan);
    return run_rows(db, used, &used.rows, options, progress);
}

} // namespace tarvik
