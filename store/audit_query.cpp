#include "store/audit_query.h"

#include "base/turkish_text.h"
#include "store/sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace tarvik {
namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for
// itself as U+FFFD, so that damaged text is still searched rather than refused.
char32_t next_utf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

void fold_utf8(const unsigned char *text, int bytes, std::u32string &out)
{
    out.clear();
    const unsigned char *end = text + bytes;
    while (text < end)
        out.push_back(fold_code_point(next_utf8(text, end)));
}

// contains_folded(haystack, needle): 1 when the folded haystack holds the folded needle,
// 0 otherwise and for NULL. The needle is folded once per statement (kept as auxiliary
// data of the argument), the haystack once per row into a buffer that is reused.
void sql_contains_folded(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    auto *needle = static_cast<std::u32string *>(sqlite3_get_auxdata(context, 1));
    std::u32string local_needle;
    if (!needle) {
        auto *made = new std::u32string;
        fold_utf8(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), *made);
        local_needle = *made;
        sqlite3_set_auxdata(context, 1, made, [](void *p) { delete static_cast<std::u32string *>(p); });
        // The engine may drop it at once (out of memory); the local copy serves this row.
        needle = static_cast<std::u32string *>(sqlite3_get_auxdata(context, 1));
        if (!needle)
            needle = &local_needle;
    }
    thread_local std::u32string haystack;
    fold_utf8(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]), haystack);
    sqlite3_result_int(context, haystack.find(*needle) != std::u32string::npos ? 1 : 0);
}

void register_functions(sql::Connection &connection)
{
    // A server has its own contains_folded, made with the schema.
    if (connection.is_server())
        return;
    // Redefining a function fails while a statement of the connection runs; it is then
    // there already, so the failure is harmless.
    sqlite3_create_function_v2(connection.handle(), "contains_folded", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               sql_contains_folded, nullptr, nullptr, nullptr);
}

// The WHERE clause of a filter with its texts, bound as ?1, ?2, ... in order.
struct Condition {
    std::string sql;
    std::vector<QString> texts;
};

Condition condition_of(const AuditFilter &filter)
{
    Condition where;
    std::vector<std::string> parts;
    const auto param = [&where](const QString &value) {
        where.texts.push_back(value);
        return "?" + std::to_string(where.texts.size());
    };
    if (filter.username)
        parts.push_back("username = " + param(*filter.username));
    if (filter.action)
        parts.push_back("action = " + param(*filter.action));
    // ts is local time as text, so a day's bounds compare as text.
    if (filter.from)
        parts.push_back("ts >= " + param(filter.from->toString(Qt::ISODate)));
    if (filter.to)
        parts.push_back("ts < " + param(filter.to->addDays(1).toString(Qt::ISODate)));
    if (!filter.text.isEmpty()) {
        const std::string needle = param(fold_for_search(filter.text));
        std::string any = "contains_folded(detail, " + needle + ") OR contains_folded(username, " + needle + ")";
        if (!filter.text_actions.isEmpty()) {
            any += " OR action IN (";
            for (qsizetype i = 0; i < filter.text_actions.size(); ++i)
                any += (i ? ", " : "") + param(filter.text_actions[i]);
            any += ")";
        }
        parts.push_back("(" + any + ")");
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        where.sql += (i ? " AND " : " WHERE ") + parts[i];
    return where;
}

// Byte order of the distinct values of an indexed column: each step seeks the next one
// in the index instead of reading every row.
QStringList distinct_values(sql::Connection &connection, std::string_view column)
{
    const std::string c(column);
    sql::Statement stmt(connection, "WITH RECURSIVE v(x) AS ("
                                    "SELECT (SELECT min(" + c + ") FROM audit_log) "
                                    "UNION ALL SELECT (SELECT min(" + c + ") FROM audit_log WHERE " + c + " > v.x) "
                                    "FROM v WHERE v.x IS NOT NULL) "
                                    "SELECT x FROM v WHERE x IS NOT NULL");
    QStringList values;
    while (stmt.step())
        values << stmt.text(0);
    return values;
}

} // namespace

bool contains_folded(QStringView haystack, QStringView needle)
{
    return fold_for_search(haystack).contains(fold_for_search(needle));
}

AuditLogCursor::AuditLogCursor(sql::Connection &connection, const AuditFilter &filter,
                               std::optional<std::int64_t> before_id, std::optional<int> limit)
{
    register_functions(connection);
    const Condition where = condition_of(filter);
    const int id_param = int(where.texts.size()) + 1;
    std::string ids = "SELECT id FROM audit_log" + where.sql;
    if (before_id)
        ids += (where.sql.empty() ? " WHERE id < ?" : " AND id < ?") + std::to_string(id_param);
    ids += " ORDER BY id DESC";
    std::string sql;
    if (limit) {
        // A page's ids first, its rows after: the ids of a range of days come from the
        // days' index alone, so only the page's rows are read from the table, not every
        // row of the range on its way to the sort.
        sql = "SELECT id, ts, username, action, detail FROM audit_log WHERE id IN (" + ids + " LIMIT ?"
              + std::to_string(id_param + 1) + ") ORDER BY id DESC";
    } else {
        sql = "SELECT id, ts, username, action, detail" + ids.substr(std::string_view("SELECT id").size());
    }
    statement_ = std::make_unique<sql::Statement>(connection, sql);
    for (std::size_t i = 0; i < where.texts.size(); ++i)
        statement_->bind(int(i) + 1, where.texts[i]);
    if (before_id)
        statement_->bind(id_param, *before_id);
    if (limit)
        statement_->bind(id_param + 1, *limit);
}

AuditLogCursor::~AuditLogCursor() = default;

bool AuditLogCursor::next(AuditLogRow &row)
{
    if (done_ || !statement_->step()) {
        done_ = true;
        return false;
    }
    row.id = statement_->int64(0);
    row.ts = statement_->text(1);
    row.username = statement_->optional_text(2);
    row.action = statement_->text(3);
    row.detail = statement_->optional_text(4);
    return true;
}

std::vector<AuditLogRow> audit_log_page(sql::Connection &connection, const AuditFilter &filter,
                                        std::optional<std::int64_t> before_id, int limit)
{
    AuditLogCursor cursor(connection, filter, before_id, limit);
    std::vector<AuditLogRow> rows;
    rows.reserve(std::size_t(std::max(0, limit)));
    AuditLogRow row;
    while (cursor.next(row))
        rows.push_back(row);
    return rows;
}

void interrupt_reading(sql::Connection &connection)
{
    // A server's page is short and cannot be cut from another thread through our layer:
    // the reader finishes it and then sees that it was stopped.
    if (!connection.is_server())
        sqlite3_interrupt(connection.handle());
}

bool is_interruption(const std::exception &error)
{
    const auto *engine = dynamic_cast<const sql::DatabaseError *>(&error);
    return engine && engine->code() == SQLITE_INTERRUPT;
}

std::int64_t audit_log_count(sql::Connection &connection, const AuditFilter &filter)
{
    register_functions(connection);
    const Condition where = condition_of(filter);
    sql::Statement stmt(connection, "SELECT count(*) FROM audit_log" + where.sql);
    for (std::size_t i = 0; i < where.texts.size(); ++i)
        stmt.bind(int(i) + 1, where.texts[i]);
    return stmt.step() ? stmt.int64(0) : 0;
}

QStringList audit_log_users(sql::Connection &connection) { return distinct_values(connection, "username"); }

QStringList audit_log_actions(sql::Connection &connection) { return distinct_values(connection, "action"); }

} // namespace tarvik
