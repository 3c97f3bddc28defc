#pragma once

// A worksheet of an .xlsx workbook as a Sheet: the first visible one (chart sheets and
// hidden sheets passed over) or the one asked for by name. Shared and inline strings (rich
// text runs joined, _xHHHH_ escapes undone), numbers, booleans; a missing cell is an
// empty one. Each number cell tells what its format shows: a currency, zero padding, a
// date, an exponent. Parts are unpacked with caps on their size and no part may declare
// a document type, so a hostile file ends in SheetReadError, never in unbounded memory
// or time. A password-protected workbook, an .xls or an .ods (whatever its name) is
// refused with a kind of its own.

#include "exchange/sheet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik {

// Caps: the file itself, any one part held unpacked, and the cells of a sheet read whole,
// the empty ones between those given included.
inline constexpr qint64 XLSX_MAX_FILE_BYTES = 256LL * 1024 * 1024;
inline constexpr qint64 XLSX_MAX_PART_BYTES = 256LL * 1024 * 1024;
inline constexpr qint64 XLSX_MAX_CELLS = 20'000'000;
// The sheet itself is read as it is unpacked, never held whole: its cap only bounds the
// time a hostile file can take.
inline constexpr qint64 XLSX_MAX_SHEET_BYTES = 4LL * 1024 * 1024 * 1024;

// The currency code a number format shows: `#,##0.00 "TRY"`, `[$€-x-euro2] #,##0.00`,
// `#,##0.00 [$₺-41F]`, `\$#,##0.00`, `#,##0.00 €`. Symbols become codes (₺ and TL: TRY,
// $: USD, €: EUR, £: GBP); three capital letters are taken as a code. Empty when the
// format names no currency.
QString currency_of_number_format(const QString &format_code);

// The currency code of a symbol or code as sheets write them: ₺, TL, $, €, £, or three
// capital letters; empty for anything else.
QString currency_code_of(const QString &token);

struct XlsxLimits {
    qint64 part_bytes = XLSX_MAX_PART_BYTES;   // any part held whole: strings, styles, the workbook
    qint64 sheet_bytes = XLSX_MAX_SHEET_BYTES; // the sheet, streamed
    qint64 cells = XLSX_MAX_CELLS;             // the cells of a sheet read whole (read_xlsx_file)
};

// Throws SheetReadError, or ImportCancelled when `progress` (told the bytes of the sheet
// unpacked so far) says stop. `sheet_name` picks a visible worksheet; empty or unknown:
// the first visible one.
Sheet read_xlsx_file(const QString &path, const XlsxLimits &limits = {}, const SheetProgress &progress = {},
                     const QString &sheet_name = {});

// The same, each row handed to `sink` as it is read instead of kept; the Sheet returned
// holds all but the rows. Caps on the cells held are the sink's to keep.
Sheet read_xlsx_rows(const QString &path, SheetRowSink &sink, const XlsxLimits &limits = {},
                     const SheetProgress &progress = {}, const QString &sheet_name = {});

// A text as a workbook stores it with its _xHHHH_ escapes undone (_x000D_ is a carriage
// return, _x005F_ an underscore that keeps the next escape-like text as it is).
QString decode_xlsx_escapes(QString text);

// The two ways a part's XML is read: quickly, for the forms spreadsheets write (and
// nothing when the part is written otherwise), or by the book. For tests and fuzzing,
// which hold that they agree. Both throw SheetReadError.
enum class SheetXmlWay { Quick, ByTheBook };
std::optional<Sheet> read_worksheet_xml(const QByteArray &xml, SheetXmlWay way, const QStringList &shared_strings = {});
std::optional<QStringList> read_shared_strings_xml(const QByteArray &xml, SheetXmlWay way);

} // namespace tarvik
