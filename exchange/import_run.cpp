#include "exchange/import_run.h"

#include "store/database.h"
#include "store/sqlite.h"

#include <QHash>
#include <QSet>

namespace tarvik {
namespace {

ProductFormData form_of(const ProductRow &p)
{
    ProductFormData d;
    d.name = p.product_name;
    d.category_id = p.category_id;
    d.code = p.product_code;
    d.barcode = p.barcode;
    d.quantity = p.quantity;
    d.price = p.price.value_or(0.0);
    d.currency = p.price_currency.value_or(QString());
    d.warranty = p.warranty_period.value_or(QString());
    d.serial = p.serial_number.value_or(QString());
    d.supplier = p.supplier.value_or(QString());
    d.project = p.project_name.value_or(QString());
    d.customer = p.customer.value_or(QString());
    d.invoice = p.invoice_number.value_or(QString());
    d.notes = p.notes.value_or(QString());
    d.image_path = p.image_path.value_or(QString());
    return d;
}

// A larger page cache while the import runs: its rows touch the indexes all over, and a
// small cache would write the same pages out again and again before the commit.
class LargerPageCache {
public:
    explicit LargerPageCache(sql::Connection &c) : c_(c)
    {
        sql::Statement read(c_, "PRAGMA cache_size");
        if (read.step())
            old_ = read.int64(0);
        c_.exec("PRAGMA cache_size = -131072"); // 128 MiB at most, taken only as needed
    }
    ~LargerPageCache()
    {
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

[[noreturn]] void fail_at(qsizetype line, const QString &what)
{
    throw Error(QStringLiteral("%1: %2").arg(line).arg(what));
}

} // namespace

ImportResult run_import(Database &db, const ImportPlan &plan, const ImportRunOptions &options,
                        const ImportProgress &progress)
{
    ImportResult result;
    if (plan.refused)
        return result;
    const auto has = [&plan](ImportField f) { return plan.has(f); };
    const auto text = [](const ImportRow &row, ImportField f) -> const QString & { return row.text[std::size_t(f)]; };

    const LargerPageCache cache(db.connection());
    // The file's write lock from here on: the codes read below stay true until the end.
    sql::Transaction tx(db.connection(), sql::Transaction::Mode::Immediate);

    QHash<QString, std::int64_t> category_ids;
    const auto read_categories = [&] {
        category_ids.clear();
        for (const CategoryRow &c : db.get_all_categories())
            category_ids.insert(c.category_name, c.id);
    };
    read_categories();
    if (has(ImportField::Category)) {
        bool created = false;
        for (const ImportRow &row : plan.rows) {
            const QString &name = text(row, ImportField::Category);
            if (row.action == ImportAction::Problem || row.action == ImportAction::Skip || name.isEmpty()
                || category_ids.contains(name))
                continue;
            if (!db.add_category(name))
                fail_at(row.line, name);
            category_ids.insert(name, 0);
            created = true;
        }
        if (created)
            read_categories();
    }

    const ImportCatalogue now = ImportCatalogue::read(db);
    // The stored rows of the products to update, read in one pass rather than one query
    // each; a product the plan did not expect to exist is read on its own below.
    QHash<QString, ProductRow> stored_rows;
    if (options.update_existing && plan.updated > 0) {
        QSet<QString> wanted;
        wanted.reserve(plan.updated);
        for (const ImportRow &row : plan.rows) {
            if (row.action == ImportAction::Update)
                wanted.insert(text(row, ImportField::Code));
        }
        db.for_each_product([&](const ProductRow &p) {
            if (wanted.contains(p.product_code))
                stored_rows.insert(p.product_code, p);
        });
    }
    const qsizetype every = std::max<qsizetype>(1, options.progress_every);
    qsizetype done = 0;
    for (const ImportRow &row : plan.rows) {
        if (progress && ++done % every == 0 && !progress(done))
            throw ImportCancelled();
        if (row.action == ImportAction::Problem) {
            ++result.problems;
            continue;
        }
        if (row.action == ImportAction::Skip) {
            ++result.skipped;
            continue;
        }
        const QString &code = text(row, ImportField::Code);
        const auto existing = now.by_code.constFind(code);
        if (existing != now.by_code.cend() && !options.update_existing) {
            ++result.skipped;
            continue;
        }

        ProductFormData data;
        std::optional<ProductRow> stored;
        if (existing != now.by_code.cend()) {
            const auto known = stored_rows.constFind(code);
            stored = known != stored_rows.cend() ? std::optional<ProductRow>(*known) : db.get_product_by_id(existing->id);
            if (!stored)
                fail_at(row.line, code);
            data = form_of(*stored);
        } else {
            data.code = code;
            data.currency = QStringLiteral("TRY");
        }
        const auto set = [&](ImportField f, QString &target) {
            if (has(f))
                target = text(row, f);
        };
        set(ImportField::Name, data.name);
        set(ImportField::Warranty, data.warranty);
        set(ImportField::Serial, data.serial);
        set(ImportField::Supplier, data.supplier);
        set(ImportField::Project, data.project);
        set(ImportField::Customer, data.customer);
        set(ImportField::Invoice, data.invoice);
        set(ImportField::Notes, data.notes);
        if (has(ImportField::Barcode)) {
            const QString &barcode = text(row, ImportField::Barcode);
            data.barcode = barcode.isEmpty() ? std::nullopt : std::optional<QString>(barcode);
        }
        if (has(ImportField::Category)) {
            const QString &name = text(row, ImportField::Category);
            data.category_id = name.isEmpty() ? std::nullopt : std::optional<std::int64_t>(category_ids.value(name));
        }
        if (row.price)
            data.price = *row.price;
        if (row.price || has(ImportField::Currency) || !stored)
            data.currency = row.currency;

        if (!stored) {
            data.quantity = row.quantity.value_or(0);
            if (!db.add_product_returning_id(data, options.username))
                fail_at(row.line, code);
            ++result.added;
            continue;
        }
        if (!db.update_product_details(stored->id, data))
            fail_at(row.line, code);
        if (row.quantity && *row.quantity != stored->quantity) {
            const StockResult booked = db.update_stock(stored->id, *row.quantity - stored->quantity, MOVEMENT_IMPORT,
                                                       QString(), QString(), QString(), options.username);
            if (!booked.success)
                fail_at(row.line, booked.error_code.value_or(STOCK_UNKNOWN_ERROR));
            ++result.movements;
        }
        ++result.updated;
    }
    if (progress && !progress(plan.rows.size()))
        throw ImportCancelled();

    db.log_event(options.username, QStringLiteral("products_imported"),
                 QStringLiteral("%1: %2 eklendi, %3 güncellendi, %4 atlandı, %5 sorunlu")
                     .arg(options.file_name)
                     .arg(result.added)
                     .arg(result.updated)
                     .arg(result.skipped)
                     .arg(result.problems));
    tx.commit();
    return result;
}

} // namespace tarvik
