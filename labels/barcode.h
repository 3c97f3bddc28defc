#pragma once

// Barcode symbols for product labels: which symbology a code gets and its bars, encoded
// by libzint and kept here as plain geometry so that nothing outside barcode.cpp sees
// zint's types.
//
// Labels are scanned back by keyboard-wedge scanners, which type what they read. A code
// that such a scanner could not type (anything outside printable ASCII) is refused rather
// than printed as a symbol that reads back as something else.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tarvik::labels {

enum class Symbology { Ean13, Ean8, Code128 };

// Why a code gets no barcode.
enum class Refusal {
    Empty,       // nothing to encode
    NotTypeable, // a character outside printable ASCII (0x20-0x7E), e.g. "Ç"
    Encoder,     // the encoder refused the text; its message comes with it
    TooWide,     // the bars would have to be thinner than MIN_MODULE_MM to fit the label
};

// Narrowest bar printed. At 300 dpi this is two dots; thinner bars smear on paper labels.
inline constexpr double MIN_MODULE_MM = 0.17;
// Widest bar: wider ones only make the symbol long without reading any better.
inline constexpr double MAX_MODULE_MM = 0.5;

// Whether `digits` (ASCII digits only) end with the EAN/GTIN check digit of the others.
bool has_valid_ean_check_digit(QStringView digits);

// EAN-13 for 13 digits and EAN-8 for 8 digits ending in a valid check digit; Code 128
// for every other printable ASCII text (digits of other lengths and wrong check digits
// included). Empty and untypeable texts are refused.
struct SymbolChoice {
    Symbology symbology = Symbology::Code128;
    std::optional<Refusal> refusal; // set: no symbology fits
};
SymbolChoice choose_symbology(QStringView text);

// One bar of a symbol, in modules from the symbol's first bar.
struct Bar {
    int start = 0;
    int width = 0;
    bool operator==(const Bar &) const = default;
};

// An encoded symbol: its bars and the quiet zones its symbology asks for on each side.
struct BarcodeSymbol {
    Symbology symbology = Symbology::Code128;
    QString text;
    std::vector<Bar> bars;
    int symbol_modules = 0; // first bar's start to last bar's end
    int quiet_left = 0;     // modules of blank space needed before the first bar
    int quiet_right = 0;    // and after the last

    int total_modules() const { return quiet_left + symbol_modules + quiet_right; }
};

struct EncodeResult {
    std::optional<BarcodeSymbol> symbol; // none: refused
    Refusal refusal = Refusal::Empty;    // meaningful only when refused
    QString detail;                      // the encoder's message for Refusal::Encoder
};

// Chooses the symbology and encodes `text` with it.
EncodeResult encode_barcode(const QString &text);

// "EAN-13", "EAN-8", "Code 128": the names printed in messages and logs.
QString symbology_name(Symbology symbology);

} // namespace tarvik::labels
