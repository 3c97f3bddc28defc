#pragma once

// A table read from a file (csv or xlsx) as plain data: rows of cells, each row with the
// line it came from, for messages that point the user at it.

#include "base/errors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tarvik {

// The longest text a spreadsheet cell holds, in UTF-16 units. A reader keeps one unit
// more of a longer text, so that whoever uses it can tell it was longer.
inline constexpr qsizetype SHEET_MAX_CELL_UNITS = 32767;

struct SheetCell {
    QString text;                 // a text cell's text; a number cell's value as the file writes it
    std::optional<double> number; // set for number cells of a workbook
    qint16 currency = -1;         // index into Sheet::currencies: the currency its format names
    // What a number cell's format does to the number on screen: pads a whole number with
    // zeros to this many digits (format 000000), shows it as a date or a time (the number
    // then counts days from 1899-12-30 whatever the workbook's date system), or in
    // exponent form (0.00E+00).
    qint8 digits = 0;
    bool date = false;
    bool exponent = false;

    bool operator==(const SheetCell &) const = default;
};

struct SheetRow {
    qsizetype line = 0; // 1-based: the file line (csv) or sheet row (xlsx) where it starts
    std::vector<SheetCell> cells;
};

struct Sheet {
    std::vector<SheetRow> rows; // empty rows left out
    QStringList currencies;     // the currency codes that cells' formats name
    // A workbook's visible worksheets by name, in tab order, and the one read.
    QStringList sheet_names;
    QString sheet_name;
};

// Takes the rows of a sheet one by one while a reader reads them, so that the whole
// sheet is never held. `currencies` is what the cells' currency indices point into; it
// grows as the reading goes.
class SheetRowSink {
public:
    virtual ~SheetRowSink() = default;
    // The next row with something in it; the sink may move from it.
    virtual void row(SheetRow &row, const QStringList &currencies) = 0;
    // The rows given so far are void: the reader starts again from the first row.
    virtual void restart() = 0;
};

// A sink that keeps every row, for a sheet read whole: at most `max_cells` cells (the
// empty ones between those given count), beyond which the read ends in TooLarge.
class SheetRowCollector : public SheetRowSink {
public:
    explicit SheetRowCollector(qint64 max_cells = -1, const QString &what = {}) : max_cells_(max_cells), what_(what) {}
    void row(SheetRow &row, const QStringList &) override;
    void restart() override
    {
        rows.clear();
        cells_ = 0;
    }

    std::vector<SheetRow> rows;

private:
    qint64 max_cells_, cells_ = 0;
    QString what_;
};

// Told how far a read has come (`done` of `total`, in the reader's own units); gives
// false to stop it, and the reader then throws ImportCancelled.
using SheetProgress = std::function<bool(qint64 done, qint64 total)>;

// An import stopped by its user, while the file was read or while it was written:
// nothing was changed.
class ImportCancelled : public Error {
public:
    ImportCancelled() : Error(QStringLiteral("cancelled")) {}
};

// A file that cannot be read as a table. `kind` says what went wrong, `detail` what the
// library or the file said (may be empty), for the caller to put into words.
class SheetReadError : public Error {
public:
    enum class Kind {
        CannotOpen,   // missing, unreadable
        NotWorkbook,  // not a zip, or no workbook in it
        MissingPart,  // a part the workbook refers to is not there
        BadXml,       // a part is not well-formed
        TooLarge,     // beyond what we agree to unpack or hold
        Encrypted,    // a workbook saved with a password to open it
        OldExcel,     // an Excel 97-2003 workbook (.xls)
        OpenDocument, // an OpenDocument spreadsheet (.ods)
    };
    SheetReadError(Kind kind, const QString &detail)
        : Error(detail.isEmpty() ? QStringLiteral("sheet read error") : detail), kind_(kind), detail_(detail) {}
    Kind kind() const { return kind_; }
    const QString &detail() const { return detail_; }

private:
    Kind kind_;
    QString detail_;
};

inline void SheetRowCollector::row(SheetRow &row, const QStringList &)
{
    cells_ += qint64(row.cells.size());
    if (max_cells_ >= 0 && cells_ > max_cells_)
        throw SheetReadError(SheetReadError::Kind::TooLarge, what_);
    rows.push_back(std::move(row));
}

} // namespace tarvik
