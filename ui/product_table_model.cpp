#include "ui/product_table_model.h"

#include "app/huge_pages.h"
#include "ui/number_text.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace tarvik {
namespace {

bool is_turkish_i(char16_t c) { return c == u'i' || c == u'I' || c == u'\u0131' || c == u'\u0130'; }

// Per UTF-16 unit, the case folding that searching uses: Unicode's simple folding, with
// I, ı and İ folded to i as well, which Unicode leaves apart (it folds only I, and to the
// English i). Surrogates stay as they are; texts holding them are searched through a
// regular expression, which folds whole code points.
const char16_t *fold_table()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char32_t folded = QChar::isSurrogate(c) ? c : QChar::toCaseFolded(c);
            t[c] = folded > 0xFFFF ? char16_t(c) : char16_t(folded);
        }
        for (char16_t c : {u'I', u'\u0131', u'\u0130'})
            t[c] = u'i';
        return t;
    }();
    return table.data();
}

// The Turkish alphabet, with q, w and x where other Latin alphabets keep them.
constexpr char16_t kAlphabet[] = u"abc\u00e7defg\u011fh\u0131ijklmno\u00f6pqrs\u015ftu\u00fcvwxyz";

// Per UTF-16 unit, its primary weight for sorting text: ASCII punctuation and spaces by
// code, then digits, then letters in the Turkish alphabet with case ignored (I is the
// capital of ı, İ of i) and other accents folded to their letter (â as a, î as i), then
// everything else by its lower-case code. Equal weights are left to a code-unit
// comparison, so the order stays total.
const char16_t *weight_table()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        const auto letter_weight = [](char32_t lower) -> int {
            for (int i = 0; kAlphabet[i]; ++i) {
                if (kAlphabet[i] == lower)
                    return 0x100 + i;
            }
            return -1;
        };
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c < 0x80 && !QChar::isLetterOrNumber(c)) {
                t[c] = char16_t(c);
                continue;
            }
            if (c >= u'0' && c <= u'9') {
                t[c] = char16_t(0x80 + (c - u'0'));
                continue;
            }
            if (QChar::isSurrogate(c)) {
                t[c] = char16_t(c + 0x200);
                continue;
            }
            char32_t lower = c == u'I' ? U'\u0131' : c == u'\u0130' ? U'i' : QChar::toLower(c);
            if (lower > 0xFFFF)
                lower = c;
            int weight = letter_weight(lower);
            if (weight < 0 && QChar::decompositionTag(lower) == QChar::Canonical) {
                const QString parts = QChar::decomposition(lower);
                if (!parts.isEmpty() && parts.at(0).unicode() < 0x80)
                    weight = letter_weight(parts.at(0).toLower().unicode());
            }
            t[c] = weight >= 0 ? char16_t(weight) : char16_t(std::min<char32_t>(lower + 0x200, 0xFFFF));
        }
        return t;
    }();
    return table.data();
}

int compare_text(QStringView a, QStringView b)
{
    const char16_t *weight = weight_table();
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        const char16_t wx = weight[x[i]];
        const char16_t wy = weight[y[i]];
        if (wx != wy)
            return wx < wy ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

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
    return rows_[size_t(row)].cell(size_t(column));
}

QVariant ProductTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= COLUMN_COUNT)
        return {};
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

void ProductTableModel::replace(Loaded &&loaded)
{
    if (loaded.sort_column != sort_column_ || loaded.sort_order != sort_order_)
        sort_rows(loaded.rows, sort_column_, sort_order_);
    beginResetModel();
    rows_.swap(loaded.rows);
    std::swap(blocks_, *loaded.blocks);
    endResetModel();
    // The old rows go when `loaded` does, after the views have let go of them.
}

QString ProductTableModel::price_text(const std::optional<double> &price, const std::optional<QString> &currency)
{
    if (!price || *price == 0)
        return {};
    return QString::number(*price, 'f', 2) + QLatin1Char(' ') + currency.value_or(QString());
}

QString ProductTableModel::shown_price(QStringView cell, TextTable::Language language)
{
    if (cell.isEmpty())
        return {};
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
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, PRICE_COLUMN), index(int(rows_.size()) - 1, PRICE_COLUMN), {Qt::DisplayRole});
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

int ProductTableModel::row_of(qint64 id) const
{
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
    const int place = place_of(changed, row);
    if (place != row) {
        // Qt counts the destination before the row leaves its place.
        beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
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

bool ProductTableModel::remove_product(qint64 id)
{
    const int row = row_of(id);
    if (row < 0)
        return false;
    const quint32 loaded_at = rows_[size_t(row)].loaded_at;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    for (Row &r : rows_)
        r.loaded_at -= r.loaded_at > loaded_at;
    endRemoveRows();
    return true;
}

ProductTableModel::Snapshot ProductTableModel::snapshot(const std::vector<int> &source_rows) const
{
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

// A fixed text as a regular expression. Only ASCII punctuation is special; letters stay
// plain so that turkish_i_pattern() still sees the i's.
QString literal_pattern(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            out += QLatin1String("\\x{0}");
        else if (u < 0x80 && !c.isLetterOrNumber() && u != u'_')
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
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

// ---------------------------------------------------------------- Turkish i in patterns

namespace {

const QString kAnyI = QStringLiteral("[i\u0131I\u0130]");

// Copies a pattern, standing each literal i for the four. Whatever is not a literal
// character (escapes and their arguments, group names, options, verbs, POSIX class
// names) is copied as it is, so a valid pattern stays valid and means what it meant.
class TurkishIRewriter {
public:
    explicit TurkishIRewriter(const QString &pattern) : p_(pattern), n_(pattern.size()) {}

    QString run()
    {
        QString out;
        out.reserve(n_ + 16);
        while (i_ < n_) {
            const QChar c = p_[i_];
            if (c == QLatin1Char('\\')) {
                escape(out, nullptr);
            } else if (c == QLatin1Char('[')) {
                char_class(out);
            } else if (c == QLatin1Char('(') && at(i_ + 1) == u'?') {
                group_head(out);
            } else if (c == QLatin1Char('(') && at(i_ + 1) == u'*') {
                verb(out);
            } else {
                out += is_turkish_i(c.unicode()) ? kAnyI : QString(c);
                ++i_;
            }
        }
        return out;
    }

private:
    char16_t at(qsizetype k) const { return k < n_ ? p_[k].unicode() : 0; }

    void take(QString &out, qsizetype count)
    {
        count = std::min(count, n_ - i_);
        out += QStringView(p_).mid(i_, count);
        i_ += count;
    }

    // Copies through the first `close` at or after the current position (or to the end).
    void take_through(QString &out, char16_t close)
    {
        const qsizetype end = p_.indexOf(QChar(close), i_);
        take(out, end < 0 ? n_ - i_ : end - i_ + 1);
    }

    // At a backslash. Inside a class (`class_has_i` set) a quoted i is kept and noted.
    void escape(QString &out, bool *class_has_i)
    {
        const char16_t e = at(i_ + 1);
        const char16_t next = at(i_ + 2);
        if (e == u'Q') {
            // \Q...\E: each quoted character as a literal of its own.
            i_ += 2;
            qsizetype end = p_.indexOf(QStringLiteral("\\E"), i_);
            if (end < 0)
                end = n_;
            for (; i_ < end; ++i_) {
                const QChar c = p_[i_];
                if (is_turkish_i(c.unicode())) {
                    if (class_has_i) {
                        *class_has_i = true;
                        out += c;
                    } else {
                        out += kAnyI;
                    }
                } else {
                    out += literal_pattern(QString(c));
                }
            }
            i_ = std::min(end + 2, n_);
        } else if ((e == u'p' || e == u'P') && next != u'{') {
            take(out, 3); // \pL
        } else if (e == u'c') {
            take(out, 3); // \cI is a control character
        } else if (next == u'{' && (e == u'p' || e == u'P' || e == u'x' || e == u'o' || e == u'N' || e == u'g' ||
                                    e == u'k')) {
            take_through(out, u'}');
        } else if ((e == u'g' || e == u'k') && (next == u'<' || next == u'\'')) {
            take(out, 3);
            take_through(out, next == u'<' ? u'>' : u'\'');
        } else {
            take(out, 2);
        }
    }

    // At '['. A class holding a literal i becomes a group that also takes the other
    // three; appending them inside could turn a trailing '-' into a range.
    void char_class(QString &out)
    {
        QString body = QStringLiteral("[");
        ++i_;
        bool negated = false;
        if (at(i_) == u'^') {
            negated = true;
            take(body, 1);
        }
        if (at(i_) == u']') // a ']' first is a literal
            take(body, 1);
        bool has_i = false;
        bool closed = false;
        while (i_ < n_) {
            const char16_t c = at(i_);
            if (c == u']') {
                take(body, 1);
                closed = true;
                break;
            }
            if (c == u'\\') {
                escape(body, &has_i);
            } else if (c == u'[' && (at(i_ + 1) == u':' || at(i_ + 1) == u'.' || at(i_ + 1) == u'=')) {
                // [:alpha:] and the like: copy the name through its ":]".
                const qsizetype end = p_.indexOf(QString(QChar(at(i_ + 1))) + QLatin1Char(']'), i_ + 2);
                take(body, end < 0 ? n_ - i_ : end - i_ + 2);
            } else {
                has_i = has_i || is_turkish_i(c);
                take(body, 1);
            }
        }
        if (!closed || !has_i)
            out += body;
        else if (negated)
            out += QStringLiteral("(?:(?!") + kAnyI + QLatin1Char(')') + body + QLatin1Char(')');
        else
            out += QStringLiteral("(?:") + body + QLatin1Char('|') + kAnyI + QLatin1Char(')');
    }

    // At "(?": copies what comes before the group's pattern (names, options, conditions).
    void group_head(QString &out)
    {
        take(out, 2);
        const char16_t c = at(i_);
        const char16_t next = at(i_ + 1);
        switch (c) {
        case u':': case u'=': case u'!': case u'>': case u'|': case u'*':
            return; // the pattern follows
        case u'<':
            if (next == u'=' || next == u'!')
                return; // look-behind
            take_through(out, u'>');
            return;
        case u'\'':
            take(out, 1);
            take_through(out, u'\'');
            return;
        case u'P':
            if (next == u'<')
                take_through(out, u'>');
            else
                take_through(out, u')');
            return;
        case u'(':
            if (next == u'?' || next == u'*')
                return; // an assertion as the condition: a group of its own
            take_through(out, u')');
            return;
        case u'#': case u'&': case u'R': case u'C': case u'+':
            take_through(out, u')');
            return;
        default:
            if (QChar::isDigit(c) || (c == u'-' && QChar::isDigit(next))) {
                take_through(out, u')');
                return;
            }
            // Options such as (?i) or (?x-i: ...
            while (i_ < n_ && (QChar::isLetter(at(i_)) || at(i_) == u'-' || at(i_) == u'^'))
                take(out, 1);
        }
    }

    // At "(*": verbs and start options are copied whole; an assertion written out in
    // lower case, such as (*positive_lookahead: ...), goes on to its pattern.
    void verb(QString &out)
    {
        qsizetype k = i_ + 2;
        while (k < n_ && (QChar::isLetter(at(k)) || at(k) == u'_'))
            ++k;
        if (k > i_ + 2 && QChar::isLower(at(i_ + 2)) && at(k) == u':') {
            take(out, k + 1 - i_);
            return;
        }
        take_through(out, u')');
    }

    const QString &p_;
    const qsizetype n_;
    qsizetype i_ = 0;
};

} // namespace

QString turkish_i_pattern(const QString &pattern) { return TurkishIRewriter(pattern).run(); }

} // namespace tarvik
