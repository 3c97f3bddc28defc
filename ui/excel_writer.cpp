#include "ui/excel_writer.h"

#include "app/errors.h"

#include <xlsxwriter.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace tarvik {
namespace {

constexpr lxw_color_t kHeaderFill = 0x2E3B4E;
constexpr lxw_color_t kHeaderText = 0xFFFFFF;

// libxlsxwriter opens files by name: UTF-8 on Windows (it widens them itself), the local
// file name encoding elsewhere.
QByteArray native_name(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

std::filesystem::path fs_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

[[noreturn]] void fail(lxw_error error) { throw Error(QString::fromUtf8(lxw_strerror(error))); }

// Characters as a reader counts them: a surrogate pair is one.
qsizetype character_count(QStringView text)
{
    qsizetype n = text.size();
    for (const QChar c : text)
        n -= c.isLowSurrogate();
    return n;
}

QStringView cut_to_cell_limit(QStringView text)
{
    if (text.size() <= EXCEL_MAX_CELL_CHARACTERS)
        return text;
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < EXCEL_MAX_CELL_CHARACTERS; ++characters)
        end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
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

// A workbook given up on (a failure, a cancel) is freed without being written out,
// which would cost as much as the rows written so far.
struct WorkbookCloser {
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};

// Turns QString cells into the NUL-terminated UTF-8 the library takes, reusing one buffer.
class Utf8Buffer {
public:
    const char *operator()(QStringView text)
    {
        const qsizetype needed = encoder_.requiredSpace(text.size()) + 1;
        if (buffer_.size() < std::size_t(needed))
            buffer_.resize(std::size_t(needed));
        char *end = encoder_.appendToBuffer(buffer_.data(), text);
        *end = '\0';
        return buffer_.data();
    }

private:
    QStringEncoder encoder_{QStringEncoder::Utf8};
    std::vector<char> buffer_;
};

} // namespace

double excel_column_width(qsizetype characters) { return (double(characters) + 2.0) * 1.2; }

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
    if (row_count + 1 > LXW_ROW_MAX)
        fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const auto columns = lxw_col_t(column_list.size());

    TemporaryTarget temporary(path);
    const QByteArray file_name = native_name(temporary.path());
    // Rows go to disk as they are written, so memory stays flat for any size of table;
    // the price is writing strictly row by row, which is how the rows come anyway.
    // Strings are stored inline in the cells in this mode.
    QByteArray tmpdir = native_name(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(file_name.constData(), &options));
    if (!workbook)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format *header_format = workbook_add_format(workbook.get());
    if (!sheet || !header_format)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    format_set_bold(header_format);
    format_set_font_color(header_format, kHeaderText);
    format_set_pattern(header_format, LXW_PATTERN_SOLID);
    format_set_fg_color(header_format, kHeaderFill);
    format_set_bg_color(header_format, kHeaderFill);
    format_set_align(header_format, LXW_ALIGN_CENTER);
    format_set_align(header_format, LXW_ALIGN_VERTICAL_CENTER);

    Utf8Buffer utf8;
    std::vector<qsizetype> longest(columns, 0);
    const auto write = [&](lxw_row_t row, lxw_col_t column, QStringView text, lxw_format *format) {
        text = cut_to_cell_limit(text);
        longest[column] = std::max(longest[column], character_count(text));
        // Written as a string whatever it looks like: "=1+1" must not become a formula.
        if (text.isEmpty() && !format)
            return;
        if (const lxw_error error = worksheet_write_string(sheet, row, column, utf8(text), format))
            fail(error);
    };

    // One number format per currency, made when a price in it first comes.
    QHash<QString, lxw_format *> price_formats;
    const auto price_format = [&](QStringView currency) {
        const QString key = currency.toString();
        lxw_format *&format = price_formats[key];
        if (!format) {
            format = workbook_add_format(workbook.get());
            if (!format)
                fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
            format_set_num_format(format, utf8(excel_price_format(key)));
        }
        return format;
    };
    // A count or price whose text is not one (never the case for the table's own cells)
    // goes out as the text it is rather than as a wrong number.
    const auto write_number = [&](lxw_row_t row, lxw_col_t column, QStringView text, ExcelCellKind kind) {
        if (text.isEmpty())
            return false;
        bool ok = false;
        double value = 0;
        lxw_format *format = nullptr;
        if (kind == ExcelCellKind::Count) {
            const qlonglong count = text.toLongLong(&ok);
            value = double(count);
        } else {
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            value = text.first(space < 0 ? text.size() : space).toDouble(&ok);
            ok = ok && std::isfinite(value);
            if (ok)
                format = price_format(space < 0 ? QStringView() : text.sliced(space + 1).trimmed());
        }
        if (!ok)
            return false;
        longest[column] = std::max(longest[column], character_count(text));
        if (const lxw_error error = worksheet_write_number(sheet, row, column, value, format))
            fail(error);
        return true;
    };

    for (lxw_col_t c = 0; c < columns; ++c)
        write(0, c, column_list[c].header, header_format);
    std::vector<QStringView> cells(columns);
    for (qsizetype r = 0; r < row_count; ++r) {
        std::fill(cells.begin(), cells.end(), QStringView());
        row_cells(r, cells.data());
        for (lxw_col_t c = 0; c < columns; ++c) {
            const ExcelCellKind kind = column_list[c].kind;
            if (kind != ExcelCellKind::Text && write_number(lxw_row_t(r + 1), c, cells[c], kind))
                continue;
            write(lxw_row_t(r + 1), c, cells[c], nullptr);
        }
        if ((r + 1) % progress_every == 0)
            go_on(r + 1);
    }
    // Column widths may follow the rows: the library writes them when it closes.
    for (lxw_col_t c = 0; c < columns; ++c) {
        if (const lxw_error error = worksheet_set_column(sheet, c, c, excel_column_width(longest[c]), nullptr))
            fail(error);
    }

    if (const lxw_error error = workbook_close(workbook.release()))
        fail(error);
    // The last chance to stop: after this the file is in place.
    go_on(row_count);
    temporary.commit(path);
}

} // namespace tarvik
