#pragma once

// The product table's sort/filter proxy. Searching ignores case the Turkish way
// (base/turkish_text.h), whatever the interface language.

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>

#include <optional>

namespace tarvik {

class ProductTableModel;

// Filters the product table by two filters that both apply: a category (by id) and a
// search text. The text is a regular expression found anywhere in a cell, on one column
// or on all fourteen; a text without pattern syntax (or one set as a fixed string) is
// looked for as it is. Case is ignored the Turkish way in both.
// Sorting is handed to the source model, which orders its rows directly instead of the
// proxy comparing through model indexes, an order of magnitude faster on large tables;
// the proxy then keeps the source order.
class ProductFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ProductFilterProxy(QObject *parent = nullptr);
    void setSourceModel(QAbstractItemModel *model) override;

    // `column` -1 means every column. An invalid expression shows no row.
    void set_regular_expression(const QString &pattern, int column = -1);
    void set_fixed_string(const QString &text, int column = -1);
    const QString &filter_text() const { return pattern_; }
    int text_column() const { return column_; }

    // No value: every category, and products without one.
    void set_category(std::optional<qint64> category_id);
    std::optional<qint64> category() const { return category_; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    enum class Mode { All, None, Literal, Regex };
    void apply(const QString &pattern, int column, bool fixed);
    void use_regex(const QString &pattern, int column, bool row_prefilter);
    bool text_matches(int source_row) const;
    bool cell_matches(QStringView cell) const;
    bool literal_matches(QStringView text) const;

    const ProductTableModel *products_ = nullptr; // the source model, when it is one
    QString pattern_;
    QString folded_needle_; // the literal text, folded
    int column_ = -1;
    Mode mode_ = Mode::All;
    std::optional<qint64> category_;
    QRegularExpression regex_;
    QRegularExpression row_regex_; // same pattern over a whole row, to skip rows fast
    bool use_row_regex_ = false;
};

} // namespace tarvik
