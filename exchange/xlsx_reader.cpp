#include "exchange/xlsx_reader.h"

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>

#include <memory>
#include <vector>

namespace tarvik {
namespace {

using Kind = SheetReadError::Kind;

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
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
    const SheetProgress &progress_;
    bool cancelled_ = false, too_large_ = false;
    QString zip_error_;
};

class Archive {
public:
    // The archive reads from `bytes`, which must outlive it.
    Archive(const QByteArray &bytes, qint64 part_limit) : part_limit_(part_limit)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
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

    // The part unpacked, at most the part limit: what the archive says of its size is
    // checked first, and what comes out is counted as it comes.
    QByteArray read(const QString &name) const
    {
        const zip_int64_t index = index_of(name);
        if (index < 0)
            throw SheetReadError(Kind::MissingPart, name);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
            && stat.size > zip_uint64_t(part_limit_))
            throw SheetReadError(Kind::TooLarge, name);
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_.get(), zip_uint64_t(index), 0));
        if (!file)
            throw SheetReadError(Kind::NotWorkbook, QString::fromUtf8(zip_strerror(zip_.get())));
        QByteArray out;
        if (stat.valid & ZIP_STAT_SIZE)
            out.reserve(qsizetype(stat.size));
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                throw SheetReadError(Kind::NotWorkbook,
                                     name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(file.get())));
            if (got == 0)
                break;
            if (out.size() + got > part_limit_)
                throw SheetReadError(Kind::TooLarge, name);
            out.append(buffer, qsizetype(got));
        }
        return out;
    }

    // The part as a device that unpacks it while it is read; `progress` (which must
    // outlive the device) is told the bytes unpacked of the part's stated size.
    std::unique_ptr<PartDevice> stream(const QString &name, const SheetProgress &progress) const
    {
        const zip_int64_t index = index_of(name);
        if (index < 0)
            throw SheetReadError(Kind::MissingPart, name);
        zip_stat_t stat;
        zip_stat_init(&stat);
        qint64 size = 0;
        if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            if (stat.size > zip_uint64_t(part_limit_))
                throw SheetReadError(Kind::TooLarge, name);
            size = qint64(stat.size);
        }
        zip_file_t *file = zip_fopen_index(zip_.get(), zip_uint64_t(index), 0);
        if (!file)
            throw SheetReadError(Kind::NotWorkbook, QString::fromUtf8(zip_strerror(zip_.get())));
        return std::make_unique<PartDevice>(file, name, part_limit_, size, progress);
    }

private:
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

// The relationship id of the workbook's first sheet.
QString first_sheet_id(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"sheet") {
            for (const QXmlStreamAttribute &a : r.attributes()) {
                if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                    return a.value().toString();
            }
            return {};
        }
    }
    check(QStringLiteral("xl/workbook.xml"), r);
    return {};
}

QString sheet_part(const Archive &zip)
{
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    if (!zip.has(QStringLiteral("xl/workbook.xml")))
        throw SheetReadError(Kind::NotWorkbook, QStringLiteral("xl/workbook.xml"));
    const QString id = first_sheet_id(zip.read(QStringLiteral("xl/workbook.xml")));
    const QString rels = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (id.isEmpty() || !zip.has(rels))
        return fallback;
    QXmlStreamReader r(zip.read(rels));
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"Relationship")
            continue;
        const auto a = r.attributes();
        if (a.value(QLatin1String("Id")) != id)
            continue;
        QString target = a.value(QLatin1String("Target")).toString();
        if (target.startsWith(u'/'))
            return target.mid(1);
        while (target.startsWith(QLatin1String("./")))
            target = target.mid(2);
        return QStringLiteral("xl/") + target;
    }
    check(rels, r);
    return fallback;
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
            else if (r.name() == u"t" && phonetic == 0)
                text += r.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (r.isEndElement()) {
            if (r.name() == u"rPh")
                --phonetic;
            else if (r.name() == end)
                break;
        }
    }
    return text;
}

// The strings' texts; a text shared by many cells is one QString that they all share.
QStringList shared_strings(const Archive &zip, const QString &part)
{
    const std::unique_ptr<PartDevice> device = zip.stream(part, {});
    QStringList strings;
    QXmlStreamReader r(device.get());
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == u"si") {
            strings.append(string_item(r));
        } else if (r.name() == u"sst") {
            // Room for the count the part gives, within reason: it is only a hint.
            const qsizetype count = r.attributes().value(QLatin1String("uniqueCount")).toLongLong();
            if (count > 0)
                strings.reserve(std::min<qsizetype>(count, 1 << 20));
        }
    }
    check(part, r, device.get());
    return strings;
}

// The currency of each cell format (cellXfs), by index; empty where none.
QStringList format_currencies(const QByteArray &xml)
{
    QHash<int, QString> codes;
    QStringList out;
    QXmlStreamReader r(xml);
    bool in_cell_xfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.name() == u"cellXfs")
            in_cell_xfs = false;
        if (!r.isStartElement())
            continue;
        const auto a = r.attributes();
        if (r.name() == u"numFmt")
            codes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        else if (r.name() == u"cellXfs")
            in_cell_xfs = true;
        else if (in_cell_xfs && r.name() == u"xf")
            out.append(currency_of_number_format(codes.value(a.value(QLatin1String("numFmtId")).toInt())));
    }
    check(QStringLiteral("xl/styles.xml"), r);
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

Sheet read_xlsx_file(const QString &path, const XlsxLimits &limits, const SheetProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SheetReadError(Kind::CannotOpen, file.errorString());
    if (file.size() > XLSX_MAX_FILE_BYTES)
        throw SheetReadError(Kind::TooLarge, QString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SheetReadError(Kind::CannotOpen, file.errorString());
    file.close();

    const Archive zip(bytes, limits.part_bytes);
    const QString part = sheet_part(zip);
    const QString strings_part = QStringLiteral("xl/sharedStrings.xml");
    const QStringList strings = zip.has(strings_part) ? shared_strings(zip, strings_part) : QStringList();
    const QString styles_part = QStringLiteral("xl/styles.xml");
    const QStringList style_currency = zip.has(styles_part) ? format_currencies(zip.read(styles_part)) : QStringList();

    Sheet sheet;
    QHash<QString, qint16> currency_index;
    const auto currency_of_style = [&](int style) -> qint16 {
        const QString currency = style_currency.value(style);
        if (currency.isEmpty())
            return -1;
        auto it = currency_index.find(currency);
        if (it == currency_index.end()) {
            it = currency_index.insert(currency, qint16(sheet.currencies.size()));
            sheet.currencies.append(currency);
        }
        return *it;
    };

    const std::unique_ptr<PartDevice> device = zip.stream(part, progress);
    QXmlStreamReader r(device.get());
    qsizetype cells_held = 0;
    qsizetype row_number = 0;
    SheetRow *row = nullptr;
    bool row_has_text = false;
    int next_column = 0;
    std::size_t usual_width = 0; // cells of the last row, room made for the next
    const auto finish_row = [&] {
        if (row && !row_has_text)
            sheet.rows.pop_back();
        else if (row)
            usual_width = row->cells.size();
        row = nullptr;
    };
    enum class Type { Number, Shared, Boolean, Text };
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = r.name();
        if (element == u"row") {
            finish_row();
            qsizetype number = row_number + 1;
            const auto ref = r.attributes().value(QLatin1String("r"));
            if (!ref.isEmpty()) {
                bool ok = false;
                number = ref.toLongLong(&ok);
                if (!ok || number <= row_number || number > 1048576)
                    throw SheetReadError(Kind::BadXml, QStringLiteral("%1: row %2").arg(part, ref.toString()));
            }
            row_number = number;
            sheet.rows.push_back(SheetRow{number, {}});
            row = &sheet.rows.back();
            row->cells.reserve(usual_width);
            row_has_text = false;
            next_column = 0;
        } else if (element == u"c") {
            if (!row)
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: cell outside a row").arg(part));
            int column = next_column;
            Type type = Type::Number;
            int style = 0;
            {
                // Views into the reader's buffer: good only until the next token.
                const QXmlStreamAttributes a = r.attributes();
                const auto ref = a.value(QLatin1String("r"));
                if (!ref.isEmpty()) {
                    qsizetype in_row = 0;
                    if (!parse_reference(ref, column, in_row) || (in_row != 0 && in_row != row->line)
                        || column < next_column)
                        throw SheetReadError(Kind::BadXml, QStringLiteral("%1: cell %2").arg(part, ref.toString()));
                }
                const auto t = a.value(QLatin1String("t"));
                if (t == u"s")
                    type = Type::Shared;
                else if (t == u"b")
                    type = Type::Boolean;
                else if (!t.isEmpty() && t != u"n")
                    type = Type::Text; // inlineStr, str (a formula's text), e (an error such as #N/A)
                style = a.value(QLatin1String("s")).toInt();
            }
            next_column = column + 1;
            QString value;
            bool has_value = false;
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
                } else if (r.name() == u"is") {
                    value = string_item(r);
                    has_value = true;
                } else {
                    r.skipCurrentElement();
                }
            }
            check(part, r, device.get());
            if (!has_value)
                continue;
            SheetCell cell;
            switch (type) {
            case Type::Shared: {
                bool ok = false;
                const qsizetype index = value.toLongLong(&ok);
                if (!ok || index < 0 || index >= strings.size())
                    throw SheetReadError(Kind::BadXml, QStringLiteral("%1: string %2").arg(part, value));
                cell.text = strings[index];
                break;
            }
            case Type::Boolean:
                cell.text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                break;
            case Type::Number: {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok)
                    throw SheetReadError(Kind::BadXml, QStringLiteral("%1: number %2").arg(part, value));
                cell.number = number;
                cell.text = std::move(value).trimmed();
                cell.currency = currency_of_style(style);
                break;
            }
            case Type::Text:
                cell.text = std::move(value);
                break;
            }
            if (cell.text.isEmpty())
                continue;
            cells_held += column + 1 - qsizetype(row->cells.size());
            if (cells_held > limits.cells)
                throw SheetReadError(Kind::TooLarge, part);
            row->cells.resize(size_t(column));
            row->cells.push_back(std::move(cell));
            row_has_text = true;
        }
    }
    check(part, r, device.get());
    finish_row();
    return sheet;
}

} // namespace tarvik
