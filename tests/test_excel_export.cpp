// The Excel export, read back from the file: the workbook writer on its own, then the
// window's command over a real table with its filter, sort and hidden columns.

#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "exchange/xlsx_reader.h"
#include "exchange/excel_writer.h"
#include "ui/export_commands.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QXmlStreamReader>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include <cmath>
#include <csignal>
#include <memory>
#include <stdexcept>

using namespace tarvik;
using Kind = ui::Prompts::Kind;

namespace {

// Dereferences the lookup at once, so the window must already hold an ExportCommands under that
// object name. The reference is good only while the window lives.
ExportCommands &exports(MainWindow &w) { return *test::named<ExportCommands>(w, "ExportCommands"); }

// The export writes on a worker thread; this waits for it to end.
bool wait_for_export(MainWindow &w)
{
    // Returns true when the export has ended, including one that had ended before the call, and
    // false when it is still going after a minute.
    ExportCommands &commands = exports(w);
    // A spy sees just the signals sent after it was made. Without this check, waiting for an
    // export that is already over would use up the whole minute and then report failure.
    if (!commands.running())
        return true;
    // The wait runs an event loop, so a signal queued from another thread can be delivered
    // meanwhile. A plain sleep would block this thread and the signal with it.
    QSignalSpy done(&commands, &ExportCommands::finished);
    return done.wait(60000);
}

// ------------------------------------------------------------------ reading an .xlsx

QByteArray zip_member(const QString &archive, const QString &member)
{
    // `unzip -p` writes the member's bare bytes to standard output. Reading through a separate
    // program means that a mistake in the writer's zip code is not hidden by the same mistake in a
    // reader.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    // A timeout, a crash and a non-zero exit code all end in an empty array, so a caller cannot
    // tell a missing member from an empty one. read_workbook leans on this for the shared strings,
    // a part that a workbook may lack.
    if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

// An absent attribute gives an empty string, and its toInt() gives 0. That suits the `s` of a
// cell, where no attribute means style 0.
QString attr(const QXmlStreamAttributes &a, const char *name) { return a.value(QLatin1String(name)).toString(); }

// A cell as stored in the sheet XML, before any spreadsheet interprets it. A default Cell also
// stands for a gap, a column the row has no element for.
struct Cell {
    // Empty when the attribute is absent, which the format reads as a number; is_number_cell takes
    // both spellings.
    QString type;  // the t attribute
    QString text;  // the inline or shared string, or the <v> value
    // An index into Workbook::styles; 0 is the default look.
    int style = 0; // the s attribute
    bool formula = false;
};

// One entry of cellXfs with its references followed: the font, fill and number format that the
// file keeps in separate lists are copied in here, so a test can check a cell's look in one place.
struct Style {
    bool bold = false;
    QString font_colour, pattern, fg, bg, horizontal, vertical;
    // Empty for the built-in formats, since those are known by number alone and have no numFmt
    // element to take a code from.
    QString number_format; // the format code of a custom number format
};

// The attributes stay strings, so that an absent one (empty) can be told from one that says "0".
struct DefinedName {
    QString name, local_sheet, hidden, text;
};

// What the tests look at in a written file, gathered by read_workbook from the workbook, shared
// strings, styles and first sheet parts. Row and column numbers are 0-based here although the file
// counts from 1, so rows[0] is the header and rows[1] the first data row.
struct Workbook {
    int sheets = 0;
    QString sheet_name;           // of the first sheet
    QStringList workbook_parts;   // the children of <workbook>, in order
    QList<DefinedName> names;
    QStringList sheet_parts;      // the children of <worksheet>, in order
    QMap<QString, QString> pane;  // the attributes of the sheet view's <pane>
    QString filter_ref;           // <autoFilter ref>
    QList<QList<Cell>> rows;      // every row from 1 on; cells by column, gaps filled empty
    QMap<int, double> widths;     // 0-based column -> <col width>
    QList<Style> styles;          // cellXfs by index

    // A row past the end gives an empty list, so a test that expects texts there fails on the
    // comparison instead of reading out of range.
    QStringList texts(int row) const
    {
        QStringList out;
        for (const Cell &c : rows.value(row))
            out << c.text;
        return out;
    }
};

// Reads the letters as a number in base 26 whose digits run from 1 to 26, and stops at the row
// digits. "AB3" gives A = 1, then 1 × 26 + 2 = 28, returned as 27. It counts from 'A', so the
// letters must be capitals.
int column_of(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
    }
    return column - 1;
}

// Returns the strings in file order, because a cell of type "s" names its string by position. An
// empty or missing part gives an empty list.
QStringList shared_strings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    // Keeps out a `t` that stands outside a string item. Within an item the text may be split into
    // several runs, each with its own `t`, and they are joined.
    bool in_si = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            in_si = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && in_si) {
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"si") {
            strings << current;
            in_si = false;
        }
    }
    return strings;
}

// Resolves each cellXfs entry while reading it, in a single pass. This works because the schema
// places the number formats, fonts and fills ahead of cellXfs, so the lists an entry points into
// are complete by then.
QList<Style> cell_styles(const QByteArray &xml)
{
    struct Font { bool bold = false; QString colour; };
    struct Fill { QString pattern, fg, bg; };
    QList<Font> fonts;
    QList<Fill> fills;
    QList<Style> styles;
    QMap<int, QString> formats;
    QXmlStreamReader r(xml);
    // The list the reader is inside, or empty. Fonts, fills and `xf` elements also occur elsewhere
    // in the part, such as in cellStyleXfs and dxfs; counting those would shift the indexes that
    // cells refer to.
    QString section;
    while (!r.atEnd()) {
        r.readNext();
        // Ends the section at its closing tag. Without this, elements of later lists would still
        // be taken as members of the last one read.
        if (r.isEndElement() && (r.name() == u"fonts" || r.name() == u"fills" || r.name() == u"cellXfs"))
            section.clear();
        if (!r.isStartElement())
            continue;
        const auto name = r.name();
        const auto a = r.attributes();
        if (name == u"fonts" || name == u"fills" || name == u"cellXfs") {
            section = name.toString();
        } else if (name == u"numFmt") {
            // Kept by id, not by position: custom formats carry their own numbers and an entry
            // refers to that number.
            formats[attr(a, "numFmtId").toInt()] = attr(a, "formatCode");
        } else if (section == u"fonts") {
            // A `font` start opens a new entry and its child elements then fill in the last one.
            // `b` without a `val` means bold, so everything but an explicit "0" counts as true.
            if (name == u"font")
                fonts.append(Font{});
            else if (name == u"b")
                fonts.last().bold = attr(a, "val") != u"0";
            else if (name == u"color")
                fonts.last().colour = attr(a, "rgb");
        } else if (section == u"fills") {
            if (name == u"fill")
                fills.append(Fill{});
            else if (name == u"patternFill")
                fills.last().pattern = attr(a, "patternType");
            else if (name == u"fgColor")
                fills.last().fg = attr(a, "rgb");
            else if (name == u"bgColor")
                fills.last().bg = attr(a, "rgb");
        } else if (section == u"cellXfs") {
            // The value() lookups give a plain font or an empty fill when an index is out of
            // range, so an odd file shows up as a failed comparison and not as a crash.
            if (name == u"xf") {
                const Font font = fonts.value(attr(a, "fontId").toInt());
                const Fill fill = fills.value(attr(a, "fillId").toInt());
                styles.append({font.bold, font.colour, fill.pattern, fill.fg, fill.bg, {}, {},
                               formats.value(attr(a, "numFmtId").toInt())});
            } else if (name == u"alignment") {
                // `alignment` is a child of the `xf` just appended, hence last(). An entry without
                // one keeps both fields empty.
                styles.last().horizontal = attr(a, "horizontal");
                styles.last().vertical = attr(a, "vertical");
            }
        }
    }
    return styles;
}

// Reads the workbook part, then the strings and styles, and the sheet last, because a
// shared-string cell needs the string list to become text. It reports no errors: a part that is
// missing or broken leaves its fields empty, and the test's comparisons then fail.
Workbook read_workbook(const QString &path)
{
    Workbook book;
    QXmlStreamReader workbook_xml(zip_member(path, QStringLiteral("xl/workbook.xml")));
    // How many elements are open. The root is 1, so an element that opens at 2 is a direct child
    // of the root, and those names are recorded for the schema order check.
    int depth = 0;
    while (!workbook_xml.atEnd()) {
        const auto token = workbook_xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (++depth == 2)
            book.workbook_parts << workbook_xml.name().toString();
        const auto a = workbook_xml.attributes();
        // The increment sits behind the name check, so it counts `sheet` elements alone. Its old
        // value is 0 just for the first, whose name is kept.
        if (workbook_xml.name() == u"sheet" && book.sheets++ == 0) {
            book.sheet_name = attr(a, "name");
        } else if (workbook_xml.name() == u"definedName") {
            book.names.append({attr(a, "name"), attr(a, "localSheetId"), attr(a, "hidden"),
                               workbook_xml.readElementText()});
            // readElementText() has consumed the closing tag, so the loop will not see it.
            // Uncorrected, the depth would stay one too high and a later child of the root such as
            // calcPr would open at 3 and be missed.
            --depth;
        }
    }
    // The lookup by index below yields an empty text for an index the list lacks, so a workbook
    // that writes its strings inline needs no special case.
    const QStringList strings = shared_strings(zip_member(path, QStringLiteral("xl/sharedStrings.xml")));
    book.styles = cell_styles(zip_member(path, QStringLiteral("xl/styles.xml")));

    // The part name is fixed, so the rows, widths and filter all come from this one sheet, however
    // many the workbook lists.
    QXmlStreamReader r(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    // The cell whose children are being read. It points into a list that may move as cells are
    // appended, so it is taken afresh for each `c`, after the row has been padded. Null until the
    // first cell.
    Cell *cell = nullptr;
    depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement())
            --depth;
        if (!r.isStartElement())
            continue;
        if (++depth == 2)
            book.sheet_parts << r.name().toString();
        const auto a = r.attributes();
        if (r.name() == u"pane") {
            // All attributes are kept, not just the expected ones, so a test that compares the
            // whole map also notices an extra attribute, such as one that would freeze a column.
            for (const QXmlStreamAttribute &pa : a)
                book.pane[pa.name().toString()] = pa.value().toString();
        } else if (r.name() == u"autoFilter") {
            book.filter_ref = attr(a, "ref");
        } else if (r.name() == u"col") {
            // One `col` may cover a range of 1-based columns: min 1 and max 3 set the entries 0, 1
            // and 2.
            for (int c = attr(a, "min").toInt(); c <= attr(a, "max").toInt(); ++c)
                book.widths[c - 1] = attr(a, "width").toDouble();
        } else if (r.name() == u"row") {
            // The file may leave out empty rows, so the list is padded up to the row's own number.
            // Rows come in ascending order, which makes last() below the row that is open.
            const int index = attr(a, "r").toInt() - 1;
            while (book.rows.size() <= index)
                book.rows.append(QList<Cell>{});
        } else if (r.name() == u"c") {
            QList<Cell> &row = book.rows.last();
            const int column = column_of(attr(a, "r"));
            // Cells may be left out as well. A row holding just A and C becomes three entries, the
            // middle one a default Cell.
            while (row.size() <= column)
                row.append(Cell{});
            cell = &row[column];
            cell->type = attr(a, "t");
            cell->style = attr(a, "s").toInt();
        } else if (r.name() == u"f" && cell) {
            cell->formula = true;
        } else if (r.name() == u"t" && cell) {
            // Appends, since an inline string can also be split into runs with one `t` each.
            cell->text += r.readElementText();
            --depth; // its end was read with it
        } else if (r.name() == u"v" && cell) {
            // For type "s" the value is a position in the shared strings; for the rest it is the
            // content itself, kept as text so that tests can compare the exact digits written.
            const QString v = r.readElementText();
            --depth;
            cell->text = cell->type == u"s" ? strings.value(v.toInt()) : v;
        }
    }
    return book;
}

// Widths as a spreadsheet lays them out: whole pixels of a 7-pixel default character,
// the stored width holding 5 pixels of padding besides. Two widths that come out at the
// same pixel are the same column on screen.
int pixels_of_stored_width(double stored) { return int(std::lround(stored * 7.0)) - 5; }
// The same scale without the padding. A width of 12 characters is 84 pixels; stored with padding
// it is 12 + 5/7, which rounds to 89 pixels, and less the 5 gives 84 again.
int pixels_of_characters(double characters) { return int(std::lround(characters * 7.0)); }

// The order the schema gives the children of a worksheet and of a workbook; Excel calls a
// file that breaks it damaged. Each may come once.
const QStringList WORKSHEET_ORDER = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};
const QStringList WORKBOOK_ORDER = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
    "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
    "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};

// Takes the position of each name in the order and asks that it rise strictly. A repeated name
// gives the same position again and fails, and so does a name the order lacks, because indexOf()
// then returns -1 and `last` starts there. An empty list passes, so a test must check separately
// that a part is present.
bool in_schema_order(const QStringList &parts, const QStringList &order)
{
    qsizetype last = -1;
    for (const QString &part : parts) {
        const qsizetype at = order.indexOf(part);
        if (at <= last)
            return false;
        last = at;
    }
    return true;
}

// The XML of one cell (`<c r="B2" ...>...</c>`) as the sheet part holds it; empty when
// the cell is not there.
QByteArray cell_xml(const QByteArray &sheet, const QByteArray &reference)
{
    // The closing quote belongs to the search: without it, "A1" would also find A10. The search
    // also expects `r` to be the first attribute, as the writer puts it.
    const qsizetype start = sheet.indexOf("<c r=\"" + reference + '"');
    if (start < 0)
        return {};
    // The 4 is the length of the closing tag, which is part of the result. A cell with no closing
    // tag after it counts as not there.
    const qsizetype end = sheet.indexOf("</c>", start);
    return end < 0 ? QByteArray() : sheet.mid(start, end + 4 - start);
}

// Whether a reader of XML gets through the part to its end without an error.
QString xml_error(const QByteArray &part)
{
    // An empty result means well-formed; otherwise it is the message with its line and column. An
    // empty part is an error too, since a document must have a root element.
    QXmlStreamReader r(part);
    while (!r.atEnd())
        r.readNext();
    return r.hasError() ? QStringLiteral("%1 at %2:%3").arg(r.errorString()).arg(r.lineNumber()).arg(r.columnNumber())
                        : QString();
}

// A cell's text as a spreadsheet shows it: each _xHHHH_ (a small x), read from the left,
// stands for the character HHHH.
QString undo_escapes(const QString &text)
{
    // Only a small x, exactly four hex digits and both underscores make an escape. The object is
    // static, so the pattern is compiled once for the thousands of calls.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    // One pass, with the replaced text not looked at again. In "_x005F_x000D_" the match takes
    // "_x005F_" and gives "_"; what remains, "x000D_", has no leading underscore and is copied,
    // which makes "_x000D_". Scanning the result again would wrongly turn that into a carriage
    // return.
    QString out;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    // The text after the last escape, or the whole text when there is none.
    out += QStringView(text).sliced(from);
    return out;
}

// A formula is refused whatever its type says, because a text that starts with "=" must arrive as
// data and not be calculated.
bool is_text_cell(const Cell &c) { return (c.type == u"inlineStr" || c.type == u"s") && !c.formula; }
// An element without a value, or a gap in the row, is no number: both have an empty type, so the
// text must be checked as well.
bool is_number_cell(const Cell &c) { return (c.type.isEmpty() || c.type == u"n") && !c.formula && !c.text.isEmpty(); }

// ------------------------------------------------------------------ fixtures

ProductFormData product(const QString &name, const QString &code, std::int64_t quantity,
                        std::optional<std::int64_t> category, double price = 0, const QString &notes = {})
{
    // A price of 0 counts as no price: the exports expect an empty price cell for such a product.
    // The currency is set all the same, so the export has to look at the amount to leave the cell
    // out.
    ProductFormData d;
    d.name = name;
    d.code = code;
    d.quantity = quantity;
    d.category_id = category;
    d.price = price;
    d.currency = QStringLiteral("TRY");
    d.project = QStringLiteral("Depo");
    d.notes = notes;
    return d;
}

// Leaves out the table's first column, which is not exported. An index here is therefore one less
// than the table's column number: column 13 is index 12.
QStringList full_view_headers(const TextTable &t) { return t.headers().mid(1); }

// While it lives, files of this process cannot grow beyond `bytes` (0: no change):
// writes past it fail the way they fail on a full disk.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so an instance should live no longer than the write
    // it is meant to spoil.
    explicit FileSizeLimit(qint64 bytes)
    {
#ifdef Q_OS_LINUX
        // Returns before anything is changed, and `active_` stays false, so the destructor has
        // nothing to undo.
        if (bytes == 0)
            return;
        // The signal's default action ends the process. Ignored, it lets the write return an error
        // that the writer can report. It stays ignored after this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. The hard limit stays as it was, because an ordinary
        // process cannot raise that one again and the destructor has to put the old value back.
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = rlim_t(bytes);
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
#endif
    }
    ~FileSizeLimit()
    {
#ifdef Q_OS_LINUX
        // Puts the old limit back also when an exception leaves the scope; otherwise later tests
        // would fail on their first larger file.
        if (active_)
            setrlimit(RLIMIT_FSIZE, &old_);
#endif
    }

private:
#ifdef Q_OS_LINUX
    rlimit old_{};
    bool active_ = false;
#endif
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot named with `_data` supplies the
// rows for the test of the same name, and init() and cleanup() run around each row, so rows do not
// share a folder, database or prompts. New slots must stay in this section to be run.
class TestExcelExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // The workbook writer
    void header_row_is_styled();
    void every_cell_is_text_data();
    void every_cell_is_text();
    void long_texts_are_cut_at_the_cell_limit_data();
    void long_texts_are_cut_at_the_cell_limit();
    void texts_are_escaped_so_that_they_come_back_data();
    void texts_are_escaped_so_that_they_come_back();
    void number_columns_data();
    void number_columns();
    void one_format_per_currency();
    void column_widths_data();
    void column_widths();
    void header_row_is_frozen_and_filtered_data();
    void header_row_is_frozen_and_filtered();
    void date_time_serials_data();
    void date_time_serials();
    void large_sheet_reads_back_whole();
    void rows_are_read_once_in_order_data();
    void rows_are_read_once_in_order();
    void replaces_an_existing_file_and_leaves_no_temporary();
    void failure_leaves_the_target_as_it_was_data();
    void failure_leaves_the_target_as_it_was();
    void cancelled_writer_leaves_no_file_data();
    void cancelled_writer_leaves_no_file();

    // The window's command
    void exports_the_view_as_shown();
    void empty_view_gives_the_header_row_alone();
    void headers_follow_the_language();
    void xlsx_ending_is_added_when_missing_data();
    void xlsx_ending_is_added_when_missing();
    void cancelling_writes_and_shows_nothing();
    void failure_shows_the_error_box();

    // The command's worker thread
    void worker_writes_what_the_writer_writes();
    void worker_writes_the_rows_of_the_moment();
    void cancel_leaves_no_file_data();
    void cancel_leaves_no_file();

private:
    // Inside the folder of the running test row; init() must have set `dir_` first.
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    // Gives a null pointer when the fixture could not be built; a caller checks this before it
    // uses the window.
    std::unique_ptr<MainWindow> open(const QString &user);
    // Adds `count` products in one statement, named "Ürün 1" ... .
    bool add_many(int count);

    // Stands in for the dialogs: a test queues a file name in `file_answers` before the export,
    // then looks in `asked` for the questions and in `shown` for the message boxes.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    // Owned here while the window works on it by reference. The windows are locals of the tests,
    // so they are destroyed before cleanup() lets the database go.
    std::unique_ptr<Database> db_;
    QString dir_;
};

// Every read-back goes through unzip. A failure here makes Qt Test skip the remaining tests, which
// gives one clear message instead of dozens of empty workbooks.
void TestExcelExport::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QFAIL("the unzip program is needed to read the workbooks back (scripts/install_deps.sh --test)");
}

void TestExcelExport::init()
{
    // Counts across the whole run, so each test and each data row gets a fresh folder: x1, x2 and
    // so on. Tests that compare the folder's complete listing depend on it being empty at the
    // start.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("x%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Removes what earlier windows may have saved, so that a test starts from the defaults and
    // does not depend on which ones ran before it.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    // Points the base folder at a path that is not created here, so files found beside the real
    // program do not influence the windows.
    set_base_dir_override(QDir(dir_).filePath(QStringLiteral("no-resources")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
}

void TestExcelExport::cleanup()
{
    prompts_.reset();
    db_.reset();
}

// Builds the small shop the window tests share: two categories, four products and one viewer. The
// quantities, prices and names are the ones the expected rows are written out from, so a change
// here has to be carried over to those tests.
std::unique_ptr<MainWindow> TestExcelExport::open(const QString &user)
{
    db_ = std::make_unique<Database>(path(QStringLiteral("stok.db")));
    if (!db_->add_category(QStringLiteral("Kablo")) || !db_->add_category(QStringLiteral("Araç")))
        return nullptr;
    std::int64_t kablo = 0, arac = 0;
    // The conditional picks which variable is assigned: the id goes to `kablo` for that name and
    // to `arac` for any other. The ids are looked up, not assumed to start at 1.
    for (const CategoryRow &c : db_->get_all_categories())
        (c.category_name == u"Kablo" ? kablo : arac) = c.id;
    // Added in this order; the table shows the newest first.
    const QList<ProductFormData> products = {
        product(QStringLiteral("Matkap"), QStringLiteral("M-1"), 12, arac, 12.5),
        product(QStringLiteral("=1+1"), QStringLiteral("F-1"), 3, kablo, 0, QStringLiteral("formül gibi")),
        product(QStringLiteral("Çekiç"), QStringLiteral("C-1"), 0, arac),
        product(QStringLiteral("Adaptör HDMI"), QStringLiteral("A-1"), 40, kablo, 99),
    };
    for (const ProductFormData &p : products) {
        if (!db_->add_product(p))
            return nullptr;
    }
    // The user gets the viewer role, the one whose rights the window tests exercise.
    if (!db_->add_user(user, QStringLiteral("Parola123"), QStringLiteral("viewer")))
        return nullptr;
    // Built last, after the products and the user are in the database.
    return std::make_unique<MainWindow>(*db_, user);
}

// Goes straight to SQL, past the window, so the table does not show the new rows until the caller
// runs load_products(). One statement keeps tens of thousands of rows quick to add.
bool TestExcelExport::add_many(int count)
{
    try {
        // The recursive part counts i from 1 to the bound number and each i becomes one product: i
        // = 4 gives "Ürün 4", code "U-4", quantity 4 and price 6. These rows have neither category
        // nor project.
        sql::Statement insert(db_->connection(),
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                              "INSERT INTO products (product_name, product_code, quantity, price, price_currency, notes) "
                              "SELECT 'Ürün ' || i, 'U-' || i, i, i * 1.5, 'TRY', 'not ' || i FROM n");
        insert.bind(1, count).run();
        return true;
    } catch (const std::exception &e) {
        // Turns the exception into false, so that QVERIFY fails in the calling test; the warning
        // keeps the database's reason.
        qWarning("%s", e.what());
        return false;
    }
}

// ------------------------------------------------------------------ writer

void TestExcelExport::header_row_is_styled()
{
    const QString file = path(QStringLiteral("styled.xlsx"));
    const QStringList headers = {QStringLiteral("Kategori"), QStringLiteral("Ürün Adı")};
    // The callback fills in views, not strings, so the characters must outlive the call. String
    // literals do; a temporary QString would not.
    write_excel_workbook(file, headers, 1, [](qsizetype, QStringView *cells) {
        cells[0] = u"Kablo";
        cells[1] = u"HDMI";
    });
    const Workbook book = read_workbook(file);
    QCOMPARE(book.sheets, 1);
    QCOMPARE(book.rows.size(), 2);
    QCOMPARE(book.texts(0), headers);
    for (const Cell &c : book.rows[0]) {
        QVERIFY(is_text_cell(c));
        // Follows the cell's style index into the resolved styles. An index outside the list gives
        // a default Style, which fails on the bold check.
        const Style s = book.styles.value(c.style);
        QVERIFY(s.bold);
        // Colours are written as alpha, red, green, blue, so the leading FF means opaque. For a
        // solid pattern the foreground colour is the one that is seen.
        QCOMPARE(s.font_colour, QStringLiteral("FFFFFFFF"));
        QCOMPARE(s.pattern, QStringLiteral("solid"));
        QCOMPARE(s.fg, QStringLiteral("FF2E3B4E"));
        QCOMPARE(s.bg, QStringLiteral("FF2E3B4E"));
        QCOMPARE(s.horizontal, QStringLiteral("center"));
        QCOMPARE(s.vertical, QStringLiteral("center"));
    }
    // Data cells keep the default look.
    for (const Cell &c : book.rows[1]) {
        const Style s = book.styles.value(c.style);
        QVERIFY(!s.bold);
        // A default fill may be written with the pattern "none" or have no pattern at all; both
        // look the same, so both pass.
        QVERIFY(s.pattern.isEmpty() || s.pattern == u"none");
    }
}

// Texts that a spreadsheet would turn into something else if they were typed in, such as a
// formula, number or truth value, and texts that careless XML would change: outer spaces, markup
// characters, line breaks and a character that takes two UTF-16 units.
void TestExcelExport::every_cell_is_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("formula") << "=1+1";
    QTest::newRow("formula with a range") << "=SUM(A1:A9)";
    QTest::newRow("quantity") << "12";
    QTest::newRow("leading zeros") << "0012";
    QTest::newRow("exponent") << "1e5";
    QTest::newRow("negative") << "-5";
    QTest::newRow("plus sign") << "+90 555 000 00 00";
    QTest::newRow("minus formula") << "-1+2";
    QTest::newRow("at sign") << "@SUM(A1:A2)";
    QTest::newRow("boolean word") << "TRUE";
    QTest::newRow("price") << "12.50 TRY";
    QTest::newRow("surrounding spaces") << "  Raf 7  ";
    QTest::newRow("Turkish letters") << "Çekiç ığüşöİ";
    QTest::newRow("outside the BMP") << "Kutu \U0001F4E6";
    QTest::newRow("markup characters") << "<b>&amp;\"'";
    QTest::newRow("line break") << "satır 1\nsatır 2";
}

// Reads each text back and asks for both the text type and the same characters. None of these
// texts needs an _xHHHH_ escape, so they can be compared directly.
void TestExcelExport::every_cell_is_text()
{
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("text.xlsx"));
    write_excel_workbook(file, {QStringLiteral("A")}, 1, [&text](qsizetype, QStringView *cells) { cells[0] = text; });
    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), 2);
    // A missing cell comes back as a default Cell with an empty type, which the check below
    // rejects.
    const Cell cell = book.rows[1].value(0);
    QVERIFY2(is_text_cell(cell), qPrintable(QStringLiteral("type '%1', formula %2").arg(cell.type).arg(cell.formula)));
    QCOMPARE(cell.text, text);
}

// A spreadsheet takes 32,767 UTF-16 units in a cell, a character outside the BMP being
// two: a longer text is cut there, a pair the limit would split goes whole, and what is
// kept is the text's own beginning.
void TestExcelExport::long_texts_are_cut_at_the_cell_limit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("kept"); // UTF-16 units
    // One character outside the BMP: two UTF-16 units, but four bytes in UTF-8.
    const QString parcel = QString::fromUtf8("\xF0\x9F\x93\xA6");
    // 32,767 is odd. 16,383 pairs make 32,766 units, and the next unit would be the first half of
    // another pair, so that pair is dropped whole.
    QTest::newRow("40,000 pairs: the limit would split one") << parcel.repeated(40000) << qsizetype(32766);
    // The letter shifts the pairs by one: 1 + 16,383 × 2 = 32,767, so the limit falls between two
    // pairs and is used in full.
    QTest::newRow("one letter, then pairs: the limit ends a pair") << QStringLiteral("k") + parcel.repeated(40000)
                                                                  << qsizetype(32767);
    // This letter takes two bytes in UTF-8, so a limit counted in bytes would cut much earlier
    // than one counted in UTF-16 units.
    QTest::newRow("letters over the limit") << QString(40000, u'ş') << qsizetype(32767);
    QTest::newRow("exactly the limit in pairs and a letter")
        << parcel.repeated(16383) + QStringLiteral("k") << qsizetype(32767);
}

void TestExcelExport::long_texts_are_cut_at_the_cell_limit()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, kept);
    const QString file = path(QStringLiteral("long.xlsx"));
    write_excel_workbook(file, {QStringLiteral("A")}, 1, [&text](qsizetype, QStringView *cells) { cells[0] = text; });
    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), 2);
    const QString cell = book.rows[1].value(0).text;
    // Checked before back() is called, which needs a text that is not empty.
    QCOMPARE(cell.size(), kept);
    QVERIFY(cell.size() <= EXCEL_MAX_CELL_CHARACTERS);
    QVERIFY(!cell.back().isHighSurrogate());
    // Equal length alone would also be met by a text cut at the wrong end; this compares the
    // characters with the beginning of the original.
    QCOMPARE(cell, text.first(kept));
}

// What a spreadsheet cannot hold as it is goes out as _xHHHH_; a text that itself reads
// as such an escape gets its underscore escaped (_x005F_). The header row and the data
// rows are written alike, the part stays well-formed, and undoing the escapes gives the
// text back, cut at the cell limit before it was escaped.
void TestExcelExport::texts_are_escaped_so_that_they_come_back_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("t"); // the cell's <t> element as written, in UTF-8
    QTest::addColumn<qsizetype>("characters"); // what the column's width is measured on

    // Fixes the column types in one place, so the rows below can pass plain literals that convert
    // to the declared types.
    const auto row = [](const char *name, const QString &text, const QByteArray &t, qsizetype characters) {
        QTest::newRow(name) << text << t << characters;
    };
    // Makes a string from a single UTF-16 unit, including U+0000 and half a surrogate pair, so
    // that units which form no valid text can be tested.
    const auto ch = [](char16_t c) { return QString(QChar(c)); };
    row("typed carriage return escape", "_x000D_", "<t>_x005F_x000D_</t>", 7);
    row("typed underscore escape", "_x005F_", "<t>_x005F_x005F_</t>", 7);
    // The capital X is escaped as well, though undo_escapes() reads just the small one. Undoing
    // still works: "_x005F_" gives the underscore and "X000d_" is copied.
    row("capital X and small hex", "_X000d_", "<t>_x005F_X000d_</t>", 7);
    // The middle underscore ends the first escape and begins the second, so it needs escaping too.
    // The last one begins nothing and stays as it is. The text has 1 + 5 + 1 + 5 + 1 = 13
    // characters.
    row("two typed escapes sharing an underscore", "_x0041_x0042_", "<t>_x005F_x0041_x005F_x0042_</t>", 13);
    row("escape inside a word", "Kod_x00e7_1", "<t>Kod_x005F_x00e7_1</t>", 11);
    row("not escapes: a letter that is no hex, three digits, no end", "_x00G1_ _x041_ _x0041",
        "<t>_x00G1_ _x041_ _x0041</t>", 21);
    // The control's own escape ends in an underscore that seems to begin "_x0041_". Read from the
    // left, "_x0001_" is taken first and "x0041_" is left over, so no further escaping is needed.
    row("control then what would be the rest of an escape", ch(1) + "x0041_", "<t>_x0001_x0041_</t>", 7);
    // XML 1.0 does not allow U+FFFE, U+FFFF, lone surrogates or most control characters, not even
    // as numeric references. That is why they need the spreadsheet's own escape.
    row("U+FFFE", "a" + ch(0xFFFE) + "b", "<t>a_xFFFE_b</t>", 3);
    row("U+FFFF", ch(0xFFFF), "<t>_xFFFF_</t>", 1);
    row("lone high surrogate", "a" + ch(0xD83D) + "b", "<t>a_xD83D_b</t>", 3);
    row("lone low surrogate", ch(0xDCE6), "<t>_xDCE6_</t>", 1);
    row("a pair the wrong way round", ch(0xDCE6) + ch(0xD83D), "<t>_xDCE6__xD83D_</t>", 2);
    // U+007F is allowed in XML and goes out raw, unlike the controls below U+0020. Each control
    // counts as one character for the width, not as the seven of its escape.
    row("control characters", "a" + ch(0) + ch(1) + ch(0x1F) + "b" + ch(0x7F), "<t>a_x0000__x0001__x001F_b\x7F</t>", 6);
    row("tab and line feed kept", "a\tb\nc", "<t>a\tb\nc</t>", 5);
    // An XML reader turns a raw CR LF into a single LF, so the carriage return would be lost
    // unless it is escaped. The line feed stays as it is.
    row("Windows line break", "satır 1\r\nsatır 2", "<t>satır 1_x000D_\nsatır 2</t>", 16);
    // The pair counts as one character for the width: 5 + 1 = 6, although the text holds seven
    // UTF-16 units.
    row("emoji", "Kutu \U0001F4E6", "<t>Kutu \U0001F4E6</t>", 6);
    row("Turkish letters", "Çekiç ığüşöİ", "<t>Çekiç ığüşöİ</t>", 12);
    row("markup", "<b>&amp;", "<t>&lt;b&gt;&amp;amp;</t>", 8);
    // Outer spaces need the xml:space attribute to be kept; the rows without them show that it is
    // left out elsewhere.
    row("outer spaces kept", " _x0041_ ", "<t xml:space=\"preserve\"> _x005F_x0041_ </t>", 9);
    // 32,767 is 4,681 × 7: the limit keeps whole typed escapes, each escaped in full.
    row("typed escapes over the limit", QStringLiteral("_x000D_").repeated(5000),
        "<t>" + QByteArray("_x005F_x000D_").repeated(4681) + "</t>", 32767);
    // The last one cut short is no escape any more and goes as it is.
    row("the limit cuts a typed escape", "a" + QStringLiteral("_x000D_").repeated(5000),
        "<t>a" + QByteArray("_x005F_x000D_").repeated(4680) + "_x000D</t>", 32767);
    // The file holds 32,767 × 7 = 229,369 characters for this cell, yet the limit applies to the
    // text as shown. Counting after escaping would keep just a seventh of it.
    row("controls over the limit: counted before escaping", QString(40000, QChar(1)),
        "<t>" + QByteArray("_x0001_").repeated(32767) + "</t>", 32767);
}

void TestExcelExport::texts_are_escaped_so_that_they_come_back()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, t);
    QFETCH(qsizetype, characters);
    const QString file = path(QStringLiteral("escaped.xlsx"));
    // The same text serves as header and as data, so both paths through the writer are covered by
    // one file.
    write_excel_workbook(file, {text}, 1, [&text](qsizetype, QStringView *cells) { cells[0] = text; });

    const QByteArray sheet = zip_member(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY(!sheet.isEmpty());
    const QString error = xml_error(sheet);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Compares the bytes, not the parsed text, so a needless escape or a stray attribute is
    // noticed too. The header carries style 1, while the data cell has no `s` and so takes style
    // 0.
    QCOMPARE(cell_xml(sheet, "A1"), "<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is>" + t + "</is></c>");
    QCOMPARE(cell_xml(sheet, "A2"), "<c r=\"A2\" t=\"inlineStr\"><is>" + t + "</is></c>");

    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), 2);
    // The cut comes first and the escaping after it, so the original shortened to the limit is
    // what undoing must give back.
    const QString shown = text.first(std::min(text.size(), EXCEL_MAX_CELL_CHARACTERS));
    QCOMPARE(undo_escapes(book.rows[0].value(0).text), shown);
    QCOMPARE(undo_escapes(book.rows[1].value(0).text), shown);
    // The width follows the text as shown, not its escapes.
    QCOMPARE(pixels_of_stored_width(book.widths.value(0)), pixels_of_characters(excel_column_width(characters)));
}

void TestExcelExport::number_columns_data()
{
    // The enum travels as an int, which Qt Test can store in a data table without having the type
    // registered; the test casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");   // a number cell, else a text cell (or none)
    QTest::addColumn<QString>("value"); // <v> of a number, the text of a text cell
    QTest::addColumn<QString>("format");
    const int count = int(ExcelCellKind::Count), price = int(ExcelCellKind::Price);
    QTest::newRow("count") << count << "12" << true << "12" << "";
    QTest::newRow("count zero") << count << "0" << true << "0" << "";
    // Too large for 32 bits, so a writer that went through an int would change it.
    QTest::newRow("large count") << count << "123456789012" << true << "123456789012" << "";
    QTest::newRow("count not a number stays text") << count << "=1+1" << false << "=1+1" << "";
    // The amount and the currency part ways: the value becomes 12.5, which a spreadsheet can add
    // up, and "TRY" moves into the format as quoted text.
    QTest::newRow("price in lira") << price << "12.50 TRY" << true << "12.5" << "#,##0.00 \"TRY\"";
    QTest::newRow("price in dollars") << price << "1234.00 USD" << true << "1234" << "#,##0.00 \"USD\"";
    QTest::newRow("price without currency") << price << "7.25" << true << "7.25" << "#,##0.00";
    // The currency stands between quotes in the format code, so a quote of its own would end that
    // text early. It is dropped: A"B is written as AB.
    QTest::newRow("currency with a quote") << price << "3.00 A\"B" << true << "3" << "#,##0.00 \"AB\"";
    // If the first part is no amount, the whole text stays in the cell, currency included, instead
    // of being lost.
    QTest::newRow("price not a number stays text") << price << "@bedava TRY" << false << "@bedava TRY" << "";
    QTest::newRow("empty price stays empty") << price << "" << false << "" << "";
    // Days since 1899-12-30, the time of day as the fraction; the default format.
    const int date_time = int(ExcelCellKind::DateTime);
    // Noon is half a day, hence the .5 after day 46,372.
    QTest::newRow("date-time") << date_time << "2026-12-16 12:00:00" << true << "46372.5" << "yyyy-mm-dd hh:mm:ss";
    QTest::newRow("date-time at midnight") << date_time << "2000-01-01 00:00:00" << true << "36526"
                                           << "yyyy-mm-dd hh:mm:ss";
    QTest::newRow("date-time not a time stamp stays text") << date_time << "dün 18:52" << false << "dün 18:52" << "";
    QTest::newRow("empty date-time stays empty") << date_time << "" << false << "" << "";
}

void TestExcelExport::number_columns()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(QString, value);
    QFETCH(QString, format);
    const QString file = path(QStringLiteral("numbers.xlsx"));
    // A text column beside it keeps its text whatever the other column is.
    write_excel_workbook(file, {{QStringLiteral("Ad"), ExcelCellKind::Text}, {QStringLiteral("X"), ExcelCellKind(kind)}},
                         1, [&text](qsizetype, QStringView *cells) {
                             // Looks like a number on purpose: the kind is taken from the column,
                             // not guessed from the content, so it must stay text here.
                             cells[0] = u"12";
                             cells[1] = text;
                         });
    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), 2);
    QVERIFY(is_text_cell(book.rows[1].value(0)));
    QCOMPARE(book.rows[1].value(0).text, QStringLiteral("12"));
    const Cell cell = book.rows[1].value(1);
    if (number) {
        QVERIFY2(is_number_cell(cell), qPrintable(cell.type));
        QCOMPARE(cell.text, value);
        // A count is expected to have no custom format, which reads as an empty string.
        QCOMPARE(book.styles.value(cell.style).number_format, format);
    } else if (text.isEmpty()) {
        // The row then ends after its first cell. An empty text cell would count as filled for
        // functions such as COUNTA.
        QCOMPARE(book.rows[1].size(), 1); // no cell at all
    } else {
        QVERIFY(is_text_cell(cell));
        QCOMPARE(cell.text, value);
    }
}

// A price's currency lives in its style, so the styles must be shared. One style per cell would
// swell the part, and Excel limits how many a workbook may have.
void TestExcelExport::one_format_per_currency()
{
    const QString file = path(QStringLiteral("currencies.xlsx"));
    const QStringList prices = {"1.00 TRY", "2.00 EUR", "3.00 TRY", "4.00 EUR", "5.00 GBP"};
    write_excel_workbook(file, {{QStringLiteral("Fiyat"), ExcelCellKind::Price}}, prices.size(),
                         [&prices](qsizetype row, QStringView *cells) { cells[0] = prices[row]; });
    const Workbook book = read_workbook(file);
    QMap<QString, int> style_of;
    for (int r = 1; r <= prices.size(); ++r) {
        const Cell c = book.rows[r].value(0);
        QVERIFY(is_number_cell(c));
        // Takes all that follows the first space: "1.00 TRY" gives "TRY".
        const QString currency = prices[r - 1].section(u' ', 1);
        QCOMPARE(book.styles.value(c.style).number_format, QStringLiteral("#,##0.00 \"%1\"").arg(currency));
        // For a currency not met before, value() returns the fallback, the cell's own style, and
        // the check passes; from the second time on it compares with the style stored first.
        QCOMPARE(style_of.value(currency, c.style), c.style);
        style_of[currency] = c.style;
    }
    // Three currencies must give three different styles. The check in the loop alone would also
    // pass if all shared one.
    QCOMPARE(QSet<int>(style_of.begin(), style_of.end()).size(), 3);
}

void TestExcelExport::column_widths_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<double>("expected");
    // The width is (longest text + 2) × 1.2, with the header counted among the texts. Here the
    // longest has 20 characters: 22 × 1.2 = 26.4.
    QTest::newRow("header 8, longest name 20") << "Ürün Adı" << QStringList{"Kısa", "Yirmi karakterli ad.", "Orta uzunlukta"} << 26.4;
    QTest::newRow("header alone, 8 characters not 10 bytes") << "Ürün Adı" << QStringList{"abc", ""} << 12.0;
    QTest::newRow("empty column: header") << "Fiyat" << QStringList{"", ""} << 8.4;
    // Three characters give 5 × 1.2 = 6.0. Counted as six UTF-16 units they would give 9.6.
    QTest::newRow("a pair of surrogates is one character") << "X" << QStringList{"\U0001F4E6\U0001F4E6\U0001F4E6"} << 6.0;
}

void TestExcelExport::column_widths()
{
    QFETCH(QString, header);
    QFETCH(QStringList, cells);
    QFETCH(double, expected);
    const QString file = path(QStringLiteral("widths.xlsx"));
    // A second column with fixed content shows that each column is measured on its own.
    write_excel_workbook(file, {header, QStringLiteral("No")}, cells.size(), [&cells](qsizetype row, QStringView *out) {
        out[0] = cells[row];
        out[1] = u"1";
    });
    const Workbook book = read_workbook(file);
    // Asked first so that a missing `col` fails here by name and not below as a width of 0.
    QVERIFY(book.widths.contains(0));
    // Compared in pixels, because the stored width includes padding and rounding and two slightly
    // different numbers can mean the same column.
    QCOMPARE(pixels_of_stored_width(book.widths[0]), pixels_of_characters(expected));
    QCOMPARE(pixels_of_stored_width(book.widths[1]), pixels_of_characters(4.8)); // "No": (2 + 2) × 1.2
}

void TestExcelExport::header_row_is_frozen_and_filtered_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("range"); // the hidden name's
    // The filter covers the header row too, so its last row is the number of data rows plus one,
    // and with no data it is still a valid range of one row.
    QTest::newRow("header alone") << 1 << 0 << "A1:A1" << "'Sheet1'!$A$1:$A$1";
    QTest::newRow("four columns, three rows") << 4 << 3 << "A1:D4" << "'Sheet1'!$A$1:$D$4";
    QTest::newRow("ten rows") << 2 << 10 << "A1:B11" << "'Sheet1'!$A$1:$B$11";
    // The 28th column is AB, since 1 × 26 + 2 = 28. This is where a writer that knows just single
    // letters would go wrong.
    QTest::newRow("past column Z") << 28 << 2 << "A1:AB3" << "'Sheet1'!$A$1:$AB$3";
}

void TestExcelExport::header_row_is_frozen_and_filtered()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QString, ref);
    QFETCH(QString, range);
    const QString file = path(QStringLiteral("filter.xlsx"));
    QStringList headers;
    for (int c = 0; c < columns; ++c)
        headers << QStringLiteral("Sütun %1").arg(c + 1);
    QList<QStringList> data;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        // Every cell names its row and column, so one that lands in the wrong place is noticed.
        // The apostrophes and the ş pass through the XML as well.
        for (int c = 0; c < columns; ++c)
            row << QStringLiteral("r%1 c%2 'ş'").arg(r).arg(c);
        data << row;
    }
    write_excel_workbook(file, headers, rows, [&](qsizetype row, QStringView *cells) {
        for (int c = 0; c < columns; ++c)
            cells[c] = data[row][c];
    });
    QProcess test_archive;
    // `unzip -t` unpacks every member and checks its checksum, also for members that read_workbook
    // does not look at.
    test_archive.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), file});
    QVERIFY(test_archive.waitForFinished(60000));
    QCOMPARE(test_archive.exitCode(), 0);

    const Workbook book = read_workbook(file);
    QVERIFY2(in_schema_order(book.sheet_parts, WORKSHEET_ORDER), qPrintable(book.sheet_parts.join(u' ')));
    QVERIFY2(in_schema_order(book.workbook_parts, WORKBOOK_ORDER), qPrintable(book.workbook_parts.join(u' ')));
    // The order checks would pass a file that lacks these elements altogether, so their presence
    // is asked for separately.
    QVERIFY(book.sheet_parts.contains(QStringLiteral("autoFilter")));
    QVERIFY(book.workbook_parts.contains(QStringLiteral("definedNames")));
    // The header row frozen: row 2 on scrolls beneath it, no column is held.
    QCOMPARE(book.pane, (QMap<QString, QString>{{"ySplit", "1"},
                                                {"topLeftCell", "A2"},
                                                {"activePane", "bottomLeft"},
                                                {"state", "frozen"}}));
    QCOMPARE(book.filter_ref, ref);
    QCOMPARE(book.sheet_name, QStringLiteral("Sheet1"));
    QCOMPARE(book.names.size(), 1);
    // The built-in name under which Excel keeps the range of a sheet's filter. It must belong to
    // the first sheet (0), be hidden, and cover the same range as the filter itself.
    QCOMPARE(book.names[0].name, QStringLiteral("_xlnm._FilterDatabase"));
    QCOMPARE(book.names[0].local_sheet, QStringLiteral("0"));
    QCOMPARE(book.names[0].hidden, QStringLiteral("1"));
    QCOMPARE(book.names[0].text, range);

    // The program's own reader (libzip) takes it as before, every cell in its place.
    const Sheet sheet = read_xlsx_file(file);
    // The header is row 0 of the reader's result, so data row r is found at r + 1, and the loop
    // below picks the expected text accordingly.
    QCOMPARE(qsizetype(sheet.rows.size()), qsizetype(rows + 1));
    for (int r = 0; r <= rows; ++r) {
        const std::vector<SheetCell> &cells = sheet.rows[std::size_t(r)].cells;
        QCOMPARE(qsizetype(cells.size()), qsizetype(columns));
        for (int c = 0; c < columns; ++c)
            QCOMPARE(cells[std::size_t(c)].text, r == 0 ? headers[c] : data[r - 1][c]);
    }
}

void TestExcelExport::date_time_serials_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<double>("serial"); // -1: not a time stamp the sheet takes
    // 18:52:35 is 18 × 3600 + 52 × 60 + 35 = 67,955 seconds of the 86,400 in a day.
    QTest::newRow("evening") << "2026-12-16 18:52:35" << 46372 + 67955 / 86400.0;
    QTest::newRow("T between date and time") << "2026-12-16T18:52:35" << 46372 + 67955 / 86400.0;
    QTest::newRow("fraction of a second") << "2026-12-16 18:52:35.25" << 46372 + 67955.25 / 86400.0;
    QTest::newRow("last second of the year") << "2026-12-31 23:59:59" << 46387 + 86399 / 86400.0;
    QTest::newRow("2000") << "2000-01-01 00:00:00" << 36526.0;
    QTest::newRow("leap day") << "2024-02-29 06:00:00" << 45351.25;
    // Excel's calendar counts a 29 February 1900 that did not exist. From 1 March on, its numbers
    // agree with the days counted from 1899-12-30; before that they differ by one, so those dates
    // are refused.
    QTest::newRow("first day numbered right") << "1900-03-01 00:00:00" << 61.0;
    QTest::newRow("before the phantom 29 February 1900") << "1900-02-28 12:00:00" << -1.0;
    // 2026 is no leap year. This row and the next ones ask for a real calendar day and clock time,
    // not merely digits in the right places.
    QTest::newRow("no such day") << "2026-02-29 10:00:00" << -1.0;
    QTest::newRow("hour 24") << "2026-12-16 24:00:00" << -1.0;
    QTest::newRow("minute 60") << "2026-12-16 18:60:00" << -1.0;
    QTest::newRow("day first") << "16.12.2026 18:52:35" << -1.0;
    QTest::newRow("date alone") << "2026-12-16" << -1.0;
    // The whole text must be the time stamp. Anything left over, a bare decimal point or a sign in
    // place of a digit makes it no stamp, and the cell then stays text.
    QTest::newRow("space after") << "2026-12-16 18:52:35 " << -1.0;
    QTest::newRow("point without digits") << "2026-12-16 18:52:35." << -1.0;
    QTest::newRow("letter in the fraction") << "2026-12-16 18:52:35.5x" << -1.0;
    QTest::newRow("sign in the year") << "+026-12-16 18:52:35" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
}

void TestExcelExport::date_time_serials()
{
    QFETCH(QString, stamp);
    QFETCH(double, serial);
    const std::optional<double> got = excel_date_time_serial(stamp);
    // A negative expectation stands for "no value"; the fallback of 0 serves just the failure
    // message.
    if (serial < 0) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0), 'f', 9)));
        return;
    }
    // Must come before the value is read, which an empty optional does not have.
    QVERIFY(got);
    // Well within a millisecond (1.2e-8 of a day).
    QVERIFY2(std::abs(*got - serial) < 1e-9, qPrintable(QString::number(*got, 'f', 12)));
}

// Rows are deflated in pieces as they come and the column widths are put in front of
// them afterwards: a sheet of many pieces must still be one sound archive (checksums
// included) that gives back every cell and the widths of its longest texts.
void TestExcelExport::large_sheet_reads_back_whole()
{
    const QString file = path(QStringLiteral("large.xlsx"));
    constexpr qsizetype kRows = 30000;
    // The number of x's runs from 0 to 96 and starts over, so the longest text turns up deep in
    // the sheet and the width cannot come from the first rows alone. The markup characters make
    // the stored XML longer than the text.
    const auto text_of = [](qsizetype row) {
        return QStringLiteral("Ürün %1 — İĞÜŞÖÇ <&> %2").arg(row).arg(QString(int(row % 97), QLatin1Char('x')));
    };
    // The callback hands out views, so the strings are made beforehand and live until the writer
    // returns.
    std::vector<QString> texts(kRows);
    for (qsizetype r = 0; r < kRows; ++r)
        texts[size_t(r)] = text_of(r);
    // Begins at -1000 and grows by 7, so the column has negative numbers, a change of sign and
    // different lengths.
    const std::vector<QString> counts = [] {
        std::vector<QString> c(kRows);
        for (qsizetype r = 0; r < kRows; ++r)
            c[size_t(r)] = QString::number(r * 7 - 1000);
        return c;
    }();
    write_excel_workbook(file, {{QStringLiteral("Ad"), ExcelCellKind::Text}, {QStringLiteral("Adet"), ExcelCellKind::Count}},
                         kRows, [&](qsizetype row, QStringView *cells) {
                             cells[0] = texts[size_t(row)];
                             cells[1] = counts[size_t(row)];
                         });
    QProcess test_archive;
    test_archive.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), file});
    QVERIFY(test_archive.waitForFinished(60000));
    QCOMPARE(test_archive.exitCode(), 0);

    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), kRows + 1);
    for (qsizetype r = 0; r < kRows; ++r) {
        const QList<Cell> &row = book.rows[r + 1];
        QCOMPARE(row.value(0).text, texts[size_t(r)]);
        QVERIFY(is_number_cell(row.value(1)));
        QCOMPARE(row.value(1).text, counts[size_t(r)]);
    }
    // Counting UTF-16 units is enough here, because none of these characters needs a surrogate
    // pair.
    qsizetype longest = 0;
    for (const QString &t : texts)
        longest = std::max(longest, t.size());
    QCOMPARE(pixels_of_stored_width(book.widths[0]), pixels_of_characters(excel_column_width(longest)));
}

// A row source may be a cursor that ignores the row it is asked for (the audit log's
// export reads its rows so): each row is asked for once, in order, and the sheet holds
// them all, also when their XML far outgrows what is deflated in one piece.
void TestExcelExport::rows_are_read_once_in_order_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("length"); // of each row's random text
    QTest::newRow("no rows") << 0 << 10;
    QTest::newRow("one row") << 1 << 10;
    QTest::newRow("a few rows") << 5 << 40;
    // 40,000 rows of 150 characters make 6,000,000 characters in the text column alone.
    QTest::newRow("megabytes that hardly deflate") << 40000 << 150;
}

void TestExcelExport::rows_are_read_once_in_order()
{
    QFETCH(int, rows);
    QFETCH(int, length);
    const QString file = path(QStringLiteral("cursor.xlsx"));
    // Letters and digits drawn at random: little for deflate to take out.
    QRandomGenerator random(4711);
    // The letters of two bytes at the end also let a piece boundary fall inside a character.
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ğüşıöç");
    QStringList texts;
    for (int r = 0; r < rows; ++r) {
        QString t(length, Qt::Uninitialized);
        for (QChar &c : t)
            c = alphabet[random.bounded(int(alphabet.size()))];
        texts << t;
    }
    // Records every call, so that a row asked for twice, skipped or out of order shows in one
    // comparison.
    QList<qsizetype> asked;
    int next = 0;
    // Declared outside the callback because the cells are views into them. The next call
    // overwrites both, so the writer must be done with one row before it asks for the next, as
    // with a real cursor.
    QString current, number;
    write_excel_workbook(file, {{QStringLiteral("Metin"), ExcelCellKind::Text}, {QStringLiteral("No"), ExcelCellKind::Count}},
                         rows, [&](qsizetype row, QStringView *cells) {
                             asked << row;
                             // What the cursor is on, whatever row was asked for.
                             current = next < rows ? texts[next] : QString();
                             // The cursor moves on by itself. If a row were asked for twice, all
                             // later rows would shift and their texts and numbers would no longer
                             // match.
                             number = QString::number(next++);
                             cells[0] = current;
                             cells[1] = number;
                         });
    QList<qsizetype> in_order;
    for (int r = 0; r < rows; ++r)
        in_order << r;
    QCOMPARE(asked, in_order);

    QProcess test_archive;
    test_archive.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), file});
    QVERIFY(test_archive.waitForFinished(60000));
    QCOMPARE(test_archive.exitCode(), 0);
    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), rows + 1);
    QCOMPARE(book.texts(0), (QStringList{"Metin", "No"}));
    for (int r = 0; r < rows; ++r) {
        QCOMPARE(book.rows[r + 1].value(0).text, texts[r]);
        QCOMPARE(book.rows[r + 1].value(1).text, QString::number(r));
    }
}

void TestExcelExport::replaces_an_existing_file_and_leaves_no_temporary()
{
    const QString file = path(QStringLiteral("liste.xlsx"));
    // The old content is no zip archive at all, so a file merely written over or added to would
    // not read back.
    QVERIFY(test::write_all(file, "eski içerik"));
    write_excel_workbook(file, {QStringLiteral("A")}, 2, [](qsizetype row, QStringView *cells) {
        cells[0] = row == 0 ? u"ilk" : u"son";
    });
    const Workbook book = read_workbook(file);
    QCOMPARE(book.texts(1), QStringList{"ilk"});
    QCOMPARE(book.texts(2), QStringList{"son"});
    // Hidden files are listed too, since a temporary file may have a name that begins with a dot.
    QCOMPARE(QDir(dir_).entryList(QDir::Files | QDir::Hidden), QStringList{"liste.xlsx"});
}

void TestExcelExport::failure_leaves_the_target_as_it_was_data()
{
    QTest::addColumn<QString>("how");
    // The four cases fail at different points: the target cannot be replaced, nothing can be
    // created beside it, the row source throws, or the data cannot be written.
    QTest::newRow("target is a folder") << "folder";
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("rows fail midway") << "throw";
    QTest::newRow("disk full while writing") << "full";
}

void TestExcelExport::failure_leaves_the_target_as_it_was()
{
    QFETCH(QString, how);
    QString file = path(QStringLiteral("liste.xlsx"));
    const QByteArray old = "önceki dosya";
    // Makes a folder with the very name of the target, so a file cannot take its place.
    if (how == u"folder")
        QVERIFY(QDir().mkpath(file));
    else if (how == u"missing")
        file = path(QStringLiteral("yok/liste.xlsx"));
    else
        QVERIFY(test::write_all(file, old));
#ifndef Q_OS_LINUX
    if (how == u"full")
        QSKIP("a full disk is imitated with a file size limit of the process");
#endif
    // Enough rows that the sheet far outgrows the size limit below.
    const qsizetype rows = how == u"full" ? 5000 : 3;
    QString error;
    {
        // Limited to this block, so the limit is lifted again before the checks. A limit of 4,096
        // bytes applies to the full-disk case; 0 leaves the others alone.
        FileSizeLimit limit(how == u"full" ? 4096 : 0);
        try {
            write_excel_workbook(file, {QStringLiteral("A")}, rows, [&how](qsizetype row, QStringView *cells) {
                // Two of the three rows have been handed over by then, so the writer has work
                // under way that it must clean up.
                if (how == u"throw" && row == 2)
                    throw std::runtime_error("satır okunamadı");
                cells[0] = u"bir satır daha, bir satır daha";
            });
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    qInfo("reported: %s", qPrintable(error));

    // A writer that swallowed the error would leave the old file in place and pass the checks
    // below, while the user would believe the export had worked.
    QVERIFY2(!error.isEmpty(), "the failure must reach the caller");
    if (how == u"folder")
        QVERIFY(QFileInfo(file).isDir());
    else if (how == u"missing")
        QVERIFY(!QFileInfo::exists(file));
    else
        QCOMPARE(test::read_all(file), old);
    // Nothing of ours is left beside it.
    const QStringList left = QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // When the folder is missing, nothing was put in the test folder, and mid(1) of a list of one
    // gives the empty list expected. Otherwise the target itself is all there is, as a file or as
    // a folder.
    QCOMPARE(left, QStringList{"liste.xlsx"}.mid(how == u"missing" ? 1 : 0));
}

void TestExcelExport::cancelled_writer_leaves_no_file_data()
{
    QTest::addColumn<int>("stop_at"); // the call of the progress that says stop
    QTest::addColumn<bool>("existing");
    QTest::newRow("midway, new file") << 2 << false;
    QTest::newRow("midway, replacing a file") << 2 << true;
    // 100 rows told every 20 make five calls; the sixth comes when the workbook is complete but
    // still under its temporary name. Stopping there must leave the target alone just as stopping
    // midway does.
    QTest::newRow("complete but not in place, new file") << 6 << false;
    QTest::newRow("complete but not in place, replacing a file") << 6 << true;
}

void TestExcelExport::cancelled_writer_leaves_no_file()
{
    QFETCH(int, stop_at);
    QFETCH(bool, existing);
    const QString file = path(QStringLiteral("liste.xlsx"));
    const QByteArray old = "önceki dosya";
    if (existing)
        QVERIFY(test::write_all(file, old));
    QList<qsizetype> told;
    bool cancelled = false;
    try {
        write_excel_workbook(
            file, {QStringLiteral("A")}, 100, [](qsizetype, QStringView *cells) { cells[0] = u"satır"; },
            [&](qsizetype written) {
                told << written;
                // Returning false asks the writer to stop. With stop_at 2, the first call sees a
                // size of 1 and goes on, the second sees 2 and stops.
                return told.size() < stop_at;
            },
            20);
    } catch (const ExcelExportCancelled &) {
        // Stopping is reported by an exception type of its own, so that a caller can tell it from
        // a failure and need not show an error.
        cancelled = true;
    }
    QVERIFY(cancelled);
    // Told every 20 rows and once more before the file would take its place.
    const QList<qsizetype> expected = QList<qsizetype>{20, 40, 60, 80, 100, 100}.mid(0, stop_at);
    // Also shows that the progress is not called again once it has said stop.
    QCOMPARE(told, expected);
    if (existing)
        QCOMPARE(test::read_all(file), old);
    else
        QVERIFY(!QFileInfo::exists(file));
    const QStringList left = QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, existing ? QStringList{"liste.xlsx"} : QStringList{});
}

// ------------------------------------------------------------------ the command

void TestExcelExport::exports_the_view_as_shown()
{
    // A viewer: exporting is open to every role.
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    QVERIFY(test::named<QAction>(*w, "export_excel_action")->isEnabled());
    ui.product_table->setColumnHidden(13, true); // Notlar
    ui.product_table->setColumnHidden(10, true); // Proje
    // Dragging columns around on screen does not change the exported order.
    ui.product_table->horizontalHeader()->moveSection(4, 1);
    // Sorted and filtered through the view, so the file has to follow the proxy's rows and not the
    // order in the database.
    ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::AscendingOrder);
    // The search lets three of the four products through.
    ui.search_input->setText(QStringLiteral("=1|Matkap|HDMI"));
    QCOMPARE(ui.proxy_model->rowCount(), 3);

    const QString file = path(QStringLiteral("görünüm.xlsx"));
    // The answer must be queued before the command runs, because the command asks for the file
    // name as it starts.
    prompts_->file_answers << file;
    test::named<QAction>(*w, "export_excel_action")->trigger();
    QVERIFY(wait_for_export(*w));

    QCOMPARE(prompts_->asked.size(), 1);
    const auto &asked = prompts_->asked[0];
    QCOMPARE(asked.what, test::RecordingPrompts::Input::SaveFile);
    QCOMPARE(asked.title, QStringLiteral("Excel'e Aktar"));
    QCOMPARE(asked.text, QStringLiteral("Stok_Listesi.xlsx"));
    QCOMPARE(asked.filter, QStringLiteral("Excel Dosyaları (*.xlsx)"));
    // The dialog must belong to the window it was opened from, or it could appear behind it.
    QCOMPARE(asked.parent, w.get());
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("Tablo başarıyla görünüm.xlsx dosyasına aktarıldı."));

    const Workbook book = read_workbook(file);
    QStringList headers = full_view_headers(TR);
    // The later index goes first; removing 9 before 12 would move Notlar to index 11.
    headers.removeAt(12); // Notlar
    headers.removeAt(9);  // Proje
    QCOMPARE(headers.size(), 11);
    QCOMPARE(book.texts(0), headers);

    // The rows the table shows, in its order: names sorted as text.
    QStringList names;
    for (int r = 1; r < book.rows.size(); ++r)
        names << book.rows[r].value(1).text;
    QCOMPARE(names, (QStringList{"=1+1", "Adaptör HDMI", "Matkap"}));
    QCOMPARE(book.rows.size(), 4);
    // Each row as displayed, numbers included, empty cells empty: "=1+1" (quantity 3, no
    // price, category Kablo, notes hidden).
    // Quantities and prices are numbers (the price with its currency in the format).
    const QStringList formula_row = book.texts(1);
    // The empty fourth text is a gap that the reader filled in. The hidden columns lie further
    // right, so the first six sheet columns keep their usual places.
    QCOMPARE(formula_row.mid(0, 5), (QStringList{"Kablo", "=1+1", "F-1", "", "3"}));
    QCOMPARE(book.texts(3).mid(0, 6), (QStringList{"Araç", "Matkap", "M-1", "", "12", "12.5"}));
    QCOMPARE(book.texts(2).mid(4, 2), (QStringList{"40", "99"}));
    const int quantity = 4, price = 5;
    // Checks the kind of every data cell: quantities must be numbers, prices too unless there is
    // none, and all else text or empty.
    for (int r = 1; r < book.rows.size(); ++r) {
        for (int c = 0; c < book.rows[r].size(); ++c) {
            const Cell &cell = book.rows[r][c];
            if (c == quantity || (c == price && !cell.text.isEmpty()))
                QVERIFY2(is_number_cell(cell), qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
            else
                QVERIFY(cell.text.isEmpty() || is_text_cell(cell));
        }
    }
    // Row 3 is Matkap, the product with a price of 12.50 in lira.
    QCOMPARE(book.styles.value(book.rows[3][price].style).number_format, QStringLiteral("#,##0.00 \"TRY\""));
    QVERIFY(book.rows[1].value(price).text.isEmpty()); // no price: no cell
    QVERIFY(!book.rows[1][1].formula);
    // The filter covers the columns and rows exported; the header row stays in view.
    QCOMPARE(book.filter_ref, QStringLiteral("A1:K4"));
    QCOMPARE(book.pane.value(QStringLiteral("state")), QStringLiteral("frozen"));
    // Every exported column has a width; the name column's longest text is "Adaptör HDMI".
    QCOMPARE(book.widths.size(), 11);
    // "Adaptör HDMI" has 12 characters, more than the other names and the header. The filtered-out
    // products do not count.
    QCOMPARE(pixels_of_stored_width(book.widths[1]), pixels_of_characters(excel_column_width(12)));
}

void TestExcelExport::empty_view_gives_the_header_row_alone()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // A search that matches nothing still has to give a valid workbook and not an error or an
    // empty file.
    ui.search_input->setText(QStringLiteral("hiçbir ürün böyle değil"));
    QCOMPARE(ui.proxy_model->rowCount(), 0);
    const QString file = path(QStringLiteral("bos.xlsx"));
    prompts_->file_answers << file;
    exports(*w).export_to_excel();
    QVERIFY(wait_for_export(*w));
    const Workbook book = read_workbook(file);
    QCOMPARE(book.rows.size(), 1);
    QCOMPARE(book.texts(0), full_view_headers(TR));
    // M is the 13th column: with none hidden, all columns but the table's first are exported.
    QCOMPARE(book.filter_ref, QStringLiteral("A1:M1"));
}

void TestExcelExport::headers_follow_the_language()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // Switched in the open window, so the command has to look up its texts when it runs and not
    // when it was made. The proposed file name changes as well.
    ui.switch_language(QStringLiteral("EN"));
    const QString file = path(QStringLiteral("english.xlsx"));
    prompts_->file_answers << file;
    exports(*w).export_to_excel();
    QVERIFY(wait_for_export(*w));
    QCOMPARE(prompts_->asked.value(0).title, QStringLiteral("Export to Excel"));
    QCOMPARE(prompts_->asked.value(0).text, QStringLiteral("Stock_List.xlsx"));
    QCOMPARE(read_workbook(file).texts(0), full_view_headers(EN));
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("Exported to english.xlsx."));
}

void TestExcelExport::xlsx_ending_is_added_when_missing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no ending") << "liste" << "liste.xlsx";
    // The ending is added to what was typed, not put in place of it, so the user's own ending
    // stays visible in the name.
    QTest::newRow("another ending") << "liste.csv" << "liste.csv.xlsx";
    // Compared without regard to case; otherwise this would become LISTE.XLSX.xlsx.
    QTest::newRow("ending in capitals") << "LISTE.XLSX" << "LISTE.XLSX";
}

void TestExcelExport::xlsx_ending_is_added_when_missing()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    prompts_->file_answers << path(typed);
    exports(*w).export_to_excel();
    QVERIFY(wait_for_export(*w));
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(read_workbook(path(written)).texts(0), full_view_headers(TR));
    // The file must exist under the completed name alone, with nothing left under the typed one.
    if (typed != written)
        QVERIFY(!QFileInfo::exists(path(typed)));
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("Tablo başarıyla %1 dosyasına aktarıldı.").arg(written));
}

void TestExcelExport::cancelling_writes_and_shows_nothing()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // The folder already holds the database, so the listing is compared with the one from before
    // and not with an empty list.
    const QStringList before = QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    exports(*w).export_to_excel(); // no answer: the dialog was cancelled
    // No wait is needed: without a file name the command must not start its worker at all.
    QVERIFY(!exports(*w).running());
    QCOMPARE(prompts_->asked.size(), 1);
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(ui.status_bar->currentMessage().isEmpty());
    QCOMPARE(QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestExcelExport::failure_shows_the_error_box()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // The folder does not exist. The failure has to come from the attempt to write and travel back
    // to the window's thread as a message box.
    prompts_->file_answers << path(QStringLiteral("olmayan-klasor/liste.xlsx"));
    exports(*w).export_to_excel();
    QVERIFY(wait_for_export(*w));
    QCOMPARE(prompts_->shown.size(), 1);
    const auto &box = prompts_->shown[0];
    QCOMPARE(box.kind, Kind::Critical);
    QCOMPARE(box.title, QStringLiteral("Hata"));
    const QString prefix = QStringLiteral("Dosya aktarılırken bir hata oluştu:\n");
    // The box must say more than the fixed sentence: the longer length shows that the reason was
    // added after it.
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QVERIFY(ui.status_bar->currentMessage().isEmpty());
    // A missing folder is an error to report, not something the export should create.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("olmayan-klasor"))));
}

// ------------------------------------------------------------------ worker thread

void TestExcelExport::worker_writes_what_the_writer_writes()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    QVERIFY(add_many(300));
    // The rows were inserted behind the window's back, so the table has to be loaded again before
    // it is sorted and filtered.
    w->load_products();
    ui.product_table->setColumnHidden(9, true);
    ui.product_table->sortByColumn(ProductTableModel::PRICE_COLUMN, Qt::DescendingOrder);
    ui.search_input->setText(QStringLiteral("1"));
    // Makes sure the comparison is worth something: the filter leaves many rows, not a handful.
    QVERIFY(ui.proxy_model->rowCount() > 100);

    // The sheet as writing it on the window's thread, straight from the view, gives it.
    const QString direct = path(QStringLiteral("dogrudan.xlsx"));
    QList<ExcelColumn> headers;
    std::vector<int> columns;
    // Starts at 1 because the table's first column is not exported, and skips the hidden ones as
    // the command should.
    for (int c = 1; c < ProductTableModel::COLUMN_COUNT; ++c) {
        if (!ui.product_table->isColumnHidden(c)) {
            columns.push_back(c);
            headers.append({ui.model->headerData(c, Qt::Horizontal).toString(),
                            c == ProductTableModel::QUANTITY_COLUMN ? ExcelCellKind::Count
                            : c == ProductTableModel::PRICE_COLUMN  ? ExcelCellKind::Price
                                                                    : ExcelCellKind::Text});
        }
    }
    write_excel_workbook(direct, headers, ui.proxy_model->rowCount(), [&](qsizetype row, QStringView *cells) {
        // A view row must be mapped back to the model's row before the cell is read; the two
        // differ as soon as the table is sorted or filtered.
        const int source = ui.proxy_model->mapToSource(ui.proxy_model->index(int(row), 0)).row();
        for (std::size_t i = 0; i < columns.size(); ++i)
            cells[i] = ui.model->cell(source, columns[i]);
    });

    const QString file = path(QStringLiteral("isci.xlsx"));
    prompts_->file_answers << file;
    exports(*w).export_to_excel();
    QVERIFY(wait_for_export(*w));
    QVERIFY(prompts_->shown.isEmpty());
    const QByteArray sheet = zip_member(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Two failed reads would both be empty and compare as equal, so the sheet must first prove to
    // have content.
    QVERIFY(sheet.size() > 10000);
    // The unpacked parts are compared byte for byte, not the archives, whose own records may
    // differ from one run to the next.
    QCOMPARE(sheet, zip_member(direct, QStringLiteral("xl/worksheets/sheet1.xml")));
    QCOMPARE(zip_member(file, QStringLiteral("xl/styles.xml")), zip_member(direct, QStringLiteral("xl/styles.xml")));
}

void TestExcelExport::worker_writes_the_rows_of_the_moment()
{
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // Enough rows that the export is still under way while the checks below run.
    QVERIFY(add_many(20000));
    w->load_products();
    // A child widget counts as visible only when its window is shown, and the progress checks
    // depend on that.
    w->show();
    const QString file = path(QStringLiteral("an.xlsx"));
    prompts_->file_answers << file;
    exports(*w).export_to_excel();
    // The command returns while its worker is still busy; the checks up to the wait all happen
    // during the export.
    QVERIFY(exports(*w).running());
    QProgressBar *progress = test::named<QProgressBar>(*w, "ExportProgress");
    QPushButton *cancel = test::named<QPushButton>(*w, "ExportCancelButton");
    QVERIFY(progress->isVisible());
    QVERIFY(cancel->isVisible());
    // Disabled meanwhile, so that a second export cannot be started from the menu before the first
    // ends.
    QVERIFY(!test::named<QAction>(*w, "export_excel_action")->isEnabled());
    // The progress and its button come before the product count.
    ui.status_bar->layout()->activate();
    // The layout was brought up to date just before, because widgets that have just appeared have
    // no final position until then.
    QVERIFY(progress->geometry().right() < cancel->geometry().left());
    QVERIFY(cancel->geometry().right() < ui.total_products_label->geometry().left());
    // The table changes under the running export: the file holds the rows as they were
    // when the export began.
    {
        // Deletes through the same connection and without telling the window, so the model first
        // notices at the load_products() below.
        sql::Statement wipe(db_->connection(), "DELETE FROM products");
        wipe.run();
    }
    w->load_products();
    QCOMPARE(ui.model->rowCount(), 0);
    QVERIFY(wait_for_export(*w));
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!progress->isVisible());
    QVERIFY(test::named<QAction>(*w, "export_excel_action")->isEnabled());
    const Workbook book = read_workbook(file);
    // The header, the 20,000 added rows and the four products from open(). None is lost, although
    // the table is empty by now.
    QCOMPARE(book.rows.size(), 1 + 20004);
    QCOMPARE(book.rows[1].value(1).text, QStringLiteral("Ürün 20000")); // newest first
}

void TestExcelExport::cancel_leaves_no_file_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("window closed") << "close";
}

void TestExcelExport::cancel_leaves_no_file()
{
    QFETCH(QString, how);
    auto w = open(QStringLiteral("izleyici"));
    QVERIFY(w);
    test::WindowParts ui(*w);
    // The export must still be running when it is cancelled, so this uses more rows than the other
    // tests do.
    QVERIFY(add_many(30000));
    w->load_products();
    w->show();
    const QString file = path(QStringLiteral("iptal.xlsx"));
    prompts_->file_answers << file;
    exports(*w).export_to_excel();
    QVERIFY(exports(*w).running());
    if (how == u"button") {
        // The spy is made before the click, so that a signal sent at once is not missed.
        QSignalSpy done(&exports(*w), &ExportCommands::finished);
        test::named<QPushButton>(*w, "ExportCancelButton")->click();
        QVERIFY(done.wait(60000));
        // Cancelling is confirmed in the status bar and not in a message box, as the check on
        // `shown` further down also asks.
        QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("Aktarma iptal edildi; dosya yazılmadı."));
        QVERIFY(!exports(*w).running());
        QVERIFY(test::named<QAction>(*w, "export_excel_action")->isEnabled());
    } else {
        // Closing asks no question and shows no box here. The window is then destroyed while the
        // export may be unfinished, and the worker must be gone before the objects it uses are.
        w->close();
        w.reset(); // waits for the worker
    }
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!QFileInfo::exists(file));
    // Nothing of the export is left beside it.
    const QStringList left = QDir(dir_).entryList(QDir::Files | QDir::Hidden);
    // The folder also holds the database's files, so just names that contain "xlsx" count. That
    // covers the target and a temporary file named after it.
    QCOMPARE(left.filter(QStringLiteral("xlsx")), QStringList());
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header; its generated code needs the full class above it.
TARVIK_GUI_TEST_MAIN(TestExcelExport)
#include "test_excel_export.moc"
