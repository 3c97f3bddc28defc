#include "labels/barcode.h"

#include <zint.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvik::labels {

namespace {

bool all_digits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

struct SymbolDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

QString encoder_message(const zint_symbol &symbol)
{
    const auto *end = std::find(std::begin(symbol.errtxt), std::end(symbol.errtxt), '\0');
    return QString::fromUtf8(symbol.errtxt, end - std::begin(symbol.errtxt));
}

} // namespace

bool has_valid_ean_check_digit(QStringView digits)
{
    if (digits.size() < 2 || !all_digits(digits))
        return false;
    // Weights 3 and 1 alternate leftwards from the digit next to the check digit.
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 2; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10 == digits.back().unicode() - u'0';
}

SymbolChoice choose_symbology(QStringView text)
{
    if (text.isEmpty())
        return {Symbology::Code128, Refusal::Empty};
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {Symbology::Code128, Refusal::NotTypeable};
    }
    if (all_digits(text) && has_valid_ean_check_digit(text)) {
        if (text.size() == 13)
            return {Symbology::Ean13, std::nullopt};
        if (text.size() == 8)
            return {Symbology::Ean8, std::nullopt};
    }
    return {Symbology::Code128, std::nullopt};
}

EncodeResult encode_barcode(const QString &text)
{
    const SymbolChoice choice = choose_symbology(text);
    if (choice.refusal)
        return {std::nullopt, *choice.refusal, {}};

    const std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return {std::nullopt, Refusal::Encoder, QStringLiteral("out of memory")};
    // The EAN mode that takes the check digit as given: the plain one would pad 8 digits
    // to 13 and read 5 or fewer as an add-on.
    symbol->symbology = choice.symbology == Symbology::Code128 ? BARCODE_CODE128 : BARCODE_EANX_CHK;
    symbol->input_mode = DATA_MODE;
    // Our own text goes under the bars; zint's would put EAN guard bars below it.
    symbol->show_hrt = 0;
    symbol->output_options = BARCODE_QUIET_ZONES;

    const QByteArray bytes = text.toLatin1(); // printable ASCII, checked above
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                        int(bytes.size()))
        >= ZINT_ERROR)
        return {std::nullopt, Refusal::Encoder, encoder_message(*symbol)};
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector || symbol->width <= 0)
        return {std::nullopt, Refusal::Encoder, encoder_message(*symbol)};

    // The vector's units are a multiple of the module; its extent across the bars is the
    // symbol's width in modules, and what lies outside the bars is the quiet zone.
    const zint_vector &vector = *symbol->vector;
    float first = vector.width;
    float last = 0;
    for (const zint_vector_rect *r = vector.rectangles; r; r = r->next) {
        first = std::min(first, r->x);
        last = std::max(last, r->x + r->width);
    }
    if (last <= first)
        return {std::nullopt, Refusal::Encoder, QStringLiteral("no bars")};
    const double unit = double(last - first) / symbol->width;
    const auto modules = [unit](double length) { return int(std::lround(length / unit)); };

    BarcodeSymbol result;
    result.symbology = choice.symbology;
    result.text = text;
    for (const zint_vector_rect *r = vector.rectangles; r; r = r->next)
        result.bars.push_back({modules(r->x - first), modules(r->width)});
    std::sort(result.bars.begin(), result.bars.end(), [](const Bar &a, const Bar &b) { return a.start < b.start; });
    result.symbol_modules = symbol->width;
    result.quiet_left = modules(first);
    result.quiet_right = modules(vector.width - last);
    return {std::move(result), Refusal::Empty, {}};
}

QString symbology_name(Symbology symbology)
{
    switch (symbology) {
    case Symbology::Ean13:
        return QStringLiteral("EAN-13");
    case Symbology::Ean8:
        return QStringLiteral("EAN-8");
    case Symbology::Code128:
        break;
    }
    return QStringLiteral("Code 128");
}

} // namespace tarvik::labels
