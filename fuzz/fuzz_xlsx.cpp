// Workbooks: the quick reading of a worksheet or of the shared strings agrees with the
// reading by the book whenever the quick one answers, and a whole file of any bytes ends
// in a sheet or in our own exceptions.
// Input: a part's XML, read both as a worksheet and as shared strings; or, when it starts
// as a zip does, a whole file read with small caps.

#include "exchange/xlsx_reader.h"

#include <QTemporaryFile>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Names the broken property before stopping, so that a crash report says which.
#define CHECK(ok) ((ok) ? void() : broken(#ok, __LINE__))

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "broken at line %d: %s\n", line, what);
    std::abort();
}

// Cells are equal when every field is, a NaN being equal to a NaN.
bool same_cell(tarvik::SheetCell a, tarvik::SheetCell b)
{
    if (a.number && b.number && std::isnan(*a.number) && std::isnan(*b.number))
        a.number = b.number = 0.0;
    return a == b;
}

bool same_sheet(const tarvik::Sheet &a, const tarvik::Sheet &b)
{
    if (a.rows.size() != b.rows.size() || a.currencies != b.currencies || a.sheet_names != b.sheet_names
        || a.sheet_name != b.sheet_name)
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const tarvik::SheetRow &x = a.rows[r];
        const tarvik::SheetRow &y = b.rows[r];
        if (x.line != y.line || x.cells.size() != y.cells.size())
            return false;
        for (std::size_t c = 0; c < x.cells.size(); ++c) {
            if (!same_cell(x.cells[c], y.cells[c]))
                return false;
        }
    }
    return true;
}

// One reading, its result or the fact that it threw SheetReadError.
template<typename T>
struct Reading {
    std::optional<T> value;
    bool refused = false;
};

template<typename T, typename Read>
Reading<T> reading(Read read)
{
    Reading<T> out;
    try {
        out.value = read();
    } catch (const tarvik::SheetReadError &) {
        out.refused = true;
    }
    return out;
}

void check_worksheet(const QByteArray &xml)
{
    // Enough strings for the seeds' t="s" cells, with an escape and a line break.
    static const QStringList strings = {QStringLiteral("Kod"), QStringLiteral("\u0130stanbul"), QString(),
                                        QStringLiteral("a\nb"), QStringLiteral("_x000D_")};
    using Way = tarvik::SheetXmlWay;
    const Reading<tarvik::Sheet> quick =
        reading<tarvik::Sheet>([&] { return tarvik::read_worksheet_xml(xml, Way::Quick, strings); });
    if (!quick.refused && !quick.value)
        return; // left to the other way
    const Reading<tarvik::Sheet> book =
        reading<tarvik::Sheet>([&] { return tarvik::read_worksheet_xml(xml, Way::ByTheBook, strings); });
    CHECK(book.refused == quick.refused);
    if (quick.refused)
        return;
    CHECK(book.value.has_value());
    CHECK(same_sheet(*quick.value, *book.value));
}

void check_shared_strings(const QByteArray &xml)
{
    using Way = tarvik::SheetXmlWay;
    const Reading<QStringList> quick =
        reading<QStringList>([&] { return tarvik::read_shared_strings_xml(xml, Way::Quick); });
    if (!quick.refused && !quick.value)
        return;
    const Reading<QStringList> book =
        reading<QStringList>([&] { return tarvik::read_shared_strings_xml(xml, Way::ByTheBook); });
    CHECK(book.refused == quick.refused);
    if (quick.refused)
        return;
    CHECK(book.value.has_value());
    CHECK(*quick.value == *book.value);
}

// Collects the rows a streamed read hands over, forgetting them when told to start over.
// Each row comes with the currencies its cells name so far.
class Rows : public tarvik::SheetRowSink {
public:
    void row(tarvik::SheetRow &row, const QStringList &currencies) override
    {
        for (const tarvik::SheetCell &cell : row.cells)
            CHECK(cell.currency < currencies.size());
        rows.push_back(std::move(row));
    }
    void restart() override { rows.clear(); }
    std::vector<tarvik::SheetRow> rows;
};

void check_file(const QByteArray &bytes)
{
    static QTemporaryFile file;
    CHECK(file.isOpen() || file.open());
    CHECK(file.resize(0) && file.seek(0));
    CHECK(file.write(bytes) == bytes.size() && file.flush());

    tarvik::XlsxLimits limits;
    limits.part_bytes = 1 << 20;
    limits.sheet_bytes = 1 << 20;
    limits.cells = 100000;
    std::optional<tarvik::Sheet> whole;
    try {
        whole = tarvik::read_xlsx_file(file.fileName(), limits);
    } catch (const tarvik::SheetReadError &) {
    } catch (const tarvik::ImportCancelled &) {
    }
    if (!whole)
        return;
    qsizetype previous = 0;
    for (const tarvik::SheetRow &row : whole->rows) {
        CHECK(row.line > previous);
        previous = row.line;
        CHECK(!row.cells.empty());
        for (const tarvik::SheetCell &cell : row.cells)
            CHECK(cell.currency < whole->currencies.size());
    }

    // Streamed, the same rows (the cap on the cells held is the sink's, and the whole
    // read kept within it).
    Rows rows;
    tarvik::Sheet streamed = tarvik::read_xlsx_rows(file.fileName(), rows, limits);
    streamed.rows = std::move(rows.rows);
    CHECK(same_sheet(streamed, *whole));

    // Told to stop at its first word of progress, a read ends in ImportCancelled.
    bool stopped = false;
    try {
        tarvik::read_xlsx_file(file.fileName(), limits, [&stopped](qint64, qint64) {
            stopped = true;
            return false;
        });
        CHECK(!stopped);
    } catch (const tarvik::ImportCancelled &) {
        CHECK(stopped);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.startsWith("PK")) {
        check_file(bytes);
        return 0;
    }
    check_worksheet(bytes);
    check_shared_strings(bytes);
    return 0;
}
