#include "exchange/excel_writer.h"

#include "exchange/zip_callback.h"

#include "base/errors.h"

#include <zip.h>
#include <zlib.h>

#include <QDate>
#include <QHash>
#include <QSaveFile>
#include <QTime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The workbook's XML is written here rather than through a spreadsheet library: a sheet
// of a hundred thousand rows is tens of megabytes of XML, and how fast it is made and
// deflated decides how long an export takes. libzip lays out the archive.
//
// The rows are read once, in order (a row source may be a cursor), and their XML is kept
// deflated in memory: the column widths, which come before the rows in the sheet, are
// known only after the last row. libzip then reads the sheet part back from that store
// and deflates it at the fastest level into the file.

namespace tarvik {
namespace {

// Characters as a reader counts them: a surrogate pair is one.
qsizetype character_count(QStringView text)
{
    qsizetype n = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        n -= text[i].isLowSurrogate() && text[i - 1].isHighSurrogate();
    return n;
}

// A spreadsheet counts a cell's length in UTF-16 units, so a pair is two; a pair the
// limit would split goes whole. The cut is made on the text as shown, before any
// character is escaped for the XML.
QStringView cut_to_cell_limit(QStringView text)
{
    if (text.size() <= EXCEL_MAX_CELL_CHARACTERS)
        return text;
    qsizetype end = EXCEL_MAX_CELL_CHARACTERS;
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.first(end);
}

// ------------------------------------------------------------------ the rows, kept deflated

// The rows' XML deflated at the fastest level as it comes, in blocks of memory, and read
// back inflated. A sheet of a million rows holds its compressed size here, never its XML.
class DeflatedStore {
public:
    DeflatedStore()
    {
        if (deflateInit2(&out_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error(QStringLiteral("zlib: deflateInit2"));
        if (inflateInit2(&in_, -MAX_WBITS) != Z_OK) {
            deflateEnd(&out_);
            throw Error(QStringLiteral("zlib: inflateInit2"));
        }
    }
    ~DeflatedStore()
    {
        deflateEnd(&out_);
        inflateEnd(&in_);
    }
    DeflatedStore(const DeflatedStore &) = delete;
    DeflatedStore &operator=(const DeflatedStore &) = delete;

    void add(const std::string &data) { deflate_into_blocks(data.data(), data.size(), Z_NO_FLUSH); }
    void finish() { deflate_into_blocks(nullptr, 0, Z_FINISH); }
    // Bytes of XML held.
    quint64 size() const { return size_; }

    // Back to the first byte; read() then gives the XML again.
    void rewind()
    {
        inflateReset(&in_);
        in_.avail_in = 0;
        next_block_ = 0;
        ended_ = false;
    }
    // Up to `max` bytes of XML into `out`; 0 at the end.
    std::size_t read(char *out, std::size_t max)
    {
        in_.next_out = reinterpret_cast<Bytef *>(out);
        in_.avail_out = uInt(std::min<std::size_t>(max, std::numeric_limits<uInt>::max()));
        const uInt wanted = in_.avail_out;
        while (in_.avail_out > 0 && !ended_) {
            if (in_.avail_in == 0) {
                if (next_block_ == blocks_.size())
                    throw Error(QStringLiteral("zlib: the rows end early"));
                const Block &b = blocks_[next_block_++];
                in_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(b.data.get()));
                in_.avail_in = uInt(b.used);
            }
            const int rc = inflate(&in_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw Error(QStringLiteral("zlib: inflate"));
        }
        return wanted - in_.avail_out;
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
    };

    void deflate_into_blocks(const char *data, std::size_t size, int flush)
    {
        size_ += size;
        out_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        out_.avail_in = uInt(size);
        for (;;) {
            if (blocks_.empty() || blocks_.back().used == kBlock)
                blocks_.push_back({std::make_unique<char[]>(kBlock), 0});
            Block &b = blocks_.back();
            out_.next_out = reinterpret_cast<Bytef *>(b.data.get() + b.used);
            out_.avail_out = uInt(kBlock - b.used);
            const int rc = deflate(&out_, flush);
            if (rc == Z_STREAM_ERROR)
                throw Error(QStringLiteral("zlib: deflate"));
            b.used = kBlock - out_.avail_out;
            // A full block may hide more output; with room to spare all input is taken.
            if (rc == Z_STREAM_END || (flush != Z_FINISH && out_.avail_out > 0))
                break;
        }
    }

    z_stream out_{}, in_{};
    std::vector<Block> blocks_;
    quint64 size_ = 0;
    std::size_t next_block_ = 0;
    bool ended_ = false;
};

// ------------------------------------------------------------------ libzip's two ends

// The sheet part as libzip reads it: the head with the column widths, then the rows.
class SheetPart {
public:
    SheetPart(std::string head, DeflatedStore &rows) : head_(std::move(head)), rows_(rows) {}
    CallbackFailure failure;

    // For zip_callback<SheetPart>.
    zip_int64_t run(void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        case ZIP_SOURCE_OPEN:
            head_at_ = 0;
            rows_.rewind();
            return 0;
        case ZIP_SOURCE_READ: {
            auto *out = static_cast<char *>(data);
            std::size_t n = 0;
            if (head_at_ < head_.size()) {
                n = std::min<std::size_t>(std::size_t(len), head_.size() - head_at_);
                std::memcpy(out, head_.data() + head_at_, n);
                head_at_ += n;
            }
            if (n < len)
                n += rows_.read(out + n, std::size_t(len) - n);
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // The size told up front lets libzip write plain 32-bit headers for the usual sheet.
            auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &failure.error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = head_.size() + rows_.size();
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return failure.to_data(data, len);
        default:
            return failure.fail(ZIP_ER_OPNOTSUPP);
        }
    }

private:
    std::string head_;
    std::size_t head_at_ = 0;
    DeflatedStore &rows_;
};

// The archive as libzip writes it: into a QSaveFile, which puts it in the target's place
// only when we commit it, after libzip is done. There is no archive before (libzip is
// told the file does not exist), so nothing is ever read back.
class ArchiveTarget {
public:
    explicit ArchiveTarget(QSaveFile &file) : file_(file) {}
    CallbackFailure failure;

    // For zip_callback<ArchiveTarget>.
    zip_int64_t run(void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // How a source says there is no archive yet.
            zip_error_set(&failure.error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            written_ = 0;
            return file_.seek(0) ? 0 : write_error();
        case ZIP_SOURCE_WRITE: {
            // Again after a short write: only the next one tells why (a full disk).
            const char *from = static_cast<const char *>(data);
            for (qint64 left = qint64(len); left > 0;) {
                const qint64 n = file_.write(from, left);
                if (n <= 0)
                    return write_error();
                from += n;
                left -= n;
            }
            written_ = std::max(written_, file_.pos());
            return zip_int64_t(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(file_.pos()), zip_uint64_t(written_),
                                                                  data, len, &failure.error);
            if (at < 0)
                return -1;
            return file_.seek(at) ? 0 : failure.fail(ZIP_ER_SEEK, file_.errorString());
        }
        case ZIP_SOURCE_TELL_WRITE:
            return file_.pos();
        case ZIP_SOURCE_COMMIT_WRITE:
            // Only flushed: the file takes the target's place after the last progress call.
            return file_.flush() ? 0 : write_error();
        case ZIP_SOURCE_ROLLBACK_WRITE: // the QSaveFile is dropped uncommitted
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return failure.to_data(data, len);
        default:
            return failure.fail(ZIP_ER_OPNOTSUPP);
        }
    }

private:
    zip_int64_t write_error() { return failure.fail(ZIP_ER_WRITE, file_.errorString()); }

    QSaveFile &file_;
    qint64 written_ = 0;
};

struct ZipDiscard {
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// ------------------------------------------------------------------ the sheet's XML

constexpr const char *kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char *kPackage = "http://schemas.openxmlformats.org/package/2006/";
constexpr const char *kOfficeRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char *kSheetName = "Sheet1";

// Column letters of a cell reference: A..Z, AA..
std::string column_letters(unsigned column)
{
    std::string letters;
    for (unsigned n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters;
}

void append_number(std::string &out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_number(std::string &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool is_hex_digit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the text from the underscore at `p` reads as an escape (_x0041_). The x is taken
// in either case: a reader that is lax about it still gets the text back.
bool reads_as_escape(const char16_t *p, const char16_t *end)
{
    return end - p >= 7 && (p[1] == u'x' || p[1] == u'X') && is_hex_digit(p[2]) && is_hex_digit(p[3]) &&
           is_hex_digit(p[4]) && is_hex_digit(p[5]) && p[6] == u'_';
}

void append_escape(std::string &out, char16_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escape[7] = {'_', 'x', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF],
                            '_'};
    out.append(escape, sizeof escape);
}

// Text as XML character data in UTF-8, escaped the way spreadsheets escape text (_x0001_)
// so that a reader that undoes the escapes gets the very text back: every character XML
// cannot carry (controls, U+FFFE, U+FFFF, a lone surrogate) and the carriage return, which
// a reader would turn into a line feed, as its escape; the underscore of a text that
// would read as an escape itself as _x005F_.
void append_text(std::string &out, QStringView text)
{
    out.reserve(out.size() + std::size_t(text.size()) * 3);
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case u'&':
                out += "&amp;";
                break;
            case u'<':
                out += "&lt;";
                break;
            case u'>':
                out += "&gt;";
                break;
            case u'_':
                if (reads_as_escape(p - 1, end))
                    out += "_x005F_";
                else
                    out += '_';
                break;
            default:
                if (c < 0x20 && c != u'\t' && c != u'\n')
                    append_escape(out, c);
                else
                    out += char(c);
            }
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                out += char(0xF0 | (u >> 18));
                out += char(0x80 | ((u >> 12) & 0x3F));
                out += char(0x80 | ((u >> 6) & 0x3F));
                out += char(0x80 | (u & 0x3F));
            } else {
                append_escape(out, c);
            }
        } else if (c >= 0xFFFE) {
            append_escape(out, c);
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}


bool has_outer_space(QStringView text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

// The width as a spreadsheet stores it: the character width plus five pixels of
// padding, in 256ths of a character of seven pixels.
double stored_width(double characters)
{
    const double pixels = std::floor(characters * 7.0 + 0.5);
    return std::floor((pixels + 5.0) / 7.0 * 256.0) / 256.0;
}

void append_all(std::string &out, std::initializer_list<const char *> pieces)
{
    for (const char *piece : pieces)
        out += piece;
}

// The number formats of our own (ids from 164, where custom formats start), each with a
// cell style 2 + its index.
std::string styles_xml(const std::vector<QString> &number_formats)
{
    std::string x = kDeclaration;
    x += "<styleSheet xmlns=\"";
    x += kMainNamespace;
    x += "\">";
    if (!number_formats.empty()) {
        x += "<numFmts count=\"" + std::to_string(number_formats.size()) + "\">";
        for (std::size_t i = 0; i < number_formats.size(); ++i) {
            x += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"";
            std::string code;
            append_text(code, number_formats[i]);
            // Inside an attribute the quotes of the format are written as entities.
            for (const char c : code)
                x += c == '"' ? std::string("&quot;") : std::string(1, c);
            x += "\"/>";
        }
        x += "</numFmts>";
    }
    x += "<fonts count=\"2\">"
         "<font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "</fonts>"
         "<fills count=\"3\">"
         "<fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2E3B4E\"/><bgColor rgb=\"FF2E3B4E\"/></patternFill></fill>"
         "</fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    x += "<cellXfs count=\"" + std::to_string(2 + number_formats.size()) + "\">";
    x += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" "
         "applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>";
    for (std::size_t i = 0; i < number_formats.size(); ++i)
        x += "<xf numFmtId=\"" + std::to_string(164 + i) +
             "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>\n";
    return x;
}

std::string content_types_xml()
{
    return std::string(kDeclaration) + "<Types xmlns=\"" + kPackage + "content-types\">" +
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "</Types>\n";
}

// The relationships of a part: (id, kind, target) each.
std::string relationships_xml(std::initializer_list<std::array<const char *, 3>> links)
{
    std::string x = kDeclaration;
    append_all(x, {"<Relationships xmlns=\"", kPackage, "relationships\">"});
    for (const auto &[id, kind, target] : links)
        append_all(x, {"<Relationship Id=\"", id, "\" Type=\"", kOfficeRelationship, kind, "\" Target=\"", target, "\"/>"});
    x += "</Relationships>\n";
    return x;
}

// A sheet's name as a formula names it: in quotes, any quote in it doubled.
std::string quoted_sheet_name(const std::string &name)
{
    std::string quoted = "'";
    for (const char c : name)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// `filter_range` ("$A$1:$D$9"), when given, is the autofilter's range: spreadsheets keep
// it as the sheet's hidden name _xlnm._FilterDatabase besides the sheet's <autoFilter>.
std::string workbook_xml(const std::string &filter_range)
{
    std::string x = kDeclaration;
    append_all(x, {"<workbook xmlns=\"", kMainNamespace, "\" xmlns:r=\"", kRelationships,
                   "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\""});
    append_text(x, QString::fromLatin1(kSheetName));
    x += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    if (!filter_range.empty()) {
        x += "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">";
        std::string name = quoted_sheet_name(kSheetName);
        name += '!';
        name += filter_range;
        append_text(x, QString::fromStdString(name));
        x += "</definedName></definedNames>";
    }
    x += "</workbook>\n";
    return x;
}

// The number written by the `count` characters of `text` from `at`; -1 unless all are digits.
int digits_at(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9')
            return -1;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

} // namespace

double excel_column_width(qsizetype characters) { return (double(characters) + 2.0) * 1.2; }

std::optional<double> excel_date_time_serial(QStringView stamp)
{
    // By hand rather than through QDateTime::fromString: an export reads up to a million.
    if (stamp.size() < 19 || stamp[4] != u'-' || stamp[7] != u'-' || (stamp[10] != u' ' && stamp[10] != u'T') ||
        stamp[13] != u':' || stamp[16] != u':')
        return std::nullopt;
    const int year = digits_at(stamp, 0, 4), month = digits_at(stamp, 5, 2), day = digits_at(stamp, 8, 2);
    const int hour = digits_at(stamp, 11, 2), minute = digits_at(stamp, 14, 2), second = digits_at(stamp, 17, 2);
    if (year < 0 || month < 0 || day < 0 || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid() || date < QDate(1900, 3, 1))
        return std::nullopt;
    double fraction = 0;
    if (stamp.size() > 19) {
        if (stamp[19] != u'.' || stamp.size() == 20)
            return std::nullopt;
        double unit = 0.1;
        for (qsizetype i = 20; i < stamp.size(); ++i, unit /= 10) {
            if (stamp[i] < u'0' || stamp[i] > u'9')
                return std::nullopt;
            fraction += (stamp[i].unicode() - u'0') * unit;
        }
    }
    const double seconds = hour * 3600 + minute * 60 + second + fraction;
    return double(QDate(1899, 12, 30).daysTo(date)) + seconds / 86400.0;
}

QString excel_price_format(const QString &currency)
{
    // Inside quotes a format takes any text but a quote; a backslash is dropped too so
    // that no reader takes it for an escape.
    QString name = currency.trimmed();
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\\'));
    if (name.isEmpty())
        return QStringLiteral("#,##0.00");
    return QStringLiteral("#,##0.00 \"%1\"").arg(name);
}


void write_excel_workbook(const QString &path, const QStringList &headers, qsizetype row_count,
                          const ExcelRowSource &row_cells, const ExcelProgress &progress, qsizetype progress_every)
{
    QList<ExcelColumn> columns;
    columns.reserve(headers.size());
    for (const QString &h : headers)
        columns.append({h, ExcelCellKind::Text});
    write_excel_workbook(path, columns, row_count, row_cells, progress, progress_every);
}

void write_excel_workbook(const QString &path, const QList<ExcelColumn> &column_list, qsizetype row_count,
                          const ExcelRowSource &row_cells, const ExcelProgress &progress, qsizetype progress_every)
{
    const auto go_on = [&progress](qsizetype rows) {
        if (progress && !progress(rows))
            throw ExcelExportCancelled();
    };
    progress_every = std::max<qsizetype>(1, progress_every);
    constexpr qsizetype kMaxRows = 1048576;
    constexpr qsizetype kMaxColumns = 16384;
    if (row_count + 1 > kMaxRows || column_list.size() > kMaxColumns)
        throw Error(QStringLiteral("too many rows or columns for a worksheet"));
    const auto columns = unsigned(column_list.size());

    // Opened first, so that a target that cannot be written is told before any row is read.
    // Dropped uncommitted, the new file goes and the target stays as it was. Unbuffered:
    // libzip writes in blocks of its own, and a write that fails says why at once.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error(file.errorString());

    std::vector<std::string> letters(columns);
    for (unsigned c = 0; c < columns; ++c)
        letters[c] = column_letters(c);
    std::vector<qsizetype> longest(columns, 0);
    // Each number format once, in the order they first come; cell style 2 + i.
    std::vector<QString> number_formats;
    QHash<QString, int> format_style;
    const auto style_of_format = [&](const QString &code) {
        auto it = format_style.find(code);
        if (it == format_style.end()) {
            number_formats.push_back(code);
            it = format_style.insert(code, int(1 + number_formats.size()));
        }
        return *it;
    };
    QString last_currency;
    int last_style = -1;
    const auto style_of_currency = [&](QStringView currency) {
        if (last_style >= 0 && currency == last_currency)
            return last_style;
        last_currency = currency.toString();
        last_style = style_of_format(excel_price_format(last_currency));
        return last_style;
    };
    // The date-time columns' styles, known from the start.
    std::vector<int> date_time_style(columns, 0);
    for (unsigned c = 0; c < columns; ++c) {
        const ExcelColumn &column = column_list[int(c)];
        if (column.kind == ExcelCellKind::DateTime)
            date_time_style[c] = style_of_format(
                column.format.isEmpty() ? QString::fromLatin1(EXCEL_DEFAULT_DATE_TIME_FORMAT) : column.format);
    }
    // The header row and every row written, for the autofilter; none without columns.
    std::string filter_ref, filter_range;
    if (columns > 0) {
        const std::string last_row = std::to_string(row_count + 1);
        filter_ref = "A1:" + letters[columns - 1] + last_row;
        filter_range = "$A$1:$" + letters[columns - 1] + '$' + last_row;
    }

    // The rows, read once each and in order, measured as they go.
    DeflatedStore rows;
    std::string xml;
    xml.reserve(1 << 18);
    const auto flush_xml = [&](std::size_t at_least) {
        if (xml.size() >= at_least) {
            rows.add(xml);
            xml.clear();
        }
    };
    const auto cell_start = [&](unsigned column, qsizetype row) {
        xml += "<c r=\"";
        xml += letters[column];
        append_number(xml, qint64(row));
    };
    const auto text_cell = [&](unsigned column, qsizetype row, QStringView text, int style) {
        text = cut_to_cell_limit(text);
        longest[column] = std::max(longest[column], character_count(text));
        // Written as a string whatever it looks like: "=1+1" must not become a formula.
        if (text.isEmpty() && style == 0)
            return;
        cell_start(column, row);
        if (style != 0) {
            xml += "\" s=\"";
            append_number(xml, qint64(style));
        }
        xml += has_outer_space(text) ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" : "\" t=\"inlineStr\"><is><t>";
        append_text(xml, text);
        xml += "</t></is></c>";
    };
    // A count or price whose text is not one (never the case for the table's own cells)
    // goes out as the text it is rather than as a wrong number.
    const auto number_cell = [&](unsigned column, qsizetype row, QStringView text, ExcelCellKind kind) {
        if (text.isEmpty())
            return false;
        bool ok = false;
        double value = 0;
        int style = 0;
        if (kind == ExcelCellKind::Count) {
            value = double(text.toLongLong(&ok));
        } else if (kind == ExcelCellKind::DateTime) {
            const std::optional<double> serial = excel_date_time_serial(text);
            ok = serial.has_value();
            value = serial.value_or(0);
            style = date_time_style[column];
        } else {
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            value = text.first(space < 0 ? text.size() : space).toDouble(&ok);
            ok = ok && std::isfinite(value);
            if (ok)
                style = style_of_currency(space < 0 ? QStringView() : text.sliced(space + 1).trimmed());
        }
        if (!ok)
            return false;
        longest[column] = std::max(longest[column], character_count(text));
        cell_start(column, row);
        if (style != 0) {
            xml += "\" s=\"";
            append_number(xml, qint64(style));
        }
        xml += "\"><v>";
        append_number(xml, value);
        xml += "</v></c>";
        return true;
    };

    xml += "<sheetData><row r=\"1\">";
    for (unsigned c = 0; c < columns; ++c)
        text_cell(c, 1, column_list[int(c)].header, 1);
    xml += "</row>";
    std::vector<QStringView> cells(columns);
    for (qsizetype r = 0; r < row_count; ++r) {
        std::fill(cells.begin(), cells.end(), QStringView());
        row_cells(r, cells.data());
        const qsizetype row = r + 2;
        xml += "<row r=\"";
        append_number(xml, qint64(row));
        xml += "\">";
        for (unsigned c = 0; c < columns; ++c) {
            const ExcelCellKind kind = column_list[int(c)].kind;
            if (kind != ExcelCellKind::Text && number_cell(c, row, cells[c], kind))
                continue;
            text_cell(c, row, cells[c], 0);
        }
        xml += "</row>";
        flush_xml(1 << 17);
        if ((r + 1) % progress_every == 0)
            go_on(r + 1);
    }
    xml += "</sheetData>";
    // After the rows and before the margins, where the schema puts it.
    if (!filter_ref.empty())
        xml += "<autoFilter ref=\"" + filter_ref + "\"/>";
    xml += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>\n";
    flush_xml(0);
    rows.finish();

    // What comes before the rows, the widths now known.
    std::string head = std::string(kDeclaration) + "<worksheet xmlns=\"";
    head += kMainNamespace;
    head += "\" xmlns:r=\"";
    head += kRelationships;
    head += "\"><dimension ref=\"A1";
    if (columns > 0) {
        head += ':' + letters[columns - 1];
        append_number(head, qint64(row_count + 1));
    }
    // The header row frozen: it stays in view however far the rows scroll.
    head += "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
            "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
            "<sheetFormatPr defaultRowHeight=\"15\"/>";
    if (columns > 0) { // <cols> may not be empty
        head += "<cols>";
        for (unsigned c = 0; c < columns; ++c) {
            head += "<col min=\"";
            append_number(head, qint64(c + 1));
            head += "\" max=\"";
            append_number(head, qint64(c + 1));
            head += "\" width=\"";
            append_number(head, stored_width(excel_column_width(longest[c])));
            head += "\" customWidth=\"1\"/>";
        }
        head += "</cols>";
    }

    // The small parts live here until the archive is closed.
    std::vector<std::string> parts;
    parts.reserve(5);
    parts.push_back(content_types_xml());
    parts.push_back(relationships_xml({{"rId1", "officeDocument", "xl/workbook.xml"}}));
    parts.push_back(workbook_xml(filter_range));
    parts.push_back(relationships_xml({{"rId1", "worksheet", "worksheets/sheet1.xml"}, {"rId2", "styles", "styles.xml"}}));
    parts.push_back(styles_xml(number_formats));
    SheetPart sheet(std::move(head), rows);
    ArchiveTarget target(file);

    // Declared after everything its callbacks use, so that it goes first.
    ZipArchive zip;
    const auto zip_failed = [&](const char *what) -> Error {
        for (CallbackFailure *f : {&target.failure, &sheet.failure}) {
            if (f->exception)
                std::rethrow_exception(f->exception);
            if (!f->message.isEmpty())
                return Error(f->message);
        }
        return Error(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(zip_strerror(zip.get()))));
    };
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *archive = zip_source_function_create(&zip_callback<ArchiveTarget>, &target, &error);
        if (archive)
            zip.reset(zip_open_from_source(archive, ZIP_CREATE | ZIP_TRUNCATE, &error));
        if (!zip) {
            const QString why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            zip_source_free(archive);
            throw Error(QStringLiteral("zip: %1").arg(why));
        }
        zip_error_fini(&error);
    }
    const auto add_part = [&](const char *name, zip_source_t *source, zip_int32_t method, zip_uint32_t level) {
        if (!source)
            throw zip_failed(name);
        const zip_int64_t index = zip_file_add(zip.get(), name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw zip_failed(name);
        }
        if (zip_set_file_compression(zip.get(), zip_uint64_t(index), method, level) != 0)
            throw zip_failed(name);
    };
    const auto small_part = [&](const char *name, const std::string &data) {
        add_part(name, zip_source_buffer(zip.get(), data.data(), data.size(), 0), ZIP_CM_DEFLATE, 0);
    };
    // The content types first, where tools that guess a file's kind look for them.
    small_part("[Content_Types].xml", parts[0]);
    small_part("_rels/.rels", parts[1]);
    small_part("xl/workbook.xml", parts[2]);
    small_part("xl/_rels/workbook.xml.rels", parts[3]);
    add_part("xl/worksheets/sheet1.xml", zip_source_function(zip.get(), &zip_callback<SheetPart>, &sheet), ZIP_CM_DEFLATE,
             1);
    small_part("xl/styles.xml", parts[4]);
    if (zip_close(zip.get()) != 0)
        throw zip_failed("zip");
    zip.release(); // closed and freed

    // The last chance to stop: after this the file is in place.
    go_on(row_count);
    if (!file.commit())
        throw Error(file.errorString());
}

} // namespace tarvik
