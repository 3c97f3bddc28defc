/*
 * Checks texts against the store's rules and words the refusal. Each text has a kind, key or free,
 * which sets its limit; text_fault() tests one text, and product_text_fault() runs it over a
 * product's fields and stops at the first fault. text_fault_message() then turns a fault and the
 * field's caption into a sentence from the text table. Nothing here changes or shortens a text.
 */
#include "store/text_rules.h"

#include "base/texts.h"
#include "store/records.h"

#include <QRegularExpression>

#include <utility>

namespace tarvik {

qsizetype text_limit(TextKind kind)
{
    return kind == TextKind::Key ? KEY_TEXT_MAX_CHARACTERS : FREE_TEXT_MAX_CHARACTERS;
}

qsizetype text_characters(QStringView text)
{
    // Starts from the UTF-16 units and takes one off per surrogate pair: a letter, an emoji and a
    // letter are 4 units and 3 characters. A lone surrogate still counts as one.
    qsizetype n = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            --n;
            ++i;
        }
    }
    return n;
}

TextFault text_fault(QStringView text, TextKind kind)
{
    if (text.contains(QChar(u'\0')))
        return TextFault::ZeroCharacter;
    // Most texts are short: their length in units already says they fit.
    const qsizetype limit = text_limit(kind);
    // Characters never outnumber units, so the count runs only when the units exceed the limit. A
    // key of 150 emoji has 300 units, over 200, but 150 characters, and fits.
    if (text.size() > limit && text_characters(text) > limit)
        return TextFault::TooLong;
    return TextFault::None;
}

TextKind text_kind(ProductText field)
{
    return field == ProductText::Code || field == ProductText::Barcode ? TextKind::Key : TextKind::Free;
}

std::optional<ProductTextFault> product_text_fault(const ProductFormData &data)
{
    // The order decides which fault is reported when several fields have one. The views point into
    // `data`, and a missing barcode becomes an empty view, which passes.
    const std::pair<ProductText, QStringView> texts[] = {
        {ProductText::Name, data.name},
        {ProductText::Code, data.code},
        {ProductText::Barcode, data.barcode ? QStringView(*data.barcode) : QStringView()},
        {ProductText::Serial, data.serial},
        {ProductText::Currency, data.currency},
        {ProductText::Warranty, data.warranty},
        {ProductText::Supplier, data.supplier},
        {ProductText::Project, data.project},
        {ProductText::Customer, data.customer},
        {ProductText::Invoice, data.invoice},
        {ProductText::Notes, data.notes},
        {ProductText::ImagePath, data.image_path},
    };
    for (const auto &[field, text] : texts) {
        if (const TextFault fault = text_fault(text, text_kind(field)); fault != TextFault::None)
            return ProductTextFault{field, fault};
    }
    return std::nullopt;
}

QString text_fault_message(const TextTable &texts, TextFault fault, TextKind kind, const QString &field)
{
    // "<b>Ürün Kodu (*):</b>" is named "Ürün Kodu" inside a sentence.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    static const QRegularExpression marks(QStringLiteral("\\(\\*\\)|:\\s*$"));
    // Tags go first, since a closing tag after the colon would keep it from being at the end.
    // Trimming then drops the space left in front of "(*)".
    const QString name = QString(field).remove(markup).remove(marks).trimmed();
    switch (fault) {
    case TextFault::None:
        break;
    case TextFault::TooLong:
        return texts.format(u"text.too_long", {name, QString::number(text_limit(kind))});
    case TextFault::ZeroCharacter:
        return texts.format(u"text.zero_character", {name});
    }
    return QString();
}

} // namespace tarvik
