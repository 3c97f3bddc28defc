#include "store/engine/schema_shared.h"

namespace tarvik::schema {

QString newer_schema_message(const QString &where, std::int64_t found, std::int64_t ours)
{
    // Word for word what opening a newer SQLite file says.
    return QStringLiteral("%1: dosya bu programdan daha yeni bir Tarvik sürümüne ait (şema %2, bu program %3). "
                          "Lütfen Tarvik'i güncelleyin.")
        .arg(where)
        .arg(found)
        .arg(ours);
}

} // namespace tarvik::schema
