// Looking up what a barcode scanner read.

#include "store/database.h"

#include "store/sql.h"

namespace tarvik {

std::optional<std::int64_t> Database::find_product_by_scan(const QString &code)
{
    if (code.isEmpty())
        return std::nullopt;
    sql::Connection &c = connection();
    // Two statements rather than one OR, so that each is a single probe of its UNIQUE index.
    for (const char *sql : {"SELECT id FROM products WHERE barcode = ?1", "SELECT id FROM products WHERE product_code = ?1"}) {
        sql::Statement stmt(c, sql);
        stmt.bind(1, code);
        if (stmt.step())
            return stmt.int64(0);
    }
    return std::nullopt;
}

} // namespace tarvik
