#include "ui/product_filter_proxy.h"

#include "base/turkish_text.h"
#include "ui/product_table_model.h"

#include <algorithm>

namespace tarvik {

ProductFilterProxy::ProductFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void ProductFilterProxy::setSourceModel(QAbstractItemModel *model)
{
    products_ = qobject_cast<const ProductTableModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

void ProductFilterProxy::set_regular_expression(const QString &pattern, int column)
{
    apply(pattern, column, false);
}

void ProductFilterProxy::set_fixed_string(const QString &text, int column) { apply(text, column, true); }

void ProductFilterProxy::set_category(std::optional<qint64> category_id)
{
    if (category_id == category_)
        return;
    category_ = category_id;
    invalidate();
}

namespace {
// Whether `hay` contains `needle` (already folded) with case folded as fold_table() does.
// Only positions whose folded unit equals the needle's first are compared further.
bool contains_folded(QStringView hay, QStringView needle)
{
    const char16_t *fold = fold_table();
    const char16_t *h = hay.utf16();
    const char16_t *n = needle.utf16();
    const qsizetype m = needle.size();
    const qsizetype last = hay.size() - m;
    const char16_t first = n[0];
    for (qsizetype i = 0; i <= last; ++i) {
        if (fold[h[i]] != first)
            continue;
        qsizetype j = 1;
        while (j < m && fold[h[i + j]] == n[j])
            ++j;
        if (j == m)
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

bool has_surrogates(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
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
    folded_needle_.clear();
    const bool literal = fixed || !has_regex_syntax(pattern);
    // A needle cannot span two cells unless it holds the '\n' between them (which the
    // search field cannot type).
    const bool one_line = !pattern.contains(QLatin1Char('\n'));
    if (pattern.isEmpty()) {
        mode_ = Mode::All;
    } else if (literal && one_line && !has_surrogates(pattern)) {
        mode_ = Mode::Literal;
        const char16_t *fold = fold_table();
        folded_needle_.resize(pattern.size());
        for (qsizetype i = 0; i < pattern.size(); ++i)
            folded_needle_[i] = QChar(fold[pattern.at(i).unicode()]);
    } else if (literal) {
        use_regex(literal_pattern(pattern), column, one_line);
    } else {
        use_regex(pattern, column, one_line && row_prefilter_is_sound(pattern));
    }
    // A layout change re-maps the rows in one go; the base class's incremental filter
    // update removes rows range by range, which is far slower on large tables.
    invalidate();
}

void ProductFilterProxy::use_regex(const QString &pattern, int column, bool row_prefilter)
{
    const QString turkish = turkish_i_pattern(pattern);
    regex_ = QRegularExpression(turkish, QRegularExpression::CaseInsensitiveOption);
    if (!regex_.isValid()) {
        mode_ = Mode::None;
        return;
    }
    mode_ = Mode::Regex;
    regex_.optimize();
    if (column < 0 && row_prefilter) {
        // With '\n' between the cells and ^/$ at every line, whatever matches in a cell
        // also matches in its row; the row test only skips rows.
        row_regex_ = QRegularExpression(turkish, QRegularExpression::CaseInsensitiveOption |
                                                     QRegularExpression::MultilineOption);
        row_regex_.optimize();
        use_row_regex_ = row_regex_.isValid();
    }
}

bool ProductFilterProxy::literal_matches(QStringView text) const { return contains_folded(text, folded_needle_); }

bool ProductFilterProxy::cell_matches(QStringView cell) const
{
    if (mode_ == Mode::Literal)
        return literal_matches(cell);
    return regex_.match(cell).hasMatch();
}

// The source model is set and the mode is not None (filterAcceptsRow() saw to both).
bool ProductFilterProxy::text_matches(int source_row) const
{
    const ProductTableModel *model = products_;
    if (mode_ == Mode::All)
        return true;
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

bool ProductFilterProxy::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    if (mode_ == Mode::All && !category_)
        return true;
    const ProductTableModel *model = products_;
    if (mode_ == Mode::None || !model || source_parent.isValid())
        return false;
    if (category_ && model->category_id(source_row) != category_)
        return false;
    return text_matches(source_row);
}

void ProductFilterProxy::sort(int column, Qt::SortOrder order)
{
    if (QAbstractItemModel *source = sourceModel())
        source->sort(column, order);
}

} // namespace tarvik
