#pragma once

// Plain records that the store hands out and takes in. No behaviour, no Qt objects
// beyond QString, so that every layer can hold and copy them freely.

#include <QByteArrayView>
#include <QString>

#include <array>

#include <cstdint>
#include <optional>

namespace tarvik {

// One product as the product queries return it. The category travels by name, with
// its id last for those who filter by it.
struct ProductRow {
    std::int64_t id = 0;
    QString product_name;
    std::optional<QString> category_name; // none: no category, or a category that is gone
    QString product_code;
    std::optional<QString> barcode;
    std::int64_t quantity = 0;
    std::optional<double> price;
    std::optional<QString> price_currency;
    std::optional<QString> warranty_period;
    std::optional<QString> serial_number;
    std::optional<QString> supplier;
    std::optional<QString> project_name;
    std::optional<QString> customer;
    std::optional<QString> invoice_number;
    std::optional<QString> notes;
    std::optional<QString> image_path; // relative to the resource folder, or absolute
    std::optional<std::int64_t> category_id; // none exactly when category_name is none

    bool operator==(const ProductRow &) const = default;
};

// One product as the store holds it, for readers that build their own texts from the
// stored bytes (the product table, for large catalogues): text cells are UTF-8 and
// valid only while the reader's callback runs.
struct ProductCells {
    enum Text {
        NAME, CATEGORY_NAME, CODE, BARCODE, CURRENCY, WARRANTY, SERIAL, SUPPLIER, PROJECT, CUSTOMER, INVOICE,
        NOTES, IMAGE_PATH, TEXT_COUNT
    };
    std::int64_t id = 0;
    std::int64_t quantity = 0;
    std::optional<double> price;
    std::optional<std::int64_t> category_id;
    std::array<QByteArrayView, TEXT_COUNT> text{};
    std::array<bool, TEXT_COUNT> is_null{}; // NULL in the store (an empty text is not)
};

// The values the product form returns and the store writes, in the form's order
// (category by id, no product id).
struct ProductFormData {
    QString name;
    std::optional<std::int64_t> category_id;
    QString code;
    std::optional<QString> barcode; // none when the field is empty: NULLs never collide
    std::int64_t quantity = 0;
    double price = 0.0;
    QString currency;
    QString warranty;
    QString serial;
    QString supplier;
    QString project;
    QString customer;
    QString invoice;
    QString notes;
    QString image_path;

    bool operator==(const ProductFormData &) const = default;
};

// One stock movement as the history shows it.
struct MovementRow {
    QString movement_date; // local time "yyyy-MM-dd HH:mm:ss"
    QString movement_type;
    std::int64_t quantity_change = 0;
    std::optional<QString> customer;
    std::optional<QString> invoice_number;
    std::optional<QString> notes;
    std::optional<QString> username; // who booked it; none for bookings made before it was kept

    bool operator==(const MovementRow &) const = default;
};

struct CategoryRow {
    std::int64_t id = 0;
    QString category_name;

    bool operator==(const CategoryRow &) const = default;
};

// The stored movement types; both interface languages store these texts.
inline const QString MOVEMENT_IN = QStringLiteral("Giriş");
inline const QString MOVEMENT_OUT = QStringLiteral("Çıkış");
// A product's stock when it was added, or what balanced the records of an older file.
inline const QString MOVEMENT_OPENING = QStringLiteral("Açılış");
// A quantity changed by editing the product.
inline const QString MOVEMENT_ADJUSTMENT = QStringLiteral("Düzeltme");
// A quantity changed by importing products from a file.
inline const QString MOVEMENT_IMPORT = QStringLiteral("İçe aktarma");

// Error codes of update_stock.
inline const QString STOCK_PRODUCT_NOT_FOUND = QStringLiteral("product_not_found");
inline const QString STOCK_NEGATIVE = QStringLiteral("negative_stock");
inline const QString STOCK_UNKNOWN_ERROR = QStringLiteral("unknown_error");
// The server went out of reach: nothing was booked, and the next command connects again.
inline const QString STOCK_CONNECTION_LOST = QStringLiteral("connection_lost");
// The link broke while the server was committing and the server could not be reached to
// ask: the booking may or may not be saved. Booking again with the same operation id is
// safe (it books at most once).
inline const QString STOCK_OUTCOME_UNKNOWN = QStringLiteral("outcome_unknown");

// Outcome of update_stock: success, or one of the error codes above.
// Unpacks as `auto [ok, error] = db.update_stock(...)`.
struct StockResult {
    bool success = false;
    std::optional<QString> error_code;

    bool operator==(const StockResult &) const = default;
};

} // namespace tarvik
