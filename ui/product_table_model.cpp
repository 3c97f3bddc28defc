#include "ui/product_table_model.h"

#include <algorithm>

namespace tarvik {

// ---------------------------------------------------------------- model

ProductTableModel::ProductTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    headers_.reserve(COLUMN_COUNT);
    for (int i = 0; i < COLUMN_COUNT; ++i)
        headers_ << QString::number(i + 1);
}

int ProductTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ProductTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QStringView ProductTableModel::cell(int row, int column) const
{
    const Row &r = rows_[size_t(row)];
    const quint32 start = r.starts[size_t(column)];
    const quint32 end = r.starts[size_t(column) + 1] - 1;
    return QStringView(r.text).mid(start, end - start);
}

QVariant ProductTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cell(index.row(), index.column()).toString();
    if (role == Qt::UserRole && index.column() == NAME_COLUMN) {
        const Row &r = rows_[size_t(index.row())];
        return r.has_image_path ? QVariant(r.image_path) : QVariant();
    }
    return {};
}

QVariant ProductTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 &&
        section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ProductTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    headers_[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

void ProductTableModel::set_header_labels(const QStringList &labels)
{
    for (int i = 0; i < COLUMN_COUNT; ++i)
        headers_[i] = labels.value(i, QString::number(i + 1));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void ProductTableModel::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString ProductTableModel::price_text(const std::optional<double> &price, const std::optional<QString> &currency)
{
    if (!price || *price == 0)
        return {};
    return QString::number(*price, 'f', 2) + QLatin1Char(' ') + currency.value_or(QString());
}

void ProductTableModel::append(const ProductRow &p)
{
    const QString id = QString::number(p.id);
    const QString quantity = QString::number(p.quantity);
    const QString price = price_text(p.price, p.price_currency);
    static const QString none;
    const std::array<const QString *, COLUMN_COUNT> cells = {
        &id,
        p.category_name ? &*p.category_name : &none,
        &p.product_name,
        &p.product_code,
        p.barcode ? &*p.barcode : &none,
        &quantity,
        &price,
        p.warranty_period ? &*p.warranty_period : &none,
        p.serial_number ? &*p.serial_number : &none,
        p.supplier ? &*p.supplier : &none,
        p.project_name ? &*p.project_name : &none,
        p.customer ? &*p.customer : &none,
        p.invoice_number ? &*p.invoice_number : &none,
        p.notes ? &*p.notes : &none,
    };
    Row row;
    qsizetype size = COLUMN_COUNT;
    for (const QString *c : cells)
        size += c->size();
    row.text.reserve(size);
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        row.starts[size_t(i)] = quint32(row.text.size());
        row.text += *cells[size_t(i)];
        row.text += QLatin1Char('\n');
    }
    row.starts[COLUMN_COUNT] = quint32(row.text.size());
    row.has_image_path = p.image_path.has_value();
    row.image_path = p.image_path.value_or(QString());
    row.loaded_at = quint32(rows_.size());
    rows_.push_back(std::move(row));
}

void ProductTableModel::sort_rows()
{
    if (sort_column_ < 0 || sort_column_ >= COLUMN_COUNT) {
        std::sort(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) { return a.loaded_at < b.loaded_at; });
        return;
    }
    const auto key = [column = size_t(sort_column_)](const Row &r) {
        return QStringView(r.text).mid(r.starts[column], r.starts[column + 1] - 1 - r.starts[column]);
    };
    if (sort_order_ == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&key](const Row &a, const Row &b) { return key(a).compare(key(b)) < 0; });
    else
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&key](const Row &a, const Row &b) { return key(a).compare(key(b)) > 0; });
}

void ProductTableModel::sort(int column, Qt::SortOrder order)
{
    if (column == sort_column_ && order == sort_order_ && column >= 0)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<quint32> old_position(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        old_position[i] = rows_[i].loaded_at;

    sort_column_ = column;
    sort_order_ = order;
    sort_rows();

    // Persistent indexes (selection, current item) follow their rows.
    std::vector<int> new_row_of_loaded(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        new_row_of_loaded[rows_[i].loaded_at] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        const quint32 loaded = old_position[size_t(index.row())];
        after << this->index(new_row_of_loaded[loaded], index.column());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------- proxy

ProductFilterProxy::ProductFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

const ProductTableModel *ProductFilterProxy::products() const
{
    return qobject_cast<const ProductTableModel *>(sourceModel());
}

void ProductFilterProxy::set_regular_expression(const QString &pattern, int column)
{
    apply(pattern, column, false);
}

void ProductFilterProxy::set_fixed_string(const QString &text, int column) { apply(text, column, true); }

namespace {
// Case-insensitive "contains" for a needle that starts with a BMP character: only
// positions whose folded character equals the needle's folded first character are
// compared in full. Same answers as QStringView::contains(..., Qt::CaseInsensitive),
// several times faster on long rows.
bool contains_folded(QStringView hay, QStringView needle, char16_t first_folded)
{
    const qsizetype last = hay.size() - needle.size();
    const QChar *data = hay.data();
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = data[i].unicode();
        if ((c == first_folded || QChar::toCaseFolded(char32_t(c)) == first_folded) &&
            hay.mid(i, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool has_regex_syntax(const QString &pattern)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    for (QChar c : pattern) {
        if (special.contains(c))
            return true;
    }
    return false;
}

// Constructs that can make a match inside one cell fail when the cell is seen within its
// whole row (anchors to the whole subject, look-arounds, inline options).
bool row_prefilter_is_sound(const QString &pattern)
{
    static const QStringList risky = {QStringLiteral("\\A"), QStringLiteral("\\z"), QStringLiteral("\\Z"),
                                      QStringLiteral("\\G"), QStringLiteral("(?"),  QStringLiteral("\\K"),
                                      QStringLiteral("(*")};
    for (const QString &r : risky) {
        if (pattern.contains(r))
            return false;
    }
    return true;
}
} // namespace

void ProductFilterProxy::apply(const QString &pattern, int column, bool fixed)
{
    pattern_ = pattern;
    column_ = column;
    use_row_regex_ = false;
    if (pattern.isEmpty()) {
        mode_ = Mode::All;
    } else if (pattern.contains(QLatin1Char('\n'))) {
        // Cannot happen from the search field; keep the exact per-cell path for it.
        mode_ = Mode::Regex;
        regex_ = QRegularExpression(fixed ? QRegularExpression::escape(pattern) : pattern,
                                    QRegularExpression::CaseInsensitiveOption);
    } else if (fixed || !has_regex_syntax(pattern)) {
        mode_ = Mode::Literal;
        const QChar first = pattern.at(0);
        fast_literal_ = !first.isSurrogate();
        first_folded_ = char16_t(QChar::toCaseFolded(char32_t(first.unicode())));
    } else {
        regex_ = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
        if (!regex_.isValid()) {
            mode_ = Mode::None;
        } else {
            mode_ = Mode::Regex;
            regex_.optimize();
            if (column < 0 && row_prefilter_is_sound(pattern)) {
                // With '\n' between the cells and ^/$ at every line, whatever matches in
                // a cell also matches in its row; the row test only skips rows.
                row_regex_ = QRegularExpression(
                    pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
                row_regex_.optimize();
                use_row_regex_ = row_regex_.isValid();
            }
        }
    }
    // A layout change re-maps the rows in one go; the base class's incremental filter
    // update removes rows range by range, which is far slower on large tables.
    invalidate();
}

bool ProductFilterProxy::literal_matches(QStringView text) const
{
    if (fast_literal_)
        return contains_folded(text, pattern_, first_folded_);
    return text.contains(pattern_, Qt::CaseInsensitive);
}

bool ProductFilterProxy::cell_matches(QStringView cell) const
{
    if (mode_ == Mode::Literal)
        return literal_matches(cell);
    return regex_.match(cell).hasMatch();
}

bool ProductFilterProxy::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    if (mode_ == Mode::All)
        return true;
    if (mode_ == Mode::None || source_parent.isValid())
        return false;
    const ProductTableModel *model = products();
    if (!model)
        return false;
    if (column_ >= 0)
        return column_ < ProductTableModel::COLUMN_COUNT && cell_matches(model->cell(source_row, column_));

    if (mode_ == Mode::Literal) // the needle holds no '\n', so it cannot span two cells
        return literal_matches(model->row_text(source_row));
    if (use_row_regex_ && !row_regex_.match(model->row_text(source_row)).hasMatch())
        return false;
    for (int c = 0; c < ProductTableModel::COLUMN_COUNT; ++c) {
        if (regex_.match(model->cell(source_row, c)).hasMatch())
            return true;
    }
    return false;
}

void ProductFilterProxy::sort(int column, Qt::SortOrder order)
{
    if (QAbstractItemModel *source = sourceModel())
        source->sort(column, order);
}

} // namespace tarvik
