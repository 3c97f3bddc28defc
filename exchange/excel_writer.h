#pragma once

// The xlsx workbook of the Excel export: one sheet, a styled header row that stays in
// view and carries the filter buttons, text cells, number cells for the columns that
// hold counts and prices, so that a spreadsheet can sum them, and date-time cells for
// time stamps, so that it can sort and filter them by date. Plain data in, a file out;
// no widgets, and zip.h and zlib.h stay in the .cpp.

#include "base/errors.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QList>

#include <functional>
#include <optional>

namespace tarvik {

// Width of a column whose longest text has `characters` characters, in the spreadsheet's
// unit (the width of one character of the default font): (n + 2) × 1.2, not rounded.
double excel_column_width(qsizetype characters);

// Longest text a spreadsheet cell can hold, in UTF-16 units (a character outside the
// Basic Multilingual Plane takes two); longer texts are cut there, never inside a pair.
// The limit is on the text as shown: it is cut before it is escaped for the file.
inline constexpr qsizetype EXCEL_MAX_CELL_CHARACTERS = 32767;

// Hands out the texts of one data row: fills `cells[0 .. column count - 1]`. The views
// must stay valid until the next call. Each row is asked for once, in order from 0, so a
// source may be a cursor that ignores `row`.
using ExcelRowSource = std::function<void(qsizetype row, QStringView *cells)>;

// Told how many data rows are written so far; gives false to stop the export.
using ExcelProgress = std::function<bool(qsizetype rows_written)>;

// An export stopped through ExcelProgress: nothing was written to the target.
class ExcelExportCancelled : public Error {
public:
    ExcelExportCancelled() : Error(QStringLiteral("cancelled")) {}
};

// What a column's cells hold. Texts are handed over as the table shows them: a count as
// its digits ("12"), a price as its amount, a space and its currency ("12.50 TRY").
enum class ExcelCellKind {
    Text,  // always a text cell, whatever it looks like
    Count, // a number cell (a text that is not a whole number stays text)
    Price, // a number cell with two decimals and its currency in the cell's format
    // A stored time stamp ("2026-12-16 18:52:35") as a date-time cell: the spreadsheet's
    // serial number (see excel_date_time_serial) shown in the column's format. A text
    // that is no time stamp stays text.
    DateTime,
};

// The date-time format of a DateTime column that names none.
inline constexpr char EXCEL_DEFAULT_DATE_TIME_FORMAT[] = "yyyy-mm-dd hh:mm:ss";

struct ExcelColumn {
    QString header;
    ExcelCellKind kind = ExcelCellKind::Text;
    // DateTime: the number format its cells are shown in, in the spreadsheet's codes
    // ("dd.mm.yyyy hh:mm:ss"); empty: EXCEL_DEFAULT_DATE_TIME_FORMAT.
    QString format = {};
};

// A time stamp as stored ("yyyy-MM-dd HH:mm:ss", a "T" for the space and a fraction of
// a second allowed) as a spreadsheet's date-time: days since 1899-12-30, the time of
// day as the fraction. Nothing for a text that is no such time, and for days before
// 1 March 1900, which spreadsheets number one off (they count a 29 February 1900).
std::optional<double> excel_date_time_serial(QStringView stamp);

// The number format of a price cell in `currency`: `#,##0.00 "TRY"`, or `#,##0.00`
// without a currency.
QString excel_price_format(const QString &currency);

// Writes a workbook with one sheet to `path`: `headers` in row 1 (bold white text on a
// solid 2E3B4E fill, centred both ways), then `row_count` rows from `row_cells`, every
// cell written as text (a text that looks like a formula or a number stays text; an
// empty text leaves the cell empty). Each column gets excel_column_width of its longest
// text, header included. Row 1 is frozen, so that it stays in view while the rows
// scroll, and carries an autofilter over every column and row written.
//
// Texts go into the file the way spreadsheets escape them, so that a reader that undoes
// the escapes gets every text back as it was: characters XML cannot hold (controls but
// tab and line feed, U+FFFE, U+FFFF, a lone surrogate) and the carriage return as
// _xHHHH_ (_x000D_), and the underscore of a text that itself reads as such an escape
// (a typed "_x000D_", the x in either case) as _x005F_.
//
// The workbook is built in a new file beside `path` and renamed over it only when it is
// complete, so a failure leaves `path` as it was. Throws tarvik::Error with the
// description of what failed.
//
// `progress`, when given, is called every `progress_every` rows and once before the
// file takes its place (the rows are deflated into the file between the last row's call
// and that one); when it gives false the work stops, the new file is removed and
// ExcelExportCancelled is thrown, leaving `path` as it was.
void write_excel_workbook(const QString &path, const QStringList &headers, qsizetype row_count,
                          const ExcelRowSource &row_cells, const ExcelProgress &progress = {},
                          qsizetype progress_every = 1000);

// The same with a kind for each column: Count, Price and DateTime cells are written as
// numbers (see ExcelCellKind); an empty cell stays empty. Widths are measured on the texts.
void write_excel_workbook(const QString &path, const QList<ExcelColumn> &columns, qsizetype row_count,
                          const ExcelRowSource &row_cells, const ExcelProgress &progress = {},
                          qsizetype progress_every = 1000);

} // namespace tarvik
