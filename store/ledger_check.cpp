#include "store/ledger_check.h"

#include "base/logging.h"
#include "store/audit_text.h"
#include "store/database.h"
#include "store/engine/schema_shared.h"
#include "store/records.h"
#include "store/sql.h"
#include "base/texts.h"

#include <sqlite3.h>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("ledger")); }

// How many ids an orphans line names before it only counts.
constexpr int IDS_PER_LINE = 20;

QString signed_number(std::int64_t n) { return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n); }

// The pragma's messages, or none when it says "ok".
QStringList pragma_messages(sql::Connection &c, const std::string &pragma)
{
    sql::Statement stmt(c, pragma);
    QStringList messages;
    while (stmt.step()) {
        const QString line = stmt.text(0);
        if (line != QLatin1String("ok"))
            messages << line;
    }
    return messages;
}

// The connection's cancel flag, asked by the engine every few thousand instructions.
int stop_when_cancelled(void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; }

// The columns each table of the store has and the program reads.
struct TableColumns {
    std::string_view table;
    std::vector<std::string_view> columns;
};
const std::array<TableColumns, 5> &our_tables()
{
    static const std::array<TableColumns, 5> tables = {{
        {"products",
         {"id", "product_name", "product_code", "barcode", "quantity", "price", "price_currency", "warranty_period",
          "serial_number", "supplier", "project_name", "customer", "invoice_number", "notes", "image_path",
          "category_id"}},
        {"stock_movements",
         {"id", "product_id", "quantity_change", "movement_type", "movement_date", "customer", "invoice_number",
          "notes", "username"}},
        {"users",
         {"id", "username", "password_hash", "password_salt", "must_change_pw", "role", "failed_attempts",
          "locked_until"}},
        {"categories", {"id", "category_name"}},
        {"audit_log", {"id", "ts", "username", "action", "detail"}},
    }};
    return tables;
}

bool is_our_table(const QString &name)
{
    return std::any_of(our_tables().begin(), our_tables().end(),
                       [&name](const TableColumns &t) { return name == QLatin1String(t.table.data(), t.table.size()); });
}

// The indexes the schema's own SQL makes, as (index, table): read from that SQL, so that
// an index added there is never taken for someone else's.
const std::vector<std::pair<QString, QString>> &our_indexes()
{
    static const std::vector<std::pair<QString, QString>> indexes = [] {
        std::vector<std::pair<QString, QString>> found;
        const auto add = [&found](std::string_view ddl) {
            const QStringList words =
                QString::fromLatin1(ddl.data(), qsizetype(ddl.size())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const qsizetype on = words.indexOf(QStringLiteral("ON"));
            if (on >= 2 && on + 1 < words.size())
                found.emplace_back(words[on - 1], words[on + 1]);
        };
        for (std::string_view ddl : schema::kMovementIndexes)
            add(ddl);
        for (std::string_view ddl : schema::kAuditIndexes)
            add(ddl);
        add(schema::kOperationIdIndex);
        return found;
    }();
    return indexes;
}

bool is_ours(const QString &type, const QString &name, const QString &table, bool has_sql)
{
    if (type == QLatin1String("table")) {
        // The engine's own: AUTOINCREMENT's counters, ANALYZE's statistics.
        static const QStringList engine = {QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_stat1"),
                                           QStringLiteral("sqlite_stat2"), QStringLiteral("sqlite_stat3"),
                                           QStringLiteral("sqlite_stat4")};
        return is_our_table(name) || engine.contains(name);
    }
    if (type == QLatin1String("index")) {
        // A UNIQUE or PRIMARY KEY constraint's index goes with its table, listed or not.
        if (!has_sql && name.startsWith(QLatin1String("sqlite_autoindex_")))
            return true;
        return std::find(our_indexes().begin(), our_indexes().end(), std::make_pair(name, table)) != our_indexes().end();
    }
    return false; // Tarvik makes no triggers and no views
}

} // namespace

std::vector<SchemaObject> foreign_schema_objects(sql::Connection &c)
{
    std::vector<SchemaObject> found;
    sql::Statement stmt(c, "SELECT type, name, tbl_name, sql IS NOT NULL FROM sqlite_master ORDER BY rowid");
    while (stmt.step()) {
        const QString type = stmt.text(0);
        const QString name = stmt.text(1);
        if (!is_ours(type, name, stmt.text(2), stmt.int64(3) != 0))
            found.push_back({type, name});
    }
    return found;
}

QStringList missing_columns(sql::Connection &c)
{
    QStringList missing;
    sql::Statement info(c, "SELECT name FROM pragma_table_info(?1)");
    for (const TableColumns &t : our_tables()) {
        const QString table = QString::fromLatin1(t.table.data(), qsizetype(t.table.size()));
        info.reset();
        info.bind(1, table);
        QStringList have;
        while (info.step())
            have << info.text(0);
        for (std::string_view column : t.columns) {
            const QString name = QString::fromLatin1(column.data(), qsizetype(column.size()));
            if (!have.contains(name))
                missing << table + QLatin1Char('.') + name;
        }
    }
    return missing;
}

// ---------------------------------------------------------------- report

bool LedgerReport::ok() const { return problem_count() == 0; }

std::int64_t LedgerReport::problem_count() const
{
    return std::int64_t(differences.size()) + (orphan_movements > 0 ? 1 : 0) + file_problems.size() +
           std::int64_t(foreign_key_breaches.size()) + std::int64_t(foreign_objects.size());
}

QStringList LedgerReport::lines(const TextTable &T) const
{
    if (ok())
        return {T[u"ledger.ok"]};
    QStringList out;
    for (const LedgerDifference &d : differences) {
        out << T.format(u"ledger.line.difference",
                        {d.product_name, d.product_code, QString::number(d.stored_quantity),
                         QString::number(d.movement_sum), signed_number(d.difference())});
    }
    // The first ids of a list, and how many more there are.
    const auto some = [&T](const std::vector<std::int64_t> &ids, std::int64_t total) {
        QStringList shown;
        for (std::size_t i = 0; i < ids.size() && i < std::size_t(IDS_PER_LINE); ++i)
            shown << QString::number(ids[i]);
        QString text = shown.join(QStringLiteral(", "));
        if (total > shown.size())
            text += QLatin1Char(' ') + T.format(u"ledger.line.more", {QString::number(total - shown.size())});
        return text;
    };
    if (orphan_movements > 0)
        out << T.format(u"ledger.line.orphans", {QString::number(orphan_movements), some(orphan_product_ids, orphan_product_count)});
    for (const QString &problem : file_problems)
        out << T.format(u"ledger.line.file", {problem});
    for (const ForeignKeyBreach &b : foreign_key_breaches) {
        // The one reference an older file can break in practice gets words of its own.
        if (b.table == QLatin1String("products") && b.parent == QLatin1String("categories"))
            out << T.format(u"ledger.line.lost_category", {QString::number(b.count), some(b.rowids, b.count)});
        else
            out << T.format(u"ledger.line.foreign_key", {b.table, b.parent, QString::number(b.count), some(b.rowids, b.count)});
    }
    for (const SchemaObject &o : foreign_objects)
        out << T.format(u"ledger.line.foreign_object", {o.label()});
    return out;
}

// ---------------------------------------------------------------- check

LedgerCheck::LedgerCheck(Database &db) : conn_(&db.connection()) {}

LedgerCheck::LedgerCheck(const QString &db_file) : LedgerCheck(sql::Address{db_file, {}}) {}

LedgerCheck::LedgerCheck(const sql::Address &store)
    : own_(sql::open(store, sql::Connection::Access::ReadOnly)), conn_(own_.get())
{
    if (own_->is_server())
        return;
    own_->exec("PRAGMA busy_timeout = 5000");
    // Only on a connection of our own: the window's connection keeps its settings.
    sqlite3_progress_handler(own_->handle(), 10000, stop_when_cancelled, &cancelled_);
}

LedgerCheck::~LedgerCheck()
{
    if (own_ && !own_->is_server() && own_->is_open())
        sqlite3_progress_handler(own_->handle(), 0, nullptr, nullptr);
}

void LedgerCheck::cancel() { cancelled_ = true; }

namespace {

struct SumsPass {
    std::vector<LedgerDifference> differences;
    std::int64_t orphan_movements = 0;
    std::vector<std::int64_t> orphan_product_ids;
    std::int64_t orphan_product_count = 0;
};

// One walk over the products and the movement sums, both in product order: the sums come
// from the covering (product_id, quantity_change) index without touching the movements'
// table, the products from their own table by rowid. A sum without its product is an
// orphan; a product without sums has the sum 0.
SumsPass sums_pass(sql::Connection &c)
{
    SumsPass pass;
    // No count(*) in the sums: it costs every group a tenth more, and only the groups
    // without a product need it (a probe of the same index each).
    sql::Statement sums(c, "SELECT product_id, sum(quantity_change) FROM stock_movements "
                           "GROUP BY product_id ORDER BY product_id");
    sql::Statement products(c, "SELECT id, quantity, product_name, product_code FROM products ORDER BY id");
    sql::Statement count(c, "SELECT count(*) FROM stock_movements WHERE product_id = ?1");
    bool have_sum = sums.step();
    bool have_product = products.step();
    const auto orphan = [&] {
        count.reset();
        count.bind(1, sums.int64(0));
        pass.orphan_movements += count.step() ? count.int64(0) : 0;
        ++pass.orphan_product_count;
        if (pass.orphan_product_ids.size() < LedgerReport::LIST_LIMIT)
            pass.orphan_product_ids.push_back(sums.int64(0));
        have_sum = sums.step();
    };
    while (have_product) {
        const std::int64_t id = products.int64(0);
        while (have_sum && sums.int64(0) < id)
            orphan();
        std::int64_t total = 0;
        if (have_sum && sums.int64(0) == id) {
            total = sums.int64(1);
            have_sum = sums.step();
        }
        if (const std::int64_t stored = products.int64(1); stored != total)
            pass.differences.push_back({id, products.text(2), products.text(3), stored, total});
        have_product = products.step();
    }
    while (have_sum)
        orphan();
    return pass;
}

// The work of a check in one read transaction, so that the sums and the products are of
// the same moment. A caller already inside a transaction reads within it.
template <typename Body> auto in_read_transaction(sql::Connection &c, Body &&body)
{
    if (c.in_transaction())
        return body();
    sql::Transaction tx(c, sql::Transaction::Mode::Snapshot);
    auto result = body();
    tx.commit();
    return result;
}

} // namespace

std::vector<LedgerDifference> LedgerCheck::differences()
{
    return in_read_transaction(*conn_, [this] { return sums_pass(*conn_).differences; });
}

LedgerReport LedgerCheck::run(LedgerReport::Depth depth)
{
    return in_read_transaction(*conn_, [this, depth] {
        LedgerReport report;
        report.depth = depth;
        SumsPass pass = sums_pass(*conn_);
        report.differences = std::move(pass.differences);
        report.orphan_movements = pass.orphan_movements;
        report.orphan_product_ids = std::move(pass.orphan_product_ids);
        report.orphan_product_count = pass.orphan_product_count;

        // A server keeps its own pages and references sound; the file's checks have no
        // counterpart there.
        if (conn_->is_server())
            return report;
        const std::string limit = std::to_string(LedgerReport::LIST_LIMIT);
        if (depth == LedgerReport::Depth::Quick) {
            report.file_problems = pragma_messages(*conn_, "PRAGMA quick_check(" + limit + ")");
            return report;
        }
        // integrity_check does all that quick_check does and more.
        report.file_problems = pragma_messages(*conn_, "PRAGMA integrity_check(" + limit + ")");
        sql::Statement breaches(*conn_, "PRAGMA foreign_key_check");
        while (breaches.step()) {
            const QString table = breaches.text(0);
            const QString parent = breaches.text(2);
            // Counted above as the movements of missing products.
            if (table == QLatin1String("stock_movements") && parent == QLatin1String("products"))
                continue;
            auto group = std::find_if(report.foreign_key_breaches.begin(), report.foreign_key_breaches.end(),
                                      [&](const ForeignKeyBreach &b) { return b.table == table && b.parent == parent; });
            if (group == report.foreign_key_breaches.end())
                group = report.foreign_key_breaches.insert(group, {table, parent, 0, {}});
            ++group->count;
            if (group->rowids.size() < LedgerReport::LIST_LIMIT)
                group->rowids.push_back(breaches.int64(1));
        }
        report.foreign_objects = foreign_schema_objects(*conn_);
        return report;
    });
}

namespace {

// The product's state now: stored quantity, sum of its movements, name and code.
std::optional<LedgerDifference> read_product(sql::Connection &c, std::int64_t product_id)
{
    sql::Statement stmt(c, "SELECT p.quantity, (SELECT coalesce(sum(m.quantity_change), 0) FROM stock_movements m "
                           "WHERE m.product_id = p.id), p.product_name, p.product_code FROM products p WHERE p.id = ?1");
    stmt.bind(1, product_id);
    if (!stmt.step())
        return std::nullopt;
    return LedgerDifference{product_id, stmt.text(2), stmt.text(3), stmt.int64(0), stmt.int64(1)};
}

} // namespace

std::optional<LedgerDifference> LedgerCheck::product_state(std::int64_t product_id)
{
    return read_product(*conn_, product_id);
}

LedgerCorrection LedgerCheck::correct(Database &db, std::int64_t product_id, const QString &username)
{
    sql::Connection &c = db.connection();
    // Read and write under the file's write lock: the difference booked is the one there
    // is at the moment of the write, whatever the check saw earlier.
    sql::Transaction tx(c, sql::Transaction::Mode::Immediate);
    const std::optional<LedgerDifference> now = read_product(c, product_id);
    if (!now)
        return {LedgerCorrection::Outcome::ProductGone, 0, 0};
    const std::int64_t change = now->difference();
    if (change == 0)
        return {LedgerCorrection::Outcome::AlreadyBalanced, 0, now->stored_quantity};

    // Stored in Turkish like the movement types, whatever the interface language.
    const QString note = QStringLiteral("Veri denetimi düzeltmesi: kayıtlı stok %1, hareketlerin toplamı %2")
                             .arg(now->stored_quantity)
                             .arg(now->movement_sum);
    sql::Statement insert(c, "INSERT INTO stock_movements (product_id, quantity_change, movement_type, "
                             "movement_date, notes, username) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind_all(product_id, change, MOVEMENT_ADJUSTMENT,
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), note,
                    username.isEmpty() ? std::optional<QString>() : std::optional<QString>(username));
    insert.run();

    // A correction that leaves no trace in the audit log is not made at all: a row that
    // cannot be written throws and takes the movement back with it.
    audit::write(db, username,
                 audit::ledger_corrected(product_id, now->product_code, change, now->stored_quantity, now->movement_sum));
    tx.commit();
    log().info("Stok düzeltmesi: ürün %s, %s adet", QString::number(product_id), signed_number(change));
    return {LedgerCorrection::Outcome::Booked, change, now->stored_quantity};
}

} // namespace tarvik
