#pragma once

// The first sheet of an .xlsx workbook as a Sheet: shared and inline strings (rich text
// runs joined), numbers, booleans; a missing cell is an empty one. Each number cell
// tells the currency its format shows, when it shows one. Parts are unpacked with caps
// on their size, so a hostile file ends in SheetReadError, never in unbounded memory.

#include "exchange/sheet.h"

#include <QString>

namespace tarvik {

// Caps: the file itself, any one part unpacked, and the cells of the sheet including
// the empty ones between those given.
inline constexpr qint64 XLSX_MAX_FILE_BYTES = 256LL * 1024 * 1024;
inline constexpr qint64 XLSX_MAX_PART_BYTES = 256LL * 1024 * 1024;
inline constexpr qint64 XLSX_MAX_CELLS = 20'000'000;

// The currency code a number format shows: `#,##0.00 "TRY"`, `[$€-x-euro2] #,##0.00`,
// `#,##0.00 [$₺-41F]`, `\$#,##0.00`, `#,##0.00 €`. Symbols become codes (₺ and TL: TRY,
// $: USD, €: EUR, £: GBP); three capital letters are taken as a code. Empty when the
// format names no currency.
QString currency_of_number_format(const QString &format_code);

// The currency code of a symbol or code as sheets write them: ₺, TL, $, €, £, or three
// capital letters; empty for anything else.
QString currency_code_of(const QString &token);

struct XlsxLimits {
    qint64 part_bytes = XLSX_MAX_PART_BYTES;
    qint64 cells = XLSX_MAX_CELLS;
};

// Throws SheetReadError, or ImportCancelled when `progress` (told the bytes of the sheet
// unpacked so far) says stop.
Sheet read_xlsx_file(const QString &path, const XlsxLimits &limits = {}, const SheetProgress &progress = {});

} // namespace tarvik
