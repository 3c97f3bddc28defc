#include "exchange/csv_reader.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace tarvik {
namespace {

// Code page 1254 above 0x7F: Latin-1 but for the six Turkish letters and the 0x80-0x9F
// block. Used when the Qt build has no converter for the code page (no ICU).
constexpr std::array<char16_t, 32> kCp1254High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0xFFFD, 0x0178,
};

QString decode_cp1254(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1254");
    if (decoder.isValid())
        return decoder.decode(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        char16_t c = u;
        if (u >= 0x80 && u < 0xA0)
            c = kCp1254High[u - 0x80];
        else if (u == 0xD0)
            c = 0x011E; // Ğ
        else if (u == 0xDD)
            c = 0x0130; // İ
        else if (u == 0xDE)
            c = 0x015E; // Ş
        else if (u == 0xF0)
            c = 0x011F; // ğ
        else if (u == 0xFD)
            c = 0x0131; // ı
        else if (u == 0xFE)
            c = 0x015F; // ş
        *o++ = QChar(c);
    }
    return out;
}

} // namespace

QString decode_csv_bytes(const QByteArray &bytes)
{
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    if (bytes.startsWith(kBom))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decode_cp1254(bytes);
}

QChar detect_csv_separator(QStringView text)
{
    int semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false, seen = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            seen = true;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            if (seen)
                break;
        } else if (!quoted) {
            seen = true;
            semicolons += c == u';';
            commas += c == u',';
            tabs += c == u'\t';
        }
    }
    if (semicolons >= tabs && semicolons >= commas && (semicolons > 0 || (tabs == 0 && commas == 0)))
        return u';';
    return tabs >= commas ? QChar(u'\t') : QChar(u',');
}

Sheet parse_csv(QStringView text, QChar separator, const SheetProgress &progress)
{
    constexpr qsizetype kTellEvery = 1 << 16; // characters
    qsizetype told = 0;
    Sheet sheet;
    SheetRow row;
    QString field;
    bool quoted = false;       // inside quotes
    bool field_quoted = false; // the current field began with a quote
    qsizetype line = 1;
    row.line = 1;
    const auto end_field = [&] {
        row.cells.push_back(SheetCell{field, std::nullopt, -1});
        field.clear();
        field_quoted = false;
    };
    const auto end_row = [&](qsizetype next_line) {
        end_field();
        // A row with nothing in any of its fields (";;;;" as a spreadsheet saves an empty
        // row) is no row, as an empty row of a workbook is none.
        const bool empty = std::all_of(row.cells.cbegin(), row.cells.cend(),
                                       [](const SheetCell &cell) { return cell.text.isEmpty(); });
        if (!empty)
            sheet.rows.push_back(std::move(row));
        row = SheetRow{};
        row.line = next_line;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n' || (c == u'\r' && !(i + 1 < n && text[i + 1] == u'\n')))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty() && !field_quoted) {
            quoted = field_quoted = true;
        } else if (c == separator) {
            end_field();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            ++line;
            end_row(line);
            if (progress && i - told >= kTellEvery) {
                told = i;
                if (!progress(i, n))
                    throw ImportCancelled();
            }
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.cells.empty() || field_quoted)
        end_row(line);
    return sheet;
}

Sheet read_csv_file(const QString &path, const SheetProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
    if (file.size() > CSV_MAX_FILE_BYTES)
        throw SheetReadError(SheetReadError::Kind::TooLarge, QString());
    const QByteArray bytes = file.read(CSV_MAX_FILE_BYTES + 1);
    if (bytes.size() > CSV_MAX_FILE_BYTES)
        throw SheetReadError(SheetReadError::Kind::TooLarge, QString());
    if (file.error() != QFileDevice::NoError)
        throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
    const QString text = decode_csv_bytes(bytes);
    return parse_csv(text, detect_csv_separator(text), progress);
}

} // namespace tarvik
