// The product table's rows: built from the store's records into large text blocks, and
// sorted. The model (product_table_model.cpp) shows them; this is the part that a
// reload of a large catalogue spends its time in.

#include "ui/product_table_model.h"

#include "base/huge_pages.h"
#include "base/turkish_text.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace tarvik {
namespace {

template <typename T> int compare_values(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Decodes UTF-8 into `out` exactly as `utf8` (stateless) would, returning the new end.
// Store text is mostly ASCII with a Turkish letter here and there, two bytes each: those
// are decoded here, far faster than a decoder call per cell. From the first other byte
// on (a longer sequence, or one that is not valid) the decoder takes the rest; the
// split falls after a whole character, where decoding starts afresh in any case.
QChar *append_utf8(QChar *out, QByteArrayView bytes, QStringDecoder &utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    char16_t *o = reinterpret_cast<char16_t *>(out);
    while (p != end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
        } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            return utf8.appendToBuffer(reinterpret_cast<QChar *>(o),
                                       QByteArrayView(reinterpret_cast<const char *>(p), end - p));
        }
    }
    return reinterpret_cast<QChar *>(o);
}

// Writes the amount as QString::number(amount, 'f', 2) does, returning the new end, or
// nullptr where it leaves that to Qt. Both round the exact binary value correctly to two
// places, except on an exact tie (an odd number of eighths), where Qt rounds half away
// from zero and the standard library to even; negative, very large and non-finite
// amounts are left to Qt as well.
QChar *append_amount(QChar *out, double amount)
{
    if (!(amount >= 0 && amount < 1e15))
        return nullptr;
    const double eighths = amount * 8;
    if (eighths == std::floor(eighths) && std::fmod(eighths, 2) == 1)
        return nullptr;
    char digits[32];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), amount, std::chars_format::fixed, 2);
    if (error != std::errc())
        return nullptr;
    for (const char *c = digits; c != end; ++c)
        *out++ = QLatin1Char(*c);
    return out;
}

} // namespace

// ---------------------------------------------------------------- text blocks

namespace {

constexpr qsizetype kBlockUnits = qsizetype(2) << 20; // 4 MB

} // namespace

struct ProductTableModel::TextBlocks::Block {
    // char16_t, not QChar: left uninitialised, its pages are first touched when written.
    // Aligned to a huge page, so that the whole block can be given huge pages.
    explicit Block(qsizetype units)
        : bytes(round_up(size_t(units) * sizeof(char16_t))),
          // The aligned operator new, not std::aligned_alloc: MinGW-w64 and MSVC have no
          // aligned_alloc. It throws std::bad_alloc itself.
          data(static_cast<char16_t *>(::operator new(bytes, std::align_val_t{kHugePage})))
    {
        advise_huge_pages(data, bytes, std::size_t(4) << 20);
    }
    ~Block() { ::operator delete(data, bytes, std::align_val_t{kHugePage}); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    static constexpr size_t kHugePage = size_t(2) << 20;
    static size_t round_up(size_t n) { return (n + kHugePage - 1) / kHugePage * kHugePage; }
    const size_t bytes;
    char16_t *const data;
};

QChar *ProductTableModel::TextBlocks::reserve(qsizetype units)
{
    if (end_ - next_ < units) {
        const qsizetype size = std::max(units, kBlockUnits);
        auto block = std::make_shared<Block>(size);
        next_ = reinterpret_cast<QChar *>(block->data);
        end_ = next_ + size;
        blocks_.push_back(std::move(block));
    }
    return next_;
}

void ProductTableModel::TextBlocks::commit(const QChar *end) { next_ = const_cast<QChar *>(end); }

void ProductTableModel::finish_row(Row &row, const std::array<quint32, Row::kPositions> &positions, QChar *end,
                                   TextBlocks &blocks)
{
    static_assert(sizeof(Row) <= 64);
    if (positions.back() <= std::numeric_limits<quint16>::max()) {
        std::copy(positions.begin(), positions.end(), row.starts.begin());
        blocks.commit(end);
        return;
    }
    // Room for this was reserved with the row (kRowExtraUnits).
    auto at = reinterpret_cast<std::uintptr_t>(end);
    at = (at + alignof(quint32) - 1) / alignof(quint32) * alignof(quint32);
    auto *wide = reinterpret_cast<quint32 *>(at);
    std::copy(positions.begin(), positions.end(), wide);
    const quint32 *stored = wide;
    std::memcpy(row.starts.data(), &stored, sizeof stored);
    row.long_row = true;
    blocks.commit(reinterpret_cast<const QChar *>(wide + positions.size()));
}

void ProductTableModel::TextBlocks::release_unused()
{
    if (next_ && end_ > next_)
        release_pages(next_, end_);
}

void ProductTableModel::TextBlocks::adopt(TextBlocks &&other)
{
    // Nothing is written after the other's rows any more.
    other.release_unused();
    blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                   std::make_move_iterator(other.blocks_.end()));
    other.blocks_.clear();
    other.next_ = other.end_ = nullptr;
}

ProductTableModel::Loaded ProductTableModel::join(std::vector<Loaded> &parts)
{
    Loaded &all = parts.front();
    size_t total = 0;
    for (const Loaded &part : parts)
        total += part.rows.size();
    all.rows.reserve(total);
    for (size_t k = 1; k < parts.size(); ++k) {
        const auto offset = quint32(all.rows.size());
        for (Row &row : parts[k].rows) {
            row.loaded_at += offset;
            all.rows.push_back(std::move(row));
        }
        parts[k].rows = {};
        all.blocks->adopt(std::move(*parts[k].blocks));
    }
    return std::move(all);
}

void ProductTableModel::reserve_rows(std::vector<Row> &rows, size_t count)
{
    // A little room for products added since the count.
    rows.reserve(count + count / 64 + 16);
    advise_huge_pages(rows.data(), rows.capacity() * sizeof(Row), std::size_t(4) << 20);
}

ProductTableModel::Loaded::Loaded() : blocks(std::make_unique<TextBlocks>()) {}
ProductTableModel::Loaded::~Loaded() = default;
ProductTableModel::Loaded::Loaded(Loaded &&) noexcept = default;
ProductTableModel::Loaded &ProductTableModel::Loaded::operator=(Loaded &&) noexcept = default;

// ---------------------------------------------------------------- rows

QString ProductTableModel::price_text(const std::optional<double> &price, const std::optional<QString> &currency)
{
    if (!price || *price == 0)
        return {};
    return QString::number(*price, 'f', 2) + QLatin1Char(' ') + currency.value_or(QString());
}

ProductTableModel::Row ProductTableModel::make_row(const ProductRow &p, quint32 loaded_at, TextBlocks &blocks)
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
    const QString &image = p.image_path ? *p.image_path : none;
    Row row;
    row.id = p.id;
    qsizetype size = COLUMN_COUNT + image.size() + kRowExtraUnits;
    for (const QString *c : cells)
        size += c->size();
    QChar *const begin = blocks.reserve(size);
    QChar *out = begin;
    std::array<quint32, Row::kPositions> positions;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        positions[size_t(i)] = quint32(out - begin);
        out = std::copy(cells[size_t(i)]->begin(), cells[size_t(i)]->end(), out);
        *out++ = QLatin1Char('\n');
    }
    positions[COLUMN_COUNT] = quint32(out - begin);
    out = std::copy(image.begin(), image.end(), out);
    positions[COLUMN_COUNT + 1] = quint32(out - begin);
    row.text = begin;
    finish_row(row, positions, out, blocks);
    row.has_category = p.category_id.has_value();
    row.category_id = p.category_id.value_or(0);
    row.has_image_path = p.image_path.has_value();
    row.loaded_at = loaded_at;
    return row;
}

ProductTableModel::Row ProductTableModel::make_row(const ProductCells &p, quint32 loaded_at, TextBlocks &blocks)
{
    using T = ProductCells;
    // Stateless: every cell decodes on its own, exactly as QString::fromUtf8 would.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    char id[24], quantity[24];
    const auto id_end = std::to_chars(std::begin(id), std::end(id), p.id).ptr;
    const auto quantity_end = std::to_chars(std::begin(quantity), std::end(quantity), p.quantity).ptr;
    // The price cell is price_text(): the amount, a space and the currency (decoded
    // below, straight into the row), or nothing without a price.
    const bool priced = p.price && *p.price != 0;
    QChar amount_units[32];
    QString amount_text;
    QStringView amount;
    if (priced) {
        if (const QChar *end = append_amount(amount_units, *p.price)) {
            amount = QStringView(amount_units, end - amount_units);
        } else {
            amount_text = QString::number(*p.price, 'f', 2);
            amount = amount_text;
        }
    }
    // A cell is store text (bytes), a number written above (ascii bytes), or the price:
    // its amount (text), a space and its currency (bytes).
    struct Cell {
        QByteArrayView bytes;
        bool ascii = false; // digits and a sign: one unit per byte
        QStringView text;
    };
    const Cell cells[COLUMN_COUNT] = {
        {QByteArrayView(id, id_end - id), true, {}},
        {p.text[T::CATEGORY_NAME], false, {}},
        {p.text[T::NAME], false, {}},
        {p.text[T::CODE], false, {}},
        {p.text[T::BARCODE], false, {}},
        {QByteArrayView(quantity, quantity_end - quantity), true, {}},
        {priced ? p.text[T::CURRENCY] : QByteArrayView(), false, amount},
        {p.text[T::WARRANTY], false, {}},
        {p.text[T::SERIAL], false, {}},
        {p.text[T::SUPPLIER], false, {}},
        {p.text[T::PROJECT], false, {}},
        {p.text[T::CUSTOMER], false, {}},
        {p.text[T::INVOICE], false, {}},
        {p.text[T::NOTES], false, {}},
    };
    // UTF-8 never takes fewer bytes than UTF-16 units.
    qsizetype bound = COLUMN_COUNT + p.text[T::IMAGE_PATH].size() + kRowExtraUnits;
    for (const Cell &c : cells)
        bound += c.bytes.size() + c.text.size() + 1;
    Row row;
    row.id = p.id;
    QChar *const begin = blocks.reserve(bound);
    QChar *out = begin;
    std::array<quint32, Row::kPositions> positions;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        const Cell &c = cells[i];
        positions[size_t(i)] = quint32(out - begin);
        if (c.ascii) {
            for (const char b : c.bytes)
                *out++ = QLatin1Char(b);
        } else if (!c.text.isEmpty()) {
            out = std::copy(c.text.begin(), c.text.end(), out);
            *out++ = QLatin1Char(' ');
            out = append_utf8(out, c.bytes, utf8);
        } else if (!c.bytes.isEmpty()) {
            out = append_utf8(out, c.bytes, utf8);
        }
        *out++ = QLatin1Char('\n');
    }
    positions[COLUMN_COUNT] = quint32(out - begin);
    // The path as QString::fromUtf8 reads it, which drops a leading byte order mark.
    QStringDecoder path_utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = append_utf8(out, p.text[T::IMAGE_PATH], path_utf8);
    positions[COLUMN_COUNT + 1] = quint32(out - begin);
    row.text = begin;
    finish_row(row, positions, out, blocks);
    row.has_category = p.category_id.has_value();
    row.category_id = p.category_id.value_or(0);
    row.has_image_path = !p.is_null[T::IMAGE_PATH];
    row.loaded_at = loaded_at;
    return row;
}

ProductTableModel::Row ProductTableModel::with_category(const Row &row, qint64 category_id, QStringView name,
                                                       TextBlocks &blocks)
{
    // The other cells and the image path are copied as they are; everything after the
    // category cell shifts by the difference in length.
    const quint32 category_begin = row.start(CATEGORY_COLUMN);
    const quint32 category_end = row.start(CATEGORY_COLUMN + 1) - 1; // its '\n'
    const quint32 end = row.start(COLUMN_COUNT + 1);
    const qint64 shift = qint64(name.size()) - qint64(category_end - category_begin);
    QChar *const begin = blocks.reserve(qsizetype(end + shift) + kRowExtraUnits);
    QChar *out = std::copy(row.text, row.text + category_begin, begin);
    out = std::copy(name.begin(), name.end(), out);
    out = std::copy(row.text + category_end, row.text + end, out);
    std::array<quint32, Row::kPositions> positions;
    for (size_t i = 0; i < Row::kPositions; ++i)
        positions[i] = i <= CATEGORY_COLUMN ? row.start(i) : quint32(qint64(row.start(i)) + shift);
    Row changed = row;
    changed.text = begin;
    changed.long_row = false; // finish_row decides again
    changed.has_category = true;
    changed.category_id = category_id;
    finish_row(changed, positions, out, blocks);
    return changed;
}

// ---------------------------------------------------------------- sorting

namespace {

// The amount of a price cell ("<amount> <currency>"); an empty cell (no price) sorts lowest.
double price_amount(QStringView cell)
{
    return cell.isEmpty() ? -std::numeric_limits<double>::infinity() : cell.left(cell.indexOf(u' ')).toDouble();
}

int compare_currency(QStringView x, QStringView y)
{
    return x.mid(x.indexOf(u' ') + 1).compare(y.mid(y.indexOf(u' ') + 1));
}

} // namespace

void ProductTableModel::permute(std::vector<Row> &rows, std::vector<quint32> &order)
{
    // Place i takes the row at order[i]: follow each cycle of the permutation, so that
    // every row moves once.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        Row held = std::move(rows[start]);
        size_t at = start;
        for (;;) {
            const size_t from = order[at];
            order[at] = quint32(at);
            if (from == start) {
                rows[at] = std::move(held);
                break;
            }
            rows[at] = std::move(rows[from]);
            at = from;
        }
    }
}

namespace {

// Sort keys: a row's key beside its place in the rows and in the store's order, sorted
// by key, then by the store's order (equal keys keep it in both directions).
template <typename Key> struct Keyed {
    Key key;
    quint32 position;
    quint32 loaded_at;
};

struct KeyThenStoreOrder {
    template <typename Key> bool operator()(const Keyed<Key> &a, const Keyed<Key> &b) const
    {
        return a.key != b.key ? a.key < b.key : a.loaded_at < b.loaded_at;
    }
};

// Text keys are the texts' weights written as bytes that compare as the weights do: the
// hundred-odd weights of ASCII, digits and Turkish letters one byte each (1 and up), any
// other weight three (0xFF and the weight), and 0 past the end. Thirty-two bytes side by
// side with the row decide nearly every comparison of a catalogue's names without
// reading them; texts that agree that far are sorted on by their next thirty-two bytes.
struct TextKey {
    std::array<quint64, 4> bytes;
    bool operator==(const TextKey &o) const
    {
        return ((bytes[0] ^ o.bytes[0]) | (bytes[1] ^ o.bytes[1]) | (bytes[2] ^ o.bytes[2]) | (bytes[3] ^ o.bytes[3])) == 0;
    }
    bool operator<(const TextKey &o) const
    {
        for (size_t w = 0; w < 3; ++w) {
            if (bytes[w] != o.bytes[w])
                return bytes[w] < o.bytes[w];
        }
        return bytes[3] < o.bytes[3];
    }
};

// Per UTF-16 unit: its bytes in the low 24 bits, their count above.
const quint32 *key_byte_table()
{
    static const std::vector<quint32> table = [] {
        const char16_t *weight = weight_table();
        std::vector<char16_t> small;
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (weight[c] < 0x200)
                small.push_back(weight[c]);
        }
        std::sort(small.begin(), small.end());
        small.erase(std::unique(small.begin(), small.end()), small.end());
        Q_ASSERT(small.size() < 0xFF);
        std::vector<quint32> t(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char16_t w = weight[c];
            if (w < 0x200) {
                const auto rank = std::lower_bound(small.begin(), small.end(), w) - small.begin() + 1;
                t[c] = (1u << 24) | quint32(rank);
            } else {
                t[c] = (3u << 24) | 0xFF0000u | w;
            }
        }
        return t;
    }();
    return table.data();
}

// Writes the key bytes of `text` from unit `from` on; returns where the next key starts:
// at the first unit not written whole, whose bytes start the next key again. Only a text
// that has ended leaves 0 bytes, so equal keys have stopped at the same unit.
qsizetype fill_text_key(TextKey &key, QStringView text, qsizetype from, bool descending)
{
    static const quint32 *const table = key_byte_table();
    unsigned char bytes[sizeof key.bytes] = {};
    size_t used = 0;
    qsizetype at = from;
    const char16_t *units = text.utf16();
    for (; at < text.size(); ++at) {
        const quint32 code = table[units[at]];
        if (code >> 24 == 1) {
            if (used == sizeof bytes)
                break;
            bytes[used++] = code & 0xFF;
        } else {
            const unsigned char three[] = {0xFF, static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
            size_t k = 0;
            while (k < 3 && used < sizeof bytes)
                bytes[used++] = three[k++];
            if (k < 3)
                break;
        }
    }
    for (size_t w = 0; w < key.bytes.size(); ++w) {
        const quint64 v = qFromBigEndian<quint64>(bytes + 8 * w);
        key.bytes[w] = descending ? ~v : v;
    }
    return at;
}

// Sorts `[begin, end)`, whose keys hold the texts' bytes from unit `from` on.
template <typename TextOf>
void sort_text_keys(Keyed<TextKey> *begin, Keyed<TextKey> *end, qsizetype from, const TextOf &text_of,
                    bool descending)
{
    std::sort(begin, end, KeyThenStoreOrder());
    for (Keyed<TextKey> *run = begin; run != end;) {
        Keyed<TextKey> *run_end = run + 1;
        while (run_end != end && run_end->key == run->key)
            ++run_end;
        if (run_end - run > 1) {
            // Equal keys stopped at the same unit, so the first one says where they go on.
            TextKey ignored;
            const qsizetype next = fill_text_key(ignored, text_of(run->position), from, descending);
            bool longer = false;
            for (auto *k = run; k != run_end && !longer; ++k)
                longer = text_of(k->position).size() > next;
            if (longer) {
                for (auto *k = run; k != run_end; ++k)
                    fill_text_key(k->key, text_of(k->position), next, descending);
                sort_text_keys(run, run_end, next, text_of, descending);
            } else {
                // Equal weights all through, and equal lengths: only the code units can
                // tell them apart, and mostly they are the same text.
                const QStringView first = text_of(run->position);
                const bool all_same = std::all_of(run + 1, run_end, [&](const auto &k) { return text_of(k.position) == first; });
                if (!all_same) {
                    const int sign = descending ? -1 : 1;
                    std::sort(run, run_end, [&](const auto &a, const auto &b) {
                        const int c = compare_text(text_of(a.position), text_of(b.position)) * sign;
                        return c != 0 ? c < 0 : a.loaded_at < b.loaded_at;
                    });
                }
            }
        }
        run = run_end;
    }
}

// A whole-number cell as toLongLong() reads it, the plain digits this table writes
// without the general parser's cost.
qint64 whole_number(QStringView cell)
{
    const bool negative = !cell.isEmpty() && cell[0] == u'-';
    const qsizetype first = negative ? 1 : 0;
    if (cell.size() - first < 1 || cell.size() - first > 18)
        return cell.toLongLong();
    qint64 value = 0;
    for (qsizetype i = first; i < cell.size(); ++i) {
        const char16_t c = cell[i].unicode();
        if (c < u'0' || c > u'9')
            return cell.toLongLong();
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

// The places of `keys` in sorted order, for permute().
template <typename Key> std::vector<quint32> positions_of(const std::vector<Keyed<Key>> &keys)
{
    std::vector<quint32> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].position;
    return order;
}

} // namespace

void ProductTableModel::sort_rows(std::vector<Row> &rows, int sort_column, Qt::SortOrder sort_order)
{
    if (sort_column < 0 || sort_column >= COLUMN_COUNT) {
        // Freshly loaded rows are in this order already.
        const auto loaded_order = [](const Row &a, const Row &b) { return a.loaded_at < b.loaded_at; };
        if (!std::is_sorted(rows.begin(), rows.end(), loaded_order))
            std::sort(rows.begin(), rows.end(), loaded_order);
        return;
    }
    const size_t column = size_t(sort_column);
    const bool descending = sort_order == Qt::DescendingOrder;
    // Keys are sorted rather than the rows, which are large to move; the rows then take
    // their places in one pass. Numbers are read back from their cells once per sort
    // rather than kept in every row: sorting by them is rare next to what a resident copy
    // would cost.
    std::vector<quint32> order;
    switch (sort_column) {
    case ID_COLUMN:
    case QUANTITY_COLUMN: {
        std::vector<Keyed<qint64>> keys(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const qint64 value = whole_number(rows[i].cell(column));
            // ~v orders as -v does, without overflow.
            keys[i] = {descending ? ~value : value, quint32(i), rows[i].loaded_at};
        }
        std::sort(keys.begin(), keys.end(), KeyThenStoreOrder());
        order = positions_of(keys);
        break;
    }
    case PRICE_COLUMN: {
        // Equal amounts go by the currency code.
        std::vector<Keyed<double>> keys(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            keys[i] = {price_amount(rows[i].cell(column)), quint32(i), rows[i].loaded_at};
        const int sign = descending ? -1 : 1;
        std::sort(keys.begin(), keys.end(), [&rows, column, sign](const Keyed<double> &a, const Keyed<double> &b) {
            int c = compare_values(a.key, b.key);
            if (c == 0)
                c = compare_currency(rows[a.position].cell(column), rows[b.position].cell(column));
            c *= sign;
            return c != 0 ? c < 0 : a.loaded_at < b.loaded_at;
        });
        order = positions_of(keys);
        break;
    }
    default: {
        // The texts lie in the store's order: read in that order, whatever order the rows
        // are in now, they come from memory one after the other.
        std::vector<quint32> by_store_order(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            by_store_order[rows[i].loaded_at] = quint32(i);
        std::vector<Keyed<TextKey>> keys(rows.size());
        for (const quint32 i : by_store_order) {
            fill_text_key(keys[i].key, rows[i].cell(column), 0, descending);
            keys[i].position = i;
            keys[i].loaded_at = rows[i].loaded_at;
        }
        const auto text_of = [&rows, column](quint32 position) { return rows[position].cell(column); };
        sort_text_keys(keys.data(), keys.data() + keys.size(), 0, text_of, descending);
        order = positions_of(keys);
    }
    }
    permute(rows, order);
}

bool ProductTableModel::goes_before(const Row &a, const Row &b) const
{
    int c = 0;
    if (sort_column_ >= 0 && sort_column_ < COLUMN_COUNT) {
        const size_t column = size_t(sort_column_);
        const QStringView x = a.cell(column), y = b.cell(column);
        switch (sort_column_) {
        case ID_COLUMN:
        case QUANTITY_COLUMN:
            c = compare_values(x.toLongLong(), y.toLongLong());
            break;
        case PRICE_COLUMN:
            c = compare_values(price_amount(x), price_amount(y));
            if (c == 0)
                c = compare_currency(x, y);
            break;
        default:
            c = compare_text(x, y);
        }
        if (sort_order_ == Qt::DescendingOrder)
            c = -c;
    }
    return c != 0 ? c < 0 : a.loaded_at < b.loaded_at;
}

int ProductTableModel::place_of(const Row &row, int skip) const
{
    // Binary search over the rows with `skip` left out.
    int low = 0, high = int(rows_.size()) - (skip >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int at = skip >= 0 && middle >= skip ? middle + 1 : middle;
        if (goes_before(rows_[size_t(at)], row))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace tarvik
