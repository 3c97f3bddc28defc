#pragma once

// The audit rows of the store's changes. Each action's row is built here, by one function,
// and written by the store operation that makes the change, inside its transaction: a
// change that is refused or rolled back leaves no row, and a row that cannot be written
// takes its change down with it. Sign-in records go through Database::log_event instead,
// which never fails its caller.
//
// Details are stored as written, whatever the interface language; the viewer names the
// actions through the text table ("audit.action.<action>").

#include "store/database.h"
#include "store/records.h"
#include "store/sql.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvik::audit {

struct Entry {
    QString action;
    QString detail;
};

// Writes `entry` as done by `username` (empty: nobody signed in, as on the command line).
// Throws when the row cannot be written.
inline void write(Database &db, const QString &username, const Entry &entry)
{
    // Asked first: on a server the time is a query of its own.
    const QString ts = db.timestamp_text();
    sql::Statement stmt(db.connection(),
                        "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
    stmt.bind_all(ts, username.isEmpty() ? std::optional<QString>() : std::optional<QString>(username), entry.action,
                  entry.detail);
    stmt.run();
}

namespace detail {

inline QString signed_number(std::int64_t n) { return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n); }

// Fifteen digits: a price typed as 0.1 reads back as 0.1, and a large one is not cut to
// six digits as QString::number would.
inline QString price_text(std::optional<double> price, const QString &currency)
{
    if (!price)
        return QStringLiteral("-");
    const QString number = QString::number(*price, 'g', 15);
    return currency.isEmpty() ? number : number + u' ' + currency;
}

inline QString or_dash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

} // namespace detail

// What the product rows say of a product, from a stored row or from a form about to be
// written. The fields that people ask about ("who changed this price?") are named with
// their values; the others only by name when they change.
struct ProductFacts {
    std::int64_t id = 0;
    QString name;
    QString code;
    QString barcode;  // empty: none
    QString category; // empty: none
    std::int64_t quantity = 0;
    std::optional<double> price;
    QString currency;
    std::array<QString, 8> others;

    static constexpr std::array<const char *, 8> kOtherNames = {"warranty_period", "serial_number", "supplier",
                                                                "project_name",    "customer",      "invoice_number",
                                                                "notes",           "image_path"};

    static ProductFacts of(const ProductRow &row)
    {
        const auto v = [](const std::optional<QString> &text) { return text.value_or(QString()); };
        return {row.id,
                row.product_name,
                row.product_code,
                v(row.barcode),
                v(row.category_name),
                row.quantity,
                row.price,
                v(row.price_currency),
                {v(row.warranty_period), v(row.serial_number), v(row.supplier), v(row.project_name), v(row.customer),
                 v(row.invoice_number), v(row.notes), v(row.image_path)}};
    }

    static ProductFacts of(std::int64_t id, const ProductFormData &d, const std::optional<QString> &category_name,
                           std::int64_t quantity)
    {
        return {id,
                d.name,
                d.code,
                d.barcode.value_or(QString()),
                category_name.value_or(QString()),
                quantity,
                d.price,
                d.currency,
                {d.warranty, d.serial, d.supplier, d.project, d.customer, d.invoice, d.notes, d.image_path}};
    }

    // "name | code: X | id: N": what the product is known and found by.
    QString heading() const
    {
        return QStringLiteral("%1 | code: %2 | id: %3").arg(name, code, QString::number(id));
    }
};

// ---- stock

// One arg() call throughout: a "%1" in a name stays as typed.
inline Entry stock_movement(const QString &product_name, const QString &movement_type, std::int64_t change)
{
    return {QStringLiteral("stock_movement"),
            QStringLiteral("%1 | %2 | %3").arg(product_name, movement_type, QString::number(change))};
}

inline Entry ledger_corrected(std::int64_t product_id, const QString &product_code, std::int64_t change,
                              std::int64_t stored_quantity, std::int64_t movement_sum)
{
    return {QStringLiteral("ledger_corrected"),
            QStringLiteral("id=%1 code=%2 change=%3 stored=%4 movements=%5")
                .arg(QString::number(product_id), product_code, detail::signed_number(change),
                     QString::number(stored_quantity), QString::number(movement_sum))};
}

// ---- products

inline Entry product_added(const ProductFacts &p)
{
    QString text = p.heading() + QStringLiteral(" | quantity: %1 | price: %2")
                                     .arg(QString::number(p.quantity), detail::price_text(p.price, p.currency));
    if (!p.category.isEmpty())
        text += QStringLiteral(" | category: ") + p.category;
    return {QStringLiteral("product_added"), text};
}

// Names the product as it is after the change; every field that changed follows with
// "old → new", those not named with values only by name after "also:". A save that
// changed nothing is a row of the heading alone.
inline Entry product_updated(const ProductFacts &before, const ProductFacts &after)
{
    QStringList parts{after.heading()};
    const auto changed = [&parts](const char *field, const QString &old_value, const QString &new_value) {
        if (old_value != new_value)
            parts << QStringLiteral("%1: %2 → %3").arg(QLatin1String(field), detail::or_dash(old_value),
                                                        detail::or_dash(new_value));
    };
    changed("name", before.name, after.name);
    changed("code", before.code, after.code);
    changed("barcode", before.barcode, after.barcode);
    changed("category", before.category, after.category);
    changed("price", detail::price_text(before.price, before.currency), detail::price_text(after.price, after.currency));
    changed("quantity", QString::number(before.quantity), QString::number(after.quantity));
    QStringList also;
    for (std::size_t i = 0; i < before.others.size(); ++i) {
        if (before.others[i] != after.others[i])
            also << QLatin1String(ProductFacts::kOtherNames[i]);
    }
    if (!also.isEmpty())
        parts << QStringLiteral("also: ") + also.join(QStringLiteral(", "));
    return {QStringLiteral("product_updated"), parts.join(QStringLiteral(" | "))};
}

// The product is gone with its history: the row keeps what it was known by.
inline Entry product_deleted(const ProductFacts &p)
{
    return {QStringLiteral("product_deleted"), p.heading() + QStringLiteral(" | quantity: %1").arg(p.quantity)};
}

inline Entry products_imported(const QString &file_name, qsizetype added, qsizetype updated, qsizetype skipped,
                               qsizetype problems)
{
    return {QStringLiteral("products_imported"),
            QStringLiteral("%1: %2 eklendi, %3 güncellendi, %4 atlandı, %5 sorunlu")
                .arg(file_name, QString::number(added), QString::number(updated), QString::number(skipped),
                     QString::number(problems))};
}

// ---- categories

inline Entry category_added(const QString &name) { return {QStringLiteral("category_added"), name}; }

inline Entry category_renamed(const QString &old_name, const QString &new_name)
{
    return {QStringLiteral("category_renamed"), QStringLiteral("%1 → %2").arg(old_name, new_name)};
}

inline Entry category_deleted(const QString &name) { return {QStringLiteral("category_deleted"), name}; }

inline Entry category_reassigned(const QString &from, const QString &to, std::int64_t products)
{
    return {QStringLiteral("category_reassigned"),
            QStringLiteral("%1 → %2 | products: %3").arg(from, to, QString::number(products))};
}

// ---- accounts

inline Entry user_added(const QString &username, const QString &role)
{
    return {QStringLiteral("user_added"), QStringLiteral("%1 (%2)").arg(username, role)};
}

inline Entry user_deleted(const QString &username) { return {QStringLiteral("user_deleted"), username}; }

inline Entry role_changed(const QString &username, const QString &old_role, const QString &new_role)
{
    return {QStringLiteral("role_changed"), QStringLiteral("%1: %2 → %3").arg(username, old_role, new_role)};
}

inline Entry password_changed(const QString &username) { return {QStringLiteral("password_changed"), username}; }

inline Entry password_reset(const QString &username) { return {QStringLiteral("password_reset"), username}; }

// Nobody signed in on the command line: the row names the system account instead.
inline Entry password_reset_from_command_line(const QString &username, const QString &system_account)
{
    return {QStringLiteral("password_reset"),
            QStringLiteral("%1 (komut satırından, sistem hesabı: %2)").arg(username, system_account)};
}

} // namespace tarvik::audit
