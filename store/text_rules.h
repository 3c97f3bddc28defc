#pragma once

// What the store takes as text, the same on both engines. A file keeps any text; a server
// cuts a text at a zero character without a word and refuses an index entry over about
// 2,700 bytes with an engine error. One rule, checked before anything is written, keeps
// the engines alike and turns those failures into a plain refusal.

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvik {

struct ProductFormData;
class TextTable;

// Codes, barcodes, category and user names: what rows are found by, and what the server's
// unique indexes hold. 200 characters are at most 800 bytes of UTF-8, well inside an
// index entry.
inline constexpr qsizetype KEY_TEXT_MAX_CHARACTERS = 200;
// Product names, notes and the product's other texts: a page of notes, not a document.
inline constexpr qsizetype FREE_TEXT_MAX_CHARACTERS = 2000;

enum class TextKind { Key, Free };
enum class TextFault { None, TooLong, ZeroCharacter };

qsizetype text_limit(TextKind kind);
// Characters as a reader counts them: a surrogate pair is one.
qsizetype text_characters(QStringView text);
// A zero character first: it is wrong at any length.
TextFault text_fault(QStringView text, TextKind kind);

// A product's texts, in the form's order.
enum class ProductText {
    Name, Code, Barcode, Serial, Currency, Warranty, Supplier, Project, Customer, Invoice, Notes, ImagePath,
};
TextKind text_kind(ProductText field);

struct ProductTextFault {
    ProductText field;
    TextFault fault;
};
// The first of the product's texts that the store would refuse, if any.
std::optional<ProductTextFault> product_text_fault(const ProductFormData &data);

// What a user is told about `field` (its caption, as the form shows it): the limit for a
// text too long, the zero character for the other.
QString text_fault_message(const TextTable &texts, TextFault fault, TextKind kind, const QString &field);

// update_stock's refusal of a booking whose customer, invoice or note text breaks the rule.
inline const QString STOCK_TEXT_REFUSED = QStringLiteral("text_refused");

} // namespace tarvik
