// Comma-separated files as any bytes: decoding keeps what the bytes say, no row is
// without text, a parsed sheet written back with every field quoted parses to the same
// cells, and neither a cut between the pieces the text is parsed in nor reading the
// file in pieces changes a row.

#include "exchange/csv_reader.h"

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names the broken property before stopping, so that a crash report says which.
#define CHECK(ok) ((ok) ? void() : broken(#ok, __LINE__))

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "broken at line %d: %s\n", line, what);
    std::abort();
}

// Line breaks inside a quoted field as the parser counts them: CR LF is one.
qsizetype breaks_in(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n')))
            ++count;
    }
    return count;
}

void check_decoding(const QByteArray &bytes, const QString &text)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom)) {
        const QByteArray rest = bytes.mid(bom.size());
        if (QString::fromUtf8(rest).toUtf8() == rest)
            CHECK(text == QString::fromUtf8(rest));
        return;
    }
    // fromUtf8() puts U+FFFD for what is not UTF-8, so only valid bytes come back.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        CHECK(text == QString::fromUtf8(bytes));
        return;
    }
    // Code page 1254: one character per byte, ASCII as it is, the Turkish letters where
    // the code page has them.
    CHECK(text.size() == bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const char16_t c = text[i].unicode();
        if (b < 0x80)
            CHECK(c == b);
        else
            CHECK(c >= 0x80);
        switch (b) {
        case 0xD0: CHECK(c == u'\u011E'); break;
        case 0xDD: CHECK(c == u'\u0130'); break;
        case 0xDE: CHECK(c == u'\u015E'); break;
        case 0xF0: CHECK(c == u'\u011F'); break;
        case 0xFD: CHECK(c == u'\u0131'); break;
        case 0xFE: CHECK(c == u'\u015F'); break;
        case 0xC7: CHECK(c == u'\u00C7'); break;
        case 0xFC: CHECK(c == u'\u00FC'); break;
        default: break;
        }
    }
}

QString quoted_csv(const tarvik::Sheet &sheet, QChar separator)
{
    QString out;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        if (r > 0)
            out += r % 2 ? QStringLiteral("\r\n") : QStringLiteral("\n");
        const std::vector<tarvik::SheetCell> &cells = sheet.rows[r].cells;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                out += separator;
            QString field = cells[c].text;
            field.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + field + QLatin1Char('"');
        }
    }
    return out;
}

tarvik::Sheet check_sheet(const QString &text, QChar separator)
{
    const tarvik::Sheet sheet = tarvik::parse_csv(text, separator);
    CHECK(sheet.currencies.isEmpty());
    qsizetype previous = 0;
    for (const tarvik::SheetRow &row : sheet.rows) {
        CHECK(row.line > previous);
        previous = row.line;
        CHECK(!row.cells.empty());
        bool blank = true;
        for (const tarvik::SheetCell &cell : row.cells) {
            CHECK(!cell.number && cell.currency == -1);
            blank = blank && cell.text.isEmpty();
        }
        CHECK(!blank);
    }

    // Written back quoted: the same cells, and each row on the line the fields' own
    // breaks put it on (the original may have had empty lines between rows as well).
    const tarvik::Sheet again = tarvik::parse_csv(quoted_csv(sheet, separator), separator);
    CHECK(again.rows.size() == sheet.rows.size());
    qsizetype line = 1;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        CHECK(again.rows[r].cells == sheet.rows[r].cells);
        CHECK(again.rows[r].line == line);
        CHECK(sheet.rows[r].line >= line);
        for (const tarvik::SheetCell &cell : sheet.rows[r].cells)
            line += breaks_in(cell.text);
        ++line;
    }

    // Without quotes a row is a line cut at each separator, on the line it is; a line of
    // separators alone is no row.
    if (!text.contains(QLatin1Char('"'))) {
        QString unified = text;
        unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList lines = unified.split(QLatin1Char('\n'));
        std::size_t r = 0;
        for (qsizetype l = 0; l < lines.size(); ++l) {
            if (QString(lines[l]).remove(separator).isEmpty())
                continue;
            CHECK(r < sheet.rows.size());
            CHECK(sheet.rows[r].line == l + 1);
            const QStringList fields = lines[l].split(separator);
            CHECK(std::size_t(fields.size()) == sheet.rows[r].cells.size());
            for (qsizetype f = 0; f < fields.size(); ++f)
                CHECK(sheet.rows[r].cells[std::size_t(f)].text == fields[f]);
            ++r;
        }
        CHECK(r == sheet.rows.size());
    }
    return sheet;
}

bool same_rows(const std::vector<tarvik::SheetRow> &a, const std::vector<tarvik::SheetRow> &b, qsizetype shift = 0)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a[r].line != b[r].line + shift || a[r].cells != b[r].cells)
            return false;
    }
    return true;
}

// The parser takes its text in pieces of 1 << 16 characters. A line put before the text
// moves the cut between two pieces into the text: the rows stay the same, one line on.
// That line costs more than all the other checks together, so one text in eight (by its
// characters' sum, the same at every replay) is cut.
void check_cut(const QString &text, QChar separator, const tarvik::Sheet &whole)
{
    constexpr qsizetype kPiece = 1 << 16;
    if (text.isEmpty() || text.size() > kPiece / 2)
        return;
    std::size_t sum = 0;
    for (const QChar c : text)
        sum += c.unicode();
    if (sum % 8 != 0)
        return;
    const qsizetype cut = qsizetype((sum / 8) % std::size_t(text.size() + 1));
    const QString before = QString(kPiece - 1 - cut, QLatin1Char('x')) + QLatin1Char('\n');
    qint64 told = 0;
    int calls = 0;
    const tarvik::Sheet sheet = tarvik::parse_csv(before + text, separator, [&](qint64 done, qint64 total) {
        CHECK(total == before.size() + text.size() && done > told && done <= total);
        told = done;
        ++calls;
        return true;
    });
    CHECK(calls == (before.size() + text.size() + kPiece - 1) / kPiece && told == before.size() + text.size());
    CHECK(!sheet.rows.empty() && sheet.rows.front().line == 1 && sheet.rows.front().cells.size() == 1);
    CHECK(same_rows(std::vector<tarvik::SheetRow>(sheet.rows.begin() + 1, sheet.rows.end()), whole.rows, 1));
}

// The file read in pieces as the text read whole.
void check_file(const QByteArray &bytes, const tarvik::Sheet &whole)
{
    static QTemporaryFile file;
    CHECK(file.isOpen() || file.open());
    CHECK(file.resize(0) && file.seek(0));
    CHECK(file.write(bytes) == bytes.size() && file.flush());
    const tarvik::Sheet read = tarvik::read_csv_file(file.fileName());
    CHECK(same_rows(read.rows, whole.rows));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = tarvik::decode_csv_bytes(bytes);
    check_decoding(bytes, text);

    const QChar separator = tarvik::detect_csv_separator(text);
    CHECK(separator == u';' || separator == u',' || separator == u'\t');
    // Only the first line with something on it counts.
    CHECK(tarvik::detect_csv_separator(QStringLiteral("\r\n\n\r") + text) == separator);

    for (const QChar s : {QChar(u';'), QChar(u','), QChar(u'\t')}) {
        const tarvik::Sheet sheet = check_sheet(text, s);
        if (s == separator) {
            check_cut(text, s, sheet);
            check_file(bytes, sheet);
        }
    }
    return 0;
}
