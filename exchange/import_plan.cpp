#include "exchange/import_plan.h"

#include "exchange/csv_reader.h"
#include "exchange/xlsx_reader.h"
#include "store/database.h"
#include "store/sql.h"
#include "store/text_rules.h"
#include "base/number_text.h"
#include "base/texts.h"

#include <QDate>
#include <QStringEncoder>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

// Headers compared without case, spaces or the difference between the four i's.
QString header_key(const QString &header)
{
    QString out;
    out.reserve(header.size());
    for (const QChar c : header) {
        if (c.isSpace())
            continue;
        if (c == u'İ' || c == u'I' || c == u'ı')
            out += u'i';
        else
            out += c.toLower();
    }
    return out;
}

const QHash<QString, ImportField> &header_fields()
{
    static const QHash<QString, ImportField> fields = [] {
        QHash<QString, ImportField> out;
        for (const TextTable &table : {TR, EN}) {
            const QStringList headers = table.headers();
            // Column 0 is the id, which an import never writes.
            for (int column = 1; column < headers.size() && column <= int(ImportField::Notes) + 1; ++column)
                out.insert(header_key(headers[column]), ImportField(column - 1));
            out.insert(header_key(table[u"import.column.currency"]), ImportField::Currency);
        }
        return out;
    }();
    return fields;
}

bool is_text_field(ImportField f)
{
    return f != ImportField::Quantity && f != ImportField::Price && f != ImportField::Currency;
}

// What the store's text rule counts each stored text as.
TextKind text_kind_of(ImportField f)
{
    return f == ImportField::Code || f == ImportField::Barcode || f == ImportField::Category ? TextKind::Key
                                                                                             : TextKind::Free;
}

bool all_digits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<std::int64_t> read_quantity(const SheetCell &cell)
{
    if (cell.number) {
        const double v = *cell.number;
        if (v < 0 || v > double(IMPORT_QUANTITY_MAX) || v != std::floor(v))
            return std::nullopt;
        return std::int64_t(v);
    }
    const QString text = cell.text.trimmed();
    if (auto n = read_count(text, TextTable::Language::Turkish, 0, IMPORT_QUANTITY_MAX))
        return n;
    return read_count(text, TextTable::Language::English, 0, IMPORT_QUANTITY_MAX);
}

// A number's whole digits, at least `digits` of them.
QString whole_number_text(double v, int digits)
{
    const qint64 whole = qint64(v);
    QString text = QString::number(whole < 0 ? -whole : whole);
    if (text.size() < digits)
        text.prepend(QString(digits - text.size(), u'0'));
    return whole < 0 ? u'-' + text : text;
}

// Spreadsheets keep 15 significant digits; a whole number from 10^15 on is not exact.
constexpr double kExactWholeLimit = 1e15;

} // namespace

std::optional<ImportField> import_field_of_header(const QString &header)
{
    const auto &fields = header_fields();
    const auto it = fields.find(header_key(header));
    if (it == fields.end())
        return std::nullopt;
    return *it;
}

qsizetype import_text_limit(ImportField field) { return text_limit(text_kind_of(field)); }

std::optional<double> read_import_price(const QString &text, QString *currency)
{
    const QString t = text.trimmed();
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] >= u'0' && t[i] <= u'9') {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return std::nullopt;
    const QString prefix = t.left(first).trimmed();
    const QString suffix = t.mid(last + 1).trimmed();
    if (!prefix.isEmpty() && !suffix.isEmpty())
        return std::nullopt;
    QString named;
    if (!prefix.isEmpty() || !suffix.isEmpty()) {
        named = currency_code_of(prefix.isEmpty() ? suffix : prefix);
        if (named.isEmpty())
            return std::nullopt;
    }
    const QString amount = t.mid(first, last - first + 1);
    // The mark that comes last is the decimal one when both are there; a lone "." reads
    // the Turkish way and a lone "," the English way, so that a mark followed by exactly
    // three digits groups them in both, and by one or two is the decimal point.
    const qsizetype dot = amount.lastIndexOf(u'.'), comma = amount.lastIndexOf(u',');
    const TextTable::Language language = (dot >= 0 && comma >= 0) ? (comma > dot ? TextTable::Language::Turkish
                                                                                  : TextTable::Language::English)
                                         : dot >= 0 ? TextTable::Language::Turkish
                                                    : TextTable::Language::English;
    const auto value = read_amount(amount, language, 2, IMPORT_PRICE_MAX);
    if (value && currency)
        *currency = named;
    return value;
}

QString import_cell_text(const SheetCell &cell, const QString &date_format)
{
    if (!cell.number || !std::isfinite(*cell.number))
        return cell.text.trimmed();
    const double v = *cell.number;
    if (cell.date && v >= 0 && v < 2958466) { // up to 9999-12-31
        const double days = std::floor(v);
        const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
        QString text = date.toString(date_format.isEmpty() ? QStringLiteral("dd.MM.yyyy") : date_format);
        const int minutes = int(std::lround((v - days) * 24 * 60));
        if (minutes > 0 && minutes < 24 * 60)
            text += QLatin1Char(' ') + QTime(minutes / 60, minutes % 60).toString(QStringLiteral("HH:mm"));
        return text;
    }
    if (v == std::floor(v) && std::fabs(v) < kExactWholeLimit)
        return whole_number_text(v, cell.digits);
    // A fraction as the file writes it; the shortest form when the file's has an exponent.
    const QString written = cell.text.trimmed();
    if (!written.contains(u'e') && !written.contains(u'E'))
        return written;
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool import_code_lost_to_number(const SheetCell &cell)
{
    if (!cell.number || cell.date)
        return false;
    return cell.exponent || !std::isfinite(*cell.number) || std::fabs(*cell.number) >= kExactWholeLimit;
}

bool import_barcode_looks_shortened(QStringView barcode)
{
    if (!all_digits(barcode) || barcode.size() < 7 || barcode.size() > 12)
        return false;
    if (barcode.size() == 8 || barcode.size() == 12) {
        // The GTIN check digit: weights 3 and 1 from the right, the check digit left out.
        int sum = 0;
        for (qsizetype i = barcode.size() - 2, weight = 3; i >= 0; --i, weight = 4 - weight)
            sum += (barcode[i].unicode() - u'0') * int(weight);
        if ((10 - sum % 10) % 10 == barcode.back().unicode() - u'0')
            return false;
    }
    return true;
}

namespace {

// Builds a catalogue from the store's rows. The few currencies that all products use are
// one QString each, shared, rather than one per product.
class CatalogueBuilder {
public:
    void add(const ProductCells &p)
    {
        const auto text = [&p](ProductCells::Text t) { return QString::fromUtf8(p.text[t]); };
        const QString code = text(ProductCells::CODE);
        catalogue.by_code.insert(code, ImportCatalogue::Product{p.id, p.quantity, currency(p.text[ProductCells::CURRENCY])});
        if (!p.is_null[ProductCells::BARCODE])
            catalogue.code_of_barcode.insert(text(ProductCells::BARCODE), code);
    }

    ImportCatalogue catalogue;

private:
    QString currency(QByteArrayView bytes)
    {
        for (const auto &[key, value] : currencies_) {
            if (key == bytes)
                return value;
        }
        QString value = QString::fromUtf8(bytes);
        if (currencies_.size() < 16)
            currencies_.emplace_back(bytes.toByteArray(), value);
        return value;
    }

    std::vector<std::pair<QByteArray, QString>> currencies_;
};

} // namespace

ImportCatalogue ImportCatalogue::read(Database &db)
{
    CatalogueBuilder builder;
    db.for_each_product_cells([&builder](const ProductCells &p) { builder.add(p); });
    return std::move(builder.catalogue);
}

ImportCatalogue ImportCatalogue::read(const sql::Address &store)
{
    CatalogueBuilder builder;
    Database::read_product_cells(store, [&builder](const ProductCells &p) { builder.add(p); });
    return std::move(builder.catalogue);
}

bool ImportPlan::has(ImportField field) const
{
    for (const auto &f : fields) {
        if (f == field)
            return true;
    }
    return false;
}

std::vector<int> ImportPlan::unmatched_columns() const
{
    std::vector<int> out;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (!fields[c])
            out.push_back(int(c));
    }
    return out;
}

void ImportRow::set_texts(const std::array<QString, IMPORT_FIELD_COUNT> &texts)
{
    QStringEncoder utf8(QStringEncoder::Utf8);
    qsizetype room = 0;
    for (const QString &t : texts)
        room += utf8.requiredSpace(t.size());
    // Encoded into room for the worst case, then cut to what it took.
    QByteArray out(room, Qt::Uninitialized);
    char *at = out.data();
    for (std::size_t f = 0; f < texts.size(); ++f) {
        at = utf8.appendToBuffer(at, texts[f]);
        ends_[f] = quint32(at - out.constData());
    }
    out.truncate(at - out.constData());
    out.squeeze();
    texts_ = std::move(out);
}

namespace {

// The first row of a plan with each text of one field: the rows are the index's storage,
// and each slot holds a row's number (a plan of a million rows needs a few megabytes).
class FirstRowOf {
public:
    explicit FirstRowOf(ImportField field) : field_(field) {}

    // The row holding `text`, or -1.
    qsizetype find(const std::deque<ImportRow> &rows, QByteArrayView text) const
    {
        if (slots_.empty())
            return -1;
        for (std::size_t slot = qHash(text) & (slots_.size() - 1); slots_[slot] >= 0;
             slot = (slot + 1) & (slots_.size() - 1)) {
            if (rows[std::size_t(slots_[slot])].utf8(field_) == text)
                return slots_[slot];
        }
        return -1;
    }

    // Notes row `index` (in `rows` already) as the first with its text.
    void add(const std::deque<ImportRow> &rows, qsizetype index)
    {
        if ((count_ + 1) * 2 > qsizetype(slots_.size()))
            grow(rows);
        std::size_t slot = qHash(rows[std::size_t(index)].utf8(field_)) & (slots_.size() - 1);
        while (slots_[slot] >= 0)
            slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = qint32(index);
        ++count_;
    }

private:
    void grow(const std::deque<ImportRow> &rows)
    {
        std::vector<qint32> old(std::max<std::size_t>(64, slots_.size() * 2), -1);
        old.swap(slots_);
        for (const qint32 index : old) {
            if (index < 0)
                continue;
            std::size_t slot = qHash(rows[std::size_t(index)].utf8(field_)) & (slots_.size() - 1);
            while (slots_[slot] >= 0)
                slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = index;
        }
    }

    ImportField field_;
    std::vector<qint32> slots_;
    qsizetype count_ = 0;
};

} // namespace

struct ImportPlanner::State {
    ImportPlan plan;
    bool headers_read = false;
    std::array<int, IMPORT_FIELD_COUNT> column_of{};
    FirstRowOf codes{ImportField::Code}, barcodes{ImportField::Barcode};
    // The few currencies of a sheet, one QString each, shared by the rows.
    QHash<QString, QString> currencies;

    QString shared_currency(const QString &code)
    {
        const auto it = currencies.constFind(code);
        if (it != currencies.cend())
            return *it;
        if (currencies.size() < 64)
            currencies.insert(code, code);
        return code;
    }
};

ImportPlanner::ImportPlanner(const ImportCatalogue &catalogue, const ImportOptions &options)
    : catalogue_(catalogue), options_(options), state_(std::make_unique<State>())
{
}

ImportPlanner::~ImportPlanner() = default;

void ImportPlanner::restart() { state_ = std::make_unique<State>(); }

void ImportPlanner::add(const SheetRow &source, const QStringList &currencies)
{
    State &st = *state_;
    ImportPlan &plan = st.plan;
    if (!st.headers_read) {
        st.headers_read = true;
        for (const SheetCell &cell : source.cells)
            plan.headers << cell.text.trimmed();
        plan.fields.resize(std::size_t(plan.headers.size()));
        for (qsizetype c = 0; c < plan.headers.size(); ++c) {
            plan.fields[std::size_t(c)] = options_.columns.contains(int(c)) ? options_.columns.value(int(c))
                                                                            : import_field_of_header(plan.headers[c]);
        }
        // A field named by two columns is read from the first.
        st.column_of.fill(-1);
        for (std::size_t c = 0; c < plan.fields.size(); ++c) {
            if (plan.fields[c] && st.column_of[std::size_t(*plan.fields[c])] < 0)
                st.column_of[std::size_t(*plan.fields[c])] = int(c);
        }
        plan.refused = st.column_of[std::size_t(ImportField::Code)] < 0;
        return;
    }
    if (plan.refused)
        return;
    const auto &column_of = st.column_of;
    const auto has = [&column_of](ImportField f) { return column_of[std::size_t(f)] >= 0; };
    static const SheetCell empty;
    const auto cell = [&column_of, &source](ImportField f) -> const SheetCell & {
        const int c = column_of[std::size_t(f)];
        return c >= 0 && std::size_t(c) < source.cells.size() ? source.cells[std::size_t(c)] : empty;
    };

    ImportRow row;
    row.line = source.line;
    std::array<QString, IMPORT_FIELD_COUNT> text;
    for (int f = 0; f < IMPORT_FIELD_COUNT; ++f) {
        const auto field = ImportField(f);
        if (has(field) && is_text_field(field))
            text[std::size_t(f)] = import_cell_text(cell(field), options_.date_format);
    }
    const QString &code = text[std::size_t(ImportField::Code)];
    const QString &barcode = text[std::size_t(ImportField::Barcode)];
    const auto problem = [&row](ImportProblem p) {
        if (row.problem == ImportProblem::None)
            row.problem = p;
    };
    // The store's text rule (store/text_rules.h): on a server such a text would be cut at
    // its zero or fail the whole import on an index.
    const auto text_problem = [&row, &problem](ImportField field, const QString &t) {
        if (row.problem != ImportProblem::None)
            return;
        const TextFault fault = text_fault(t, text_kind_of(field));
        if (fault == TextFault::None)
            return;
        problem(fault == TextFault::TooLong ? ImportProblem::TextTooLong : ImportProblem::ZeroCharacter);
        row.problem_field = field;
    };
    for (const ImportField field : {ImportField::Code, ImportField::Barcode}) {
        if (row.problem == ImportProblem::None && has(field) && import_code_lost_to_number(cell(field))) {
            problem(ImportProblem::CodeIsNumber);
            row.problem_field = field;
        }
    }
    for (int f = 0; f < IMPORT_FIELD_COUNT; ++f)
        text_problem(ImportField(f), text[std::size_t(f)]);
    if (code.isEmpty())
        problem(ImportProblem::MissingCode);
    const auto existing = code.isEmpty() ? catalogue_.by_code.end() : catalogue_.by_code.find(code);
    if (existing != catalogue_.by_code.end()) {
        row.existing_id = existing->id;
        row.current_quantity = existing->quantity;
    }

    // Codes and barcodes given twice: every line of a code given twice is a problem, the
    // first one too (which of them is meant is for the user to say), and names the last
    // other line; a barcode given twice keeps its first line.
    row.set_texts(text);
    const qsizetype first_of_code = code.isEmpty() ? -1 : st.codes.find(plan.rows, row.utf8(ImportField::Code));
    const qsizetype first_of_barcode =
        barcode.isEmpty() ? -1 : st.barcodes.find(plan.rows, row.utf8(ImportField::Barcode));
    if (first_of_code >= 0) {
        row.problem = ImportProblem::DuplicateCode;
        row.other_line = plan.rows[std::size_t(first_of_code)].line;
    }
    if (first_of_barcode >= 0) {
        problem(ImportProblem::DuplicateBarcode);
        if (row.problem == ImportProblem::DuplicateBarcode)
            row.other_line = plan.rows[std::size_t(first_of_barcode)].line;
    }
    if (!barcode.isEmpty()) {
        const auto owner = catalogue_.code_of_barcode.find(barcode);
        if (owner != catalogue_.code_of_barcode.end() && *owner != code)
            problem(ImportProblem::BarcodeTaken);
    }
    if (text[std::size_t(ImportField::Name)].isEmpty() && (has(ImportField::Name) || !row.existing_id))
        problem(ImportProblem::MissingName);

    if (has(ImportField::Quantity)) {
        const SheetCell &q = cell(ImportField::Quantity);
        if (q.text.trimmed().isEmpty() && !q.number) {
            if (!row.existing_id)
                row.quantity = 0; // an empty cell leaves a stored quantity as it is
        } else if (const auto n = read_quantity(q)) {
            row.quantity = n;
        } else {
            problem(ImportProblem::BadQuantity);
        }
    }
    QString currency;
    if (has(ImportField::Price)) {
        const SheetCell &p = cell(ImportField::Price);
        if (p.number) {
            const double v = std::round(*p.number * 100.0) / 100.0;
            if (*p.number < 0 || v > IMPORT_PRICE_MAX || !std::isfinite(v))
                problem(ImportProblem::BadPrice);
            else
                row.price = v;
            if (p.currency >= 0)
                currency = currencies.value(p.currency);
        } else if (p.text.trimmed().isEmpty()) {
            row.price = 0.0;
        } else if (const auto v = read_import_price(p.text, &currency)) {
            row.price = v;
        } else {
            problem(ImportProblem::BadPrice);
        }
    }
    if (currency.isEmpty() && has(ImportField::Currency)) {
        const QString named = cell(ImportField::Currency).text.trimmed();
        currency = currency_code_of(named);
        if (currency.isEmpty())
            currency = named;
    }
    if (currency.isEmpty() && existing != catalogue_.by_code.end())
        currency = existing->currency;
    row.currency = st.shared_currency(currency.isEmpty() ? QStringLiteral("TRY") : currency);
    text_problem(ImportField::Currency, row.currency);

    const qsizetype index = qsizetype(plan.rows.size());
    plan.rows.push_back(std::move(row));
    ImportRow &added = plan.rows.back();
    if (first_of_code >= 0) {
        ImportRow &earlier = plan.rows[std::size_t(first_of_code)];
        earlier.problem = ImportProblem::DuplicateCode;
        earlier.other_line = added.line;
        earlier.action = ImportAction::Problem;
    } else if (!code.isEmpty()) {
        st.codes.add(plan.rows, index);
    }
    if (first_of_barcode < 0 && !barcode.isEmpty())
        st.barcodes.add(plan.rows, index);

    if (added.problem == ImportProblem::DuplicateCode || added.problem == ImportProblem::MissingCode)
        added.action = ImportAction::Problem;
    else if (added.existing_id && !options_.update_existing)
        added.action = ImportAction::Skip; // nothing of it is written, whatever its cells say
    else if (added.problem != ImportProblem::None)
        added.action = ImportAction::Problem;
    else
        added.action = added.existing_id ? ImportAction::Update : ImportAction::Add;
}

ImportPlan ImportPlanner::finish(const Sheet &sheet)
{
    ImportPlan plan = std::move(state_->plan);
    state_ = std::make_unique<State>();
    plan.sheet_names = sheet.sheet_names;
    plan.sheet_name = sheet.sheet_name;
    if (plan.headers.isEmpty())
        plan.refused = true; // no rows at all
    if (plan.refused) {
        plan.rows.clear();
        return plan;
    }
    for (ImportRow &row : plan.rows) {
        // Only a row that is written carries a mark; one left out says why already.
        row.barcode_looks_shortened = (row.action == ImportAction::Add || row.action == ImportAction::Update)
                                      && import_barcode_looks_shortened(row.text(ImportField::Barcode));
        plan.added += row.action == ImportAction::Add;
        plan.updated += row.action == ImportAction::Update;
        plan.skipped += row.action == ImportAction::Skip;
        plan.problems += row.action == ImportAction::Problem;
        plan.shortened += row.barcode_looks_shortened;
        if (row.action == ImportAction::Update && row.quantity && row.current_quantity
            && *row.quantity != *row.current_quantity) {
            ++plan.quantity_differences;
            plan.quantity_difference_sum += *row.quantity - *row.current_quantity;
        }
    }
    return plan;
}

namespace {

// Rows from a reader on one thread to a planner on another, in batches, a few batches
// ahead at most: reading and planning a large file take about as long as each other,
// and a machine has two cores at least.
class RowPipe : public SheetRowSink {
public:
    struct Batch {
        std::vector<SheetRow> rows;
        QStringList currencies; // as they were when the batch's last row came
        bool restart = false;   // the rows before are void
    };

    // Reader's side.
    void row(SheetRow &row, const QStringList &currencies) override
    {
        filling_.rows.push_back(std::move(row));
        filling_.currencies = currencies;
        if (filling_.rows.size() >= kBatchRows)
            send();
    }
    void restart() override
    {
        send();
        Batch mark;
        mark.restart = true;
        push(std::move(mark));
    }
    // The reader is done (or failed: `failure`); what it read so far goes first.
    void close(std::exception_ptr failure)
    {
        if (!failure) {
            try {
                send();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        failure_ = failure;
        changed_.notify_all();
    }

    // Planner's side: the next batch, or nothing once the reader is done.
    std::optional<Batch> take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty()) {
            if (failure_)
                std::rethrow_exception(failure_);
            return std::nullopt;
        }
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return batch;
    }
    // The planner gives up: the reader stops at its next row.
    void abandon()
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        queue_.clear();
        changed_.notify_all();
    }

private:
    static constexpr std::size_t kBatchRows = 512, kBatchesAhead = 8;

    void send()
    {
        if (filling_.rows.empty())
            return;
        push(std::move(filling_));
        filling_ = Batch();
        filling_.rows.reserve(kBatchRows);
    }
    void push(Batch batch)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kBatchesAhead || abandoned_; });
        if (abandoned_)
            throw ImportCancelled();
        queue_.push_back(std::move(batch));
        changed_.notify_all();
    }

    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool closed_ = false, abandoned_ = false;
    std::exception_ptr failure_;
};

} // namespace

Sheet read_sheet_rows(const QString &path, SheetRowSink &sink, const SheetProgress &progress,
                      const QString &sheet_name)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return read_csv_rows(path, sink, progress);
    return read_xlsx_rows(path, sink, {}, progress, sheet_name);
}

Sheet read_sheet_file(const QString &path, const SheetProgress &progress, const QString &sheet_name)
{
    SheetRowCollector rows;
    Sheet sheet = read_sheet_rows(path, rows, progress, sheet_name);
    sheet.rows = std::move(rows.rows);
    return sheet;
}

ImportPlan plan_import_file(const QString &path, const ImportCatalogue &catalogue, const ImportOptions &options,
                            const SheetProgress &progress)
{
    ImportPlanner planner(catalogue, options);
    RowPipe pipe;
    Sheet sheet;
    // The progress is told on the reader's thread.
    std::thread reader([&] {
        std::exception_ptr failure;
        try {
            sheet = read_sheet_rows(path, pipe, progress, options.sheet_name);
        } catch (...) {
            failure = std::current_exception();
        }
        pipe.close(failure);
    });
    try {
        while (std::optional<RowPipe::Batch> batch = pipe.take()) {
            if (batch->restart)
                planner.restart();
            for (const SheetRow &row : batch->rows)
                planner.add(row, batch->currencies);
        }
    } catch (...) {
        pipe.abandon();
        reader.join();
        throw;
    }
    reader.join();
    return planner.finish(sheet);
}

ImportPlan plan_import(const Sheet &sheet, const ImportCatalogue &catalogue, const ImportOptions &options)
{
    ImportPlanner planner(catalogue, options);
    for (const SheetRow &row : sheet.rows)
        planner.add(row, sheet.currencies);
    return planner.finish(sheet);
}

} // namespace tarvik
