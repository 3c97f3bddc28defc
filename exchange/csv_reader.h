#pragma once

// Comma-separated files as spreadsheets save them: UTF-8 (with or without a byte order
// mark) or, when the bytes are not valid UTF-8, the Turkish Windows code page 1254; the
// separator is ";", "," or a tab, whichever the first line uses most. Fields may be quoted
// ("" stands for a quote inside) and hold separators and line breaks. Rows with nothing
// in any field are left out; each row keeps the line it starts on.

#include "exchange/sheet.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace tarvik {

// Files larger than this are refused rather than read into memory.
inline constexpr qint64 CSV_MAX_FILE_BYTES = 256LL * 1024 * 1024;

// The text of a file's bytes: UTF-8 without its byte order mark, or code page 1254.
QString decode_csv_bytes(const QByteArray &bytes);

// The separator the first non-empty line uses most (";" when none or a tie with it,
// then tab, then ",").
QChar detect_csv_separator(QStringView text);

// `progress` is told the characters parsed of the text's; when it says stop, the parse
// throws ImportCancelled.
Sheet parse_csv(QStringView text, QChar separator, const SheetProgress &progress = {});

// Reads and parses a file; throws SheetReadError or ImportCancelled.
Sheet read_csv_file(const QString &path, const SheetProgress &progress = {});

// The same, each row handed to `sink` as it is read instead of kept: the file is read in
// pieces and never held whole.
Sheet read_csv_rows(const QString &path, SheetRowSink &sink, const SheetProgress &progress = {});

} // namespace tarvik
