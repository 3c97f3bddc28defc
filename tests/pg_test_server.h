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

#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/sql.h"

#include <QCoreApplication>

#include <memory>

namespace tarvik::test {

// The store suites run twice: on a file, and (CTest sets TARVIK_TEST_ENGINE=postgresql)
// on the test server. What only a file has is skipped on the server.
inline bool on_server() { return qgetenv("TARVIK_TEST_ENGINE") == "postgresql"; }

#define TARVIK_FILE_ONLY(why)                                                                                    \
    do {                                                                                                         \
        if (::tarvik::test::on_server())                                                                         \
            QSKIP("a database file's own: " why);                                                                \
    } while (false)

// The connection text of a new, empty schema of its own on the test server: every store
// opened with it sees only that schema's tables.
inline QString fresh_server_schema()
{
    QString why;
    const QString base = pg_test_conninfo(why);
    if (base.isEmpty())
        qFatal("%s", qPrintable(why));
    static int made = 0;
    const QString schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    pg::Connection admin(base);
    admin.exec(("DROP SCHEMA IF EXISTS " + schema + " CASCADE").toStdString());
    admin.exec(("CREATE SCHEMA " + schema).toStdString());
    return base + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
}

// A new store for one test: the file `file`, or a schema of its own on the server.
inline std::unique_ptr<Database> fresh_store(const QString &file)
{
    if (!on_server())
        return std::make_unique<Database>(file);
    return Database::open_server(fresh_server_schema());
}

} // namespace tarvik::test

namespace tarvik::test {

// A second store on the same data as `db`: another PC on the same server, or another copy
// of the program on the same file.
inline std::unique_ptr<Database> another_store(const Database &db)
{
    return Database::open(db.address());
}

} // namespace tarvik::test
