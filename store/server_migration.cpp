#include "store/server_migration.h"

#include "base/logging.h"
#include "base/errors.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"
#include "store/sql.h"
#include "base/texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("migration")); }

// ---------------------------------------------------------------- the tables

enum class Kind { Integer, Real, Text };

struct Column {
    const char *name;
    Kind kind;
    // What the file gives for the column, where that is not the column itself.
    const char *source = nullptr;
};

struct TableShape {
    const char *name;
    std::vector<Column> columns; // the id first
    // Which of the file's rows travel; empty: all.
    const char *file_filter = "";
};

// Parents before children, so that every reference finds its row already copied.
const std::vector<TableShape> &tables()
{
    static const std::vector<TableShape> shapes = {
        {"categories", {{"id", Kind::Integer}, {"category_name", Kind::Text}}},
        {"users",
         {{"id", Kind::Integer},
          {"username", Kind::Text},
          {"password_hash", Kind::Text},
          {"password_salt", Kind::Text},
          {"must_change_pw", Kind::Integer},
          {"role", Kind::Text},
          {"failed_attempts", Kind::Integer},
          {"locked_until", Kind::Real}}},
        {"audit_log",
         {{"id", Kind::Integer},
          {"ts", Kind::Text},
          {"username", Kind::Text},
          {"action", Kind::Text},
          {"detail", Kind::Text}}},
        {"products",
         {{"id", Kind::Integer},
          {"product_name", Kind::Text},
          {"product_code", Kind::Text},
          {"barcode", Kind::Text},
          {"quantity", Kind::Integer},
          {"price", Kind::Real},
          {"price_currency", Kind::Text},
          {"warranty_period", Kind::Text},
          {"serial_number", Kind::Text},
          {"supplier", Kind::Text},
          {"project_name", Kind::Text},
          {"customer", Kind::Text},
          {"invoice_number", Kind::Text},
          {"notes", Kind::Text},
          {"image_path", Kind::Text},
          // A category the file no longer has: the product goes without one, as deleting
          // the category would have left it.
          {"category_id", Kind::Integer, "(SELECT c.id FROM categories c WHERE c.id = products.category_id)"}}},
        {"stock_movements",
         {{"id", Kind::Integer},
          {"product_id", Kind::Integer},
          {"quantity_change", Kind::Integer},
          {"movement_type", Kind::Text},
          {"movement_date", Kind::Text},
          {"customer", Kind::Text},
          {"invoice_number", Kind::Text},
          {"notes", Kind::Text},
          {"username", Kind::Text}},
         // Movements of a product that is gone would have gone with it.
         "product_id IN (SELECT id FROM products)"},
    };
    return shapes;
}

// A product's stock against its movements, in id order; the same text on both engines.
// Movements whose product is gone join nothing, as in the copy.
constexpr std::string_view kBalancesSql =
    "SELECT p.id, p.quantity, coalesce(m.total, 0) FROM products p "
    "LEFT JOIN (SELECT product_id, sum(quantity_change) AS total FROM stock_movements GROUP BY product_id) m "
    "ON m.product_id = p.id ORDER BY p.id";

using Value = std::variant<std::monostate, std::int64_t, double, QString>;

struct BadValue {
    QString table;
    std::int64_t row = 0;
    QString column;
};

struct Cancelled {};

// What the report says when the copy differs from the file: a figure's label key, the
// product it belongs to (none for the totals) and the two values.
struct Difference {
    QString key;
    std::optional<std::int64_t> product;
    std::int64_t file = 0;
    std::int64_t server = 0;
};

// ---------------------------------------------------------------- reading the file
//
// Every read of the file is here. One read-only connection, one read transaction: the
// counts, the rows and the check all see one state of the file, even while a Tarvik
// still open on it writes, and the file is never written (nor its log moved into it).

class FileSource {
public:
    explicit FileSource(const QString &path)
        : conn_(path, sql::Connection::Access::ReadOnly, sql::Connection::Threads::OneThread)
    {
        conn_.exec("PRAGMA busy_timeout = 5000");
        tx_.emplace(conn_, sql::Transaction::Mode::Deferred);
    }

    std::int64_t schema_version() { return scalar("PRAGMA user_version"); }

    // The figures the copy must reach, less the unexplained products (the walk of the
    // balances counts those), and what stays behind.
    void count(StoreFigures &figures, std::int64_t &left_out_movements, std::int64_t &cleared_categories)
    {
        sql::Statement s(conn_,
                         "SELECT (SELECT count(*) FROM categories), (SELECT count(*) FROM users), "
                         "(SELECT count(*) FROM audit_log), (SELECT count(*) FROM products), "
                         "(SELECT count(*) FROM stock_movements WHERE product_id IN (SELECT id FROM products)), "
                         "(SELECT coalesce(sum(quantity), 0) FROM products), "
                         "(SELECT coalesce(sum(quantity_change), 0) FROM stock_movements "
                         " WHERE product_id IN (SELECT id FROM products)), "
                         "(SELECT count(*) FROM stock_movements), "
                         "(SELECT count(*) FROM products WHERE category_id IS NOT NULL "
                         " AND category_id NOT IN (SELECT id FROM categories))");
        s.step();
        figures.categories = s.int64(0);
        figures.users = s.int64(1);
        figures.audit_log = s.int64(2);
        figures.products = s.int64(3);
        figures.stock_movements = s.int64(4);
        figures.quantity_sum = s.int64(5);
        figures.movement_sum = s.int64(6);
        left_out_movements = s.int64(7) - figures.stock_movements;
        cleared_categories = s.int64(8);
    }

    // The highest id each table has ever given out: AUTOINCREMENT keeps it in
    // sqlite_sequence, past rows deleted since.
    std::map<QString, std::int64_t> ids_given_out()
    {
        std::map<QString, std::int64_t> highest;
        if (scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'") == 0)
            return highest;
        sql::Statement s(conn_, "SELECT name, seq FROM sqlite_sequence");
        while (s.step())
            highest[s.text(0)] = s.int64(1);
        return highest;
    }

    // Hands the table's rows over in id order, each as its columns' values. A cell the
    // server would not hold as the file does (a text in a number column, bytes, a text
    // with a zero character in it) throws BadValue rather than travel changed.
    void read_rows(const TableShape &table, const std::function<void(const std::vector<Value> &)> &on_row)
    {
        // Each column's value, then the number of the first column of a wrong type (0: none).
        std::string select = "SELECT ";
        std::string first_wrong = "CASE";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const Column &c = table.columns[i];
            const std::string source = c.source ? c.source : c.name;
            select += source + ", ";
            const char *allowed = c.kind == Kind::Integer ? "('integer', 'null')"
                                  : c.kind == Kind::Real  ? "('integer', 'real', 'null')"
                                                          : "('text', 'integer', 'real', 'null')";
            first_wrong += " WHEN typeof(" + source + ") NOT IN " + allowed + " THEN " + std::to_string(i + 1);
        }
        select += first_wrong + " ELSE 0 END FROM " + table.name;
        if (*table.file_filter)
            select += std::string(" WHERE ") + table.file_filter;
        select += " ORDER BY id";

        const int wrong_column = int(table.columns.size());
        sql::Statement s(conn_, select);
        std::vector<Value> row(table.columns.size());
        while (s.step()) {
            if (const std::int64_t wrong = s.int64(wrong_column); wrong > 0)
                throw BadValue{QString::fromLatin1(table.name), s.int64(0),
                               QString::fromLatin1(table.columns[std::size_t(wrong - 1)].name)};
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int column = int(i);
                if (s.is_null(column)) {
                    row[i] = std::monostate{};
                    continue;
                }
                switch (table.columns[i].kind) {
                case Kind::Integer:
                    row[i] = s.int64(column);
                    break;
                case Kind::Real:
                    row[i] = s.real(column);
                    break;
                case Kind::Text: {
                    QString text = s.text(column);
                    // The server's text cannot hold a zero character (the rest of the text
                    // would be lost), nor bytes that are not UTF-8, which reading them as
                    // text has replaced with U+FFFD.
                    if (text.contains(QChar(u'\0'))
                        || (text.contains(QChar::ReplacementCharacter) && !is_utf8(table, table.columns[i], s.int64(0), text)))
                        throw BadValue{QString::fromLatin1(table.name), s.int64(0),
                                       QString::fromLatin1(table.columns[i].name)};
                    row[i] = std::move(text);
                    break;
                }
                }
            }
            on_row(row);
        }
    }

    // Each product's id, stored quantity and the sum of its movements, in id order.
    void for_each_balance(const std::function<void(std::int64_t, std::int64_t, std::int64_t)> &on_product)
    {
        sql::Statement s(conn_, kBalancesSql);
        while (s.step())
            on_product(s.int64(0), s.int64(1), s.int64(2));
    }

private:
    // Whether the cell's bytes are `text` in UTF-8.
    bool is_utf8(const TableShape &table, const Column &column, std::int64_t id, const QString &text)
    {
        const std::string source = column.source ? column.source : column.name;
        sql::Statement bytes(conn_, "SELECT CAST(" + source + " AS BLOB) = CAST(?1 AS BLOB) FROM " + table.name
                                        + " WHERE id = ?2");
        bytes.bind(1, text).bind(2, id);
        return bytes.step() && bytes.int64(0) == 1;
    }

    std::int64_t scalar(std::string_view query)
    {
        sql::Statement s(conn_, query);
        return s.step() ? s.int64(0) : 0;
    }

    sql::Connection conn_;
    std::optional<sql::Transaction> tx_;
};

// ---------------------------------------------------------------- writing to the server

// Rows go in through COPY: the server reads them as a stream of text, with no statement
// to parse or plan per batch (about twice as fast as INSERTs of 2,000 rows each, measured
// with bench_migration on 100,000 products).
// libpq's COPY calls are used directly (our layer has none); the connection and its
// transaction stay the layer's.
// Sent in pieces of about this size: a cancel is noticed, and progress told, after each.
constexpr qsizetype kCopyChunkBytes = 256 * 1024;

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// A value in COPY's text format: \N for NULL; backslash, tab, line feed and carriage
// return escaped; numbers in the shortest text that reads back the same.
void append_copy_value(QByteArray &out, const Value &value)
{
    if (std::holds_alternative<std::monostate>(value)) {
        out += "\\N";
    } else if (const auto *n = std::get_if<std::int64_t>(&value)) {
        out += QByteArray::number(qlonglong(*n));
    } else if (const auto *d = std::get_if<double>(&value)) {
        if (std::isnan(*d)) {
            out += "NaN";
        } else if (std::isinf(*d)) {
            out += *d > 0 ? "Infinity" : "-Infinity";
        } else {
            char buffer[32];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
            out.append(buffer, qsizetype(r.ptr - buffer));
        }
    } else {
        const QByteArray utf8 = std::get<QString>(value).toUtf8();
        for (const char c : utf8) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
            }
        }
    }
}

// One COPY ... FROM STDIN under way. Ended by finish(); otherwise the server is told to
// give it up, which fails the transaction it is in.
class CopyIn {
public:
    CopyIn(pg::Connection &conn, const TableShape &table) : conn_(conn)
    {
        std::string sql = std::string("COPY ") + table.name + " (";
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            sql += (i ? ", " : "") + std::string(table.columns[i].name);
        sql += ") FROM STDIN";
        conn_.prepare_for_command();
        ResultPtr result(PQexec(conn_.handle(), sql.c_str()));
        if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
            conn_.throw_error(result.get());
        open_ = true;
    }
    ~CopyIn()
    {
        if (open_ && conn_.is_open()) {
            PQputCopyEnd(conn_.handle(), "the copy was given up");
            drain();
        }
    }
    CopyIn(const CopyIn &) = delete;
    CopyIn &operator=(const CopyIn &) = delete;

    void send(const QByteArray &rows)
    {
        if (PQputCopyData(conn_.handle(), rows.constData(), int(rows.size())) != 1)
            fail();
    }

    void finish()
    {
        open_ = false;
        if (PQputCopyEnd(conn_.handle(), nullptr) != 1)
            fail();
        fail_unless_done();
    }

private:
    // Reads the outcome; throws the server's error, once every result has been read.
    void fail_unless_done()
    {
        ResultPtr first(PQgetResult(conn_.handle()));
        drain();
        if (!first || PQresultStatus(first.get()) != PGRES_COMMAND_OK)
            conn_.throw_error(first.get());
    }
    void fail()
    {
        open_ = false;
        ResultPtr first(PQgetResult(conn_.handle()));
        drain();
        conn_.throw_error(first.get());
    }
    void drain()
    {
        while (PGresult *r = PQgetResult(conn_.handle()))
            PQclear(r);
    }

    pg::Connection &conn_;
    bool open_ = false;
};

// The server's figures, less the unexplained products.
StoreFigures server_figures(pg::Connection &conn)
{
    pg::Statement s(conn, "SELECT (SELECT count(*) FROM categories), (SELECT count(*) FROM users), "
                          "(SELECT count(*) FROM audit_log), (SELECT count(*) FROM products), "
                          "(SELECT count(*) FROM stock_movements), "
                          "(SELECT coalesce(sum(quantity), 0) FROM products), "
                          "(SELECT coalesce(sum(quantity_change), 0) FROM stock_movements)");
    s.step();
    StoreFigures f;
    f.categories = s.int64(0);
    f.users = s.int64(1);
    f.audit_log = s.int64(2);
    f.products = s.int64(3);
    f.stock_movements = s.int64(4);
    f.quantity_sum = s.int64(5);
    f.movement_sum = s.int64(6);
    return f;
}

// The first figure that differs, in the order the report lists them.
std::optional<Difference> first_difference(const StoreFigures &file, const StoreFigures &server)
{
    const std::pair<const char *, std::int64_t StoreFigures::*> figures[] = {
        {"migrate.fig.categories", &StoreFigures::categories},
        {"migrate.fig.users", &StoreFigures::users},
        {"migrate.fig.audit_log", &StoreFigures::audit_log},
        {"migrate.fig.products", &StoreFigures::products},
        {"migrate.fig.movements", &StoreFigures::stock_movements},
        {"migrate.fig.quantity_sum", &StoreFigures::quantity_sum},
        {"migrate.fig.movement_sum", &StoreFigures::movement_sum},
        {"migrate.fig.unexplained", &StoreFigures::unexplained_products},
    };
    for (const auto &[key, member] : figures) {
        if (file.*member != server.*member)
            return Difference{QString::fromLatin1(key), std::nullopt, file.*member, server.*member};
    }
    return std::nullopt;
}

// Walks the products of both in id order side by side: the same ids, quantities and sums
// of movements. Counts the unexplained products of each on the way.
std::optional<Difference> compare_balances(FileSource &file, pg::Connection &conn, StoreFigures &file_figures,
                                           StoreFigures &server_figures)
{
    pg::Statement server(conn, kBalancesSql);
    std::optional<Difference> found;
    file.for_each_balance([&](std::int64_t id, std::int64_t quantity, std::int64_t movements) {
        if (quantity != movements)
            ++file_figures.unexplained_products;
        if (found)
            return;
        if (!server.step()) {
            found = Difference{QStringLiteral("migrate.fig.products"), std::nullopt, file_figures.products,
                               server_figures.products};
            return;
        }
        if (server.int64(0) != id)
            found = Difference{QStringLiteral("migrate.fig.product_id"), std::nullopt, id, server.int64(0)};
        else if (server.int64(1) != quantity)
            found = Difference{QStringLiteral("migrate.fig.quantity"), id, quantity, server.int64(1)};
        else if (server.int64(2) != movements)
            found = Difference{QStringLiteral("migrate.fig.product_movements"), id, movements, server.int64(2)};
        if (server.int64(1) != server.int64(2))
            ++server_figures.unexplained_products;
    });
    while (!found && server.step()) {
        if (server.int64(1) != server.int64(2))
            ++server_figures.unexplained_products;
    }
    return found;
}

// Which of the server's tables already hold rows, each with its count.
QStringList occupied_tables(pg::Connection &conn)
{
    QStringList occupied;
    for (const TableShape &table : tables()) {
        pg::Statement any(conn, std::string("SELECT count(*) FROM ") + table.name);
        if (any.step() && any.int64(0) > 0)
            occupied << QStringLiteral("%1 (%2)").arg(QLatin1String(table.name)).arg(any.int64(0));
    }
    return occupied;
}

class Copier {
public:
    Copier(MigrationReport &report, const MigrationProgress &progress, const std::atomic_bool *cancel)
        : report_(report), progress_(progress), cancel_(cancel)
    {
    }

    void run(const QString &sqlite_file, const QString &conninfo)
    {
        QElapsedTimer clock;
        clock.start();
        std::optional<FileSource> file;
        try {
            if (!QFileInfo(sqlite_file).isFile())
                throw Error(QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(sqlite_file)));
            file.emplace(sqlite_file);
            report_.file_version = file->schema_version();
            if (report_.file_version != Database::SCHEMA_VERSION) {
                report_.status = MigrationReport::Status::WrongVersion;
                return;
            }
            file->count(report_.file, report_.left_out_movements, report_.cleared_categories);
        } catch (const Error &e) {
            report_.status = MigrationReport::Status::FileUnreadable;
            report_.detail = e.message();
            return;
        }

        std::unique_ptr<pg::Connection> conn;
        try {
            pg::Connection::Options options;
            options.connect_timeout = std::chrono::seconds(10);
            // The copy of a large file and its check are single long statements.
            options.statement_timeout = std::chrono::minutes(30);
            options.cancel = cancel_;
            conn = std::make_unique<pg::Connection>(conninfo, options);
            report_.server_location = conn->location();
            pg::create_schema(*conn);
        } catch (const Error &e) {
            report_.status = cancelled() ? MigrationReport::Status::Cancelled
                                         : MigrationReport::Status::ServerUnavailable;
            report_.detail = e.message();
            return;
        }

        try {
            copy(*file, *conn);
            report_.seconds = double(clock.nsecsElapsed()) / 1e9;
        } catch (const Cancelled &) {
            report_.status = MigrationReport::Status::Cancelled;
        } catch (const BadValue &bad) {
            report_.status = MigrationReport::Status::BadValue;
            report_.bad_table = bad.table;
            report_.bad_row = bad.row;
            report_.bad_column = bad.column;
        } catch (const sql::DatabaseError &e) {
            // Both engines throw the same type: SQLite's failures carry its result code.
            const bool from_file = e.code() != 0;
            report_.status = from_file     ? MigrationReport::Status::FileUnreadable
                             : cancelled() ? MigrationReport::Status::Cancelled
                                           : MigrationReport::Status::Failed;
            report_.detail = e.message();
        } catch (const Error &e) {
            report_.status = cancelled() ? MigrationReport::Status::Cancelled : MigrationReport::Status::Failed;
            report_.detail = e.message();
        }
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(); }
    void check_cancel() const
    {
        if (cancelled())
            throw Cancelled{};
    }

    // Everything on the server in one transaction, committed only after the check.
    void copy(FileSource &file, pg::Connection &conn)
    {
        pg::Transaction tx(conn);
        // A Tarvik working on this server holds its tables only for a moment; longer means
        // something is stuck, and the copy had better say so than wait.
        conn.exec("SET LOCAL lock_timeout = '10s'");
        // Nobody else writes until the commit, so that the tables found empty stay empty
        // but for the copy; readers may go on.
        conn.exec("LOCK TABLE categories, users, audit_log, products, stock_movements IN EXCLUSIVE MODE");
        report_.occupied_tables = occupied_tables(conn);
        if (!report_.occupied_tables.isEmpty()) {
            report_.status = MigrationReport::Status::ServerNotEmpty;
            return;
        }

        const std::int64_t total = report_.file.rows();
        std::int64_t done = 0;
        if (progress_)
            progress_(0, total);
        for (const TableShape &table : tables()) {
            check_cancel();
            copy_table(file, conn, table, done, total);
        }

        reset_sequences(file, conn);

        report_.server = server_figures(conn);
        std::optional<Difference> difference = compare_balances(file, conn, report_.file, report_.server);
        if (!difference)
            difference = first_difference(report_.file, report_.server);
        if (difference) {
            report_.status = MigrationReport::Status::Mismatch;
            report_.mismatch_key = difference->key;
            report_.mismatch_product = difference->product;
            report_.mismatch_file = difference->file;
            report_.mismatch_server = difference->server;
            return;
        }
        check_cancel();
        tx.commit();
        report_.status = MigrationReport::Status::Copied;
    }

    void copy_table(FileSource &file, pg::Connection &conn, const TableShape &table, std::int64_t &done,
                    std::int64_t total)
    {
        CopyIn copy(conn, table);
        QByteArray chunk;
        chunk.reserve(kCopyChunkBytes + 64 * 1024);
        std::int64_t rows = 0;
        const auto send = [&] {
            check_cancel();
            copy.send(chunk);
            chunk.resize(0); // keeps the buffer
            done += rows;
            rows = 0;
            if (progress_)
                progress_(done, total);
        };
        file.read_rows(table, [&](const std::vector<Value> &row) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    chunk += '\t';
                append_copy_value(chunk, row[i]);
            }
            chunk += '\n';
            ++rows;
            if (chunk.size() >= kCopyChunkBytes)
                send();
        });
        if (rows > 0)
            send();
        check_cancel();
        copy.finish();
    }

    // Past the highest id copied, and past any the file gave out before (ids are never
    // given twice there): a product added on the server next gets a new one. An empty
    // table starts at 1.
    void reset_sequences(FileSource &file, pg::Connection &conn)
    {
        const std::map<QString, std::int64_t> given_out = file.ids_given_out();
        for (const TableShape &table : tables()) {
            pg::Statement highest(conn, std::string("SELECT coalesce(max(id), 0) FROM ") + table.name);
            highest.step();
            std::int64_t last = highest.int64(0);
            if (const auto it = given_out.find(QString::fromLatin1(table.name)); it != given_out.end())
                last = std::max(last, it->second);
            if (last > 0) {
                pg::Statement set(conn, "SELECT setval(pg_get_serial_sequence(?1, 'id'), ?2)");
                set.bind_all(QString::fromLatin1(table.name), last).run();
            } else {
                pg::Statement set(conn, "SELECT setval(pg_get_serial_sequence(?1, 'id'), 1, false)");
                set.bind_all(QString::fromLatin1(table.name)).run();
            }
        }
    }

    MigrationReport &report_;
    const MigrationProgress &progress_;
    const std::atomic_bool *cancel_;
};

QString number(std::int64_t n) { return QString::number(n); }

} // namespace

QStringList MigrationReport::lines(const TextTable &T) const
{
    using S = Status;
    QStringList out;
    switch (status) {
    case S::Copied:
        out << T.format(u"migrate.done", {server_location});
        break;
    case S::FileUnreadable:
        out << T.format(u"migrate.file_unreadable", {detail});
        break;
    case S::WrongVersion:
        out << T.format(file_version < Database::SCHEMA_VERSION ? u"migrate.file_older" : u"migrate.file_newer",
                        {number(file_version), number(Database::SCHEMA_VERSION)});
        break;
    case S::BadValue:
        out << T.format(u"migrate.bad_value", {bad_table, number(bad_row), bad_column});
        break;
    case S::ServerUnavailable:
        out << T.format(u"migrate.server_unavailable", {detail});
        break;
    case S::ServerNotEmpty:
        out << T.format(u"migrate.not_empty", {server_location, occupied_tables.join(QStringLiteral(", "))});
        break;
    case S::Mismatch: {
        QString what = T[mismatch_key];
        if (mismatch_product)
            what = T.format(u"migrate.of_product", {what, number(*mismatch_product)});
        out << T.format(u"migrate.mismatch", {what, number(mismatch_file), number(mismatch_server)});
        break;
    }
    case S::Cancelled:
        out << T[u"migrate.cancelled"];
        break;
    case S::Failed:
        out << T.format(u"migrate.failed", {detail});
        break;
    }
    if (status != S::Copied)
        return out;

    const std::pair<const char16_t *, std::int64_t> figures[] = {
        {u"migrate.fig.categories", server.categories},
        {u"migrate.fig.users", server.users},
        {u"migrate.fig.audit_log", server.audit_log},
        {u"migrate.fig.products", server.products},
        {u"migrate.fig.movements", server.stock_movements},
        {u"migrate.fig.quantity_sum", server.quantity_sum},
        {u"migrate.fig.movement_sum", server.movement_sum},
        {u"migrate.fig.unexplained", server.unexplained_products},
    };
    for (const auto &[key, value] : figures)
        out << QStringLiteral("%1: %2").arg(T[QStringView(key)], number(value));
    if (left_out_movements > 0)
        out << T.format(u"migrate.left_out_movements", {number(left_out_movements)});
    if (cleared_categories > 0)
        out << T.format(u"migrate.cleared_categories", {number(cleared_categories)});
    out << T.format(u"migrate.seconds", {QString::number(seconds, 'f', 1)});
    return out;
}

MigrationReport migrate_to_server(const QString &sqlite_file, const QString &conninfo,
                                  const MigrationProgress &progress, const std::atomic_bool *cancel)
{
    MigrationReport report;
    try {
        Copier(report, progress, cancel).run(sqlite_file, conninfo);
    } catch (const std::exception &e) {
        report.status = MigrationReport::Status::Failed;
        report.detail = QString::fromLocal8Bit(e.what());
    }
    const QString file = QDir::toNativeSeparators(sqlite_file);
    if (report.ok())
        log().info("%s sunucuya kopyalandı (%s): %d ürün, %d hareket, %s s", file, report.server_location,
                   report.server.products, report.server.stock_movements, QString::number(report.seconds, 'f', 1));
    else
        log().warning("%s sunucuya kopyalanmadı: %s", file, report.lines(EN).join(QLatin1Char(' ')));
    return report;
}

} // namespace tarvik
