#pragma once

// The product table's source model, built for catalogues of a hundred thousand products:
// a row is one text holding its fourteen cells, kept with the other rows' texts in a few
// large blocks, so a reload allocates little, a search scans one string per row and
// sorting compares slices without copying. The rows are built and sorted in
// product_rows.cpp; the filter proxy is in product_filter_proxy.h.
//
// The data is Turkish whatever the interface language: searching ignores case with
// I, ı, İ and i taken as one letter, and text columns sort in the Turkish alphabet
// (base/turkish_text.h).

#include "store/records.h"
#include "base/texts.h"
// Nearly every user of the table filters it too.
#include "ui/product_filter_proxy.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

class ProductTableModel : public QAbstractTableModel {
    Q_OBJECT
    struct Row;
    class TextBlocks;

public:
    static constexpr int COLUMN_COUNT = 14;
    static constexpr int ID_COLUMN = 0;
    static constexpr int CATEGORY_COLUMN = 1;
    static constexpr int NAME_COLUMN = 2;
    static constexpr int QUANTITY_COLUMN = 5;
    static constexpr int PRICE_COLUMN = 6;

    explicit ProductTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    void set_header_labels(const QStringList &labels);

    // Replaces every row. `fill` is handed an `add` callback and calls it once per
    // product (a ProductRow or ProductCells), in the store's order (newest first); views
    // see one reset. The new rows are
    // built aside first: if `fill` throws, the table stays as it was.
    template <typename Fill> void reload(Fill &&fill)
    {
        replace(load(std::forward<Fill>(fill), sort_column_, sort_order_, rows_.size()));
    }

    // A reload in two halves, so that the rows can be read and built on a worker thread:
    // load() touches no model (any thread), replace() shows what it built (the model's
    // thread). Rows loaded for another sort order are sorted again there.
    class Loaded {
    public:
        Loaded();
        ~Loaded();
        Loaded(Loaded &&) noexcept;
        Loaded &operator=(Loaded &&) noexcept;
        qsizetype size() const { return qsizetype(rows.size()); }

    private:
        friend class ProductTableModel;
        std::vector<Row> rows;
        std::unique_ptr<TextBlocks> blocks;
        int sort_column = -1;
        Qt::SortOrder sort_order = Qt::AscendingOrder;
    };
    // `expected_rows`: about how many rows `fill` gives, so that they are not moved as
    // the list grows.
    template <typename Fill>
    static Loaded load(Fill &&fill, int sort_column, Qt::SortOrder sort_order, size_t expected_rows)
    {
        Loaded loaded;
        std::vector<Row> &rows = loaded.rows;
        reserve_rows(rows, expected_rows);
        TextBlocks &blocks = *loaded.blocks;
        fill([&rows, &blocks](const auto &p) { rows.push_back(make_row(p, quint32(rows.size()), blocks)); });
        blocks.release_unused();
        sort_rows(rows, sort_column, sort_order);
        loaded.sort_column = sort_column;
        loaded.sort_order = sort_order;
        return loaded;
    }
    // The same, with `read(parts, add)` calling `add(part, product)` from up to one thread
    // per part at once; the rows of part 0 come first, then those of part 1, and so on.
    template <typename Read>
    static Loaded load_in_parts(Read &&read, int parts, int sort_column, Qt::SortOrder sort_order,
                                size_t expected_rows)
    {
        std::vector<Loaded> loaded(size_t(std::max(parts, 1)));
        // The first part has room for all, since the parts are joined there.
        for (size_t k = 0; k < loaded.size(); ++k)
            reserve_rows(loaded[k].rows, k == 0 ? expected_rows : expected_rows / loaded.size());
        read(int(loaded.size()), [&loaded](int part, const auto &p) {
            Loaded &l = loaded[size_t(part)];
            l.rows.push_back(make_row(p, quint32(l.rows.size()), *l.blocks));
        });
        Loaded all = join(loaded);
        all.blocks->release_unused();
        sort_rows(all.rows, sort_column, sort_order);
        all.sort_column = sort_column;
        all.sort_order = sort_order;
        return all;
    }
    void replace(Loaded &&loaded);
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }

    // Row-level changes, for commands that touched one product. The rows keep the sort
    // order (a changed row moves to its place with a row move) and views keep their
    // selection, current item and scroll position through the model's signals.
    // Shows `p` as it now is: its row changes, or is added when the table lacks it.
    void put_product(const ProductRow &p);
    // Removes the product's row; false when the table has none.
    bool remove_product(qint64 id);
    // Shows every product of category `from` in category `to` named `name`, as a move of
    // all of them or, with `from` equal to `to`, a rename; only the category cells change.
    // Sorted by category, the rows go to their new places in one layout change rather than
    // a row move each. Returns how many rows changed.
    int set_category(qint64 from, qint64 to, const QString &name);
    // The row of the product, or -1.
    int row_of(qint64 id) const;
    qint64 id_at(int row) const { return rows_[size_t(row)].id; }

    // What a worker thread needs of some rows to write them out, copied so that the
    // table may change meanwhile: the texts are shared, not copied, so this is cheap.
    class Snapshot {
    public:
        qsizetype size() const { return qsizetype(rows_.size()); }
        QStringView cell(qsizetype row, int column) const
        {
            const Entry &e = rows_[size_t(row)];
            const quint32 start = e.starts[size_t(column)];
            return QStringView(e.text + start, e.starts[size_t(column) + 1] - 1 - start);
        }

    private:
        friend class ProductTableModel;
        struct Entry {
            const QChar *text;
            std::array<quint32, COLUMN_COUNT + 1> starts;
        };
        std::vector<std::shared_ptr<const void>> blocks_; // keep the texts alive
        std::vector<Entry> rows_;
    };
    // The given rows, in the given order.
    Snapshot snapshot(const std::vector<int> &source_rows) const;

    // Orders the rows by `column`, stably: id and quantity by value, price by amount and
    // then currency (no price lowest), text in Turkish alphabetical order with case
    // ignored and then by code units. -1 restores the order in which they were loaded.
    // Reloads keep the order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void clear();

    QStringView cell(int row, int column) const;
    // The row's cells joined by '\n', for matching a whole row at once.
    QStringView row_text(int row) const
    {
        const Row &r = rows_[size_t(row)];
        return QStringView(r.text, r.start(COLUMN_COUNT));
    }
    // The product's category; no value when it has none.
    std::optional<qint64> category_id(int row) const
    {
        const Row &r = rows_[size_t(row)];
        return r.has_category ? std::optional<qint64>(r.category_id) : std::nullopt;
    }
    // The stored image path; no value when the product has none.
    std::optional<QString> image_path(int row) const
    {
        const Row &r = rows_[size_t(row)];
        return r.has_image_path ? std::optional<QString>(r.image_path().toString()) : std::nullopt;
    }

    // The cell texts of a product as the table holds them (the price as "1234.50 TRY":
    // sorted, searched and exported in that form).
    static QString price_text(const std::optional<double> &price, const std::optional<QString> &currency);
    // A price cell as the window shows it in `language` ("1.234,50 TL", "1,234.50 TRY").
    static QString shown_price(QStringView cell, TextTable::Language language);

    // The interface language: prices are shown in its form.
    void set_language(TextTable::Language language);

private:
    // Blocks of row texts. A block only ever grows into its unused part, so what a
    // snapshot (on another thread) reads of it never changes.
    class TextBlocks {
    public:
        // Room for `units` more characters, to be committed with `commit`.
        QChar *reserve(qsizetype units);
        void commit(const QChar *end);
        const std::vector<std::shared_ptr<const void>> &all() const { return blocks_; }
        // Takes over the other's blocks; what follows is still written after this one's.
        void adopt(TextBlocks &&other);
        // Gives back the pages of the current block past what is written (a load is done).
        void release_unused();

    private:
        struct Block;
        std::vector<std::shared_ptr<const void>> blocks_;
        QChar *next_ = nullptr, *end_ = nullptr;
    };
    // One cache line: a table holds a hundred thousand of these, and sorting moves them.
    struct Row {
        // In a block: the cells, each followed by '\n', then the image path.
        const QChar *text = nullptr;
        qint64 id = 0;
        qint64 category_id = 0;
        quint32 loaded_at = 0; // position in the store's order (newest first)
        // Where each cell starts, then where the image path starts and ends, in units from
        // `text`. A row too long for these keeps them in its block, as quint32 after the
        // image path, and here only where they are (long_row).
        static constexpr size_t kPositions = COLUMN_COUNT + 2;
        std::array<quint16, kPositions> starts{};
        bool has_category = false;
        bool has_image_path = false;
        bool long_row = false;

        quint32 start(size_t i) const
        {
            if (!long_row)
                return starts[i];
            const quint32 *wide;
            std::memcpy(&wide, starts.data(), sizeof wide);
            return wide[i];
        }
        QStringView cell(size_t column) const
        {
            const quint32 begin = start(column);
            return QStringView(text + begin, start(column + 1) - 1 - begin);
        }
        QStringView image_path() const
        {
            const quint32 begin = start(COLUMN_COUNT);
            return QStringView(text + begin, start(COLUMN_COUNT + 1) - begin);
        }
    };
    // Records where the row's texts start and end (`positions`, as Row::starts) and commits
    // its text, which runs from `row.text` to `end`.
    static void finish_row(Row &row, const std::array<quint32, Row::kPositions> &positions, QChar *end,
                           TextBlocks &blocks);
    // Room make_row asks for beside the texts: the positions of a long row, aligned.
    static constexpr qsizetype kRowExtraUnits = qsizetype(Row::kPositions * 2 + 2);
    static Row make_row(const ProductRow &p, quint32 loaded_at, TextBlocks &blocks);
    // The same row decoded straight from the store's bytes into its text: no QString per
    // cell, which is most of what a reload of a large catalogue would cost.
    static Row make_row(const ProductCells &p, quint32 loaded_at, TextBlocks &blocks);
    // A copy of `row` in category `category_id` named `name`, its text written anew.
    static Row with_category(const Row &row, qint64 category_id, QStringView name, TextBlocks &blocks);
    void sort_rows() { sort_rows(rows_, sort_column_, sort_order_); }
    static void sort_rows(std::vector<Row> &rows, int sort_column, Qt::SortOrder sort_order);
    static void reserve_rows(std::vector<Row> &rows, size_t count);
    // The parts' rows one after the other, in the first part.
    static Loaded join(std::vector<Loaded> &parts);
    // Reorders the rows so that place i holds the row that was at order[i].
    static void permute(std::vector<Row> &rows, std::vector<quint32> &order);
    // The sort order: true when `a` goes before `b` (never for the same row).
    bool goes_before(const Row &a, const Row &b) const;
    // Where a row belongs among the others, leaving out the row at `skip`.
    int place_of(const Row &row, int skip) const;

    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    std::vector<Row> rows_;
    TextBlocks blocks_;
    QStringList headers_;
    TextTable::Language language_ = TextTable::Language::Turkish;
};

} // namespace tarvik
