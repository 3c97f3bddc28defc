#include "exchange/xlsx_reader.h"

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <string>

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
    SheetProgress progress_;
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

    // The part as a device that unpacks it while it is read; `progress` is told the
    // bytes unpacked of the part's stated size.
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

// The strings' texts through QXmlStreamReader; see read_shared_strings().
QStringList shared_strings_by_the_book(const Archive &zip, const QString &part)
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

namespace {

// The rows of a sheet as its cells come, from either way of reading the XML.
class SheetBuilder {
public:
    SheetBuilder(const QString &part, const XlsxLimits &limits, const QStringList &style_currency,
                 const QStringList &strings)
        : part_(part), limits_(limits), style_currency_(style_currency), strings_(strings)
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
        sheet_.rows.push_back(SheetRow{number, {}});
        row_ = &sheet_.rows.back();
        row_->cells.reserve(usual_width_);
        row_has_text_ = false;
        next_column_ = 0;
    }

    // A <c>'s attributes; its value follows through end_cell().
    void start_cell(QStringView ref, QStringView type, QStringView style)
    {
        if (!row_)
            throw SheetReadError(Kind::BadXml, QStringLiteral("%1: cell outside a row").arg(part_));
        column_ = next_column_;
        if (!ref.isEmpty()) {
            qsizetype in_row = 0;
            if (!parse_reference(ref, column_, in_row) || (in_row != 0 && in_row != row_->line) || column_ < next_column_)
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

    void end_cell(QString value, bool has_value)
    {
        if (!has_value)
            return;
        SheetCell cell;
        switch (type_) {
        case Type::Shared: {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= strings_.size())
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: string %2").arg(part_, value));
            cell.text = strings_[index];
            break;
        }
        case Type::Boolean:
            cell.text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            break;
        case Type::Number: {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok)
                throw SheetReadError(Kind::BadXml, QStringLiteral("%1: number %2").arg(part_, value));
            cell.number = number;
            cell.text = std::move(value).trimmed();
            cell.currency = currency_of_style(style_);
            break;
        }
        case Type::Text:
            cell.text = std::move(value);
            break;
        }
        if (cell.text.isEmpty())
            return;
        cells_held_ += column_ + 1 - qsizetype(row_->cells.size());
        if (cells_held_ > limits_.cells)
            throw SheetReadError(Kind::TooLarge, part_);
        row_->cells.resize(size_t(column_));
        row_->cells.push_back(std::move(cell));
        row_has_text_ = true;
    }

    Sheet take()
    {
        finish_row();
        return std::move(sheet_);
    }

private:
    enum class Type { Number, Shared, Boolean, Text };

    void finish_row()
    {
        if (row_ && !row_has_text_)
            sheet_.rows.pop_back();
        else if (row_)
            usual_width_ = row_->cells.size();
        row_ = nullptr;
    }

    qint16 currency_of_style(int style)
    {
        const QString currency = style_currency_.value(style);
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
    const XlsxLimits &limits_;
    const QStringList &style_currency_;
    const QStringList &strings_;
    Sheet sheet_;
    QHash<QString, qint16> currency_index_;
    qsizetype cells_held_ = 0, row_number_ = 0;
    SheetRow *row_ = nullptr;
    bool row_has_text_ = false;
    int next_column_ = 0, column_ = 0, style_ = 0;
    Type type_ = Type::Number;
    std::size_t usual_width_ = 0; // cells of the last row, room made for the next
};

// The sheet through QXmlStreamReader: slow, but it reads any well-formed part and says
// exactly what is wrong with one that is not.
void read_sheet_by_the_book(const QString &part, PartDevice &device, SheetBuilder &builder)
{
    QXmlStreamReader r(&device);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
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
            check(part, r, &device);
            builder.end_cell(std::move(value), has_value);
        }
    }
    check(part, r, &device);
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
                const qsizetype end = find("?>", pos_ + 2);
                const QByteArrayView pi(buf_.constData() + pos_, end - pos_);
                // Only UTF-8 is read here.
                if (pi.startsWith("<?xml ") && pi.contains("encoding") && !pi.contains("UTF-8") && !pi.contains("utf-8"))
                    throw NotSimpleXml();
                pos_ = end + 2;
                continue;
            }
            if (c == '!') {
                if (starts_with("<!--", pos_)) {
                    pos_ = find("-->", pos_ + 4) + 3;
                    continue;
                }
                if (starts_with("<![CDATA[", pos_) && depth_ > 0) {
                    const qsizetype end = find("]]>", pos_ + 9);
                    text_begin_ = pos_ + 9;
                    text_end_ = end;
                    cdata_ = true;
                    pos_ = end + 3;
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
        if (cdata_ || (!raw.contains('&') && !raw.contains('\r'))) {
            to.append(raw);
            return;
        }
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                to.append('\n');
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            } else if (c == '&') {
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
        if (name_end == name_begin)
            throw NotSimpleXml();
        std::vector<std::pair<qsizetype, qsizetype>> names; // attribute names, as offsets
        std::vector<std::pair<qsizetype, qsizetype>> values;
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
            const qsizetype a = i;
            while (!is_name_end(at(i)))
                ++i;
            if (i == a)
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
                if (buf_[i] == '<')
                    throw NotSimpleXml();
                ++i;
            }
            names.emplace_back(a, a_end);
            values.emplace_back(v, i);
            ++i;
        }
        // Offsets only while the buffer may still grow; views once it is complete.
        for (std::size_t k = 0; k < names.size(); ++k) {
            QByteArrayView qualified(buf_.constData() + names[k].first, names[k].second - names[k].first);
            const qsizetype colon = qualified.lastIndexOf(':');
            attributes_.push_back({colon < 0 ? qualified : qualified.sliced(colon + 1), values[k].first, values[k].second});
        }
        const QByteArrayView name(buf_.constData() + name_begin, name_end - name_begin);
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
    return QString::fromUtf8(text);
}

// The strings' texts; a text shared by many cells is one QString that they all share.
// Read the quick way, or by the book when that gives up.
QStringList read_shared_strings(const Archive &zip, const QString &part)
{
    {
        const std::unique_ptr<PartDevice> device = zip.stream(part, {});
        try {
            SimpleXml x(*device);
            QStringList strings;
            for (SimpleXml::Token token; (token = x.next()) != SimpleXml::Token::Done;) {
                if (token != SimpleXml::Token::Start)
                    continue;
                if (x.name() == "si") {
                    strings.append(quick_string_item(x));
                } else if (x.name() == "sst") {
                    // Room for the count the part gives, within reason: it is only a hint.
                    char16_t count[64];
                    const qsizetype n = x.attribute("uniqueCount", count).toLongLong();
                    if (n > 0)
                        strings.reserve(std::min<qsizetype>(n, 1 << 20));
                }
            }
            return strings;
        } catch (const NotSimpleXml &) {
            device->fail();
        }
    }
    return shared_strings_by_the_book(zip, part);
}

void read_sheet_quickly(PartDevice &device, SheetBuilder &builder)
{
    SimpleXml x(device);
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
            bool has_value = false;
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
                    } else if (x.name() == "is") {
                        text = quick_string_item(x);
                        has_value = true;
                    } else {
                        x.skip_element();
                    }
                    break;
                }
            }
            builder.end_cell(std::move(text), has_value);
        }
    }
}

} // namespace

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
    const QStringList strings = zip.has(strings_part) ? read_shared_strings(zip, strings_part) : QStringList();
    const QString styles_part = QStringLiteral("xl/styles.xml");
    const QStringList style_currency = zip.has(styles_part) ? format_currencies(zip.read(styles_part)) : QStringList();

    const auto read = [&](auto &&parse) {
        SheetBuilder builder(part, limits, style_currency, strings);
        const std::unique_ptr<PartDevice> device = zip.stream(part, progress);
        parse(*device, builder);
        return builder.take();
    };
    try {
        return read([](PartDevice &device, SheetBuilder &builder) {
            try {
                read_sheet_quickly(device, builder);
            } catch (const NotSimpleXml &) {
                device.fail(); // stopped, too large or unreadable: no second try
                throw;
            }
        });
    } catch (const NotSimpleXml &) {
        // Read again by the book: it reads what the quick way leaves alone, and says
        // exactly what is wrong with a damaged part.
    }
    return read([&part](PartDevice &device, SheetBuilder &builder) { read_sheet_by_the_book(part, device, builder); });
}

} // namespace tarvik
