#include "exchange/xlsx_reader.h"

#include "exchange/zip_callback.h"

#include <zip.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using Kind = SheetReadError::Kind;

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

QString zip_message(zip_error_t *error) { return QString::fromUtf8(zip_error_strerror(error)); }

// One part of the archive, unpacked as it is read: the XML reader pulls it through in
// small pieces, so a large sheet is never held whole. Past the part limit, on a failure
// of the archive or when the progress says stop, it ends early and says why; the XML
// reader then sees an unfinished document, and the caller asks fail() what happened.
class PartDevice : public QIODevice {
public:
    PartDevice(zip_file_t *file, const QString &name, qint64 limit, qint64 size, const SheetProgress &progress)
        : file_(file), name_(name), limit_(limit), size_(size), progress_(progress)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PartDevice() override { zip_fclose(file_); }
    bool isSequential() const override { return true; }

    // Throws what stopped the part early, if anything did.
    void fail() const
    {
        if (cancelled_)
            throw ImportCancelled();
        if (too_large_)
            throw SheetReadError(SheetReadError::Kind::TooLarge, name_);
        if (!zip_error_.isEmpty())
            throw SheetReadError(SheetReadError::Kind::NotWorkbook, name_ + QStringLiteral(": ") + zip_error_);
    }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (stopped())
            return -1;
        const zip_int64_t got = zip_fread(file_, data, zip_uint64_t(std::min<qint64>(max, limit_ + 1 - done_)));
        if (got < 0) {
            zip_error_ = QString::fromUtf8(zip_file_strerror(file_));
            return -1;
        }
        done_ += got;
        if (done_ > limit_) {
            too_large_ = true;
            return -1;
        }
        if (got > 0 && progress_ && !progress_(done_, std::max(size_, done_))) {
            cancelled_ = true;
            return -1;
        }
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool stopped() const { return cancelled_ || too_large_ || !zip_error_.isEmpty(); }

    zip_file_t *file_;
    QString name_;
    qint64 limit_, size_, done_ = 0;
    SheetProgress progress_;
    bool cancelled_ = false, too_large_ = false;
    QString zip_error_;
};

// The workbook's file as libzip reads it, through QFile: read where libzip asks, never
// held whole, and opened by name the same way on every system.
class FileSource {
public:
    explicit FileSource(const QString &path) : file_(path) {}
    CallbackFailure failure;

    bool open() { return file_.open(QIODevice::ReadOnly); }
    QFile &file() { return file_; }

    // For zip_callback<FileSource>.
    zip_int64_t run(void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return file_.seek(0) ? 0 : failure.fail(ZIP_ER_SEEK);
        case ZIP_SOURCE_READ: {
            const qint64 got = file_.read(static_cast<char *>(data), qint64(std::min<zip_uint64_t>(length, 1u << 30)));
            return got < 0 ? failure.fail(ZIP_ER_READ) : got;
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &failure.error);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->size = zip_uint64_t(file_.size());
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return failure.to_data(data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(file_.pos()), zip_uint64_t(file_.size()),
                                                                  data, length, &failure.error);
            if (at < 0)
                return -1;
            return file_.seek(at) ? 0 : failure.fail(ZIP_ER_SEEK);
        }
        case ZIP_SOURCE_TELL:
            return file_.pos();
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            return failure.fail(ZIP_ER_OPNOTSUPP);
        }
    }

private:
    QFile file_;
};

class Archive {
public:
    // The archive reads from `source`, which must outlive it.
    Archive(FileSource &source_state, qint64 part_limit) : part_limit_(part_limit)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_function_create(&zip_callback<FileSource>, &source_state, &error);
        if (!source) {
            const QString message = zip_message(&error);
            zip_error_fini(&error);
            throw SheetReadError(Kind::NotWorkbook, message);
        }
        zip_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!zip_) {
            zip_source_free(source);
            const QString message = zip_message(&error);
            zip_error_fini(&error);
            throw SheetReadError(Kind::NotWorkbook, message);
        }
        zip_error_fini(&error);
    }

    bool has(const QString &name) const { return index_of(name) >= 0; }

    // What the archive says a part unpacks to; 0 when it does not say.
    qint64 size_of(const QString &name) const { return stated_size(index_of(name)); }

    // The part unpacked whole, at most the part limit.
    QByteArray read(const QString &name) const
    {
        const std::unique_ptr<PartDevice> device = stream(name, {});
        QByteArray out = device->readAll();
        device->fail(); // cut short: too large, or the archive failed
        return out;
    }

    // The part as a device that unpacks it while it is read; `progress` is told the
    // bytes unpacked of the part's stated size. What the archive says of the size is
    // checked first, and what comes out is counted as it comes. `limit`: the part limit
    // unless given.
    std::unique_ptr<PartDevice> stream(const QString &name, const SheetProgress &progress, qint64 limit = -1) const
    {
        if (limit < 0)
            limit = part_limit_;
        const zip_int64_t index = index_of(name);
        if (index < 0)
            throw SheetReadError(Kind::MissingPart, name);
        const qint64 size = stated_size(index);
        if (size > limit)
            throw SheetReadError(Kind::TooLarge, name);
        zip_file_t *file = zip_fopen_index(zip_.get(), zip_uint64_t(index), 0);
        if (!file)
            throw SheetReadError(Kind::NotWorkbook, QString::fromUtf8(zip_strerror(zip_.get())));
        return std::make_unique<PartDevice>(file, name, limit, size, progress);
    }

private:
    qint64 stated_size(zip_int64_t index) const
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (index < 0 || zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return 0;
        return qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(std::numeric_limits<qint64>::max())));
    }

    zip_int64_t index_of(const QString &name) const
    {
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = zip_name_locate(zip_.get(), utf8.constData(), 0);
        if (index < 0) // some writers differ in the case of part names
            index = zip_name_locate(zip_.get(), utf8.constData(), ZIP_FL_NOCASE);
        return index;
    }

    qint64 part_limit_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

[[noreturn]] void bad_xml(const QString &part, const QXmlStreamReader &r)
{
    throw SheetReadError(Kind::BadXml, QStringLiteral("%1:%2: %3").arg(part).arg(r.lineNumber()).arg(r.errorString()));
}

// A streamed part that ended early reads as bad XML; the device knows the real reason.
void check(const QString &part, const QXmlStreamReader &r, const PartDevice *device = nullptr)
{
    if (!r.hasError())
        return;
    if (device)
        device->fail();
    bad_xml(part, r);
}

// Reads the next token. A document type may declare entities that expand a few bytes
// into gigabytes; no spreadsheet writes one, so a part that has one is refused.
QXmlStreamReader::TokenType next_token(QXmlStreamReader &r, const QString &part)
{
    const QXmlStreamReader::TokenType token = r.readNext();
    if (token == QXmlStreamReader::DTD)
        throw SheetReadError(Kind::BadXml, QStringLiteral("%1: a document type declaration").arg(part));
    return token;
}

// A relationship's target as a part name: relative to the folder of the part that
// names it, or from the package root when it starts with "/".
QString resolve_target(const QString &from_folder, const QString &target)
{
    QStringList path = target.startsWith(u'/') ? QStringList() : from_folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &step : target.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u"..") {
            if (!path.isEmpty())
                path.removeLast();
        } else if (step != u".") {
            path << step;
        }
    }
    return path.join(u'/');
}

QString folder_of(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

struct Relationship {
    QString id, type, part; // type: the last word of the type URI ("worksheet")
};

// The relationships of `part` (from its _rels/<name>.rels; the package's own for an
// empty name), targets resolved.
std::vector<Relationship> relationships_of(const Archive &zip, const QString &part)
{
    const QString folder = folder_of(part);
    const QString rels = part.isEmpty() ? QStringLiteral("_rels/.rels")
                                        : (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/")
                                              + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
    std::vector<Relationship> out;
    if (!zip.has(rels))
        return out;
    QXmlStreamReader r(zip.read(rels));
    while (!r.atEnd()) {
        if (next_token(r, rels) != QXmlStreamReader::StartElement || r.name() != u"Relationship")
            continue;
        const auto a = r.attributes();
        if (a.value(QLatin1String("TargetMode")) == u"External")
            continue;
        const QStringView type = a.value(QLatin1String("Type"));
        out.push_back({a.value(QLatin1String("Id")).toString(), type.mid(type.lastIndexOf(u'/') + 1).toString(),
                       resolve_target(folder, a.value(QLatin1String("Target")).toString())});
    }
    check(rels, r);
    return out;
}

// Where a workbook's parts are, what sheets it has and how it counts dates.
struct WorkbookParts {
    struct SheetEntry {
        QString name, part;
        bool visible = true;
        bool worksheet = true; // not a chart sheet, a dialog or a macro sheet
    };
    std::vector<SheetEntry> sheets; // in tab order
    QString shared_strings, styles;
    bool date1904 = false;
};

WorkbookParts workbook_parts(const Archive &zip)
{
    // The package names its workbook; most put it at xl/workbook.xml, some at the root.
    QString book = QStringLiteral("xl/workbook.xml");
    for (const Relationship &rel : relationships_of(zip, QString())) {
        if (rel.type == u"officeDocument" && zip.has(rel.part)) {
            book = rel.part;
            break;
        }
    }
    if (!zip.has(book))
        throw SheetReadError(Kind::NotWorkbook, book);
    const std::vector<Relationship> links = relationships_of(zip, book);
    WorkbookParts out;
    for (const Relationship &rel : links) {
        if (rel.type == u"sharedStrings" && out.shared_strings.isEmpty())
            out.shared_strings = rel.part;
        else if (rel.type == u"styles" && out.styles.isEmpty())
            out.styles = rel.part;
    }
    const QString folder = folder_of(book);
    const auto beside = [&folder](const QString &name) { return folder.isEmpty() ? name : folder + u'/' + name; };
    if (out.shared_strings.isEmpty() && zip.has(beside(QStringLiteral("sharedStrings.xml"))))
        out.shared_strings = beside(QStringLiteral("sharedStrings.xml"));
    if (out.styles.isEmpty() && zip.has(beside(QStringLiteral("styles.xml"))))
        out.styles = beside(QStringLiteral("styles.xml"));

    QXmlStreamReader r(zip.read(book));
    while (!r.atEnd()) {
        if (next_token(r, book) != QXmlStreamReader::StartElement)
            continue;
        const auto a = r.attributes();
        if (r.name() == u"workbookPr") {
            const QStringView v = a.value(QLatin1String("date1904"));
            out.date1904 = v == u"1" || v == u"true";
        } else if (r.name() == u"sheet") {
            WorkbookParts::SheetEntry entry;
            entry.name = a.value(QLatin1String("name")).toString();
            const QStringView state = a.value(QLatin1String("state"));
            entry.visible = state.isEmpty() || state == u"visible";
            QString id;
            for (const QXmlStreamAttribute &attribute : a) {
                if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                    id = attribute.value().toString();
            }
            bool linked = false;
            for (const Relationship &rel : links) {
                if (rel.id == id) {
                    entry.part = rel.part;
                    entry.worksheet = rel.type == u"worksheet";
                    linked = true;
                    break;
                }
            }
            // Without relationships the sheets are where their number says.
            if (!linked)
                entry.part = beside(QStringLiteral("worksheets/sheet%1.xml").arg(out.sheets.size() + 1));
            out.sheets.push_back(std::move(entry));
        }
    }
    check(book, r);
    if (out.sheets.empty())
        out.sheets.push_back({QString(), beside(QStringLiteral("worksheets/sheet1.xml"))});
    return out;
}

// A cell's text at most one unit longer than a cell may hold: enough to tell it is too
// long, without holding all of it.
void cap_cell_text(QString &text)
{
    if (text.size() > SHEET_MAX_CELL_UNITS + 1)
        text.truncate(SHEET_MAX_CELL_UNITS + 1);
}

// The text of an <si> or <is>: its <t>, or its runs' <t>s joined. Phonetic runs (<rPh>)
// are not part of the text.
QString string_item(QXmlStreamReader &r)
{
    const QString end = r.name().toString();
    QString text;
    int phonetic = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"rPh")
                ++phonetic;
            else if (r.name() == u"t" && phonetic == 0 && text.size() <= SHEET_MAX_CELL_UNITS)
                text += r.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (r.isEndElement()) {
            if (r.name() == u"rPh")
                --phonetic;
            else if (r.name() == end)
                break;
        }
    }
    cap_cell_text(text);
    return decode_xlsx_escapes(std::move(text));
}

// Room for the count a part gives, within reason: it is only a hint.
void reserve_strings(QStringList &strings, QStringView count_text)
{
    const qsizetype count = count_text.toLongLong();
    if (count > 0)
        strings.reserve(std::min<qsizetype>(count, 1 << 20));
}

// A sheet cannot refer to more strings than it has cells.
void check_string_count(const QStringList &strings, const XlsxLimits &limits, const QString &part)
{
    if (strings.size() > limits.cells)
        throw SheetReadError(Kind::TooLarge, part);
}

// The strings' texts through QXmlStreamReader; see read_shared_strings().
QStringList shared_strings_by_the_book(QIODevice &in, const QString &part, const PartDevice *device,
                                       const XlsxLimits &limits)
{
    QStringList strings;
    QXmlStreamReader r(&in);
    while (!r.atEnd()) {
        next_token(r, part);
        if (!r.isStartElement())
            continue;
        if (r.name() == u"si") {
            strings.append(string_item(r));
            check_string_count(strings, limits, part);
        } else if (r.name() == u"sst") {
            reserve_strings(strings, r.attributes().value(QLatin1String("uniqueCount")));
        }
    }
    check(part, r, device);
    return strings;
}

// What a cell format shows of a number.
struct CellFormat {
    QString currency;
    qint8 digits = 0;
    bool date = false;
    bool exponent = false;
};

// What a number format code shows: only the section for positive numbers counts; texts
// in quotes, escaped characters, colours and conditions are no part of it.
CellFormat format_of_code(const QString &format_code)
{
    CellFormat out;
    out.currency = currency_of_number_format(format_code);
    QString plain;
    bool quoted = false;
    for (qsizetype i = 0; i < format_code.size(); ++i) {
        const QChar c = format_code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown as it is, or is spacing
        } else if (c == u'[') {
            const qsizetype end = format_code.indexOf(u']', i);
            if (end < 0)
                break;
            const QString inside = format_code.mid(i + 1, end - i - 1).toLower();
            // Elapsed time: [h]:mm, [mm]:ss.
            if (!inside.isEmpty() && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's')
                && inside.count(inside[0]) == inside.size())
                plain += inside;
            i = end;
        } else if (c == u';') {
            break;
        } else {
            plain += c.toLower();
        }
    }
    if (plain == u"general" || plain.isEmpty())
        return out;
    out.exponent = plain.contains(u"e+") || plain.contains(u"e-");
    if (!out.exponent) {
        for (const QChar c : {u'd', u'm', u'y', u'h', u's'}) {
            if (plain.contains(c)) {
                out.date = true;
                return out;
            }
        }
    }
    // Zero padding of the whole part: "0000000000000", "00000#".
    const QString whole = plain.section(u'.', 0, 0);
    if (!out.exponent && !plain.contains(u'.') && !plain.contains(u'%') && !plain.contains(u'/')) {
        const qsizetype zeros = whole.count(u'0');
        out.digits = qint8(std::min<qsizetype>(zeros, 30));
    }
    return out;
}

// The formats Excel has without writing them down, by number.
CellFormat built_in_format(int id)
{
    CellFormat out;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        out.date = true;
    else if (id == 11 || id == 48)
        out.exponent = true;
    return out;
}

// What each cell format (cellXfs) shows, by index.
std::vector<CellFormat> cell_formats(const QByteArray &xml, const QString &part)
{
    QHash<int, QString> codes;
    std::vector<CellFormat> out;
    QXmlStreamReader r(xml);
    bool in_cell_xfs = false;
    while (!r.atEnd()) {
        next_token(r, part);
        if (r.isEndElement() && r.name() == u"cellXfs")
            in_cell_xfs = false;
        if (!r.isStartElement())
            continue;
        const auto a = r.attributes();
        if (r.name() == u"numFmt") {
            codes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        } else if (r.name() == u"cellXfs") {
            in_cell_xfs = true;
        } else if (in_cell_xfs && r.name() == u"xf") {
            const int id = a.value(QLatin1String("numFmtId")).toInt();
            const auto code = codes.constFind(id);
            out.push_back(code != codes.cend() ? format_of_code(*code) : built_in_format(id));
        }
    }
    check(part, r);
    return out;
}

} // namespace

QString currency_code_of(const QString &text)
{
    const QString token = text.trimmed();
    if (token.isEmpty())
        return {};
    if (token == u"₺" || token.compare(u"TL", Qt::CaseInsensitive) == 0 || token == u"YTL")
        return QStringLiteral("TRY");
    if (token == u"$" || token == u"US$")
        return QStringLiteral("USD");
    if (token == u"€")
        return QStringLiteral("EUR");
    if (token == u"£")
        return QStringLiteral("GBP");
    if (token.size() == 3 && token[0].isUpper() && token[1].isUpper() && token[2].isUpper()
        && token[0].unicode() < 128 && token[1].unicode() < 128 && token[2].unicode() < 128)
        return token;
    return {};
}

namespace {

// "B12" as a 0-based column and 1-based row; false when it is no reference.
bool parse_reference(QStringView ref, int &column, qsizetype &row)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z' && i < 3)
        c = c * 26 + (ref[i++].unicode() - 'A' + 1);
    if (c == 0 || c > 16384)
        return false;
    bool ok = false;
    const qsizetype r = ref.sliced(i).toLongLong(&ok);
    if (i < ref.size() && (!ok || r < 1 || r > 1048576))
        return false;
    column = c - 1;
    row = i < ref.size() ? r : 0;
    return true;
}

} // namespace

QString currency_of_number_format(const QString &format_code)
{
    // Only the format of positive numbers counts.
    const QString code = format_code.section(u';', 0, 0);
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        QString found;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            found = currency_code_of(code.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            const QString inside = code.mid(i + 1, end - i - 1);
            if (inside.startsWith(u'$'))
                found = currency_code_of(inside.mid(1).section(u'-', 0, 0));
            i = end;
        } else if (c == u'\\' && i + 1 < code.size()) {
            found = currency_code_of(code.mid(++i, 1));
        } else if (c == u'$' || c == u'€' || c == u'£' || c == u'₺') {
            found = currency_code_of(QString(c));
        }
        if (!found.isEmpty())
            return found;
    }
    return {};
}

namespace {

// The rows of a sheet as its cells come, from either way of reading the XML.
class SheetBuilder {
public:
    SheetBuilder(const QString &part, const std::vector<CellFormat> &formats, bool date1904,
                 const QStringList &strings, SheetRowSink &sink)
        : part_(part), formats_(formats), strings_(strings), date1904_(date1904), sink_(sink)
    {
    }

    void start_row(QStringView ref)
    {
        finish_row();
        qsizetype number = row_number_ + 1;
        if (!ref.isEmpty()) {
            bool ok = false;
            number = ref.toLongLong(&ok);
            if (!ok || number <= row_number_ || number > 1048576)
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: row %2").arg(part_, ref.toString()));
        }
        row_number_ = number;
        row_.line = number;
        row_.cells.clear();
        row_.cells.reserve(usual_width_);
        in_row_ = true;
        row_has_text_ = false;
        next_column_ = 0;
    }

    // A <c>'s attributes; its value follows through end_cell().
    void start_cell(QStringView ref, QStringView type, QStringView style)
    {
        if (!in_row_)
            throw SheetReadError(Kind::BadXml, QStringLiteral("%1: cell outside a row").arg(part_));
        column_ = next_column_;
        if (!ref.isEmpty()) {
            qsizetype in_row = 0;
            // A reference naming another row than the cell's own is taken for its column
            // only, as other readers take it.
            if (!parse_reference(ref, column_, in_row) || column_ < next_column_)
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: cell %2").arg(part_, ref.toString()));
        }
        next_column_ = column_ + 1;
        type_ = Type::Number;
        if (type == u"s")
            type_ = Type::Shared;
        else if (type == u"b")
            type_ = Type::Boolean;
        else if (!type.isEmpty() && type != u"n")
            type_ = Type::Text; // inlineStr, str (a formula's text), e (an error such as #N/A)
        style_ = style.toInt();
    }

    // `inline_string`: the value is an <is>'s text, its escapes undone already.
    void end_cell(QString value, bool has_value, bool inline_string)
    {
        if (!has_value)
            return;
        SheetCell cell;
        switch (type_) {
        case Type::Shared: {
            if (value.trimmed().isEmpty())
                return; // <v/>: no string at all
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= strings_.size())
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: string %2").arg(part_, value));
            cell.text = strings_[index];
            break;
        }
        case Type::Boolean:
            if (value.trimmed().isEmpty())
                return;
            cell.text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            break;
        case Type::Number: {
            value = std::move(value).trimmed();
            if (value.isEmpty())
                return;
            bool ok = false;
            double number = value.toDouble(&ok);
            if (!ok)
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: number %2").arg(part_, value));
            if (style_ >= 0 && std::size_t(style_) < formats_.size()) {
                const CellFormat &format = formats_[std::size_t(style_)];
                cell.currency = currency_index(format.currency);
                cell.digits = format.digits;
                cell.date = format.date;
                cell.exponent = format.exponent;
                // Days counted from 1904 are counted from 1900 here, like every other.
                if (cell.date && date1904_)
                    number += 1462;
            }
            cell.number = number;
            cell.text = std::move(value);
            break;
        }
        case Type::Text:
            cell.text = inline_string ? std::move(value) : decode_xlsx_escapes(std::move(value));
            cap_cell_text(cell.text);
            break;
        }
        if (cell.text.isEmpty())
            return;
        row_.cells.resize(size_t(column_));
        row_.cells.push_back(std::move(cell));
        row_has_text_ = true;
    }

    // What is known of the sheet besides its rows, once they are all given.
    Sheet finish()
    {
        finish_row();
        return std::move(sheet_);
    }

private:
    enum class Type { Number, Shared, Boolean, Text };

    void finish_row()
    {
        if (in_row_ && row_has_text_) {
            usual_width_ = row_.cells.size();
            sink_.row(row_, sheet_.currencies);
        }
        in_row_ = false;
    }

    qint16 currency_index(const QString &currency)
    {
        if (currency.isEmpty())
            return -1;
        auto it = currency_index_.find(currency);
        if (it == currency_index_.end()) {
            it = currency_index_.insert(currency, qint16(sheet_.currencies.size()));
            sheet_.currencies.append(currency);
        }
        return *it;
    }

    const QString &part_;
    const std::vector<CellFormat> &formats_;
    const QStringList &strings_;
    bool date1904_;
    SheetRowSink &sink_;
    Sheet sheet_; // all but the rows
    QHash<QString, qint16> currency_index_;
    qsizetype row_number_ = 0;
    SheetRow row_;
    bool in_row_ = false, row_has_text_ = false;
    int next_column_ = 0, column_ = 0, style_ = 0;
    Type type_ = Type::Number;
    std::size_t usual_width_ = 0; // cells of the last row, room made for the next
};

// The sheet through QXmlStreamReader: slow, but it reads any well-formed part and says
// exactly what is wrong with one that is not.
void read_sheet_by_the_book(const QString &part, QIODevice &in, const PartDevice *device, SheetBuilder &builder)
{
    QXmlStreamReader r(&in);
    while (!r.atEnd()) {
        if (next_token(r, part) != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = r.name();
        if (element == u"row") {
            builder.start_row(r.attributes().value(QLatin1String("r")));
        } else if (element == u"c") {
            {
                // Views into the reader's buffer: good only until the next token.
                const QXmlStreamAttributes a = r.attributes();
                builder.start_cell(a.value(QLatin1String("r")), a.value(QLatin1String("t")), a.value(QLatin1String("s")));
            }
            QString value;
            bool has_value = false, inline_string = false;
            // The cell's children: <v>, <is>, <f> (whose cached result is the <v>).
            while (!r.atEnd()) {
                r.readNext();
                if (r.isEndElement() && r.name() == u"c")
                    break;
                if (!r.isStartElement())
                    continue;
                if (r.name() == u"v") {
                    value = r.readElementText();
                    has_value = true;
                    inline_string = false;
                } else if (r.name() == u"is") {
                    value = string_item(r);
                    inline_string = true;
                    has_value = true;
                } else {
                    r.skipCurrentElement();
                }
            }
            check(part, r, device);
            builder.end_cell(std::move(value), has_value, inline_string);
        }
    }
    check(part, r, device);
}

// The quick way gives up: the part is read again by the book.
struct NotSimpleXml {};

// A forward-only reader of XML as worksheets are written: UTF-8 elements, attributes,
// text, character references, CDATA, comments and processing instructions, and nothing
// else (no document type, no other encoding). It pulls the part through in pieces.
// What it does not take, or finds malformed, ends in NotSimpleXml.
class SimpleXml {
public:
    enum class Token { Start, End, Text, Done };

    explicit SimpleXml(QIODevice &in) : in_(in) {}

    Token next()
    {
        for (;;) {
            if (pending_end_) {
                pending_end_ = false;
                leave_scope();
                return Token::End;
            }
            // What was handed out is done with: drop it now and then.
            if (pos_ > (1 << 16)) {
                buf_.remove(0, pos_);
                pos_ = 0;
            }
            attributes_.clear();
            if (!has(pos_)) {
                if (depth_ != 0 || !seen_root_)
                    throw NotSimpleXml();
                return Token::Done;
            }
            if (buf_[pos_] != '<') {
                qsizetype end = pos_;
                while (!(end < buf_.size() && buf_[end] == '<')) {
                    const char *lt = end < buf_.size()
                                         ? static_cast<const char *>(std::memchr(buf_.constData() + end, '<', buf_.size() - end))
                                         : nullptr;
                    if (lt) {
                        end = lt - buf_.constData();
                        break;
                    }
                    end = buf_.size();
                    if (!fill())
                        break;
                }
                text_begin_ = pos_;
                text_end_ = end;
                cdata_ = false;
                pos_ = end;
                seen_anything_ = true;
                check_text(QByteArrayView(buf_.constData() + text_begin_, text_end_ - text_begin_), false);
                if (depth_ == 0) {
                    for (qsizetype i = text_begin_; i < text_end_; ++i) {
                        if (!is_space(buf_[i]))
                            throw NotSimpleXml();
                    }
                    continue;
                }
                return Token::Text;
            }
            const char c = at(pos_ + 1);
            if (c == '?') {
                // The declaration as spreadsheets write it, first of all; no other
                // processing instruction.
                const qsizetype end = find("?>", pos_ + 2);
                const QByteArrayView pi(buf_.constData() + pos_, end + 2 - pos_);
                if (seen_anything_ || !is_plain_declaration(pi))
                    throw NotSimpleXml();
                seen_anything_ = true;
                pos_ = end + 2;
                continue;
            }
            seen_anything_ = true;
            if (c == '!') {
                if (starts_with("<!--", pos_)) {
                    const qsizetype end = find("--", pos_ + 4);
                    // "--" may only end a comment, and not after a third "-".
                    if (!starts_with("-->", end))
                        throw NotSimpleXml();
                    check_text(QByteArrayView(buf_.constData() + pos_ + 4, end - pos_ - 4), true);
                    pos_ = end + 3;
                    continue;
                }
                if (starts_with("<![CDATA[", pos_) && depth_ > 0) {
                    const qsizetype end = find("]]>", pos_ + 9);
                    text_begin_ = pos_ + 9;
                    text_end_ = end;
                    cdata_ = true;
                    pos_ = end + 3;
                    check_text(QByteArrayView(buf_.constData() + text_begin_, text_end_ - text_begin_), true);
                    return Token::Text;
                }
                throw NotSimpleXml();
            }
            if (c == '/') {
                const qsizetype end = find(">", pos_ + 2);
                qsizetype name_end = end;
                while (name_end > pos_ + 2 && is_space(buf_[name_end - 1]))
                    --name_end;
                const QByteArrayView name(buf_.constData() + pos_ + 2, name_end - pos_ - 2);
                if (depth_ == 0 || name != QByteArrayView(names_[depth_ - 1]))
                    throw NotSimpleXml();
                --depth_;
                leave_scope();
                set_name(name);
                pos_ = end + 1;
                return Token::End;
            }
            start_tag();
            return Token::Start;
        }
    }

    // The local name (without a prefix) of the element that started or ended.
    QByteArrayView name() const { return name_; }

    // An attribute of the element that started, by local name, with its references
    // undone, as UTF-16 in `out`: empty when it is not there.
    QStringView attribute(QByteArrayView local, char16_t (&out)[64]) const
    {
        for (const Attribute &a : attributes_) {
            if (a.name == local) {
                const QByteArrayView value(buf_.constData() + a.begin, a.end - a.begin);
                if (value.size() > 64 || value.contains('&'))
                    throw NotSimpleXml(); // nothing we look at is written so
                for (qsizetype i = 0; i < value.size(); ++i) {
                    if (static_cast<unsigned char>(value[i]) >= 0x80)
                        throw NotSimpleXml();
                    out[i] = char16_t(value[i]);
                }
                return QStringView(out, value.size());
            }
        }
        return {};
    }

    // The text that came, with references undone and line ends made \n.
    void append_text(QByteArray &to) const
    {
        const QByteArrayView raw(buf_.constData() + text_begin_, text_end_ - text_begin_);
        // Line ends are made \n in CDATA too: XML does that before anything else.
        if (!raw.contains('\r') && (cdata_ || !raw.contains('&'))) {
            to.append(raw);
            return;
        }
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                to.append('\n');
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            } else if (c == '&' && !cdata_) {
                const qsizetype semicolon = raw.indexOf(';', i);
                if (semicolon < 0)
                    throw NotSimpleXml();
                const QByteArrayView entity = raw.sliced(i + 1, semicolon - i - 1);
                i = semicolon;
                if (entity == "amp")
                    to.append('&');
                else if (entity == "lt")
                    to.append('<');
                else if (entity == "gt")
                    to.append('>');
                else if (entity == "quot")
                    to.append('"');
                else if (entity == "apos")
                    to.append('\'');
                else if (entity.startsWith('#'))
                    append_code_point(to, entity.sliced(1));
                else
                    throw NotSimpleXml();
            } else {
                to.append(c);
            }
        }
    }

    // Skips what is left of the element that just started, its children included.
    void skip_element()
    {
        for (int depth = 1; depth > 0;) {
            switch (next()) {
            case Token::Start:
                ++depth;
                break;
            case Token::End:
                --depth;
                break;
            case Token::Text:
                break;
            case Token::Done:
                throw NotSimpleXml();
            }
        }
    }

private:
    struct Attribute {
        QByteArrayView name; // local; into buf_, good until the next token
        qsizetype begin, end;
    };

    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    // Names in ASCII as namespaces allow them: a name, or a prefix and a name. Anything
    // else (non-ASCII letters too) is left to the thorough reading.
    static bool is_qualified_name(QByteArrayView name)
    {
        const auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
        const auto inner = [&start](char c) { return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
        bool at_start = true;
        int colons = 0;
        for (const char c : name) {
            if (c == ':') {
                if (at_start || ++colons > 1)
                    return false;
                at_start = true;
            } else if (at_start ? !start(c) : !inner(c)) {
                return false;
            } else {
                at_start = false;
            }
        }
        return !at_start;
    }

    // `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>`, the encoding and
    // standalone parts optional, either quote, spaces where XML allows them.
    static bool is_plain_declaration(QByteArrayView pi)
    {
        qsizetype i = 0;
        const auto skip_spaces = [&]() {
            const qsizetype from = i;
            while (i < pi.size() && is_space(pi[i]))
                ++i;
            return i > from;
        };
        const auto word = [&](QByteArrayView w) {
            if (!pi.sliced(i).startsWith(w))
                return false;
            i += w.size();
            return true;
        };
        const auto value = [&](std::initializer_list<QByteArrayView> allowed, Qt::CaseSensitivity cs) {
            skip_spaces();
            if (!word("="))
                return false;
            skip_spaces();
            if (i >= pi.size() || (pi[i] != '"' && pi[i] != '\''))
                return false;
            const char quote = pi[i++];
            const qsizetype close = pi.indexOf(quote, i);
            if (close < 0)
                return false;
            const QByteArrayView v = pi.sliced(i, close - i);
            i = close + 1;
            for (const QByteArrayView a : allowed) {
                if (v.compare(a, cs) == 0)
                    return true;
            }
            return false;
        };
        if (!word("<?xml") || !skip_spaces() || !word("version") || !value({"1.0"}, Qt::CaseSensitive))
            return false;
        bool spaced = skip_spaces();
        if (spaced && word("encoding")) {
            if (!value({"UTF-8", "UTF8"}, Qt::CaseInsensitive))
                return false;
            spaced = skip_spaces();
        }
        if (spaced && word("standalone")) {
            if (!value({"yes", "no"}, Qt::CaseSensitive))
                return false;
            skip_spaces();
        }
        return pi.sliced(i) == "?>";
    }

    // Text as XML allows it: characters XML holds, in valid UTF-8, references that are
    // ours to undo, no "]]>" outside CDATA. Otherwise the thorough reading decides.
    static void check_text(QByteArrayView raw, bool cdata)
    {
        const qsizetype n = raw.size();
        for (qsizetype i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(raw[i]);
            if (b < 0x20) {
                if (b != '\t' && b != '\n' && b != '\r')
                    throw NotSimpleXml();
            } else if (b == '&' && !cdata) {
                const qsizetype semicolon = raw.indexOf(';', i);
                if (semicolon < 0)
                    throw NotSimpleXml();
                const QByteArrayView entity = raw.sliced(i + 1, semicolon - i - 1);
                if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" && entity != "apos"
                    && !is_character_reference(entity))
                    throw NotSimpleXml();
                i = semicolon;
            } else if (b == ']' && !cdata && raw.sliced(i).startsWith("]]>")) {
                throw NotSimpleXml();
            } else if (b >= 0x80) {
                // The length its lead byte gives, and the range of its second byte
                // (no overlong forms, surrogates or code points past U+10FFFF).
                qsizetype length = 0;
                unsigned char low = 0x80, high = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    length = 2;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    length = 3;
                    low = b == 0xE0 ? 0xA0 : 0x80;
                    high = b == 0xED ? 0x9F : 0xBF;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    length = 4;
                    low = b == 0xF0 ? 0x90 : 0x80;
                    high = b == 0xF4 ? 0x8F : 0xBF;
                } else {
                    throw NotSimpleXml();
                }
                if (i + length > n)
                    throw NotSimpleXml();
                for (qsizetype k = 1; k < length; ++k) {
                    const auto c = static_cast<unsigned char>(raw[i + k]);
                    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                        throw NotSimpleXml();
                }
                // U+FFFE and U+FFFF are no characters of XML.
                if (length == 3 && b == 0xEF && static_cast<unsigned char>(raw[i + 1]) == 0xBF
                    && static_cast<unsigned char>(raw[i + 2]) >= 0xBE)
                    throw NotSimpleXml();
                i += length - 1;
            }
        }
    }

    // "#65" or "#x41" naming a character XML holds.
    static bool is_character_reference(QByteArrayView entity)
    {
        if (!entity.startsWith('#'))
            return false;
        const bool hex = entity.size() > 1 && entity[1] == 'x';
        const QByteArrayView digits = entity.sliced(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        for (const char c : digits) {
            const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!digit)
                return false;
        }
        bool ok = false;
        const uint code = digits.toByteArray().toUInt(&ok, hex ? 16 : 10);
        return ok
               && (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xD800)
                   || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
    }

    // Prefixes declared on elements now closed are gone.
    void leave_scope()
    {
        while (!prefixes_.empty() && prefixes_.back().first > depth_)
            prefixes_.pop_back();
    }
    static bool is_name_end(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }

    static void append_code_point(QByteArray &to, QByteArrayView digits)
    {
        bool ok = false;
        const uint code = digits.startsWith('x') ? digits.sliced(1).toByteArray().toUInt(&ok, 16)
                                                 : digits.toByteArray().toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            throw NotSimpleXml();
        const char32_t c = code;
        to.append(QString::fromUcs4(&c, 1).toUtf8());
    }

    bool fill()
    {
        if (eof_)
            return false;
        constexpr qsizetype kChunk = 1 << 16;
        const qsizetype old = buf_.size();
        buf_.resize(old + kChunk);
        const qint64 got = in_.read(buf_.data() + old, kChunk);
        buf_.resize(old + std::max<qint64>(got, 0));
        if (got <= 0)
            eof_ = true;
        if (old == 0 && !eof_) {
            // A byte order mark: UTF-8's is passed over, another means another encoding.
            if (buf_.startsWith("\xEF\xBB\xBF"))
                pos_ = 3;
            else if (buf_.startsWith("\xFE\xFF") || buf_.startsWith("\xFF\xFE") || buf_.startsWith('\0'))
                throw NotSimpleXml();
        }
        return got > 0;
    }

    bool has(qsizetype i)
    {
        while (i >= buf_.size()) {
            if (!fill())
                return false;
        }
        return true;
    }

    char at(qsizetype i)
    {
        if (!has(i))
            throw NotSimpleXml();
        return buf_[i];
    }

    bool starts_with(QByteArrayView text, qsizetype at_pos)
    {
        if (!has(at_pos + text.size() - 1))
            return false;
        return QByteArrayView(buf_.constData() + at_pos, text.size()) == text;
    }

    // Where `text` next starts from `from`; the part ending first is malformed.
    qsizetype find(QByteArrayView text, qsizetype from)
    {
        for (;;) {
            const qsizetype i = QByteArrayView(buf_).indexOf(text, from);
            if (i >= 0)
                return i;
            from = std::max(from, buf_.size() - text.size() + 1);
            if (!fill())
                throw NotSimpleXml();
        }
    }

    void set_name(QByteArrayView qualified)
    {
        const qsizetype colon = qualified.lastIndexOf(':');
        name_ = colon < 0 ? qualified : qualified.sliced(colon + 1);
    }

    void start_tag()
    {
        qsizetype i = pos_ + 1;
        while (!is_name_end(at(i)))
            ++i;
        const qsizetype name_begin = pos_ + 1, name_end = i;
        if (!is_qualified_name(QByteArrayView(buf_.constData() + name_begin, name_end - name_begin)))
            throw NotSimpleXml();
        // Attribute names and values as offsets, in vectors kept from tag to tag.
        std::vector<std::pair<qsizetype, qsizetype>> &names = attribute_names_;
        std::vector<std::pair<qsizetype, qsizetype>> &values = attribute_values_;
        names.clear();
        values.clear();
        bool self_closing = false;
        for (;;) {
            while (is_space(at(i)))
                ++i;
            const char c = at(i);
            if (c == '>') {
                ++i;
                break;
            }
            if (c == '/') {
                if (at(i + 1) != '>')
                    throw NotSimpleXml();
                self_closing = true;
                i += 2;
                break;
            }
            // Attributes stand apart from the name and from each other.
            if (!is_space(buf_[i - 1]))
                throw NotSimpleXml();
            const qsizetype a = i;
            while (!is_name_end(at(i)))
                ++i;
            if (!is_qualified_name(QByteArrayView(buf_.constData() + a, i - a)))
                throw NotSimpleXml();
            const qsizetype a_end = i;
            while (is_space(at(i)))
                ++i;
            if (at(i) != '=')
                throw NotSimpleXml();
            ++i;
            while (is_space(at(i)))
                ++i;
            const char quote = at(i);
            if (quote != '"' && quote != '\'')
                throw NotSimpleXml();
            const qsizetype v = ++i;
            while (at(i) != quote) {
                // References, line ends and tabs (which a reader makes spaces) and
                // anything beyond ASCII are left to the thorough reading.
                const auto b = static_cast<unsigned char>(buf_[i]);
                if (b == '<' || b == '&' || b < 0x20 || b >= 0x80)
                    throw NotSimpleXml();
                ++i;
            }
            names.emplace_back(a, a_end);
            values.emplace_back(v, i);
            ++i;
        }
        // Offsets only while the buffer may still grow; views once it is complete.
        const std::size_t element_depth = depth_ + 1;
        for (std::size_t k = 0; k < names.size(); ++k) {
            QByteArrayView qualified(buf_.constData() + names[k].first, names[k].second - names[k].first);
            const qsizetype colon = qualified.lastIndexOf(':');
            const QByteArrayView local = colon < 0 ? qualified : qualified.sliced(colon + 1);
            for (const Attribute &earlier : attributes_) {
                if (earlier.name == local)
                    throw NotSimpleXml(); // twice, or alike under two prefixes
            }
            attributes_.push_back({local, values[k].first, values[k].second});
            if (colon >= 0 && qualified.first(colon) == "xmlns") {
                if (values[k].second == values[k].first)
                    throw NotSimpleXml(); // a prefix cannot be undeclared
                prefixes_.emplace_back(element_depth, local.toByteArray());
            }
        }
        const auto declared = [this](QByteArrayView qualified, bool attribute) {
            const qsizetype colon = qualified.indexOf(':');
            if (colon < 0)
                return true;
            const QByteArrayView prefix = qualified.first(colon);
            if (prefix == "xml" || (attribute && prefix == "xmlns"))
                return true;
            for (const auto &[depth, known] : prefixes_) {
                if (known == prefix)
                    return true;
            }
            return false;
        };
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (!declared(QByteArrayView(buf_.constData() + names[k].first, names[k].second - names[k].first), true))
                throw NotSimpleXml();
        }
        const QByteArrayView name(buf_.constData() + name_begin, name_end - name_begin);
        if (!declared(name, false))
            throw NotSimpleXml();
        if (depth_ == 0 && seen_root_)
            throw NotSimpleXml(); // a second root
        seen_root_ = true;
        set_name(name);
        if (self_closing) {
            pending_end_ = true;
        } else {
            if (names_.size() <= depth_)
                names_.resize(depth_ + 1);
            names_[depth_].assign(name.data(), std::size_t(name.size()));
            ++depth_;
        }
        pos_ = i;
    }

    QIODevice &in_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool eof_ = false, seen_root_ = false, pending_end_ = false, cdata_ = false;
    std::size_t depth_ = 0;
    std::vector<std::string> names_; // of the open elements, as written (with a prefix)
    QByteArrayView name_;
    std::vector<Attribute> attributes_;
    std::vector<std::pair<qsizetype, qsizetype>> attribute_names_, attribute_values_;
    std::vector<std::pair<std::size_t, QByteArray>> prefixes_; // declared: (depth of the element, prefix)
    bool seen_anything_ = false; // past where the declaration may stand
    qsizetype text_begin_ = 0, text_end_ = 0;
};

// The text of an <si> or <is> that has just started, as string_item() reads it.
QString quick_string_item(SimpleXml &x)
{
    QByteArray text;
    int phonetic = 0, in_t = 0;
    for (int depth = 1; depth > 0;) {
        switch (x.next()) {
        case SimpleXml::Token::Start:
            ++depth;
            if (x.name() == "rPh")
                ++phonetic;
            else if (x.name() == "t" && phonetic == 0 && in_t == 0)
                in_t = depth;
            break;
        case SimpleXml::Token::End:
            if (in_t == depth)
                in_t = 0;
            if (x.name() == "rPh")
                --phonetic;
            --depth;
            break;
        case SimpleXml::Token::Text:
            if (in_t)
                x.append_text(text);
            break;
        case SimpleXml::Token::Done:
            throw NotSimpleXml();
        }
    }
    QString out = QString::fromUtf8(text);
    cap_cell_text(out);
    return decode_xlsx_escapes(std::move(out));
}

// The strings' texts the quick way; nothing when it gives up on the part.
std::optional<QStringList> quick_shared_strings(QIODevice &in, const QString &part, const XlsxLimits &limits)
{
    try {
        SimpleXml x(in);
        QStringList strings;
        for (SimpleXml::Token token; (token = x.next()) != SimpleXml::Token::Done;) {
            if (token != SimpleXml::Token::Start)
                continue;
            if (x.name() == "si") {
                strings.append(quick_string_item(x));
                check_string_count(strings, limits, part);
            } else if (x.name() == "sst") {
                char16_t count[64];
                reserve_strings(strings, x.attribute("uniqueCount", count));
            }
        }
        return strings;
    } catch (const NotSimpleXml &) {
        return std::nullopt;
    }
}

// The strings' texts; a text shared by many cells is one QString that they all share.
// Read the quick way, or by the book when that gives up.
QStringList read_shared_strings(const Archive &zip, const QString &part, const XlsxLimits &limits,
                                const SheetProgress &progress)
{
    {
        const std::unique_ptr<PartDevice> device = zip.stream(part, progress);
        if (std::optional<QStringList> strings = quick_shared_strings(*device, part, limits))
            return std::move(*strings);
        device->fail();
    }
    const std::unique_ptr<PartDevice> device = zip.stream(part, progress);
    return shared_strings_by_the_book(*device, part, device.get(), limits);
}

void read_sheet_quickly(QIODevice &in, SheetBuilder &builder)
{
    SimpleXml x(in);
    char16_t ref[64], type[64], style[64];
    QByteArray value;
    for (;;) {
        const SimpleXml::Token token = x.next();
        if (token == SimpleXml::Token::Done)
            break;
        if (token != SimpleXml::Token::Start)
            continue;
        if (x.name() == "row") {
            builder.start_row(x.attribute("r", ref));
        } else if (x.name() == "c") {
            builder.start_cell(x.attribute("r", ref), x.attribute("t", type), x.attribute("s", style));
            QString text;
            bool has_value = false, inline_string = false;
            for (bool open = true; open;) {
                switch (x.next()) {
                case SimpleXml::Token::End:
                    open = false;
                    break;
                case SimpleXml::Token::Text:
                    break;
                case SimpleXml::Token::Done:
                    throw NotSimpleXml();
                case SimpleXml::Token::Start:
                    if (x.name() == "v") {
                        value.clear();
                        for (;;) {
                            const SimpleXml::Token t = x.next();
                            if (t == SimpleXml::Token::End)
                                break;
                            if (t != SimpleXml::Token::Text)
                                throw NotSimpleXml(); // elements inside a value
                            x.append_text(value);
                        }
                        text = QString::fromUtf8(value);
                        has_value = true;
                        inline_string = false;
                    } else if (x.name() == "is") {
                        text = quick_string_item(x);
                        inline_string = true;
                        has_value = true;
                    } else {
                        x.skip_element();
                    }
                    break;
                }
            }
            builder.end_cell(std::move(text), has_value, inline_string);
        }
    }
}

// What a file that is no zip is, by its first bytes: an OLE compound file holds an old
// .xls workbook, or a new one encrypted with a password (its "EncryptionInfo" stream).
[[noreturn]] void refuse_not_zip(const QByteArray &bytes, const QString &why)
{
    static const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.startsWith(ole)) {
        static const QByteArray encryption_info = QByteArray::fromRawData(
            reinterpret_cast<const char *>(u"EncryptionInfo"), qsizetype(sizeof(u"EncryptionInfo") - 2));
        if (bytes.contains(encryption_info))
            throw SheetReadError(Kind::Encrypted, QString());
        throw SheetReadError(Kind::OldExcel, QString());
    }
    throw SheetReadError(Kind::NotWorkbook, why);
}

// A zip that is an OpenDocument file says so in its first part, "mimetype".
void refuse_open_document(const Archive &zip)
{
    const QString mimetype = QStringLiteral("mimetype");
    if (zip.has(mimetype) && zip.read(mimetype).startsWith("application/vnd.oasis.opendocument"))
        throw SheetReadError(Kind::OpenDocument, QString());
}

Sheet read_sheet_part(const Archive &zip, const QString &part, const WorkbookParts &book, const XlsxLimits &limits,
                      const SheetProgress &progress, SheetRowSink &sink)
{
    // The progress counts the strings' bytes and then the sheet's, so that a stop is
    // heard while either is unpacked.
    const bool has_strings = !book.shared_strings.isEmpty() && zip.has(book.shared_strings);
    const qint64 strings_size = has_strings ? zip.size_of(book.shared_strings) : 0;
    const qint64 total = strings_size + zip.size_of(part);
    const auto told = [&progress, total](qint64 before) -> SheetProgress {
        if (!progress)
            return {};
        return [&progress, total, before](qint64 done, qint64) { return progress(before + done, std::max(total, before + done)); };
    };
    // A sheet cannot refer to more strings than it has cells, and a cell that refers to
    // one takes some 20 bytes of the sheet (<c t="s"><v>0</v></c>): strings beyond what
    // the sheet's size allows are refused before they fill the memory.
    XlsxLimits string_limits = limits;
    string_limits.cells = std::min(limits.cells, std::max<qint64>(1024, zip.size_of(part) / 16));
    const QStringList strings =
        has_strings ? read_shared_strings(zip, book.shared_strings, string_limits, told(0)) : QStringList();
    const std::vector<CellFormat> formats = book.styles.isEmpty() || !zip.has(book.styles)
                                                ? std::vector<CellFormat>()
                                                : cell_formats(zip.read(book.styles), book.styles);
    {
        SheetBuilder builder(part, formats, book.date1904, strings, sink);
        const std::unique_ptr<PartDevice> device = zip.stream(part, told(strings_size), limits.sheet_bytes);
        try {
            read_sheet_quickly(*device, builder);
            return builder.finish();
        } catch (const NotSimpleXml &) {
            device->fail(); // stopped, too large or unreadable: no second try
        }
    }
    // Read again by the book: it reads what the quick way leaves alone, and says exactly
    // what is wrong with a damaged part.
    sink.restart();
    SheetBuilder builder(part, formats, book.date1904, strings, sink);
    const std::unique_ptr<PartDevice> device = zip.stream(part, told(strings_size), limits.sheet_bytes);
    read_sheet_by_the_book(part, *device, device.get(), builder);
    return builder.finish();
}

} // namespace

Sheet read_xlsx_rows(const QString &path, SheetRowSink &sink, const XlsxLimits &limits, const SheetProgress &progress,
                     const QString &sheet_name)
{
    FileSource file(path);
    if (!file.open())
        throw SheetReadError(Kind::CannotOpen, file.file().errorString());
    if (file.file().size() > XLSX_MAX_FILE_BYTES)
        throw SheetReadError(Kind::TooLarge, QString());

    std::optional<Archive> zip;
    try {
        zip.emplace(file, limits.part_bytes);
    } catch (const SheetReadError &e) {
        if (!file.file().seek(0))
            throw SheetReadError(Kind::CannotOpen, file.file().errorString());
        const QByteArray bytes = file.file().readAll(); // not a zip: what is it?
        if (file.file().error() != QFileDevice::NoError)
            throw SheetReadError(Kind::CannotOpen, file.file().errorString());
        refuse_not_zip(bytes, e.detail());
    }
    refuse_open_document(*zip);
    const WorkbookParts book = workbook_parts(*zip);

    QStringList visible;
    const WorkbookParts::SheetEntry *chosen = nullptr, *first_worksheet = nullptr;
    for (const WorkbookParts::SheetEntry &entry : book.sheets) {
        if (!entry.worksheet)
            continue;
        if (!first_worksheet)
            first_worksheet = &entry;
        if (!entry.visible)
            continue;
        visible << entry.name;
        if (!chosen || (!sheet_name.isEmpty() && entry.name == sheet_name && chosen->name != sheet_name))
            chosen = &entry;
    }
    // A workbook whose worksheets are all hidden (no spreadsheet saves one) is read all the same.
    if (!chosen)
        chosen = first_worksheet;
    if (!chosen)
        throw SheetReadError(Kind::MissingPart, QStringLiteral("worksheet"));
    Sheet sheet = read_sheet_part(*zip, chosen->part, book, limits, progress, sink);
    sheet.sheet_names = visible;
    sheet.sheet_name = chosen->name;
    return sheet;
}

Sheet read_xlsx_file(const QString &path, const XlsxLimits &limits, const SheetProgress &progress,
                     const QString &sheet_name)
{
    SheetRowCollector rows(limits.cells, path);
    Sheet sheet = read_xlsx_rows(path, rows, limits, progress, sheet_name);
    sheet.rows = std::move(rows.rows);
    return sheet;
}

QString decode_xlsx_escapes(QString text)
{
    qsizetype at = text.indexOf(u"_x");
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (; at >= 0; at = text.indexOf(u"_x", at)) {
        bool escape = at + 7 <= text.size() && text[at + 6] == u'_';
        char16_t code = 0;
        for (qsizetype k = at + 2; escape && k < at + 6; ++k) {
            const char16_t c = text[k].unicode();
            const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : -1;
            escape = digit >= 0;
            code = char16_t(code * 16 + std::max(digit, 0));
        }
        if (!escape) {
            at += 2;
            continue;
        }
        out += QStringView(text).sliced(done, at - done);
        out += QChar(code);
        at += 7;
        done = at;
    }
    out += QStringView(text).sliced(done);
    return out;
}

std::optional<Sheet> read_worksheet_xml(const QByteArray &xml, SheetXmlWay way, const QStringList &shared_strings)
{
    const QString part = QStringLiteral("sheet.xml");
    const std::vector<CellFormat> formats;
    SheetRowCollector rows(XLSX_MAX_CELLS, part);
    SheetBuilder builder(part, formats, false, shared_strings, rows);
    QBuffer in;
    in.setData(xml);
    in.open(QIODevice::ReadOnly);
    if (way == SheetXmlWay::ByTheBook) {
        read_sheet_by_the_book(part, in, nullptr, builder);
    } else {
        try {
            read_sheet_quickly(in, builder);
        } catch (const NotSimpleXml &) {
            return std::nullopt;
        }
    }
    Sheet sheet = builder.finish();
    sheet.rows = std::move(rows.rows);
    return sheet;
}

std::optional<QStringList> read_shared_strings_xml(const QByteArray &xml, SheetXmlWay way)
{
    const QString part = QStringLiteral("sharedStrings.xml");
    const XlsxLimits limits;
    QBuffer in;
    in.setData(xml);
    in.open(QIODevice::ReadOnly);
    if (way == SheetXmlWay::ByTheBook)
        return shared_strings_by_the_book(in, part, nullptr, limits);
    return quick_shared_strings(in, part, limits);
}

} // namespace tarvik
