// Categories and products.

#include "store/database.h"

#include "base/huge_pages.h"
#include "store/audit_text.h"
#include "store/console.h"
#include "store/engine/postgres_pool.h"
#include "store/own_transaction.h"
#include "store/sql.h"
#include "store/text_rules.h"
#include "store/write_savepoint.h"

#include <sqlite3.h>

#include <QDateTime>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvik {
using store_detail::print_line;

namespace {

// Column order of ProductRow; the category comes by name through a left join so that
// products without one (or whose category is gone) are listed all the same. Its id is
// the joined one, so that an id left behind by a deleted category reads as none.
constexpr std::string_view kSelectProducts =
    "SELECT p.id, p.product_name, c.category_name, p.product_code, p.barcode, p.quantity, "
    "p.price, p.price_currency, p.warranty_period, p.serial_number, p.supplier, "
    "p.project_name, p.customer, p.invoice_number, p.notes, p.image_path, c.id "
    "FROM products AS p LEFT JOIN categories AS c ON c.id = p.category_id";

// ?1..?15 are the ProductFormData values in order; ?16 is the product id.
constexpr std::string_view kInsertProduct =
    "INSERT INTO products (product_name, category_id, product_code, barcode, quantity, price, "
    "price_currency, warranty_period, serial_number, supplier, project_name, customer, "
    "invoice_number, notes, image_path) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

constexpr std::string_view kUpdateProduct =
    "UPDATE products SET product_name = ?1, category_id = ?2, product_code = ?3, barcode = ?4, "
    "quantity = ?5, price = ?6, price_currency = ?7, warranty_period = ?8, serial_number = ?9, "
    "supplier = ?10, project_name = ?11, customer = ?12, invoice_number = ?13, notes = ?14, "
    "image_path = ?15 WHERE id = ?16";

// Same as above without ?5: the quantity is not part of the write, so the single
// statement keeps whatever quantity is stored when it runs.
constexpr std::string_view kUpdateProductDetails =
    "UPDATE products SET product_name = ?1, category_id = ?2, product_code = ?3, barcode = ?4, "
    "price = ?6, price_currency = ?7, warranty_period = ?8, serial_number = ?9, "
    "supplier = ?10, project_name = ?11, customer = ?12, invoice_number = ?13, notes = ?14, "
    "image_path = ?15 WHERE id = ?16";

void bind_form(sql::Statement &stmt, const ProductFormData &d)
{
    // By number rather than bind_all: the details update has no ?5, which SQLite allows
    // to be bound all the same.
    stmt.bind(1, d.name).bind(2, d.category_id).bind(3, d.code).bind(4, d.barcode);
    stmt.bind(5, d.quantity).bind(6, d.price).bind(7, d.currency).bind(8, d.warranty);
    stmt.bind(9, d.serial).bind(10, d.supplier).bind(11, d.project).bind(12, d.customer);
    stmt.bind(13, d.invoice).bind(14, d.notes).bind(15, d.image_path);
}

// One text column of the product list. Most columns repeat a handful of values (the
// category, currency, supplier, warranty...); those cells share one QString per value
// instead of costing an allocation each, and allocations are most of what reading a
// large catalogue costs. A column that turns out to hold mostly distinct values (codes,
// barcodes) stops being looked up.
class TextColumn {
public:
    explicit TextColumn(bool share = true) : sharing_(share) {}

    std::optional<QString> read(sqlite3_value *value)
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(value));
        if (!data) {
            if (sqlite3_value_type(value) == SQLITE_NULL)
                return std::nullopt;
            // Only a failed allocation inside the engine gives no text for a value.
            throw sql::DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM, SQLITE_NOMEM);
        }
        const int size = sqlite3_value_bytes(value);
        if (!sharing_)
            return QString::fromUtf8(data, size);
        return shared(std::string_view(data, std::size_t(size)));
    }

    QString read_text(sqlite3_value *value) { return read(value).value_or(QString()); }

private:
    static constexpr std::uint32_t kSlots = 1024; // power of two, twice kMaxValues
    static constexpr std::size_t kMaxValues = 512;

    // Length and the first and last eight bytes: enough to tell apart the values of one
    // column, and cheaper than walking every byte. Equal hashes are compared in full.
    static std::uint32_t hash(std::string_view bytes)
    {
        const std::size_t n = bytes.size();
        std::uint64_t head = 0, tail = 0;
        if (n >= 8) {
            std::memcpy(&head, bytes.data(), 8);
            std::memcpy(&tail, bytes.data() + n - 8, 8);
        } else {
            std::memcpy(&head, bytes.data(), n);
        }
        std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
        h ^= h >> 29;
        return std::uint32_t(h * 0xBF58476D1CE4E5B9ull >> 32);
    }

    QString shared(std::string_view bytes)
    {
        if (slots_.empty())
            slots_.assign(kSlots, -1);
        ++lookups_;
        const std::uint32_t h = hash(bytes);
        std::uint32_t i = h & (kSlots - 1);
        for (; slots_[i] >= 0; i = (i + 1) & (kSlots - 1)) {
            const Entry &e = entries_[std::size_t(slots_[i])];
            if (e.hash == h && e.bytes == bytes) {
                ++hits_;
                return e.text;
            }
        }
        QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (entries_.size() < kMaxValues) {
            slots_[i] = int(entries_.size());
            entries_.push_back({h, std::string(bytes), text});
        } else {
            sharing_ = hits_ * 2 >= lookups_;
        }
        return text;
    }

    struct Entry {
        std::uint32_t hash;
        std::string bytes;
        QString text;
    };
    std::vector<int> slots_; // index into entries_, or -1
    std::vector<Entry> entries_;
    std::size_t lookups_ = 0, hits_ = 0;
    bool sharing_;
};

// Reads ProductRow cells straight from the engine (the sql::Statement getters cannot
// hand out the raw bytes that TextColumn compares).
class ProductReader {
public:
    // Sharing only pays off over many rows.
    explicit ProductReader(bool share_texts)
    {
        for (TextColumn &column : text_)
            column = TextColumn(share_texts);
    }

    void read(sqlite3_stmt *s, ProductRow &row)
    {
        const auto cell = [s](int column) { return sqlite3_column_value(s, column); };
        row.id = sqlite3_value_int64(cell(0));
        row.product_name = text_[0].read_text(cell(1));
        row.category_name = text_[1].read(cell(2));
        row.product_code = text_[2].read_text(cell(3));
        row.barcode = text_[3].read(cell(4));
        row.quantity = sqlite3_value_int64(cell(5));
        if (sqlite3_value *price = cell(6); sqlite3_value_type(price) != SQLITE_NULL)
            row.price = sqlite3_value_double(price);
        row.price_currency = text_[4].read(cell(7));
        row.warranty_period = text_[5].read(cell(8));
        row.serial_number = text_[6].read(cell(9));
        row.supplier = text_[7].read(cell(10));
        row.project_name = text_[8].read(cell(11));
        row.customer = text_[9].read(cell(12));
        row.invoice_number = text_[10].read(cell(13));
        row.notes = text_[11].read(cell(14));
        row.image_path = text_[12].read(cell(15));
        if (sqlite3_value *category = cell(16); sqlite3_value_type(category) != SQLITE_NULL)
            row.category_id = sqlite3_value_int64(category);
    }

private:
    TextColumn text_[13];
};

struct Finalize {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, Finalize>;

RawStatement prepare(sql::Connection &c, const std::string &sql_text)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(c.handle(), sql_text.c_str(), int(sql_text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        c.throw_error(rc);
    return RawStatement(stmt);
}

// Holds the connection's own mutex for a whole read. Every column call would otherwise
// take and release it once per cell, and sqlite3_column_value's unprotected values may
// only be read while no other thread can reach the connection.
class HoldConnection {
public:
    explicit HoldConnection(sql::Connection &c) : mutex_(sqlite3_db_mutex(c.handle())) { sqlite3_mutex_enter(mutex_); }
    ~HoldConnection() { sqlite3_mutex_leave(mutex_); }
    HoldConnection(const HoldConnection &) = delete;
    HoldConnection &operator=(const HoldConnection &) = delete;

private:
    sqlite3_mutex *mutex_;
};


// Steps through every row, handing each to `on_row`; engine failures are thrown.
template <typename OnRow> void for_each_row(sql::Connection &c, sqlite3_stmt *stmt, OnRow &&on_row)
{
    int rc;
    {
        HoldConnection hold(c);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            on_row(stmt);
    }
    if (rc != SQLITE_DONE)
        c.throw_error(rc);
}

// Runs a write whose only expected refusal is a table constraint: that gives false
// (after `on_refusal`), anything else is the caller's to see. Inside a caller's
// transaction a refusal undoes only this write, on either engine.
template <typename Write, typename Refusal>
bool constrained_write(sql::Connection &c, Write &&write, Refusal &&on_refusal)
{
    try {
        store_detail::WriteSavepoint savepoint(c);
        const bool written = write();
        savepoint.release();
        return written;
    } catch (const sql::DatabaseError &e) {
        if (!e.is_constraint())
            throw;
        on_refusal(e);
        return false;
    }
}

// A name or code is what a row is shown and found by; one of nothing but spaces (of
// any script) would be an invisible row. Refused here whoever calls, not only by forms.
bool blank(const QString &text) { return text.trimmed().isEmpty(); }

bool blank_name_or_code(const ProductFormData &d) { return blank(d.name) || blank(d.code); }

// A text the text rule refuses (store/text_rules.h) is never sent: a server would cut it
// at a zero character or fail on its index where a file takes it.
bool refused_category_name(const QString &name)
{
    return blank(name) || text_fault(name, TextKind::Key) != TextFault::None;
}

bool refused_form(const ProductFormData &d) { return blank_name_or_code(d) || product_text_fault(d).has_value(); }


// ---- products on a server

// Statement columns of ProductCells::text, in its order.
constexpr int kTextColumns[ProductCells::TEXT_COUNT] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void fill_cells(const pg::Statement &s, ProductCells &cells)
{
    cells.id = s.int64(0);
    cells.quantity = s.int64(5);
    cells.price = s.optional_real(6);
    cells.category_id = s.optional_int64(16);
    for (int i = 0; i < ProductCells::TEXT_COUNT; ++i) {
        const QByteArrayView text = s.bytes(kTextColumns[i]);
        cells.is_null[size_t(i)] = text.isNull();
        cells.text[size_t(i)] = text;
    }
}

std::optional<QString> text_of(const ProductCells &cells, ProductCells::Text which)
{
    if (cells.is_null[which])
        return std::nullopt;
    return QString::fromUtf8(cells.text[which]);
}

ProductRow row_of(const ProductCells &cells)
{
    ProductRow row;
    row.id = cells.id;
    row.product_name = text_of(cells, ProductCells::NAME).value_or(QString());
    row.category_name = text_of(cells, ProductCells::CATEGORY_NAME);
    row.product_code = text_of(cells, ProductCells::CODE).value_or(QString());
    row.barcode = text_of(cells, ProductCells::BARCODE);
    row.quantity = cells.quantity;
    row.price = cells.price;
    row.price_currency = text_of(cells, ProductCells::CURRENCY);
    row.warranty_period = text_of(cells, ProductCells::WARRANTY);
    row.serial_number = text_of(cells, ProductCells::SERIAL);
    row.supplier = text_of(cells, ProductCells::SUPPLIER);
    row.project_name = text_of(cells, ProductCells::PROJECT);
    row.customer = text_of(cells, ProductCells::CUSTOMER);
    row.invoice_number = text_of(cells, ProductCells::INVOICE);
    row.notes = text_of(cells, ProductCells::NOTES);
    row.image_path = text_of(cells, ProductCells::IMAGE_PATH);
    row.category_id = cells.category_id;
    return row;
}

// Every product, newest first, a few thousand rows at a time: neither the server nor this
// side ever holds the whole catalogue as one result, and the server makes the next rows
// while these are worked through.
void read_server_cells(pg::Connection &c, const std::function<void(const ProductCells &)> &on_row)
{
    ProductCells cells;
    pg::for_each_row_streamed(c, std::string(kSelectProducts) + " ORDER BY p.id DESC", [&](const pg::Statement &row) {
        fill_cells(row, cells);
        on_row(cells);
    });
}

} // namespace

// ---------------------------------------------------------------- categories

namespace {

// A category's name as stored; on a server `for_write` locks the row until the commit, so
// that the audit row names what the write replaced.
std::optional<QString> stored_category_name(sql::Connection &c, std::int64_t category_id, bool for_write)
{
    sql::Statement stmt(c, c.is_server() && for_write ? "SELECT category_name FROM categories WHERE id = ?1 FOR UPDATE"
                                                      : "SELECT category_name FROM categories WHERE id = ?1");
    stmt.bind(1, category_id);
    if (!stmt.step())
        return std::nullopt;
    return stmt.text(0);
}

} // namespace

bool Database::add_category(const QString &name, const QString &by)
{
    if (refused_category_name(name))
        return false;
    sql::Connection &c = connection();
    store_detail::OwnTransaction tx(c);
    const bool added = constrained_write(
        c, [&] {
            sql::Statement stmt(c, "INSERT INTO categories (category_name) VALUES (?1)");
            stmt.bind(1, name).run();
            return true;
        },
        [](const sql::DatabaseError &) {});
    if (!added)
        return false;
    audit::write(*this, by, audit::category_added(name));
    tx.commit();
    return true;
}

bool Database::update_category(std::int64_t category_id, const QString &new_name, const QString &by)
{
    if (refused_category_name(new_name))
        return false;
    sql::Connection &c = connection();
    store_detail::OwnTransaction tx(c);
    const std::optional<QString> old_name = stored_category_name(c, category_id, true);
    if (!old_name)
        return false;
    const bool renamed = constrained_write(
        c, [&] {
            sql::Statement stmt(c, "UPDATE categories SET category_name = ?1 WHERE id = ?2");
            stmt.bind_all(new_name, category_id).run();
            return c.changes() > 0;
        },
        [](const sql::DatabaseError &) {});
    if (!renamed)
        return false;
    audit::write(*this, by, audit::category_renamed(*old_name, new_name));
    tx.commit();
    return true;
}

bool Database::delete_category(std::int64_t category_id, const QString &by)
{
    try {
        sql::Connection &c = connection();
        store_detail::OwnTransaction tx(c);
        const std::optional<QString> name = stored_category_name(c, category_id, true);
        if (!name)
            return false;
        sql::Statement stmt(c, "DELETE FROM categories WHERE id = ?1");
        stmt.bind(1, category_id).run();
        audit::write(*this, by, audit::category_deleted(*name));
        tx.commit();
        return true;
    } catch (const std::exception &) {
        // Rolled back on the way out; the caller only learns that it failed.
        return false;
    }
}

std::int64_t Database::get_category_usage_count(std::int64_t category_id)
{
    sql::Statement stmt(connection(), "SELECT count(*) FROM products WHERE category_id = ?1");
    stmt.bind(1, category_id);
    return stmt.step() ? stmt.int64(0) : 0;
}

bool Database::reassign_category(std::int64_t old_category_id, std::int64_t new_category_id, const QString &by)
{
    try {
        sql::Connection &c = connection();
        store_detail::OwnTransaction tx(c);
        // One statement: a reference violation on any row moves none of them.
        sql::Statement stmt(c, "UPDATE products SET category_id = ?1 WHERE category_id = ?2");
        stmt.bind_all(new_category_id, old_category_id).run();
        const std::int64_t moved = c.changes();
        // A category that is gone is named by its id.
        const auto name = [&c](std::int64_t id) {
            return stored_category_name(c, id, false).value_or(QStringLiteral("#%1").arg(id));
        };
        audit::write(*this, by, audit::category_reassigned(name(old_category_id), name(new_category_id), moved));
        tx.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::vector<CategoryRow> Database::get_all_categories()
{
    sql::Statement stmt(connection(), "SELECT id, category_name FROM categories ORDER BY category_name");
    std::vector<CategoryRow> rows;
    while (stmt.step())
        rows.push_back({stmt.int64(0), stmt.text(1)});
    return rows;
}

std::optional<QString> Database::get_category_name_by_id(std::optional<std::int64_t> category_id)
{
    if (!category_id || *category_id == 0)
        return std::nullopt;
    sql::Statement stmt(connection(), "SELECT category_name FROM categories WHERE id = ?1");
    stmt.bind(1, *category_id);
    if (!stmt.step())
        return std::nullopt;
    return stmt.text(0);
}

// ---------------------------------------------------------------- products

std::vector<ProductRow> Database::get_all_products()
{
    sql::Connection &c = connection();
    std::vector<ProductRow> rows;
    if (pg::Connection *server = c.server()) {
        read_server_cells(*server, [&rows](const ProductCells &cells) { rows.push_back(row_of(cells)); });
        return rows;
    }
    {
        // Counting is cheap next to growing a vector of large rows step by step.
        sql::Statement count(c, "SELECT count(*) FROM products");
        if (count.step())
            rows.reserve(std::size_t(count.int64(0)));
        advise_huge_pages(rows.data(), rows.capacity() * sizeof(ProductRow), std::size_t(8) << 20);
    }
    const RawStatement stmt = prepare(c, std::string(kSelectProducts) + " ORDER BY p.id DESC");
    ProductReader reader(true);
    for_each_row(c, stmt.get(), [&](sqlite3_stmt *s) { reader.read(s, rows.emplace_back()); });
    return rows;
}

std::int64_t Database::product_count()
{
    sql::Statement count(connection(), "SELECT count(*) FROM products");
    return count.step() ? count.int64(0) : 0;
}

void Database::for_each_product(const std::function<void(const ProductRow &)> &on_row)
{
    sql::Connection &c = connection();
    if (pg::Connection *server = c.server()) {
        read_server_cells(*server, [&on_row](const ProductCells &cells) { on_row(row_of(cells)); });
        return;
    }
    const RawStatement stmt = prepare(c, std::string(kSelectProducts) + " ORDER BY p.id DESC");
    ProductReader reader(true);
    ProductRow row;
    for_each_row(c, stmt.get(), [&](sqlite3_stmt *s) {
        row = ProductRow();
        reader.read(s, row);
        on_row(row);
    });
}

namespace {
// Ids from lowest to highest, both included.
struct IdRange {
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
};
void read_cells(sql::Connection &c, const std::function<void(const ProductCells &)> &on_row,
                const std::optional<IdRange> &range = std::nullopt);
std::unique_ptr<sql::Connection> open_reader(const sql::Address &store);

// A server's rows through the process's kept reader connection, given back after a whole
// read (a failed one closes it).
void read_server_store(const QString &conninfo, const std::function<void(const ProductCells &)> &on_row)
{
    pg::ConnectionPool &pool = pg::ConnectionPool::readers();
    std::unique_ptr<pg::Connection> reader = pool.take(conninfo);
    read_server_cells(*reader, on_row);
    pool.put_back(conninfo, std::move(reader));
}
} // namespace

void Database::for_each_product_cells(const std::function<void(const ProductCells &)> &on_row)
{
    read_cells(connection(), on_row);
}

void Database::read_product_cells(const sql::Address &store, const std::function<void(const ProductCells &)> &on_row)
{
    if (store.is_server())
        read_server_store(store.conninfo, on_row);
    else
        read_cells(*open_reader(store), on_row);
}

void Database::read_product_cells_in_parts(const sql::Address &store, int parts,
                                           const std::function<void(int, const ProductCells &)> &on_row)
{
    if (store.is_server()) {
        read_server_store(store.conninfo, [&on_row](const ProductCells &cells) { on_row(0, cells); });
        return;
    }
    std::vector<std::unique_ptr<sql::Connection>> readers;
    readers.push_back(open_reader(store));
    sql::Connection &first = *readers.front();

    // Parts of about equal spans of ids, the newest first. Ids are handed out in order
    // and rarely leave long gaps, so equal spans hold about equal numbers of rows.
    std::uint64_t step = 0;
    std::int64_t highest = 0;
    {
        // Apart, so that each is one look at an end of the table rather than a scan.
        sql::Statement range(first, "SELECT (SELECT min(id) FROM products), (SELECT max(id) FROM products)");
        if (parts > 1 && range.step() && !range.is_null(0)) {
            highest = range.int64(1);
            const std::uint64_t span = std::uint64_t(highest) - std::uint64_t(range.int64(0));
            step = span / std::uint64_t(parts);
        }
    }
    if (step == 0)
        parts = 1;
    std::vector<IdRange> ranges(std::size_t(std::max(parts, 1)));
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        // Where part k-1 begins; part k ends just below it.
        const auto cut = std::int64_t(std::uint64_t(highest) - step * k + 1);
        ranges[k - 1].lowest = cut;
        ranges[k].highest = cut - 1;
    }

    // Every part must read the same state of the file. Each reader holds its state from
    // the first read of its transaction; the first reader's data_version changes when
    // another connection has committed since it was asked before the others started.
    // Then everything is read through the first reader alone.
    std::vector<std::unique_ptr<sql::Transaction>> reads;
    const auto start_read = [&reads](sql::Connection &c) {
        reads.push_back(std::make_unique<sql::Transaction>(c, sql::Transaction::Mode::Deferred));
        c.exec("SELECT 1 FROM products LIMIT 1");
    };
    const auto data_version = [](sql::Connection &c) {
        sql::Statement version(c, "PRAGMA data_version");
        return version.step() ? version.int64(0) : 0;
    };
    if (ranges.size() > 1) {
        const std::int64_t before = data_version(first);
        for (std::size_t k = 1; k < ranges.size(); ++k) {
            readers.push_back(open_reader(store));
            start_read(*readers.back());
        }
        start_read(first);
        if (data_version(first) != before)
            ranges.assign(1, IdRange());
    }

    std::vector<std::exception_ptr> failures(ranges.size());
    const auto read_part = [&](std::size_t k) {
        try {
            read_cells(*readers[k], [&on_row, k](const ProductCells &cells) { on_row(int(k), cells); }, ranges[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    std::size_t next = 1;
    try {
        for (; next < ranges.size(); ++next)
            threads.emplace_back(read_part, next);
    } catch (const std::system_error &) {
        // No thread to spare: the parts left are read here.
    }
    for (; next < ranges.size(); ++next)
        read_part(next);
    read_part(0);
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

namespace {
std::unique_ptr<sql::Connection> open_reader(const sql::Address &store)
{
    // Read-only: this connection never writes, and never creates a file that has gone.
    // One thread at a time uses it, so it needs no locking.
    auto c = std::make_unique<sql::Connection>(store.file, sql::Connection::Access::ReadOnly,
                                               sql::Connection::Threads::OneThread);
    c->exec("PRAGMA busy_timeout = 5000");
    // A reader goes through the table once: pages kept for later would only be memory.
    c->exec("PRAGMA cache_size = -256");
    return c;
}

void read_cells(sql::Connection &c, const std::function<void(const ProductCells &)> &on_row,
                const std::optional<IdRange> &range)
{
    if (pg::Connection *server = c.server()) {
        read_server_cells(*server, on_row);
        return;
    }
    const RawStatement stmt =
        prepare(c, std::string(kSelectProducts) + (range ? " WHERE p.id BETWEEN ?1 AND ?2" : "") + " ORDER BY p.id DESC");
    if (range) {
        sqlite3_bind_int64(stmt.get(), 1, range->lowest);
        sqlite3_bind_int64(stmt.get(), 2, range->highest);
    }
    ProductCells cells;
    for_each_row(c, stmt.get(), [&](sqlite3_stmt *s) {
        // Through sqlite3_value: the column calls would take the connection's mutex once
        // per cell, which for_each_row already holds for the whole read.
        const auto cell = [s](int column) { return sqlite3_column_value(s, column); };
        cells.id = sqlite3_value_int64(cell(0));
        cells.quantity = sqlite3_value_int64(cell(5));
        sqlite3_value *price = cell(6);
        cells.price = sqlite3_value_type(price) == SQLITE_NULL ? std::nullopt
                                                              : std::optional<double>(sqlite3_value_double(price));
        sqlite3_value *category = cell(16);
        cells.category_id = sqlite3_value_type(category) == SQLITE_NULL
                                ? std::nullopt
                                : std::optional<std::int64_t>(sqlite3_value_int64(category));
        for (int i = 0; i < ProductCells::TEXT_COUNT; ++i) {
            sqlite3_value *value = cell(kTextColumns[i]);
            const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(value));
            cells.is_null[size_t(i)] = data == nullptr;
            if (!data && sqlite3_value_type(value) != SQLITE_NULL)
                throw sql::DatabaseError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM, SQLITE_NOMEM);
            cells.text[size_t(i)] = data ? QByteArrayView(data, sqlite3_value_bytes(value)) : QByteArrayView();
        }
        on_row(cells);
    });
}
} // namespace

namespace {
// One product; on a server `for_write` locks its row until the commit (a file's write
// transaction already keeps every other writer out).
std::optional<ProductRow> read_product(sql::Connection &c, std::int64_t product_id, bool for_write)
{
    if (pg::Connection *server = c.server()) {
        pg::Statement stmt(*server, std::string(kSelectProducts) + (for_write ? " WHERE p.id = ?1 FOR UPDATE OF p"
                                                                              : " WHERE p.id = ?1"));
        stmt.bind(1, product_id);
        if (!stmt.step())
            return std::nullopt;
        ProductCells cells;
        fill_cells(stmt, cells);
        return row_of(cells);
    }
    const RawStatement stmt = prepare(c, std::string(kSelectProducts) + " WHERE p.id = ?1");
    sqlite3_bind_int64(stmt.get(), 1, product_id);
    std::optional<ProductRow> row;
    ProductReader reader(false);
    for_each_row(c, stmt.get(), [&](sqlite3_stmt *s) { reader.read(s, row.emplace()); });
    return row;
}
} // namespace

std::optional<ProductRow> Database::get_product_by_id(std::int64_t product_id)
{
    return read_product(connection(), product_id, false);
}

bool Database::add_product(const ProductFormData &data) { return add_product_returning_id(data).has_value(); }

namespace {

std::optional<QString> unless_empty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Every change of a quantity is a movement, so that a product's stock is always the sum of
// its history.
void record_movement(sql::Connection &c, const QString &now, std::int64_t product_id, std::int64_t change,
                     const QString &type, const QString &username)
{
    sql::Statement stmt(c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, movement_date, "
                           "username) VALUES (?1, ?2, ?3, ?4, ?5)");
    stmt.bind_all(product_id, change, type, now, unless_empty(username)).run();
}

} // namespace

std::optional<std::int64_t> Database::add_product_returning_id(const ProductFormData &data, const QString &username)
{
    if (refused_form(data))
        return std::nullopt;
    sql::Connection &c = connection();
    // Inside a caller's transaction the product, its opening and its audit row go in with
    // the rest.
    store_detail::OwnTransaction tx(c);
    std::int64_t added = 0;
    const bool inserted = constrained_write(
        c, [&] {
            // The id comes with the insert: no other write can come between.
            sql::Statement stmt(c, std::string(kInsertProduct) + " RETURNING id");
            bind_form(stmt, data);
            if (!stmt.step())
                throw Error(QStringLiteral("the new product's id did not come back"));
            added = stmt.int64(0);
            stmt.run();
            return true;
        },
        [](const sql::DatabaseError &e) {
            print_line(QStringLiteral("Hata: Ürün eklenemedi. %1").arg(e.message()));
        });
    if (!inserted)
        return std::nullopt;
    if (data.quantity != 0)
        record_movement(c, timestamp_text(), added, data.quantity, MOVEMENT_OPENING, username);
    const std::optional<QString> category =
        data.category_id ? stored_category_name(c, *data.category_id, false) : std::nullopt;
    audit::write(*this, username, audit::product_added(audit::ProductFacts::of(added, data, category, data.quantity)));
    tx.commit();
    return added;
}

namespace {
// Both product updates: the stored row is read and locked, the form written, a quantity
// that changed booked as an adjustment, and the audit row written with what changed, all
// under one write lock: a booking of another copy between them would make the adjustment
// wrong. `with_quantity` false leaves the stored quantity as it is at the moment of the
// write.
bool write_product_update(Database &db, std::int64_t product_id, const ProductFormData &data,
                          const QString &username, bool with_quantity)
{
    if (refused_form(data))
        return false;
    sql::Connection &c = db.connection();
    store_detail::OwnTransaction tx(c);
    const std::optional<ProductRow> before = read_product(c, product_id, true);
    if (!before)
        return true; // gone meanwhile: a success that changes nothing, and no row
    const bool written = constrained_write(
        c, [&] {
            sql::Statement stmt(c, with_quantity ? kUpdateProduct : kUpdateProductDetails);
            bind_form(stmt, data);
            stmt.bind(16, product_id).run();
            return true;
        },
        [](const sql::DatabaseError &e) {
            print_line(QStringLiteral("Hata: Ürün güncellenemedi. %1").arg(e.message()));
        });
    if (!written)
        return false;
    const std::int64_t quantity = with_quantity ? data.quantity : before->quantity;
    if (quantity != before->quantity)
        record_movement(c, db.timestamp_text(), product_id, quantity - before->quantity, MOVEMENT_ADJUSTMENT, username);
    const std::optional<QString> category =
        data.category_id ? stored_category_name(c, *data.category_id, false) : std::nullopt;
    audit::write(db, username,
                 audit::product_updated(audit::ProductFacts::of(*before),
                                        audit::ProductFacts::of(product_id, data, category, quantity)));
    tx.commit();
    return true;
}
} // namespace

bool Database::update_product(std::int64_t product_id, const ProductFormData &data, const QString &username)
{
    return write_product_update(*this, product_id, data, username, true);
}

bool Database::update_product_details(std::int64_t product_id, const ProductFormData &data, const QString &username)
{
    return write_product_update(*this, product_id, data, username, false);
}

bool Database::delete_product(std::int64_t product_id, const QString &username)
{
    try {
        sql::Connection &c = connection();
        store_detail::OwnTransaction tx(c);
        // Read first: the audit row names what is deleted, not only its id.
        const std::optional<ProductRow> product = read_product(c, product_id, true);
        if (!product)
            return false;
        // The movements go with the product through the reference's cascade.
        sql::Statement stmt(c, "DELETE FROM products WHERE id = ?1");
        stmt.bind(1, product_id).run();
        audit::write(*this, username, audit::product_deleted(audit::ProductFacts::of(*product)));
        tx.commit();
        return true;
    } catch (const std::exception &e) {
        print_line(QStringLiteral("Hata: Ürün silinemedi. %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

} // namespace tarvik
