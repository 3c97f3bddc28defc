/*
 * Holds the product table's rows in their current sort order and serves their cells to views and
 * proxies. Each row carries loaded_at, its position in the store's order, and these values run
 * from 0 to the row count minus one without gaps. sort and set_category use them as array indexes
 * to carry persistent indexes over a reorder, so put_product and remove_product renumber the rows
 * around a change. The cells' text lies in blocks_, which is swapped or cleared together with
 * rows_, while edits only add to it.
 */
#include "ui/product_table_model.h"

#include "base/number_text.h"

#include <algorithm>
#include <vector>

namespace tarvik {

ProductTableModel::ProductTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The list is filled to COLUMN_COUNT here because setHeaderData and set_header_labels assign
    // by position and never grow it.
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
    return rows_[size_t(row)].cell(size_t(column));
}

QVariant ProductTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= COLUMN_COUNT)
        return {};
    // Only the displayed price is formatted for the language; EditRole falls through to the stored
    // text.
    if (role == Qt::DisplayRole && index.column() == PRICE_COLUMN)
        return shown_price(cell(index.row(), index.column()), language_);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cell(index.row(), index.column()).toString();
    if (role == Qt::UserRole && index.column() == NAME_COLUMN) {
        const Row &r = rows_[size_t(index.row())];
        return r.has_image_path ? QVariant(r.image_path().toString()) : QVariant();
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
    // Columns beyond the end of a short list get their number back, and surplus labels are
    // ignored.
    for (int i = 0; i < COLUMN_COUNT; ++i)
        headers_[i] = labels.value(i, QString::number(i + 1));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void ProductTableModel::clear()
{
    beginResetModel();
    rows_.clear();
    blocks_ = {};
    endResetModel();
}

void ProductTableModel::replace(Loaded &&loaded)
{
    // The sort choice may differ from the one the rows were loaded with. Sorting happens before
    // the reset begins, while rows_ still matches what the views show.
    if (loaded.sort_column != sort_column_ || loaded.sort_order != sort_order_)
        sort_rows(loaded.rows, sort_column_, sort_order_);
    beginResetModel();
    rows_.swap(loaded.rows);
    // The new rows' text lies in the loaded blocks, so both must change within the same reset.
    std::swap(blocks_, *loaded.blocks);
    endResetModel();
    // The old rows go when `loaded` does, after the views have let go of them.
}

QString ProductTableModel::shown_price(QStringView cell, TextTable::Language language)
{
    if (cell.isEmpty())
        return {};
    // The cell is split at its first space: "12.5 EUR" passes 12.5 and "EUR" to money_text, and
    // "12.5" passes an empty currency. Text whose first part is not a number, such as "n/a", is
    // shown as stored.
    const qsizetype space = cell.indexOf(u' ');
    bool ok = false;
    const double amount = (space < 0 ? cell : cell.left(space)).toDouble(&ok);
    if (!ok)
        return cell.toString();
    return money_text(amount, space < 0 ? QString() : cell.mid(space + 1).toString(), language);
}

void ProductTableModel::set_language(TextTable::Language language)
{
    if (language == language_)
        return;
    language_ = language;
    // With no rows the last index would be row -1, so nothing is emitted.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, PRICE_COLUMN), index(int(rows_.size()) - 1, PRICE_COLUMN), {Qt::DisplayRole});
}

int ProductTableModel::row_of(qint64 id) const
{
    // A linear search, since rows_ is ordered by the chosen column and not by id.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id)
            return int(i);
    }
    return -1;
}

void ProductTableModel::put_product(const ProductRow &p)
{
    const int row = row_of(p.id);
    if (row < 0) {
        // The store's order is by id, newest first: the new row's place in it is the
        // number of rows with a larger id, and those after it move one down.
        quint32 loaded_at = 0;
        // With ids 9, 7 and 3 at positions 0, 1 and 2, a new id 5 has two larger ids and takes
        // position 2, and id 3 moves to 3. The shift comes before place_of, so no two rows share a
        // position when the place is chosen.
        for (const Row &r : rows_)
            loaded_at += r.id > p.id;
        for (Row &r : rows_)
            r.loaded_at += r.loaded_at >= loaded_at;
        Row fresh = make_row(p, loaded_at, blocks_);
        const int place = place_of(fresh, -1);
        beginInsertRows({}, place, place);
        rows_.insert(rows_.begin() + place, std::move(fresh));
        endInsertRows();
        return;
    }
    // The old text stays in its block (a snapshot may be reading it) until the next reload.
    Row changed = make_row(p, rows_[size_t(row)].loaded_at, blocks_);
    // The id is the same, so the row keeps its loaded_at. place is the row's final index, once it
    // has left its old one.
    const int place = place_of(changed, row);
    if (place != row) {
        // Qt counts the destination before the row leaves its place.
        beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
        // The new contents go in first, and the rotation then carries them to place. Moving row 2
        // to place 5 announces destination 6 to Qt and rotates rows 2 to 5 left by one, so the row
        // ends at 5.
        rows_[size_t(row)] = std::move(changed);
        if (place > row)
            std::rotate(rows_.begin() + row, rows_.begin() + row + 1, rows_.begin() + place + 1);
        else
            std::rotate(rows_.begin() + place, rows_.begin() + row, rows_.begin() + row + 1);
        endMoveRows();
    } else {
        rows_[size_t(row)] = std::move(changed);
    }
    Q_EMIT dataChanged(index(place, 0), index(place, COLUMN_COUNT - 1));
}

int ProductTableModel::set_category(qint64 from, qint64 to, const QString &name)
{
    std::vector<int> changed;
    // Rows are collected in ascending order, which both the grouping into runs and the single pass
    // of the merge below rely on.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].has_category && rows_[i].category_id == from)
            changed.push_back(int(i));
    }
    if (changed.empty())
        return 0;
    // The old texts stay in their blocks (a snapshot may be reading them) until the next reload.
    if (sort_column_ != CATEGORY_COLUMN) {
        for (const int row : changed)
            rows_[size_t(row)] = with_category(rows_[size_t(row)], to, name, blocks_);
        // One signal per run of neighbouring rows: a proxy takes each in one go.
        for (size_t first = 0; first < changed.size();) {
            // Changed rows 3, 4, 5 and 9 give two signals, for 3 to 5 and for 9 alone.
            size_t last = first;
            while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1)
                ++last;
            Q_EMIT dataChanged(index(changed[first], CATEGORY_COLUMN), index(changed[last], CATEGORY_COLUMN));
            first = last + 1;
        }
        return int(changed.size());
    }

    // Sorted by category. A row move each would have a proxy map all its rows again for
    // every one of them; one layout change does it once.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal above, because views and proxies may create persistent indexes in
    // answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<quint32> old_position(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        old_position[i] = rows_[i].loaded_at;

    // The rows left alone keep their order; the changed ones, sorted among themselves
    // (one name, so by the store's order), are merged in.
    std::vector<Row> merged;
    merged.reserve(rows_.size());
    std::vector<Row> moved;
    moved.reserve(changed.size());
    size_t next = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (next < changed.size() && size_t(changed[next]) == i) {
            moved.push_back(with_category(rows_[i], to, name, blocks_));
            ++next;
        } else {
            merged.push_back(rows_[i]);
        }
    }
    const auto order = [this](const Row &a, const Row &b) { return goes_before(a, b); };
    // inplace_merge needs both parts sorted by the same order. The untouched rows already are, as
    // rows_ is kept sorted by category here, so only the changed ones need sorting.
    std::sort(moved.begin(), moved.end(), order);
    const auto middle = std::ptrdiff_t(merged.size());
    merged.insert(merged.end(), moved.begin(), moved.end());
    std::inplace_merge(merged.begin(), merged.begin() + middle, merged.end(), order);
    rows_.swap(merged);

    // Maps each store position to its new row; old_position gives the store position for an
    // index's old row, so the two together lead from old row to new.
    std::vector<int> new_row_of_loaded(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        new_row_of_loaded[rows_[i].loaded_at] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << this->index(new_row_of_loaded[old_position[size_t(index.row())]], index.column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return int(changed.size());
}

bool ProductTableModel::remove_product(qint64 id)
{
    const int row = row_of(id);
    if (row < 0)
        return false;
    const quint32 loaded_at = rows_[size_t(row)].loaded_at;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    // Closes the gap: removing position 1 from 0, 1, 2 leaves 0, 1. Without this, a later sort
    // would write past the end of its lookup table.
    for (Row &r : rows_)
        r.loaded_at -= r.loaded_at > loaded_at;
    endRemoveRows();
    return true;
}

ProductTableModel::Snapshot ProductTableModel::snapshot(const std::vector<int> &source_rows) const
{
    // The snapshot takes the blocks along because its entries refer to text in them, so edits to
    // the model leave what it reads in place. Entries follow the order of source_rows, which must
    // be valid rows of this model, not of a proxy; they are not checked.
    Snapshot s;
    s.blocks_ = blocks_.all();
    s.rows_.reserve(source_rows.size());
    for (const int row : source_rows) {
        const Row &r = rows_[size_t(row)];
        Snapshot::Entry &e = s.rows_.emplace_back();
        e.text = r.text;
        for (size_t i = 0; i < e.starts.size(); ++i)
            e.starts[i] = r.start(i);
    }
    return s;
}

void ProductTableModel::sort(int column, Qt::SortOrder order)
{
    // Repeating the current sort does nothing, but a negative column always goes through.
    if (column == sort_column_ && order == sort_order_ && column >= 0)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<quint32> old_position(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        old_position[i] = rows_[i].loaded_at;

    // sort_rows() takes no arguments, so the new choice must be stored before it is called.
    sort_column_ = column;
    sort_order_ = order;
    sort_rows();

    // Persistent indexes (selection, current item) follow their rows.
    std::vector<int> new_row_of_loaded(rows_.size());
    // If the store positions by row were 2, 0, 1 and become 0, 1, 2, an index on old row 0 looks
    // up position 2 and lands on new row 2.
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

} // namespace tarvik
