#pragma once

// What an import of products from a sheet will do, worked out before anything is
// written: which column holds what (matched by header, the product table's own headers
// in either language), and for each row whether its product is added, updated, skipped,
// or has a problem that keeps it out. Plain data; the store is only read.

#include "exchange/sheet.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

namespace sql {
struct Address;
}

class Database;

// The product fields a column can hold: the product table's columns (without the id) in
// its order, and a currency column.
enum class ImportField {
    Category, Name, Code, Barcode, Quantity, Price, Warranty, Serial, Supplier, Project, Customer, Invoice, Notes,
    Currency,
};
inline constexpr int IMPORT_FIELD_COUNT = int(ImportField::Currency) + 1;

// The field a header names, with case, spaces and the dotted and dotless i ignored.
std::optional<ImportField> import_field_of_header(const QString &header);

// The store's length limit for a text of `field`, in characters (store/text_rules.h).
qsizetype import_text_limit(ImportField field);

// Limits of the values read, the same as the product form's.
inline constexpr std::int64_t IMPORT_QUANTITY_MAX = 999999;
inline constexpr double IMPORT_PRICE_MAX = 9999999.0;

// A price written as text, in either language's form ("1.234,50", "1,234.50", "12.5")
// with an optional currency after it ("12.50 TRY", "12,50 ₺"). No value when it is not
// one; `currency` gets the code named, if any.
std::optional<double> read_import_price(const QString &text, QString *currency = nullptr);

// A cell as the text a sheet shows of it: a text cell's text, trimmed, and never read as
// a number; a whole number as its digits, padded with zeros as its format pads them,
// without ".0"; a date as `date_format` writes it (a time of day after it, when there is
// one). Empty `date_format`: dd.MM.yyyy.
QString import_cell_text(const SheetCell &cell, const QString &date_format = {});

// A number cell a sheet made of a code: shown in exponent form, or beyond the 15 digits a
// spreadsheet keeps, so the code is lost.
bool import_code_lost_to_number(const SheetCell &cell);

// Whether a barcode of digits looks shortened: 7 to 12 digits that are neither an EAN-8
// nor a UPC-A with a right check digit, as a barcode kept as a number loses its leading
// zeros.
bool import_barcode_looks_shortened(QStringView barcode);

// What the store holds that a plan needs to know.
struct ImportCatalogue {
    struct Product {
        std::int64_t id = 0;
        std::int64_t quantity = 0;
        QString currency;
    };
    QHash<QString, Product> by_code;
    QHash<QString, QString> code_of_barcode;

    static ImportCatalogue read(Database &db);
    // The same through a connection of its own to the store at `store`: for a worker.
    static ImportCatalogue read(const sql::Address &store);
};

enum class ImportAction : quint8 { Add, Update, Skip, Problem };

enum class ImportProblem : quint8 {
    None,
    MissingName,     // a new product without a name
    MissingCode,
    BadQuantity,     // not a whole number from 0 to IMPORT_QUANTITY_MAX
    BadPrice,        // not an amount from 0 to IMPORT_PRICE_MAX with at most 2 decimals
    DuplicateCode,   // the code is on another line of the file too (other_line)
    DuplicateBarcode,// the barcode is on another line of the file too (other_line)
    BarcodeTaken,    // another product in the store has the barcode
    TextTooLong,     // a text over the store's limit for its column (problem_field)
    ZeroCharacter,   // a text holding U+0000, which the store never takes (problem_field)
    CodeIsNumber,    // the sheet turned a code or barcode into a number it cannot give back (problem_field)
};

// One row of a plan. A plan holds every row of a sheet, so a row is kept small: its
// texts live together, as UTF-8, in one array.
struct ImportRow {
    qsizetype line = 0;
    qsizetype other_line = 0;
    ImportAction action = ImportAction::Add;
    ImportProblem problem = ImportProblem::None;
    ImportField problem_field = ImportField::Code; // TextTooLong, ZeroCharacter, CodeIsNumber: the column at fault
    // A mark that does not keep the row out: see import_barcode_looks_shortened().
    bool barcode_looks_shortened = false;
    std::optional<std::int64_t> existing_id; // the product with this code, when there is one
    std::optional<std::int64_t> current_quantity; // that product's stock when the store was read
    std::optional<std::int64_t> quantity; // none: no quantity column
    std::optional<double> price;          // none: no price column (an empty cell is 0)
    QString currency;                     // from the cell, the currency column, the product or TRY

    // The text of a text field (Category, Name, Code, Barcode, Warranty ... Notes),
    // trimmed; empty for the fields of columns the sheet does not have.
    QString text(ImportField field) const { return QString::fromUtf8(utf8(field)); }
    QByteArrayView utf8(ImportField field) const
    {
        const std::size_t f = std::size_t(field);
        const quint32 begin = f == 0 ? 0 : ends_[f - 1];
        return QByteArrayView(texts_.constData() + begin, qsizetype(ends_[f] - begin));
    }
    // All the texts at once, by field.
    void set_texts(const std::array<QString, IMPORT_FIELD_COUNT> &texts);

private:
    QByteArray texts_;
    std::array<quint32, IMPORT_FIELD_COUNT> ends_{}; // the texts' ends in texts_, by field
};

struct ImportOptions {
    // For a code the store already has: update the product's details, or leave it.
    bool update_existing = true;
    // With update_existing, also set the product's stock to the file's quantity. Off by
    // default: a list imported in the morning and again at night must not undo the day's
    // sales. The plan is the same either way; the import run reads the choice.
    bool update_quantities = false;
    // Fields for columns by index, over what the headers say; no value leaves a column out.
    QHash<int, std::optional<ImportField>> columns;
    // How a date cell going into a text field is written (QDate's codes); empty: dd.MM.yyyy.
    QString date_format;
    // The worksheet to read, for a workbook with several; empty: the first visible one.
    // For plan_import_file(), which reads the file; plan_import() is given its sheet.
    QString sheet_name;
};

struct ImportPlan {
    static constexpr qsizetype PREVIEW_ROWS = 50;

    bool refused = false;         // the sheet has no product code column: nothing to do
    QStringList sheet_names;      // the workbook's visible worksheets, and the one read
    QString sheet_name;
    QStringList headers;          // the sheet's first row
    std::vector<std::optional<ImportField>> fields; // by column
    std::deque<ImportRow> rows;   // every row after the headers, in file order (never moved as it grows)
    qsizetype added = 0, updated = 0, skipped = 0, problems = 0;
    qsizetype shortened = 0; // rows imported with a barcode that looks shortened
    // Rows updating a product whose stock differs from the file's quantity, and the sum
    // of (file - store) over them: what update_quantities would change.
    qsizetype quantity_differences = 0;
    std::int64_t quantity_difference_sum = 0;

    bool has(ImportField field) const;
    // The columns whose header named no field (for the caller to map by hand).
    std::vector<int> unmatched_columns() const;
};

// Works a plan out row by row as a reader hands the rows over: the first row is the
// headers. Only the plan's own rows are kept.
class ImportPlanner : public SheetRowSink {
public:
    ImportPlanner(const ImportCatalogue &catalogue, const ImportOptions &options);
    ~ImportPlanner() override;
    void row(SheetRow &row, const QStringList &currencies) override { add(row, currencies); }
    void restart() override;
    // The next row; it is only read.
    void add(const SheetRow &row, const QStringList &currencies);
    // The plan, once every row has been given; `sheet` tells the worksheets' names.
    ImportPlan finish(const Sheet &sheet = {});

private:
    struct State;
    const ImportCatalogue &catalogue_;
    ImportOptions options_;
    std::unique_ptr<State> state_;
};

ImportPlan plan_import(const Sheet &sheet, const ImportCatalogue &catalogue, const ImportOptions &options = {});

// Reads `path`: a .csv file, else the worksheet `sheet_name` of a workbook (empty or
// unknown: its first visible one), each row handed to `sink` as it is read. Throws
// SheetReadError, or ImportCancelled when `progress` says stop.
Sheet read_sheet_rows(const QString &path, SheetRowSink &sink, const SheetProgress &progress = {},
                      const QString &sheet_name = {});
// The same with every row kept.
Sheet read_sheet_file(const QString &path, const SheetProgress &progress = {}, const QString &sheet_name = {});

// Reads `path` (read_sheet_rows, the worksheet options.sheet_name) and plans it in one pass: the rows go from the reader into the plan and
// are never held as a sheet. Throws SheetReadError, or ImportCancelled when `progress`
// says stop.
ImportPlan plan_import_file(const QString &path, const ImportCatalogue &catalogue, const ImportOptions &options = {},
                            const SheetProgress &progress = {});

} // namespace tarvik
