#pragma once

// Small helpers shared by the catalogue and stock suites.

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <QString>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define TARVIK_DUP _dup
#define TARVIK_DUP2 _dup2
#define TARVIK_CLOSE _close
#define TARVIK_FILENO _fileno
#else
#include <unistd.h>
#define TARVIK_DUP dup
#define TARVIK_DUP2 dup2
#define TARVIK_CLOSE close
#define TARVIK_FILENO fileno
#endif

namespace tarvik {

// QCOMPARE prints these when two records differ.
inline char *toString(const ProductRow &r)
{
    const auto o = [](const std::optional<QString> &v) { return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("none"); };
    const QString text = QStringLiteral("{%1, \"%2\", %3, \"%4\", %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15, %16}")
                             .arg(r.id)
                             .arg(r.product_name, o(r.category_name), r.product_code, o(r.barcode))
                             .arg(r.quantity)
                             .arg(r.price ? QString::number(*r.price) : QStringLiteral("none"))
                             .arg(o(r.price_currency), o(r.warranty_period), o(r.serial_number), o(r.supplier),
                                  o(r.project_name), o(r.customer), o(r.invoice_number), o(r.notes))
                             .arg(o(r.image_path));
    return qstrdup(text.toUtf8().constData());
}

inline char *toString(const MovementRow &r)
{
    const auto o = [](const std::optional<QString> &v) { return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("none"); };
    return qstrdup(QStringLiteral("{%1, %2, %3, %4, %5, %6}")
                       .arg(r.movement_date, r.movement_type)
                       .arg(r.quantity_change)
                       .arg(o(r.customer), o(r.invoice_number), o(r.notes))
                       .toUtf8()
                       .constData());
}

inline char *toString(const StockResult &r)
{
    return qstrdup(QStringLiteral("(%1, %2)")
                       .arg(r.success ? QStringLiteral("true") : QStringLiteral("false"), r.error_code ? *r.error_code : QStringLiteral("none"))
                       .toUtf8()
                       .constData());
}

namespace test {

// Runs `fn` with the process's standard output going to a temporary file and returns
// what was written there. Keep the span short: QTest reports failures on standard
// output too, so assertions belong after the capture.
template <typename F> QString capture_stdout(F &&fn)
{
    QTemporaryFile file;
    if (!file.open())
        qFatal("cannot create a file to capture standard output");
    std::fflush(stdout);
    const int saved = TARVIK_DUP(TARVIK_FILENO(stdout));
    TARVIK_DUP2(file.handle(), TARVIK_FILENO(stdout));
    struct Restore {
        int saved;
        ~Restore()
        {
            std::fflush(stdout);
            TARVIK_DUP2(saved, TARVIK_FILENO(stdout));
            TARVIK_CLOSE(saved);
        }
    };
    {
        Restore restore{saved};
        fn();
    }
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

// A product with a name, a code and a quantity in lira, and nothing else.
inline ProductFormData simple_product(const QString &name, const QString &code, std::int64_t quantity,
                                      std::optional<std::int64_t> category = std::nullopt)
{
    ProductFormData d;
    d.name = name;
    d.code = code;
    d.quantity = quantity;
    d.category_id = category;
    d.currency = QStringLiteral("TRY");
    return d;
}

// A product whose fifteen values all differ, so that a value written to the wrong
// column shows.
inline ProductFormData sample_product(const QString &code, std::optional<std::int64_t> category_id = std::nullopt)
{
    ProductFormData d;
    d.name = QStringLiteral("Kablo NYM 3x2,5 ") + code;
    d.category_id = category_id;
    d.code = code;
    d.barcode = QStringLiteral("869") + code;
    d.quantity = 12;
    d.price = 149.9;
    d.currency = QStringLiteral("TRY");
    d.warranty = QStringLiteral("24 Ay");
    d.serial = QStringLiteral("SN-") + code;
    d.supplier = QStringLiteral("Öztürk Elektrik");
    d.project = QStringLiteral("Şantiye Çankaya");
    d.customer = QStringLiteral("Depo İzmir");
    d.invoice = QStringLiteral("FTR-2024-0042");
    d.notes = QStringLiteral("Rulo 100 m\nkırmızı");
    d.image_path = QStringLiteral("icons/kablo.png");
    return d;
}

inline std::int64_t scalar_int(sql::Connection &conn, std::string_view sql_text, std::int64_t id = 0)
{
    sql::Statement stmt(conn, sql_text);
    if (id)
        stmt.bind(1, id);
    if (!stmt.step())
        return -1;
    return stmt.int64(0);
}

// The id of the newest product.
inline std::int64_t last_product_id(Database &db) { return scalar_int(db.connection(), "SELECT max(id) FROM products"); }

} // namespace test
} // namespace tarvik
