#include "exchange/csv_reader.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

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

// How many bytes at the end begin a UTF-8 character whose other bytes are missing (0:
// none). A byte that can begin no character is no such start: it is simply wrong.
qsizetype unfinished_character(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, bytes.size()); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte
        const qsizetype length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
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

namespace {

// Fields and rows out of text that comes in pieces: a quoted field, a line end or a CR LF
// may be cut between two pieces.
class CsvParser {
public:
    CsvParser(QChar separator, SheetRowSink &sink) : separator_(separator), sink_(sink) { row_.line = 1; }

    void feed(QStringView text)
    {
        const qsizetype n = text.size();
        // The characters from `from` that are no quote, separator or line end: taken
        // as one run rather than one by one.
        const auto plain_run = [&text, n](qsizetype from, QChar separator) {
            qsizetype to = from;
            while (to < n) {
                const QChar c = text[to];
                if (c == u'"' || c == u'\r' || c == u'\n' || c == separator)
                    break;
                ++to;
            }
            return to;
        };
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (quoted_ && after_quote_) {
                after_quote_ = false;
                if (c == u'"') { // "" inside quotes stands for a quote
                    field_ += u'"';
                    continue;
                }
                quoted_ = false; // that was the closing quote: c is read as outside
            }
            if (quoted_) {
                if (c == u'"') {
                    after_quote_ = true;
                    after_cr_ = false;
                    continue;
                }
                // Line ends inside a field are kept as they are; a CR LF counts one line.
                if (c == u'\r' || (c == u'\n' && !after_cr_))
                    ++line_;
                after_cr_ = c == u'\r';
                if (c == u'\r' || c == u'\n') {
                    field_ += c;
                } else {
                    // A separator inside quotes is text too: the run goes on past it.
                    const qsizetype end = plain_run(i, u'"');
                    field_ += text.sliced(i, end - i);
                    i = end - 1;
                }
                continue;
            }
            const bool lf_of_cr_lf = after_cr_ && c == u'\n';
            after_cr_ = false;
            if (lf_of_cr_lf)
                continue; // the row ended at its CR
            if (c == u'"' && field_.isEmpty() && !field_quoted_) {
                quoted_ = field_quoted_ = true;
            } else if (c == separator_) {
                end_field();
            } else if (c == u'\r' || c == u'\n') {
                after_cr_ = c == u'\r';
                ++line_;
                end_row();
            } else if (c == u'"') {
                field_ += c; // a quote inside a field that did not begin with one
            } else {
                const qsizetype end = plain_run(i, separator_);
                field_ += text.sliced(i, end - i);
                i = end - 1;
            }
        }
    }

    void finish()
    {
        if (!field_.isEmpty() || !row_.cells.empty() || field_quoted_)
            end_row();
    }

private:
    void end_field()
    {
        row_.cells.push_back(SheetCell{field_, std::nullopt, -1});
        field_.clear();
        field_quoted_ = false;
    }

    void end_row()
    {
        end_field();
        // A row with nothing in any of its fields (";;;;" as a spreadsheet saves an empty
        // row) is no row, as an empty row of a workbook is none.
        const bool empty = std::all_of(row_.cells.cbegin(), row_.cells.cend(),
                                       [](const SheetCell &cell) { return cell.text.isEmpty(); });
        if (!empty)
            sink_.row(row_, no_currencies_);
        row_.cells.clear();
        row_.line = line_;
    }

    QChar separator_;
    SheetRowSink &sink_;
    SheetRow row_;
    QString field_;
    qsizetype line_ = 1;
    bool quoted_ = false, field_quoted_ = false, after_quote_ = false, after_cr_ = false;
    const QStringList no_currencies_;
};

} // namespace

Sheet parse_csv(QStringView text, QChar separator, const SheetProgress &progress)
{
    constexpr qsizetype kPiece = 1 << 16; // characters between two words to `progress`
    SheetRowCollector rows;
    CsvParser parser(separator, rows);
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        parser.feed(text.sliced(at, std::min(kPiece, text.size() - at)));
        if (progress && !progress(std::min(at + kPiece, text.size()), text.size()))
            throw ImportCancelled();
    }
    parser.finish();
    Sheet sheet;
    sheet.rows = std::move(rows.rows);
    return sheet;
}

Sheet read_csv_rows(const QString &path, SheetRowSink &sink, const SheetProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
    const qint64 size = file.size();
    if (size > CSV_MAX_FILE_BYTES)
        throw SheetReadError(SheetReadError::Kind::TooLarge, QString());
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece;
    const auto next_piece = [&]() {
        piece = file.read(kPiece);
        if (file.error() != QFileDevice::NoError)
            throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
        return !piece.isEmpty();
    };
    // The last bytes: a character begun there and never finished is no UTF-8 (the
    // decoder would wait for the rest of it).
    QByteArray tail;
    if (file.seek(std::max<qint64>(0, size - 4)))
        tail = file.read(4);
    if (!file.seek(0))
        throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
    const qsizetype unfinished = unfinished_character(tail);
    // UTF-8 when it says so with a byte order mark or when every byte of it is; a file
    // that is not is code page 1254, read again.
    bool utf8 = true;
    {
        QStringDecoder check(QStringDecoder::Utf8);
        bool first = true;
        while (utf8 && next_piece()) {
            if (first && piece.startsWith("\xEF\xBB\xBF"))
                break;
            first = false;
            const QString decoded = check.decode(piece); // decode() itself is lazy
            utf8 = !check.hasError() && !(file.atEnd() && unfinished > 0);
            if (progress && !progress(file.pos() / 4, size))
                throw ImportCancelled();
        }
    }
    if (!file.seek(0))
        throw SheetReadError(SheetReadError::Kind::CannotOpen, file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8); // keeps a character cut between two pieces
    std::optional<CsvParser> parser;
    bool first = true;
    while (next_piece()) {
        if (first && utf8 && piece.startsWith("\xEF\xBB\xBF"))
            piece.remove(0, 3);
        const QString text = utf8 ? decoder.decode(piece) : decode_cp1254(piece);
        if (first)
            parser.emplace(detect_csv_separator(text), sink);
        first = false;
        parser->feed(text);
        if (progress && !progress(size / 4 + file.pos() * 3 / 4, size))
            throw ImportCancelled();
    }
    // What a whole read gives for a character left unfinished by a file that says it is
    // UTF-8: a replacement for each of its bytes.
    if (parser && utf8 && unfinished > 0)
        parser->feed(QString(unfinished, QChar::ReplacementCharacter));
    if (parser)
        parser->finish();
    return {};
}

Sheet read_csv_file(const QString &path, const SheetProgress &progress)
{
    SheetRowCollector rows;
    Sheet sheet = read_csv_rows(path, rows, progress);
    sheet.rows = std::move(rows.rows);
    return sheet;
}

} // namespace tarvik
