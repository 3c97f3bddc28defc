#include "exchange/excel_writer.h"

#include "base/errors.h"

#include <zlib.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTime>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// The workbook is written here rather than through a spreadsheet library: a sheet of a
// hundred thousand rows is tens of megabytes of XML, and how fast it is deflated decides
// how long an export takes. The rows are deflated at the fastest level as they come,
// straight into the zip file, in one pass.

namespace tarvik {
namespace {

std::filesystem::path fs_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Characters as a reader counts them: a surrogate pair is one.
qsizetype character_count(QStringView text)
{
    qsizetype n = text.size();
    for (const QChar c : text)
        n -= c.isLowSurrogate();
    return n;
}

// A spreadsheet counts a cell's length in UTF-16 units, so a pair is two; a pair the
// limit would split goes whole.
QStringView cut_to_cell_limit(QStringView text)
{
    if (text.size() <= EXCEL_MAX_CELL_CHARACTERS)
        return text;
    qsizetype end = EXCEL_MAX_CELL_CHARACTERS;
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.first(end);
}

// A file of our own beside the target, created exclusively so that nothing else is
// overwritten; removed again unless it was renamed onto the target.
class TemporaryTarget {
public:
    explicit TemporaryTarget(const QString &target)
    {
        const QFileInfo info(target);
        const QDir dir = info.absoluteDir();
        QString error;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString name = QStringLiteral(".%1.%2.tmp")
                                     .arg(info.fileName().left(64))
                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                path_ = file.fileName();
                return;
            }
            error = file.errorString();
            if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(file.fileName()))
                break; // not a name clash: another name will not help
        }
        throw Error(error);
    }
    ~TemporaryTarget()
    {
        if (!committed_)
            QFile::remove(path_);
    }
    TemporaryTarget(const TemporaryTarget &) = delete;
    TemporaryTarget &operator=(const TemporaryTarget &) = delete;

    const QString &path() const { return path_; }

    // Puts the finished file in the target's place, replacing what was there.
    void commit(const QString &target)
    {
        std::error_code ec;
        std::filesystem::rename(fs_path(path_), fs_path(target), ec);
        if (ec)
            throw Error(QString::fromStdString(ec.message()));
        committed_ = true;
    }

private:
    QString path_;
    bool committed_ = false;
};

// ------------------------------------------------------------------ the zip file

void put16(std::string &out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive written front to back into `file`, its entries either stored or, for
// the one large part, deflated by the caller.
class ZipWriter {
public:
    explicit ZipWriter(QFile &file) : file_(file)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        dos_date_ = unsigned(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
        dos_time_ = unsigned((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    }

    void write(const char *data, qint64 size)
    {
        if (file_.write(data, size) != size)
            throw Error(file_.errorString());
        offset_ += quint64(size);
    }
    void write(const std::string &data) { write(data.data(), qint64(data.size())); }

    // A small part, stored as it is.
    void add_stored(const char *name, const std::string &data)
    {
        Entry e{name, quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()))),
                quint64(data.size()), quint64(data.size()), offset_, 0};
        write(local_header(e));
        write(data);
        entries_.push_back(e);
    }

    // A deflated part whose sizes are known only at its end: its header is written now
    // and written again by end_deflated().
    void begin_deflated(const char *name)
    {
        open_ = Entry{name, 0, 0, 0, offset_, 8};
        write(local_header(open_));
    }
    void end_deflated(quint32 crc, quint64 compressed, quint64 uncompressed)
    {
        if (compressed > 0xFFFFFFFFu || uncompressed > 0xFFFFFFFFu)
            throw Error(QStringLiteral("the sheet is larger than a workbook can hold (4 GB)"));
        open_.crc = crc;
        open_.compressed = compressed;
        open_.uncompressed = uncompressed;
        patch(open_.offset, local_header(open_));
        entries_.push_back(open_);
    }

    // Overwrites bytes already written at `at`.
    void patch(quint64 at, const std::string &data)
    {
        if (!file_.seek(qint64(at)) || file_.write(data.data(), qint64(data.size())) != qint64(data.size()) ||
            !file_.seek(qint64(offset_)))
            throw Error(file_.errorString());
    }
    quint64 offset() const { return offset_; }

    void finish()
    {
        std::string directory;
        for (const Entry &e : entries_) {
            put32(directory, 0x02014b50);
            put16(directory, 20); // made by: version 2.0
            put_entry(directory, e);
            put16(directory, 0); // comment
            put16(directory, 0); // disk
            put16(directory, 0); // internal attributes
            put32(directory, 0); // external attributes
            put32(directory, quint32(e.offset));
            directory += e.name;
        }
        const quint64 at = offset_;
        write(directory);
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, unsigned(entries_.size()));
        put16(end, unsigned(entries_.size()));
        put32(end, quint32(directory.size()));
        put32(end, quint32(at));
        put16(end, 0);
        write(end);
        if (!file_.flush())
            throw Error(file_.errorString());
    }

private:
    struct Entry {
        const char *name;
        quint32 crc;
        quint64 compressed, uncompressed, offset;
        unsigned method;
    };
    // What the local header and the directory both say of an entry, from the version
    // needed to extract through the length of its extra field (none).
    void put_entry(std::string &out, const Entry &e) const
    {
        put16(out, 20); // version 2.0
        put16(out, 0);  // flags
        put16(out, e.method);
        put16(out, dos_time_);
        put16(out, dos_date_);
        put32(out, e.crc);
        put32(out, quint32(e.compressed));
        put32(out, quint32(e.uncompressed));
        put16(out, unsigned(std::strlen(e.name)));
        put16(out, 0);
    }
    std::string local_header(const Entry &e) const
    {
        std::string h;
        put32(h, 0x04034b50);
        put_entry(h, e);
        h += e.name;
        return h;
    }

    QFile &file_;
    quint64 offset_ = 0;
    unsigned dos_date_ = 0, dos_time_ = 0;
    std::vector<Entry> entries_;
    Entry open_{};
};

// Raw deflate into the zip file, with the CRC and sizes of what went in.
class Deflater {
public:
    explicit Deflater(ZipWriter &zip) : zip_(zip), out_(1 << 18)
    {
        if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error(QStringLiteral("zlib: deflateInit2"));
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    void add(const std::string &data) { run(data.data(), data.size(), Z_NO_FLUSH); }
    void finish() { run(nullptr, 0, Z_FINISH); }

    quint32 crc() const { return crc_; }
    quint64 in() const { return in_; }
    quint64 out() const { return written_; }

private:
    void run(const char *data, std::size_t size, int flush)
    {
        if (size > 0) // a CRC of no buffer at all is zlib's start value, not this one
            crc_ = quint32(crc32(crc_, reinterpret_cast<const Bytef *>(data), uInt(size)));
        in_ += size;
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z_.avail_in = uInt(size);
        do {
            z_.next_out = reinterpret_cast<Bytef *>(out_.data());
            z_.avail_out = uInt(out_.size());
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                throw Error(QStringLiteral("zlib: deflate"));
            const std::size_t produced = out_.size() - z_.avail_out;
            zip_.write(out_.data(), qint64(produced));
            written_ += produced;
        } while (z_.avail_out == 0);
    }

    ZipWriter &zip_;
    z_stream z_{};
    std::vector<char> out_;
    quint32 crc_ = quint32(crc32(0L, nullptr, 0));
    quint64 in_ = 0, written_ = 0;
};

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

// Text as XML character data in UTF-8. Control characters, which XML cannot carry, are
// written the way spreadsheets escape them (_x0001_), and so is a carriage return, which
// a reader would otherwise turn into a line feed.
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
            default:
                if (c < 0x20 && c != u'\t' && c != u'\n') {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "_x%04X_", unsigned(c));
                    out += escape;
                } else {
                    out += char(c);
                }
            }
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            // A lone surrogate is no character: the replacement character stands for it.
            const char16_t v = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            out += char(0xE0 | (v >> 12));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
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

// The number formats of our own (ids from 164, where custom formats start), each with a
// cell style 2 + its index.
std::string styles_xml(const std::vector<QString> &number_formats)
{
    std::string x = std::string(kDeclaration) + "<styleSheet xmlns=\"";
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
    std::string x = std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackage + "relationships\">";
    for (const auto &[id, kind, target] : links)
        x += std::string("<Relationship Id=\"") + id + "\" Type=\"" + kOfficeRelationship + kind + "\" Target=\"" +
             target + "\"/>";
    return x + "</Relationships>\n";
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
    std::string x = std::string(kDeclaration) + "<workbook xmlns=\"" + kMainNamespace + "\" xmlns:r=\"" +
                    kRelationships + "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    append_text(x, QString::fromLatin1(kSheetName));
    x += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    if (!filter_range.empty()) {
        x += "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">";
        append_text(x, QString::fromStdString(quoted_sheet_name(kSheetName) + '!' + filter_range));
        x += "</definedName></definedNames>";
    }
    return x + "</workbook>\n";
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

    TemporaryTarget temporary(path);
    QFile file(temporary.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(file.errorString());
    ZipWriter zip(file);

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

    // The content types first, where tools that guess a file's kind look for them; the
    // styles last, as the prices' formats are known only after the rows.
    zip.add_stored("[Content_Types].xml", content_types_xml());
    zip.add_stored("_rels/.rels", relationships_xml({{"rId1", "officeDocument", "xl/workbook.xml"}}));
    zip.add_stored("xl/workbook.xml", workbook_xml(filter_range));
    zip.add_stored("xl/_rels/workbook.xml.rels", relationships_xml({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                                    {"rId2", "styles", "styles.xml"}}));

    // The sheet part. What comes before the rows (the column widths) is known only after
    // the last row: its room is kept at the start as a deflate block stored as it is,
    // filled in at the end and padded with spaces, which XML allows between elements.
    zip.begin_deflated("xl/worksheets/sheet1.xml");
    const quint64 data_start = zip.offset();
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
    const std::size_t head_room = head.size() + 16 + std::size_t(columns) * 72;
    if (head_room > 0xFFFF) // one stored block holds 65,535 bytes: some 900 columns' widths
        throw Error(QStringLiteral("%1 columns are more than this workbook writer takes").arg(columns));
    const auto stored_block = [head_room](const std::string &content) {
        std::string block;
        block += char(0); // not the last block; stored
        put16(block, unsigned(head_room));
        put16(block, unsigned(~head_room & 0xFFFF));
        block += content;
        block.resize(5 + head_room, ' ');
        return block;
    };
    zip.write(stored_block(std::string()));

    Deflater rows(zip);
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

    // Now the widths, into the room kept for them.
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
    if (head.size() > head_room)
        throw Error(QStringLiteral("worksheet head does not fit")); // cannot happen: room is kept per column
    const std::string block = stored_block(head);
    zip.patch(data_start, block);
    const std::string padded = block.substr(5);
    const quint32 head_crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(padded.data()), uInt(padded.size())));
    const quint32 crc = quint32(crc32_combine(head_crc, rows.crc(), z_off_t(rows.in())));
    zip.end_deflated(crc, block.size() + rows.out(), padded.size() + rows.in());

    zip.add_stored("xl/styles.xml", styles_xml(number_formats));
    zip.finish();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Error(file.errorString());
    // The last chance to stop: after this the file is in place.
    go_on(row_count);
    temporary.commit(path);
}

} // namespace tarvik
