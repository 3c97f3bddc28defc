#include "ui/product_table_model.h"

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
        const auto &path = rows_[size_t(index.row())].image_path;
        return path ? QVariant(*path) : QVariant();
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
    row.image_path = p.image_path;
    rows_.push_back(std::move(row));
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

bool ProductFilterProxy::cell_matches(QStringView cell) const
{
    if (mode_ == Mode::Literal)
        return cell.contains(pattern_, Qt::CaseInsensitive);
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
        return model->row_text(source_row).contains(pattern_, Qt::CaseInsensitive);
    if (use_row_regex_ && !row_regex_.match(model->row_text(source_row)).hasMatch())
        return false;
    for (int c = 0; c < ProductTableModel::COLUMN_COUNT; ++c) {
        if (regex_.match(model->cell(source_row, c)).hasMatch())
            return true;
    }
    return false;
}

bool ProductFilterProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ProductTableModel *model = products();
    if (!model)
        return QSortFilterProxyModel::lessThan(left, right);
    return model->cell(left.row(), left.column()).compare(model->cell(right.row(), right.column())) < 0;
}

} // namespace tarvik
