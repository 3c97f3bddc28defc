/*
 * Reads the whole audit log of a test's database into comparable entries, oldest first by id,
 * leaving the ids out so that a test can compare against a literal list.
 */
#pragma once

#include "store/database.h"
#include "store/sql.h"

#include <QList>
#include <QString>

namespace tarvik::test {

struct AuditEntry {
    QString username, action, detail;
    bool operator==(const AuditEntry &) const = default;
};

// Every audit row in the order of writing.
inline QList<AuditEntry> audit(Database &db)
{
    sql::Statement stmt(db.connection(), "SELECT username, action, detail FROM audit_log ORDER BY id");
    QList<AuditEntry> rows;
    while (stmt.step())
        rows.append({stmt.text(0), stmt.text(1), stmt.text(2)});
    return rows;
}

} // namespace tarvik::test
