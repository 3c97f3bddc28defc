#pragma once

// Reading the audit log back: filtered, newest first, in pages that go on below the last
// row already read (by id), so that a page deep into a log of millions of rows costs the
// same as the first one and nothing is ever counted before the first page shows.
//
// Free text is matched by a function of ours registered on the connection: SQLite's own
// LIKE and lower() fold ASCII letters only, so "ŞUBE" would never find "şube" and "İ" or
// "ı" would never find "i". The function folds as the product search does, with
// base/turkish_text.h (Unicode's simple case folding, and I, ı, İ all as i), and takes the
// text literally: "%" and "_" are plain characters.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

namespace sql {
class Connection;
class Statement;
} // namespace sql

struct AuditLogRow {
    std::int64_t id = 0;
    QString ts; // as written: local time "yyyy-MM-dd HH:mm:ss"
    std::optional<QString> username;
    QString action;
    std::optional<QString> detail;

    bool operator==(const AuditLogRow &) const = default;
};

struct AuditFilter {
    std::optional<QString> username; // exactly this user
    std::optional<QString> action;   // exactly this action
    std::optional<QDate> from;       // first day shown, inclusive
    std::optional<QDate> to;         // last day shown, inclusive
    // Found, case folded, in the detail or the user name; empty: every row.
    QString text;
    // Actions whose name as the window shows it holds `text`: their rows match the text too.
    QStringList text_actions;

    bool operator==(const AuditFilter &) const = default;
};

// Whether `haystack` holds `needle` with both folded as the free text is
// (fold_for_search(), base/turkish_text.h), for callers that match names of their own
// the same way.
bool contains_folded(QStringView haystack, QStringView needle);

// The rows that pass `filter`, newest first, read one at a time. With `before_id` only
// rows of smaller id; with `limit` at most that many. Engine failures throw
// sql::DatabaseError.
class AuditLogCursor {
public:
    AuditLogCursor(sql::Connection &connection, const AuditFilter &filter,
                   std::optional<std::int64_t> before_id = std::nullopt, std::optional<int> limit = std::nullopt);
    ~AuditLogCursor();
    AuditLogCursor(const AuditLogCursor &) = delete;
    AuditLogCursor &operator=(const AuditLogCursor &) = delete;

    // Fills `row` with the next row; false at the end.
    bool next(AuditLogRow &row);

private:
    std::unique_ptr<sql::Statement> statement_;
    bool done_ = false; // a finished statement would start again if stepped
};

// One page: up to `limit` rows below `before_id` (none: from the newest).
std::vector<AuditLogRow> audit_log_page(sql::Connection &connection, const AuditFilter &filter,
                                        std::optional<std::int64_t> before_id, int limit);

// Stops what `connection` is reading right now, from any thread: the reading throws a
// sql::DatabaseError for which is_interruption() holds. A statement that starts while the
// stop is being delivered may be stopped too.
void interrupt_reading(sql::Connection &connection);
bool is_interruption(const std::exception &error);

// How many rows pass `filter`. Reads every matching row: for an export that is about to
// read them anyway, not for showing a list.
std::int64_t audit_log_count(sql::Connection &connection, const AuditFilter &filter);

// The user names and actions that occur in the log, in byte order; rows without a user
// are left out. One index probe per name, whatever the size of the log.
QStringList audit_log_users(sql::Connection &connection);
QStringList audit_log_actions(sql::Connection &connection);

} // namespace tarvik
