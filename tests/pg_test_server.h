#pragma once

// The private PostgreSQL server that CTest starts for the suites that need one
// (scripts/pg_test_server.sh, fixture pg_server): its connection text, from the file the
// start wrote and TARVIK_PG_TEST_CONNINFO_FILE names.

#include "tests/test_support.h"

#include <QString>

namespace tarvik::test {

// Empty, with `why` saying so, when the suite was not started through ctest or the
// server did not start.
inline QString pg_test_conninfo(QString &why)
{
    const QByteArray file = qgetenv("TARVIK_PG_TEST_CONNINFO_FILE");
    if (file.isEmpty()) {
        why = QStringLiteral("TARVIK_PG_TEST_CONNINFO_FILE is not set: run through ctest, which starts the server");
        return {};
    }
    const QString conninfo = QString::fromUtf8(read_all(QString::fromLocal8Bit(file))).trimmed();
    if (conninfo.isEmpty())
        why = QStringLiteral("no connection text in %1: did pg_server_start pass?").arg(QString::fromLocal8Bit(file));
    return conninfo;
}

} // namespace tarvik::test
