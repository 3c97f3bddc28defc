// Products in from files: csv and xlsx read into sheets, the plan of what an import
// does, and the import itself against a real store, all or nothing.

#include "exchange/csv_reader.h"
#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "exchange/xlsx_reader.h"
#include "store/database.h"
#include "store/ledger_check.h"
#include "store/sql.h"
#include "store/text_rules.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "ui/command_context.h"
#include "ui/import_actions.h"
#include "ui/main_window.h"
#include "ui/excel_export_job.h"
#include "exchange/excel_writer.h"
#include "ui/product_table_model.h"
#include "base/texts.h"

#include <zip.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace tarvik;

// Declared before the fixtures: moc misreads some of their raw strings.
class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before, and cleanup after, each test function and each row of a
    // data-driven one. A slot whose name ends in _data fills the table for the slot of the same
    // name without that ending, so the two must be renamed together.
    void init();
    void cleanup();

    // Reading
    void csv_files_data();
    void csv_files();
    void xlsx_of_our_own_export();
    void xlsx_made_by_hand();
    void sheet_xml_forms_data();
    void sheet_xml_forms();
    void number_format_currency_data();
    void number_format_currency();
    void bad_workbooks_are_refused_data();
    void bad_workbooks_are_refused();
    void reading_tells_progress_and_stops_data();
    void reading_tells_progress_and_stops();

    // Planning
    void headers_are_matched_data();
    void headers_are_matched();
    void sheet_without_code_column_is_refused();
    void csv_read_in_pieces_as_whole_data();
    void csv_read_in_pieces_as_whole();
    void a_sheet_read_again_is_planned_once();
    void cells_read_as_the_sheet_shows_them_data();
    void cells_read_as_the_sheet_shows_them();
    void barcodes_that_look_shortened_data();
    void barcodes_that_look_shortened();
    void workbook_cells_land_as_shown_data();
    void workbook_cells_land_as_shown();
    void the_first_visible_worksheet_is_read_data();
    void the_first_visible_worksheet_is_read();
    void other_files_are_named_data();
    void other_files_are_named();
    void price_texts_data();
    void price_texts();
    void plan_says_what_each_row_does();
    void texts_the_store_refuses_are_problem_rows_data();
    void texts_the_store_refuses_are_problem_rows();
    void currency_comes_from_cell_column_product_or_default_data();
    void currency_comes_from_cell_column_product_or_default();

    // Importing
    void existing_codes_updated_or_skipped_data();
    void existing_codes_updated_or_skipped();
    void quantity_change_is_an_import_movement();
    void reimport_keeps_stock_unless_asked_data();
    void reimport_keeps_stock_unless_asked();
    void cancelled_half_way_changes_nothing();
    void failure_half_way_changes_nothing();
    void round_trip_through_our_export();
    void export_and_import_are_each_others_inverse();

    // The window
    void preview_follows_the_choices();
    void preview_shows_stock_against_file_data();
    void preview_shows_stock_against_file();
    void window_imports_a_file_data();
    void window_imports_a_file();
    void unreadable_file_shows_why_data();
    void unreadable_file_shows_why();
    void preview_lists_warnings_apart();
    void preview_offers_the_visible_sheets();
    void cancelled_read_shows_no_preview();
    void import_is_for_editors_and_admins_data();
    void import_is_for_editors_and_admins();
    void import_needs_only_a_context_data();
    void import_needs_only_a_context();

private:
    // Names a file inside the directory of the running row. Rows may reuse plain names such as
    // liste.csv because init gives each its own directory.
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    // Set by init to a directory that no earlier row has used. It is empty until then, so path
    // must not be called before init has run.
    QString dir_;
    // The store of the running row, opened by init on stok.db and closed by cleanup. Tests that
    // need a second connection open the same file by that name.
    std::unique_ptr<Database> db_;
};

namespace {

// A zip holding `parts` (name → content), written with libzip as a spreadsheet would.
bool write_zip(const QString &path, const QList<QPair<QString, QByteArray>> &parts)
{
    // zip_open reports failure by returning null. ZIP_TRUNCATE makes an existing file of that name
    // start empty, which matters to xlsx_made_by_hand: it writes elle.xlsx twice, and parts of the
    // first round must not remain in the second.
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, content] : parts) {
        // libzip reads the buffers when it closes: they must outlive this loop.
        zip_source_t *source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        // On success the archive takes over the source. On failure it stays with the caller, so it
        // is freed here before the archive is discarded, and zip_discard drops everything added so
        // far without writing the file. ZIP_FL_ENC_UTF_8 says how the entry name is encoded.
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The entries are compressed and written here, not in the loop, so a full disk or an
    // unwritable path shows only in this result. Callers wrap the call in QVERIFY to catch it.
    return zip_close(archive) == 0;
}

// Of the hand-made workbooks only the one in xlsx_made_by_hand packs this part. The others leave
// it out and are still read, so the reader must not come to depend on it.
const QByteArray kContentTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

// A workbook of two tabs. The caller picks the relationship of the first, Liste; the second is
// fixed to rIdX. With rId7 the first tab is urunler.xml and sheet1.xml is the second; with rIdX
// both tabs lead to sheet1.xml, which is enough for tests that need a single sheet.
QByteArray workbook_xml(const QString &first_sheet_id)
{
    return QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Liste" sheetId="1" r:id="%1"/><sheet name="Diğer" sheetId="2" r:id="rIdX"/></sheets></workbook>)")
        .arg(first_sheet_id)
        .toUtf8();
}

// Goes with workbook_xml: the targets are relative to the xl folder, where the workbook lies. rId7
// leads to a file whose name says nothing of its place, so a reader that guessed sheet1.xml for
// the first tab would read the wrong one.
const QByteArray kRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdX" Type="worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId7" Type="worksheet" Target="worksheets/urunler.xml"/>
</Relationships>)";

// Wraps finished row markup in the least a worksheet needs. The rows are put in as they are,
// without escaping, which lets tests pass comments, CDATA, padding or broken markup through it.
QByteArray sheet_xml(const QByteArray &rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
           + rows + "</sheetData></worksheet>";
}

// Drops numbers, currencies and line numbers and keeps the cell texts, so a row can be compared
// with a plain list. Cells left out before a later cell show up here as empty texts.
QStringList texts(const SheetRow &row)
{
    QStringList out;
    for (const SheetCell &c : row.cells)
        out << c.text;
    return out;
}

QList<QStringList> texts(const Sheet &sheet)
{
    QList<QStringList> out;
    for (const SheetRow &r : sheet.rows)
        out << texts(r);
    return out;
}

// Builds a sheet as a CSV would give it: line numbers count from 1 with the header row first, and
// each cell is text with no number and no currency (-1). Data row n of the list therefore carries
// line n + 1, which the problem checks rely on.
Sheet sheet_of(const QList<QStringList> &rows)
{
    Sheet sheet;
    qsizetype line = 0;
    for (const QStringList &r : rows) {
        SheetRow row{++line, {}};
        for (const QString &t : r)
            row.cells.push_back(SheetCell{t, std::nullopt, -1});
        sheet.rows.push_back(row);
    }
    return sheet;
}

// A product with fixed price 10, currency USD and supplier "Eski Tedarikçi". The fixed values let
// tests tell what an import leaves alone from what it overwrites: a file without a supplier column
// must leave this supplier, and a price without a currency must stay in USD.
ProductFormData product(const QString &name, const QString &code, std::int64_t quantity,
                        const std::optional<QString> &barcode = std::nullopt)
{
    ProductFormData d;
    d.name = name;
    d.code = code;
    d.barcode = barcode;
    d.quantity = quantity;
    d.price = 10;
    d.currency = QStringLiteral("USD");
    d.supplier = QStringLiteral("Eski Tedarikçi");
    return d;
}

// Adds up the changes of a product's movements, the opening one included. The tests hold the
// result against the product's stored quantity: 20 opened, 7 sold and 13 taken out by an import
// must give 0.
std::int64_t movement_sum(Database &db, std::int64_t id)
{
    std::int64_t sum = 0;
    for (const MovementRow &m : db.get_movements_for_product(id))
        sum += m.quantity_change;
    return sum;
}

std::int64_t count_rows(Database &db, const char *table)
{
    // A table name cannot be bound as a parameter in SQL, so it is joined into the statement;
    // callers pass literals. COUNT(*) without grouping yields exactly one row even for an empty
    // table, so one step is enough before reading column 0.
    sql::Statement s(db.connection(), std::string("SELECT COUNT(*) FROM ") + table);
    s.step();
    return s.int64(0);
}

} // namespace


void TestImport::init()
{
    // The counter is static so that it grows across rows and test functions: the directories are
    // i1, i2 and so on under the root of the test environment. No row can find a store or a list
    // that an earlier one left behind.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("i%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    db_ = std::make_unique<Database>(path(QStringLiteral("stok.db")));
}

// Closes the store before the next row opens its own. Without this the old connection would stay
// open until init assigned a new one, and the last would live as long as the test object.
void TestImport::cleanup() { db_.reset(); }

// ------------------------------------------------------------------ csv

void TestImport::csv_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("rows");
    // The line in the file on which each kept row begins, header included. It is checked apart
    // from the texts because the preview names rows by it, so skipped lines and breaks inside
    // quotes must still count.
    QTest::addColumn<QList<qsizetype>>("lines");
    QTest::addColumn<QList<qsizetype>>("problem_lines"); // lines the plan refuses

    // The same two rows serve the UTF-8 cases with semicolons, commas and tabs, so these differ in
    // encoding mark, separator and line ends alone and must all come out equal.
    const QList<QStringList> simple = {{"Ürün Kodu", "Ürün Adı", "Stok Adedi"}, {"K-1", "Çekiç", "3"}};
    // The byte order mark must not end up in the first header: "Ürün Kodu" with an invisible
    // character before it would neither compare equal here nor be found as the code column.
    QTest::newRow("utf-8 with BOM, semicolons")
        << QByteArray("\xEF\xBB\xBF" "Ürün Kodu;Ürün Adı;Stok Adedi\r\nK-1;Çekiç;3\r\n") << simple
        << QList<qsizetype>{1, 2} << QList<qsizetype>{};
    // The last line has no line end. The row must still be given when the file simply stops after
    // a cell.
    QTest::newRow("utf-8 without BOM, commas")
        << QByteArray("Ürün Kodu,Ürün Adı,Stok Adedi\nK-1,Çekiç,3") << simple << QList<qsizetype>{1, 2}
        << QList<qsizetype>{};
    QTest::newRow("tabs") << QByteArray("Ürün Kodu\tÜrün Adı\tStok Adedi\nK-1\tÇekiç\t3\n") << simple
                          << QList<qsizetype>{1, 2} << QList<qsizetype>{};
    // "İĞÜŞÖÇ ığüşöç" in code page 1254: not valid UTF-8.
    QTest::newRow("code page 1254")
        << QByteArray("\xDCr\xFCn Kodu;\xDCr\xFCn Ad\xFD\nK-1;\xDD\xD0\xDC\xDE\xD6\xC7 \xFD\xF0\xFC\xFE\xF6\xE7\n")
        << QList<QStringList>{{"Ürün Kodu", "Ürün Adı"}, {"K-1", "İĞÜŞÖÇ ığüşöç"}} << QList<qsizetype>{1, 2}
        << QList<qsizetype>{};
    // Inside quotes a separator is text and two quotes stand for one: the cell written \"12\"\"
    // ekran\" reads as 12\" ekran. The last cell ends in three quotes, an escaped one and the
    // closing one, which gives a;b\".
    QTest::newRow("quotes, doubled quotes, separators inside")
        << QByteArray("Ürün Kodu;Ürün Adı;Notlar\n\"K;1\";\"12\"\" ekran\";\"a;b\"\"\"\n")
        << QList<QStringList>{{"Ürün Kodu", "Ürün Adı", "Notlar"}, {"K;1", "12\" ekran", "a;b\""}}
        << QList<qsizetype>{1, 2} << QList<qsizetype>{};
    QTest::newRow("line breaks inside quotes keep line numbers")
        << QByteArray("Ürün Kodu;Notlar;Ürün Adı\nK-1;\"satır 1\r\nsatır 2\nsatır 3\";A\nK-2;;B\n")
        << QList<QStringList>{{"Ürün Kodu", "Notlar", "Ürün Adı"}, {"K-1", "satır 1\r\nsatır 2\nsatır 3", "A"},
                              {"K-2", "", "B"}}
        << QList<qsizetype>{1, 2, 5} << QList<qsizetype>{};
    QTest::newRow("empty lines and rows are skipped, not counted away")
        << QByteArray("\n\nÜrün Kodu;Ürün Adı\n\nK-1;A\r\n\r\n;\nK-2;B\n;;\n\"\";\n\n")
        << QList<QStringList>{{"Ürün Kodu", "Ürün Adı"}, {"K-1", "A"}, {"K-2", "B"}}
        << QList<qsizetype>{3, 5, 8} << QList<qsizetype>{};
    QTest::newRow("codes in exponent form stay text")
        << QByteArray("Ürün Kodu;Ürün Adı\n1E5;A\n3e4;B\n8,69E+12;C\n")
        << QList<QStringList>{{"Ürün Kodu", "Ürün Adı"}, {"1E5", "A"}, {"3e4", "B"}, {"8,69E+12", "C"}}
        << QList<qsizetype>{1, 2, 3, 4} << QList<qsizetype>{};
    {
        // A zero character is read as it is, and the row holding it is kept out.
        static const char bytes[] = "Ürün Kodu;Ürün Adı\nK-1;önce\0sonra\nK-2;B\n";
        // The length must be given: built from the pointer alone, the array would end at the zero
        // inside the cell. sizeof counts that zero and also the closing one, which the - 1 takes
        // off again.
        QTest::newRow("a zero character in a cell")
            << QByteArray(bytes, sizeof bytes - 1)
            << QList<QStringList>{{"Ürün Kodu", "Ürün Adı"},
                                  {"K-1", QStringLiteral("önce") + QChar(u'\0') + QStringLiteral("sonra")},
                                  {"K-2", "B"}}
            << QList<qsizetype>{1, 2, 3} << QList<qsizetype>{2};
    }
    QTest::newRow("a row with a bad number")
        << QByteArray("Ürün Kodu;Ürün Adı;Stok Adedi;Fiyat\nK-1;A;3;1.234,50\nK-2;B;üç;1\nK-3;C;2,5;1\nK-4;D;4;on lira\n")
        << QList<QStringList>{{"Ürün Kodu", "Ürün Adı", "Stok Adedi", "Fiyat"}, {"K-1", "A", "3", "1.234,50"},
                              {"K-2", "B", "üç", "1"}, {"K-3", "C", "2,5", "1"}, {"K-4", "D", "4", "on lira"}}
        << QList<qsizetype>{1, 2, 3, 4, 5} << QList<qsizetype>{3, 4, 5};
}

void TestImport::csv_files()
{
    // The bytes go through a real file, so detection of encoding and separator is covered along
    // with the splitting into cells. The rows are then planned, which shows that what was read is
    // also what the planner can use.
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<qsizetype>, lines);
    QFETCH(QList<qsizetype>, problem_lines);
    const QString file = path(QStringLiteral("urunler.csv"));
    QVERIFY(test::write_all(file, bytes));
    const Sheet sheet = read_csv_file(file);
    QCOMPARE(texts(sheet), rows);
    QList<qsizetype> got_lines;
    for (const SheetRow &r : sheet.rows)
        got_lines << r.line;
    QCOMPARE(got_lines, lines);

    // The catalogue is empty, so no code exists in the store yet and each row is either a new
    // product or a problem; an update or a skip here would fail the comparison below.
    const ImportPlan plan = plan_import(sheet, ImportCatalogue{});
    QVERIFY(!plan.refused);
    QList<qsizetype> problems;
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const ImportRow &r = plan.rows[i];
        if (r.action == ImportAction::Problem)
            problems << r.line;
        else
            QCOMPARE(r.action, ImportAction::Add);
        // Every cell of a CSV is text: a code lands exactly as written.
        QCOMPARE(r.text(ImportField::Code), rows[qsizetype(i) + 1][0].trimmed());
    }
    QCOMPARE(problems, problem_lines);
    QCOMPARE(plan.problems, problem_lines.size());
}

// ------------------------------------------------------------------ xlsx

void TestImport::xlsx_of_our_own_export()
{
    const QString file = path(QStringLiteral("liste.xlsx"));
    // The rows test what a writer could get wrong: text that looks like a formula, spaces at both
    // ends, a zero count, which is a value, and an empty price, which is none.
    const QList<QStringList> rows = {{"=1+1", "3", "12.50 USD"}, {"  boşluklu ", "0", ""}, {"@A", "7", "1234.00 TRY"}};
    // The writer asks for one row at a time and receives views, not strings. They point into the
    // list above, which outlives the call, so nothing needs to be kept alive in the callback.
    write_excel_workbook(file,
                         {{QStringLiteral("Ürün Adı"), ExcelCellKind::Text},
                          {QStringLiteral("Stok Adedi"), ExcelCellKind::Count},
                          {QStringLiteral("Fiyat"), ExcelCellKind::Price}},
                         rows.size(), [&rows](qsizetype r, QStringView *cells) {
                             for (int c = 0; c < 3; ++c)
                                 cells[c] = rows[r][c];
                         });
    const Sheet sheet = read_xlsx_file(file);
    QCOMPARE(sheet.rows.size(), std::size_t(4));
    QCOMPARE(texts(sheet.rows[0]), (QStringList{"Ürün Adı", "Stok Adedi", "Fiyat"}));
    QCOMPARE(sheet.rows[1].line, 2);
    QCOMPARE(sheet.rows[1].cells[0].text, QStringLiteral("=1+1"));
    // Without a number the cell is plain text. Had the export written a formula, the cell would
    // not come back as the same text, and a spreadsheet would show 2 in its place.
    QVERIFY(!sheet.rows[1].cells[0].number);
    QCOMPARE(sheet.rows[1].cells[1].number, std::optional<double>(3));
    QCOMPARE(sheet.rows[1].cells[2].number, std::optional<double>(12.5));
    // A cell holds an index into the sheet's list of currencies, not the code itself. value() is
    // used because it gives an empty string for an index outside the list, such as the -1 of a
    // cell without a currency, where operator[] would be invalid.
    QCOMPARE(sheet.currencies.value(sheet.rows[1].cells[2].currency), QStringLiteral("USD"));
    QCOMPARE(sheet.rows[2].cells[0].text, QStringLiteral("  boşluklu "));
    QCOMPARE(sheet.rows[2].cells[1].number, std::optional<double>(0));
    QCOMPARE(sheet.rows[2].cells.size(), std::size_t(2)); // the empty price is no cell
    QCOMPARE(sheet.rows[3].cells[2].number, std::optional<double>(1234));
    QCOMPARE(sheet.currencies.value(sheet.rows[3].cells[2].currency), QStringLiteral("TRY"));
}

void TestImport::xlsx_made_by_hand()
{
    // The first sheet is found through the workbook's relationships, not by its name;
    // shared strings with rich text runs (and a phonetic run that is no part of the
    // text), inline strings, cells left out, rows and cells without references.
    const QByteArray strings = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">
<si><t>Ürün Kodu</t></si>
<si><r><rPr><b/></rPr><t xml:space="preserve">Kalın </t></r><r><t>ve ince</t></r><rPh sb="0" eb="1"><t>FONETIK</t></rPh></si>
<si><t>Fiyat</t></si></sst>)";
    // A cell's s counts entries of cellXfs from zero: s=\"1\" is format 164 with the euro, s=\"2\"
    // is 165 with TRY. The entry in cellStyleXfs is there to mislead: a reader that counted it too
    // would shift each style by one, find no currency for s=\"1\" and the euro for s=\"2\".
    const QByteArray styles = R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="#,##0.00\ [$€-x-euro2]"/><numFmt numFmtId="165" formatCode="#,##0.00 &quot;TRY&quot;"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="165"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
    // Row 1 leaves out B1, which must be filled so that Fiyat stays in the third column. In row 3
    // the last cell has no reference and follows C3, so it lands in D. The row without a number
    // follows row 3 and becomes 4. In row 10 the formula is left out and its stored value taken.
    const QByteArray rows = sheet_xml(R"(
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="inlineStr"><is><t>Ürün Adı</t></is></c></row>
<row r="3"><c r="A3"><v>8690000000000</v></c><c r="C3" s="1"><v>12.5</v></c><c t="s"><v>1</v></c></row>
<row><c t="inlineStr"><is><r><t>A</t></r><r><t>B</t></r></is></c><c t="b"><v>1</v></c><c s="2"><v>3</v></c></row>
<row r="9"><c r="B9"/><c r="C9" t="inlineStr"><is><t></t></is></c></row>
<row r="10"><c r="B10" t="str"><f>A1</f><v>formül</v></c></row>)");
    // The shared strings as written, and with a document type, which no spreadsheet
    // writes and which could declare entities that expand without end: refused.
    for (const bool doctype : {false, true}) {
        QByteArray sst = strings;
        if (doctype)
            sst.replace("?>\n<sst", "?>\n<!DOCTYPE sst>\n<sst");
        // replace does nothing when it does not find its pattern. This makes sure that the second
        // round really carries a document type and the first does not, should the text of the
        // strings above change.
        QCOMPARE(sst.contains("DOCTYPE"), doctype);
        const QString file = path(QStringLiteral("elle.xlsx"));
        // sheet1.xml holds a text that says it is the wrong sheet. The first tab is tied to rId7
        // and so to urunler.xml; a reader going by file names would return that text, and the
        // comparison below would show it.
        QVERIFY(write_zip(file, {{"[Content_Types].xml", kContentTypes},
                                 {"xl/workbook.xml", workbook_xml(QStringLiteral("rId7"))},
                                 {"xl/_rels/workbook.xml.rels", kRels},
                                 {"xl/sharedStrings.xml", sst},
                                 {"xl/styles.xml", styles},
                                 {"xl/worksheets/sheet1.xml", sheet_xml("<row><c t=\"inlineStr\"><is><t>yanlış sayfa</t></is></c></row>")},
                                 {"xl/worksheets/urunler.xml", rows}}));
        // The refusal must come as malformed XML and from the shared strings, as the other parts
        // are the same in both rounds. The second round ends here because there is no sheet to
        // compare.
        if (doctype) {
            try {
                read_xlsx_file(file);
                QFAIL("a document type was read");
            } catch (const SheetReadError &e) {
                QCOMPARE(e.kind(), SheetReadError::Kind::BadXml);
            }
            continue;
        }
        const Sheet sheet = read_xlsx_file(file);
        // The rich text comes out as its runs joined, \"Kalın \" and \"ve ince\", with the space
        // at the end of the first kept and the phonetic run left out. Rows are no longer than
        // their last cell, so they differ in length.
        QCOMPARE(texts(sheet), (QList<QStringList>{{"Ürün Kodu", "", "Fiyat", "Ürün Adı"},
                                                   {"8690000000000", "", "12.5", "Kalın ve ince"},
                                                   {"AB", "TRUE", "3"},
                                                   {"", "formül"}}));
        QList<qsizetype> lines;
        for (const SheetRow &r : sheet.rows)
            lines << r.line;
        QCOMPARE(lines, (QList<qsizetype>{1, 3, 4, 10})); // row 9 holds nothing
        // The value has 13 digits, which a double holds exactly, so comparing for equality is
        // sound here.
        QCOMPARE(sheet.rows[1].cells[0].number, std::optional<double>(8690000000000.0));
        QCOMPARE(sheet.currencies.value(sheet.rows[1].cells[2].currency), QStringLiteral("EUR"));
        QCOMPARE(sheet.currencies.value(sheet.rows[2].cells[2].currency), QStringLiteral("TRY"));
        // A truth value is given as the text TRUE and not as the number 1, or a column of such
        // cells could be taken for quantities.
        QVERIFY(!sheet.rows[2].cells[1].number);
        QCOMPARE(sheet.rows[1].cells[0].currency, qint16(-1));
    }
}

void TestImport::sheet_xml_forms_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QList<QStringList>>("expected");
    // Covers the five entities XML defines by itself and character references in both bases: 351
    // in decimal is ş, 131 in hexadecimal is ı.
    QTest::newRow("entities and character references")
        << QByteArray(R"(<row><c t="inlineStr"><is><t>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#351;&#x131;</t></is></c></row>)")
        << QList<QStringList>{{"a & b <c> \"d\" 'e' şı"}};
    QTest::newRow("CDATA and comments")
        << QByteArray(R"(<!-- no row --><row><!-- nor a cell --><c t="inlineStr"><is><t><![CDATA[<ham> & yumurta]]></t></is></c></row>)")
        << QList<QStringList>{{"<ham> & yumurta"}};
    // The elements carry a prefix bound to the spreadsheet namespace, so a reader comparing raw
    // tag names with row and c would find nothing. The cell is B2, so an empty first cell is put
    // before it.
    QTest::newRow("prefixed names")
        << QByteArray(R"(<x:row xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="2"><x:c r="B2" t="inlineStr"><x:is><x:t>önekli</x:t></x:is></x:c></x:row>)")
        << QList<QStringList>{{"", "önekli"}};
    // XML turns CR LF and a lone CR into one line feed, inside CDATA as well. The literal is no
    // raw string because the carriage returns have to be written as escapes.
    QTest::newRow("line ends in CDATA")
        << QByteArray("<row><c t=\"inlineStr\"><is><t><![CDATA[bir\r\niki\rüç & dört]]></t></is></c></row>")
        << QList<QStringList>{{"bir\niki\nüç & dört"}};
    // The reference &#10; is a line feed by itself, while the CR LF and the lone CR after it are
    // turned into one by the rules of XML. All three must look alike in the result.
    QTest::newRow("line ends")
        << QByteArray("<row><c t=\"inlineStr\"><is><t>satır 1&#10;satır 2\r\nsatır 3\rsatır 4</t></is></c></row>")
        << QList<QStringList>{{"satır 1\nsatır 2\nsatır 3\nsatır 4"}};
    QTest::newRow("single quotes and spaces in tags")
        << QByteArray("<row r='1' ><c r = 'A1' t = 'inlineStr' ><is ><t >boşluklu</t ></is ></c\n></row >")
        << QList<QStringList>{{"boşluklu"}};
    QTest::newRow("empty cells and values")
        << QByteArray(R"(<row r="1"><c r="A1"/><c r="B1" t="inlineStr"><is><t/></is></c><c r="C1"><v>7</v></c></row>)")
        << QList<QStringList>{{"", "", "7"}};
    // The formula 1+1 is not part of the cell's text, its value 2 is. Spaces around a number are
    // dropped, and an error cell keeps the error as text instead of failing the read.
    QTest::newRow("a formula beside its value, a number with spaces")
        << QByteArray(R"(<row><c><f>1+1</f><v>2</v></c><c><v> 12.5 </v></c><c t="e"><v>#N/A</v></c></row>)")
        << QList<QStringList>{{"2", "12.5", "#N/A"}};
}

void TestImport::sheet_xml_forms()
{
    QFETCH(QByteArray, rows);
    QFETCH(QList<QStringList>, expected);
    // The two ways of reading a sheet must agree, and a file reads as they do.
    const QByteArray xml = sheet_xml(rows);
    // Quick gives no value when it meets something it does not handle, as
    // a_sheet_read_again_is_planned_once shows. It must succeed on each form in this table, so a
    // case that merely fell back to the other way would fail here.
    const std::optional<Sheet> quick = read_worksheet_xml(xml, SheetXmlWay::Quick);
    const std::optional<Sheet> by_the_book = read_worksheet_xml(xml, SheetXmlWay::ByTheBook);
    QVERIFY(quick);
    QVERIFY(by_the_book);
    QCOMPARE(texts(*quick), expected);
    QCOMPARE(texts(*by_the_book), expected);
    // The same XML again through a whole file, where the reader picks the way and unpacks in its
    // own steps. No shared strings or styles are packed, so it also shows that a workbook does
    // without those parts.
    const QString file = path(QStringLiteral("bicim.xlsx"));
    QVERIFY(write_zip(file, {{"xl/workbook.xml", workbook_xml(QStringLiteral("rIdX"))},
                             {"xl/_rels/workbook.xml.rels", kRels},
                             {"xl/worksheets/sheet1.xml", xml}}));
    QCOMPARE(texts(read_xlsx_file(file)), expected);
}

void TestImport::number_format_currency_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("currency");
    QTest::newRow("our own") << "#,##0.00 \"TRY\"" << "TRY";
    QTest::newRow("quoted symbol") << "#,##0.00\\ \"₺\"" << "TRY";
    QTest::newRow("quoted TL") << "#,##0.00 \"TL\"" << "TRY";
    // In such brackets the symbol stands between the dollar sign and the hyphen, and what follows
    // names a locale. Here the symbol is ₺, so the leading dollar sign must not be read as USD.
    QTest::newRow("lira with locale") << "#,##0.00 [$₺-41F]" << "TRY";
    QTest::newRow("euro with locale") << "[$€-x-euro2] #,##0.00" << "EUR";
    // The first dollar sign opens the bracket form and the second is the symbol itself. This is
    // the opposite of the locale-only case below, where nothing stands between the sign and the
    // hyphen and no currency is named.
    QTest::newRow("dollar with locale") << "[$$-409]#,##0.00" << "USD";
    QTest::newRow("code in brackets") << "#,##0.00 [$GBP]" << "GBP";
    QTest::newRow("escaped dollar") << "\\$#,##0.00" << "USD";
    // Positive and negative numbers have a section each, and the bracket in the second is a
    // colour. Neither that nor the repeated symbol may hide the dollar or change it.
    QTest::newRow("bare dollar, negatives in red") << "$#,##0.00;[Red]-$#,##0.00" << "USD";
    QTest::newRow("bare euro") << "#,##0.00 €" << "EUR";
    QTest::newRow("pound") << "£#,##0" << "GBP";
    QTest::newRow("locale only") << "[$-41F]#,##0.00" << "";
    QTest::newRow("plain number") << "#,##0.00" << "";
    QTest::newRow("general") << "General" << "";
    QTest::newRow("colour is no currency") << "[Red]#,##0" << "";
    QTest::newRow("quoted word") << "0 \"adet\"" << "";
}

void TestImport::number_format_currency()
{
    QFETCH(QString, format);
    QFETCH(QString, currency);
    QCOMPARE(currency_of_number_format(format), currency);
}

void TestImport::bad_workbooks_are_refused_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind");
    // The expected kind goes through the table as a number. Each value of how selects a branch of
    // the test that writes a file with just that defect.
    QTest::newRow("not a zip") << "text" << int(SheetReadError::Kind::NotWorkbook);
    QTest::newRow("a zip without a workbook") << "nobook" << int(SheetReadError::Kind::NotWorkbook);
    QTest::newRow("the sheet is missing") << "nosheet" << int(SheetReadError::Kind::MissingPart);
    QTest::newRow("malformed sheet") << "badxml" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("malformed shared strings") << "badstrings" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("end tag that does not match") << "mismatch" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("an unknown entity") << "entity" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("a shared string that is not there") << "nostring" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("cell reference going back") << "backwards" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("a part that unpacks too large") << "bomb" << int(SheetReadError::Kind::TooLarge);
    QTest::newRow("far-off cells") << "gaps" << int(SheetReadError::Kind::TooLarge);
    QTest::newRow("missing file") << "missing" << int(SheetReadError::Kind::CannotOpen);
    QTest::newRow("entities declared in a document type") << "dtd" << int(SheetReadError::Kind::BadXml);
    QTest::newRow("more strings than the sheet can refer to") << "strings" << int(SheetReadError::Kind::TooLarge);
    // The one case that is read without an error. Its branch returns before the kind is looked at,
    // so the -1 is never compared.
    QTest::newRow("a cell too long for a spreadsheet") << "longcell" << -1;
}

void TestImport::bad_workbooks_are_refused()
{
    QFETCH(QString, how);
    QFETCH(int, kind);
    const QString file = path(QStringLiteral("bozuk.xlsx"));
    const QByteArray book = workbook_xml(QStringLiteral("rIdX"));
    const QByteArray fine = sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>");
    // Limits small enough for a test to reach; the file's own are the same checks.
    XlsxLimits limits;
    // Parts and sheets may unpack to 1,048,576 bytes and a sheet may hold 100,000 cells. The
    // branches below are sized against these numbers, so changing a limit means checking the
    // padding, the count of strings and the far-off cells again.
    limits.part_bytes = 1 << 20;
    limits.sheet_bytes = 1 << 20;
    limits.cells = 100000;
    // The workbook names sheet1.xml but the list does not hold it yet. The nosheet case writes the
    // list as it is; the others append their own sheet to it first.
    QList<QPair<QString, QByteArray>> parts = {{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", kRels}};
    if (how == u"text") {
        QVERIFY(test::write_all(file, "Ürün Kodu;Ürün Adı\n"));
    } else if (how == u"nobook") {
        QVERIFY(write_zip(file, {{"word/document.xml", "<w/>"}}));
    } else if (how == u"nosheet") {
        QVERIFY(write_zip(file, parts));
    } else if (how == u"badxml") {
        // The 30 bytes cut off are exactly </row></sheetData></worksheet>. The text ends after a
        // complete cell with three elements still open, so the fault lies in the missing end
        // alone, not in a tag broken in the middle.
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   fine.left(fine.size() - 30))));
    } else if (how == u"mismatch") {
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml("<row><c t=\"inlineStr\"><is><t>a</is></t></c></row>"))));
    } else if (how == u"entity") {
        // &nbsp; belongs to HTML. XML itself knows amp, lt, gt, quot and apos, and this sheet
        // declares no more, so the reader has to refuse the name and not pass it on as text.
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml("<row><c t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"))));
    } else if (how == u"badstrings") {
        // The sheet uses an inline string and needs no shared one, yet the workbook is refused: a
        // broken table of strings is an error even when no cell points into it.
        parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"), fine)
              << qMakePair(QStringLiteral("xl/sharedStrings.xml"), QByteArray("<sst><si><t>a</si></sst>"));
        QVERIFY(write_zip(file, parts));
    } else if (how == u"nostring") {
        // The cell asks for string 4 while the workbook has no shared strings at all. That counts
        // as malformed, so the reader must check the index and not give an empty text.
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml("<row><c t=\"s\"><v>4</v></c></row>"))));
    } else if (how == u"backwards") {
        // C1 comes before A1. Cells are placed in the order they are read, with gaps filled on the
        // way, so a reference to a column already passed has no place left and is refused.
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>"))));
    } else if (how == u"bomb") {
        // Four megabytes of spaces pack into a few kilobytes.
        QByteArray padding(4 << 20, ' ');
        // The spaces stand before the row and are no cells, so the limit on bytes must stop the
        // read. 4,194,304 bytes are four times what the test allows a sheet.
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml(padding + "<row><c><v>1</v></c></row>"))));
        // Proves that the file itself is small. Without it a check of the packed size could pass
        // this test, though that would not stop a small file from unpacking into a huge one.
        QVERIFY(QFileInfo(file).size() < 100000);
    } else if (how == u"dtd") {
        // A few hundred bytes that would expand to gigabytes.
        QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">";
        // Each entity from b to h stands for ten of the one before, so &h; repeats the string of a
        // ten million times. The cast on c - 1 is needed: the subtraction gives an int, and arg
        // would then write 97 in place of the letter a.
        for (char c = 'b'; c <= 'h'; ++c)
            doc += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">").arg(c).arg(char(c - 1)).toLatin1();
        doc += "]>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
               "<row><c t=\"inlineStr\"><is><t>&h;</t></is></c></row></sheetData></worksheet>";
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"), doc)));
    } else if (how == u"strings") {
        // Half a megabyte of empty strings beside a sheet of one cell.
        QByteArray sst = "<sst>";
        // 100,000 entries of five bytes are about half a million bytes, below the limit of
        // 1,048,576 for a part. The refusal therefore has to come from the number of strings
        // beside so small a sheet, not from the size of the part.
        for (int k = 0; k < 100000; ++k)
            sst += "<si/>";
        sst += "</sst>";
        parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"), fine)
              << qMakePair(QStringLiteral("xl/sharedStrings.xml"), sst);
        QVERIFY(write_zip(file, parts));
    } else if (how == u"longcell") {
        // A long cell must not stop the read, since the planner can still refuse its row alone.
        // The text is cut one unit past the limit, so it is known to be too long without keeping
        // all 40,000 characters, and the cell after it is still read in its place.
        const QByteArray long_text(40000, 'a');
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"),
                                                   sheet_xml("<row><c t=\"inlineStr\"><is><t>" + long_text
                                                             + "</t></is></c><c><v>1</v></c></row>"))));
        // Read, holding one unit more than a cell may have: enough to call it too long.
        const Sheet sheet = read_xlsx_file(file, limits);
        QCOMPARE(sheet.rows.at(0).cells.at(0).text.size(), SHEET_MAX_CELL_UNITS + 1);
        QCOMPARE(sheet.rows.at(0).cells.at(1).number, std::optional<double>(1));
        // Leaves before the common ending, which expects an error.
        return;
    } else if (how == u"gaps") {
        QByteArray rows;
        // XFD is column 16,384, the last a sheet can have. Each row holds one value but spans that
        // many cells once the gap before it is filled: six rows make 98,304 and the seventh passes
        // 100,000. Counting the written cells alone would give 20 and let the sheet through.
        for (int r = 1; r <= 20; ++r)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(r).toLatin1();
        QVERIFY(write_zip(file, parts << qMakePair(QStringLiteral("xl/worksheets/sheet1.xml"), sheet_xml(rows))));
    }
    try {
        // For missing no branch has written anything, and the name asked for is one that does not
        // exist in the row's own directory. All the other cases read the file prepared above.
        read_xlsx_file(how == u"missing" ? path(QStringLiteral("yok.xlsx")) : file, limits);
        QFAIL("read without an error");
    } catch (const SheetReadError &e) {
        // The message is printed to the test's log, while the comparison goes by kind. Wording may
        // change without breaking the test.
        qInfo("%s: %s", qPrintable(how), e.what());
        QCOMPARE(int(e.kind()), kind);
    }
}

namespace {

// Styles for the workbooks below: 1 pads to 13 digits, 2 shows an exponent, 3 a date of
// our own format, 4 Excel's built-in date.
const QByteArray kFormatStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="0000000000000"/><numFmt numFmtId="165" formatCode="0.00E+00"/>
<numFmt numFmtId="166" formatCode="dd\.mm\.yyyy;@"/></numFmts>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="14"/></cellXfs>
</styleSheet>)";

// A workbook whose one sheet has the headers Ürün Kodu, Ürün Adı, Barkod, Garanti, Fatura No,
// Notlar and then `row` (the <c>s of row 2).
bool write_product_book(const QString &file, const QByteArray &row, bool date1904 = false)
{
    QByteArray book = workbook_xml(QStringLiteral("rIdX"));
    // The date system is set in workbookPr, which the format places before the sheets, hence the
    // replacement of the opening tag. Without the attribute, dates count from 1900.
    if (date1904)
        book.replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
    // The header cells have no references, so they fill the columns from A: code A, name B,
    // barcode C, warranty D, invoice E, notes F. The references in the data rows depend on this
    // order.
    QByteArray headers = "<row r=\"1\">";
    const char *names[] = {"Ürün Kodu", "Ürün Adı", "Barkod", "Garanti", "Fatura No", "Notlar"};
    for (const char *name : names)
        headers += QByteArray("<c t=\"inlineStr\"><is><t>") + name + "</t></is></c>";
    headers += "</row>";
    return write_zip(file, {{"xl/workbook.xml", book},
                            {"xl/_rels/workbook.xml.rels", kRels},
                            {"xl/styles.xml", kFormatStyles},
                            {"xl/worksheets/sheet1.xml", sheet_xml(headers + "<row r=\"2\">" + row + "</row>")}});
}

QByteArray text_cell(const char *ref, const QByteArray &text)
{
    // The text goes into the XML as given, so characters such as & or < would have to be escaped
    // by the caller.
    return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

} // namespace

void TestImport::workbook_cells_land_as_shown_data()
{
    QTest::addColumn<QByteArray>("cells"); // of row 2 besides its code and name
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("stored");   // what the store holds of the field afterwards
    QTest::addColumn<int>("problem");      // or why the row is left out
    QTest::addColumn<bool>("marked");      // imported with its barcode marked as shortened
    const int none = int(ImportProblem::None);
    const int code = int(ImportField::Code), barcode = int(ImportField::Barcode);
    const int warranty = int(ImportField::Warranty), invoice = int(ImportField::Invoice);
    const int notes = int(ImportField::Notes);
    QTest::newRow("a text code in exponent form stays text")
        << text_cell("A2", "1E5") << false << code << "1E5" << none << false;
    QTest::newRow("another one") << text_cell("A2", "3e4") << false << code << "3e4" << none << false;
    // Style 2 shows this number as 1.00E+05, so what the sheet shows and what the cell holds are
    // not the same code. The row is left out instead of guessing which was meant.
    QTest::newRow("a number code shown with an exponent") << QByteArray("<c r=\"A2\" s=\"2\"><v>100000</v></c>") << false
                                                           << code << QString() << int(ImportProblem::CodeIsNumber) << false;
    // A double carries about 15 reliable decimal digits and this number needs 20, so the last ones
    // are already lost in the file. No code can be recovered from it.
    QTest::newRow("a code beyond 15 digits") << QByteArray("<c r=\"A2\"><v>1.2345678901234567E+19</v></c>") << false
                                             << code << QString() << int(ImportProblem::CodeIsNumber) << false;
    // Style 1 pads to 13 digits. The number has 11, so two zeros go in front and 0070703097010 is
    // stored, as the sheet shows it. It has its full length and is not marked.
    QTest::newRow("a barcode kept as a padded number")
        << QByteArray("<c r=\"C2\" s=\"1\"><v>70703097010</v></c>") << false << barcode << "0070703097010" << none << false;
    // The same number without the padding format. It is stored with its 11 digits and marked,
    // because nothing in the cell says that zeros are missing; the import goes on and the user is
    // told.
    QTest::newRow("a barcode number that lost its zeros")
        << QByteArray("<c r=\"C2\"><v>70703097010</v></c>") << false << barcode << "70703097010" << none << true;
    // Eight digits with a valid check digit: the weighted sum of 9638507 is 86 and 4 brings it to
    // 90. It is taken for a whole EAN-8 and not for a longer code that lost its zeros.
    QTest::newRow("an EAN-8 barcode") << QByteArray("<c r=\"C2\"><v>96385074</v></c>") << false << barcode << "96385074"
                                      << none << false;
    QTest::newRow("a barcode in exponent form") << QByteArray("<c r=\"C2\" s=\"2\"><v>8690000000001</v></c>") << false
                                                << barcode << QString() << int(ImportProblem::CodeIsNumber) << false;
    QTest::newRow("a date in a format of its own")
        << QByteArray("<c r=\"D2\" s=\"3\"><v>47335</v></c>") << false << warranty << "05.08.2029" << none << false;
    QTest::newRow("a built-in date format")
        << QByteArray("<c r=\"D2\" s=\"4\"><v>47335</v></c>") << false << warranty << "05.08.2029" << none << false;
    // The same day as in the two rows above. The 1904 count runs 1,462 days behind the 1900 one,
    // and 47335 - 1462 = 45873; ignoring the setting would put the date four years off.
    QTest::newRow("a date counted from 1904")
        << QByteArray("<c r=\"D2\" s=\"3\"><v>45873</v></c>") << true << warranty << "05.08.2029" << none << false;
    QTest::newRow("a whole number written 1.0") << QByteArray("<c r=\"E2\"><v>1.0</v></c>") << false << invoice << "1"
                                                << none << false;
    // Workbooks write characters that XML would change or cannot hold as _xHHHH_ with four
    // hexadecimal digits. Here 000D and 000A become CR and LF, which survive as two characters.
    QTest::newRow("an escaped line break") << text_cell("F2", "satır_x000D__x000A_iki") << false << notes
                                           << "satır\r\niki" << none << false;
    // 005F is the underscore, used to escape text that merely looks like an escape. It is resolved
    // once: the result _x000D_ must not be read again and turned into a carriage return.
    QTest::newRow("an escape escaped") << text_cell("F2", "_x005F_x000D_ aynen") << false << notes << "_x000D_ aynen"
                                       << none << false;
    // G is no hexadecimal digit, and 12 has two digits where four are needed, so both stay as
    // written.
    QTest::newRow("not an escape") << text_cell("F2", "_x00G0_ _x12_") << false << notes << "_x00G0_ _x12_" << none
                                   << false;
    QTest::newRow("an empty shared-string value") << QByteArray("<c r=\"E2\" t=\"s\"><v/></c>") << false << invoice
                                                  << QString() << none << false;
    // The cell stands inside row 2 but calls itself E3. The column is taken from the reference and
    // the row from the element around it, so the value still belongs to the product of row 2.
    QTest::newRow("a cell reference naming another row") << QByteArray("<c r=\"E3\"><v>5</v></c>") << false << invoice
                                                         << "5" << none << false;
}

void TestImport::workbook_cells_land_as_shown()
{
    QFETCH(QByteArray, cells);
    QFETCH(bool, date1904);
    QFETCH(int, field);
    QFETCH(QString, stored);
    QFETCH(int, problem);
    QFETCH(bool, marked);
    const QString file = path(QStringLiteral("biçimli.xlsx"));
    // Cells must come in column order, as a reference going back is refused. A case about the code
    // brings its own A2 and gets the name after it; the other cases use C2 to F2 and are put
    // behind a fixed code and name.
    const QByteArray cells_of_row = field == int(ImportField::Code) ? cells + text_cell("B2", "Ürün")
                                                           : text_cell("A2", "K-1") + text_cell("B2", "Ürün") + cells;
    QVERIFY(write_product_book(file, cells_of_row, date1904));
    // The catalogue is read from the real store, which is empty here, so the row is a new product
    // unless it is a problem.
    const ImportPlan plan = plan_import(read_xlsx_file(file), ImportCatalogue::read(*db_));
    QCOMPARE(plan.rows.size(), std::size_t(1));
    const ImportRow &row = plan.rows[0];
    QCOMPARE(int(row.problem), problem);
    QCOMPARE(row.barcode_looks_shortened, marked);
    QCOMPARE(plan.shortened, qsizetype(marked));
    // A refused row names the field at fault as well as the reason. Nothing is imported for it, so
    // the checks of the store below do not apply.
    if (problem != int(ImportProblem::None)) {
        QCOMPARE(int(row.problem_field), field);
        QCOMPARE(row.action, ImportAction::Problem);
        return;
    }
    QCOMPARE(run_import(*db_, plan, ImportRunOptions{}).added, 1);
    const std::vector<ProductRow> products = db_->get_all_products();
    QCOMPARE(products.size(), std::size_t(1));
    const ProductRow &p = products[0];
    // Optional fields are turned into an empty string when they hold nothing, so a case expecting
    // QString() passes for a field that was never set. The order must match the list of fields
    // below.
    const QString values[] = {p.product_code, p.barcode.value_or(QString()), p.warranty_period.value_or(QString()),
                              p.invoice_number.value_or(QString()), p.notes.value_or(QString())};
    const ImportField fields[] = {ImportField::Code, ImportField::Barcode, ImportField::Warranty, ImportField::Invoice,
                                  ImportField::Notes};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (int(fields[i]) == field)
            QCOMPARE(values[i], stored);
    }
}

void TestImport::the_first_visible_worksheet_is_read_data()
{
    QTest::addColumn<QByteArray>("sheets"); // <sheet>s of the workbook, in tab order
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("read");      // the sheet whose rows come back
    QTest::addColumn<QStringList>("offered");
    // Three kinds of tab that differ in how they should be treated: a chart has no cells, a hidden
    // sheet has cells but is not shown, and the other two are ordinary worksheets.
    const QByteArray chart = R"(<sheet name="Grafik" sheetId="3" r:id="rIdC"/>)";
    const QByteArray hidden = R"(<sheet name="Gizli" sheetId="4" state="hidden" r:id="rIdH"/>)";
    const QByteArray a = R"(<sheet name="Liste" sheetId="1" r:id="rIdA"/>)";
    const QByteArray b = R"(<sheet name="Diğer" sheetId="2" r:id="rIdB"/>)";
    QTest::newRow("a chart sheet first") << chart + a << QString() << "Liste" << QStringList{"Liste"};
    QTest::newRow("a hidden sheet first") << hidden + a << QString() << "Liste" << QStringList{"Liste"};
    QTest::newRow("two visible sheets") << hidden + a + b << QString() << "Liste" << QStringList{"Liste", "Diğer"};
    QTest::newRow("the second asked for") << a + b << "Diğer" << "Diğer" << QStringList{"Liste", "Diğer"};
    // Asking for a hidden sheet does not open it and is no error: the first visible one is read,
    // as if no name had been given.
    QTest::newRow("a hidden one asked for") << hidden + a << "Gizli" << "Liste" << QStringList{"Liste"};
}

void TestImport::the_first_visible_worksheet_is_read()
{
    QFETCH(QByteArray, sheets);
    QFETCH(QString, asked);
    QFETCH(QString, read);
    QFETCH(QStringList, offered);
    const QByteArray book = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                            + sheets + "</sheets></workbook>";
    // The targets come in two forms. Those without a slash in front are relative to the xl folder;
    // the one for rIdB begins with a slash and counts from the root of the package. The chart is
    // recognised by the type of its relationship, as the workbook lists it like the rest.
    const QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdA" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rIdB" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>
<Relationship Id="rIdH" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml"/>
<Relationship Id="rIdC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>
</Relationships>)";
    // Each sheet holds its own name as its one cell. Comparing that cell shows which part was
    // really read, which sheet_name alone could not prove.
    const auto one_cell = [](const char *text) {
        return sheet_xml(QByteArray("<row><c t=\"inlineStr\"><is><t>") + text + "</t></is></c></row>");
    };
    const QString file = path(QStringLiteral("sayfalar.xlsx"));
    QVERIFY(write_zip(file, {{"xl/workbook.xml", book},
                             {"xl/_rels/workbook.xml.rels", rels},
                             {"xl/worksheets/sheet1.xml", one_cell("Liste")},
                             {"xl/worksheets/sheet2.xml", one_cell("Diğer")},
                             {"xl/worksheets/sheet3.xml", one_cell("Gizli")},
                             {"xl/chartsheets/sheet1.xml", "<chartsheet/>"}}));
    // The two empty arguments leave the limits at their defaults and pass no progress function. A
    // null name asks for no sheet in particular.
    const Sheet sheet = read_xlsx_file(file, {}, {}, asked);
    QCOMPARE(texts(sheet), QList<QStringList>{{read}});
    QCOMPARE(sheet.sheet_name, read);
    QCOMPARE(sheet.sheet_names, offered);
}

void TestImport::other_files_are_named_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind"); // -1: read
    QTest::newRow("a workbook at the package root") << "root" << -1;
    QTest::newRow("a password-protected workbook") << "encrypted" << int(SheetReadError::Kind::Encrypted);
    QTest::newRow("an .xls named .xlsx") << "xls" << int(SheetReadError::Kind::OldExcel);
    QTest::newRow("an .ods named .xlsx") << "ods" << int(SheetReadError::Kind::OpenDocument);
}

void TestImport::other_files_are_named()
{
    QFETCH(QString, how);
    QFETCH(int, kind);
    const QString file = path(QStringLiteral("başka.xlsx"));
    // An OLE compound file begins so; an encrypted workbook names its EncryptionInfo
    // stream (in UTF-16) in the directory.
    QByteArray ole = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    if (how == u"root") {
        // Nothing lies under xl here. The reader has to find the workbook through the
        // relationships of the package, then its own relationships in the _rels folder beside it,
        // with sheets/one.xml and strings.xml counted from where the workbook lies.
        const QByteArray package_rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="workbook.xml"/>
</Relationships>)";
        const QByteArray book_rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/one.xml"/>
<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>)";
        QVERIFY(write_zip(file, {{"_rels/.rels", package_rels},
                                 {"workbook.xml", workbook_xml(QStringLiteral("rIdX"))},
                                 {"_rels/workbook.xml.rels", book_rels},
                                 {"strings.xml", "<sst><si><t>kökte</t></si></sst>"},
                                 {"sheets/one.xml", sheet_xml("<row><c t=\"s\"><v>0</v></c></row>")}}));
    } else if (how == u"encrypted") {
        const char16_t name[] = u"EncryptionInfo";
        // The size is in bytes, and 2 of them are the closing zero of a UTF-16 string, which is
        // left off. The name is placed after the first 512 bytes, where the zeros of the header
        // end.
        ole += QByteArray(reinterpret_cast<const char *>(name), sizeof name - 2);
        QVERIFY(test::write_all(file, ole));
    } else if (how == u"xls") {
        const char16_t name[] = u"Workbook";
        ole += QByteArray(reinterpret_cast<const char *>(name), sizeof name - 2);
        QVERIFY(test::write_all(file, ole));
    } else {
        // A zip without a workbook would normally be called no workbook. The mimetype entry tells
        // that this one is an OpenDocument spreadsheet, so the user can be told to save it in
        // another format.
        QVERIFY(write_zip(file, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"content.xml", "<office:document-content/>"}}));
    }
    try {
        const Sheet sheet = read_xlsx_file(file);
        // Reached only when the read succeeded, so a case that expects an error fails here with
        // its kind in the message.
        QCOMPARE(kind, -1);
        QCOMPARE(texts(sheet), QList<QStringList>{{"kökte"}});
    } catch (const SheetReadError &e) {
        QCOMPARE(int(e.kind()), kind);
    }
}

void TestImport::reading_tells_progress_and_stops_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "liste.csv";
    QTest::newRow("xlsx") << "liste.xlsx";
}

void TestImport::reading_tells_progress_and_stops()
{
    QFETCH(QString, name);
    // Large enough for the readers to tell more than once (they tell every few ten kilobytes).
    constexpr int kRows = 6000;
    const QString file = path(name);
    const auto cell = [](qsizetype r, int c) {
        return c == 0 ? QStringLiteral("K-%1").arg(r) : QStringLiteral("Ürün %1 uzun bir ad").arg(r);
    };
    // Both files hold the same rows, written by hand for the CSV and by the export for the
    // workbook, so the checks below are shared by both readers.
    if (name.endsWith(u"csv")) {
        QString text = QStringLiteral("Ürün Kodu;Ürün Adı\n");
        for (int r = 0; r < kRows; ++r)
            text += cell(r, 0) + u';' + cell(r, 1) + u'\n';
        QVERIFY(test::write_all(file, text.toUtf8()));
    } else {
        // The writer gets views into strings built on the spot. They are kept out here so that
        // they are still alive when the callback has returned; locals of the callback would be
        // gone before the writer used them.
        QStringList kept;
        write_excel_workbook(file, {{QStringLiteral("Ürün Kodu"), ExcelCellKind::Text}, {QStringLiteral("Ürün Adı"), ExcelCellKind::Text}},
                             kRows, [&](qsizetype r, QStringView *cells) {
                                 kept = {cell(r, 0), cell(r, 1)};
                                 cells[0] = kept[0];
                                 cells[1] = kept[1];
                             });
    }
    const auto read = [&file](const SheetProgress &progress) { return read_sheet_file(file, progress); };

    QList<QPair<qint64, qint64>> told;
    // Returning true lets the reader go on. Each call is recorded so that the whole course of the
    // progress can be checked afterwards.
    const Sheet sheet = read([&told](qint64 done, qint64 total) {
        told << qMakePair(done, total);
        return true;
    });
    QCOMPARE(sheet.rows.size(), std::size_t(kRows + 1));
    QCOMPARE(sheet.rows.back().cells[1].text, cell(kRows - 1, 1));
    QVERIFY2(told.size() >= 2, qPrintable(QString::number(told.size())));
    for (qsizetype i = 0; i < told.size(); ++i) {
        // Progress starts above zero, grows with each call and never passes the total, so a
        // progress bar fed by it neither jumps back nor overruns.
        QVERIFY(told[i].first > 0 && told[i].first <= told[i].second);
        QVERIFY(i == 0 || told[i].first > told[i - 1].first);
    }

    // Stopped at the second word: the read ends there, with nothing to show for it.
    int calls = 0;
    try {
        // True on the first call, false on the second. The read has to end with ImportCancelled
        // and not with the rows read so far, so a caller cannot mistake a part of the file for the
        // whole.
        read([&calls](qint64, qint64) { return ++calls < 2; });
        QFAIL("read to the end");
    } catch (const ImportCancelled &) {
    }
    // Exactly two: the reader does not ask again after being told to stop.
    QCOMPARE(calls, 2);
}

// ------------------------------------------------------------------ planning

void TestImport::headers_are_matched_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("field"); // -1: none
    QTest::newRow("Turkish") << "Ürün Kodu" << int(ImportField::Code);
    QTest::newRow("Turkish in capitals, dotted and dotless i") << "ÜRÜN ADI" << int(ImportField::Name);
    QTest::newRow("spacing") << "  Stok   Adedi " << int(ImportField::Quantity);
    QTest::newRow("no spaces") << "ZimmetMüşteri" << -1;
    QTest::newRow("English, lower case") << "product code" << int(ImportField::Code);
    QTest::newRow("English notes") << "NOTES" << int(ImportField::Notes);
    QTest::newRow("serial") << "Seri no" << int(ImportField::Serial);
    QTest::newRow("currency column") << "para birimi" << int(ImportField::Currency);
    // The id belongs to the store, which finds products by code. An ID column is left unmatched,
    // so a list exported with one cannot overwrite the numbers.
    QTest::newRow("the id is never imported") << "ID" << -1;
    QTest::newRow("unknown") << "Renk" << -1;
}

void TestImport::headers_are_matched()
{
    QFETCH(QString, header);
    QFETCH(int, field);
    const auto got = import_field_of_header(header);
    QCOMPARE(got ? int(*got) : -1, field);
}

void TestImport::sheet_without_code_column_is_refused()
{
    // \"Kod\" is close to the name of the code column but is not it, so nothing in this sheet
    // tells which product a row means. The plan is refused as a whole, with no rows, and names
    // column 1, counted from zero, as unmatched.
    const Sheet sheet = sheet_of({{"Ürün Adı", "Kod"}, {"Çekiç", "K-1"}});
    ImportPlan plan = plan_import(sheet, ImportCatalogue{});
    QVERIFY(plan.refused);
    QVERIFY(plan.rows.empty());
    QCOMPARE(plan.unmatched_columns(), std::vector<int>{1});
    // The caller maps the column by hand.
    ImportOptions options;
    // The key is the position of the column in the sheet, counted from zero. With the code mapped,
    // the same sheet gives one new product, which shows that the refusal depended on this column
    // alone.
    options.columns.insert(1, ImportField::Code);
    plan = plan_import(sheet, ImportCatalogue{}, options);
    QVERIFY(!plan.refused);
    QCOMPARE(plan.added, 1);
    QCOMPARE(plan.rows[0].text(ImportField::Code), QStringLiteral("K-1"));
    // An empty sheet is refused too.
    QVERIFY(plan_import(Sheet{}, ImportCatalogue{}).refused);
}

void TestImport::csv_read_in_pieces_as_whole_data()
{
    // How far the rows are shifted against the pieces a file is read in: a quoted CR LF,
    // a doubled quote, a two-byte letter and a row's CR LF each fall on a piece's edge
    // at some shift.
    QTest::addColumn<int>("shift");
    // Small steps are enough, as the things that can be cut in two are at most a few bytes long:
    // moving the text byte by byte brings a different one onto the edge.
    for (const int shift : {0, 1, 2, 3, 5, 8, 13})
        QTest::newRow(qPrintable(QStringLiteral("shift %1").arg(shift))) << shift;
}

void TestImport::csv_read_in_pieces_as_whole()
{
    QFETCH(int, shift);
    // The second line is there for its length alone: shift letters x and two separators. With
    // shift 0 it is an empty row, which both ways of reading must skip alike.
    QByteArray bytes = "Ürün Kodu;Ürün Adı;Notlar\r\n" + QByteArray(shift, 'x') + ";;\r\n";
    // Rows are added until the file passes 3 MiB (3,145,728 bytes), so that it cannot fit in a
    // small buffer and the rows meet many places where one piece ends and the next begins.
    for (int i = 0; bytes.size() < (3 << 20); ++i)
        bytes += QStringLiteral("K-%1;Şişe \"%1\";\"satır\r\n\"\"iki\"\";ğ\"\r\n").arg(i).toUtf8();
    const QString file = path(QStringLiteral("parçalı.csv"));
    QVERIFY(test::write_all(file, bytes));
    // The yardstick: the same bytes decoded and parsed in one go. Only the way of reading differs,
    // so any difference in rows, texts or line numbers comes from a cut between two pieces.
    const QString text = decode_csv_bytes(bytes);
    const Sheet whole = parse_csv(text, detect_csv_separator(text));
    const Sheet read = read_csv_file(file);
    QCOMPARE(read.rows.size(), whole.rows.size());
    for (std::size_t r = 0; r < whole.rows.size(); ++r) {
        QCOMPARE(read.rows[r].line, whole.rows[r].line);
        QCOMPARE(texts(read.rows[r]), texts(whole.rows[r]));
    }
    // Checked against a written-out value, since two equal wrong results would pass the loop
    // above. The doubled quotes have become single ones and the separator inside the quotes has
    // stayed text.
    QCOMPARE(texts(read.rows.back()).at(2), QStringLiteral("satır\r\n\"iki\";ğ"));
}

void TestImport::a_sheet_read_again_is_planned_once()
{
    // Row 40 has a reference the quick way does not read: the sheet is read again by the
    // book, and the rows planned so far are forgotten, not given twice.
    QByteArray rows = R"(<row r="1"><c t="inlineStr"><is><t>Ürün Kodu</t></is></c><c t="inlineStr"><is><t>Ürün Adı</t></is></c></row>)";
    for (int r = 2; r <= 60; ++r) {
        // The references &#52;&#48; spell 40, so the file is valid XML and the row has its right
        // number. Only a reader that takes attribute values as raw bytes stumbles over it.
        const QByteArray number = r == 40 ? QByteArray("&#52;&#48;") : QByteArray::number(r);
        rows += "<row r=\"" + number + "\"><c t=\"inlineStr\"><is><t>K-" + QByteArray::number(r)
                + "</t></is></c><c t=\"inlineStr\"><is><t>Ürün</t></is></c></row>";
    }
    const QString file = path(QStringLiteral("yeniden.xlsx"));
    QVERIFY(write_zip(file, {{"xl/workbook.xml", workbook_xml(QStringLiteral("rIdX"))},
                             {"xl/_rels/workbook.xml.rels", kRels},
                             {"xl/worksheets/sheet1.xml", sheet_xml(rows)}}));
    QVERIFY(!read_worksheet_xml(sheet_xml(rows), SheetXmlWay::Quick)); // the quick way gives up on it
    const ImportPlan plan = plan_import_file(file, ImportCatalogue{});
    QCOMPARE(plan.rows.size(), std::size_t(59));
    QCOMPARE(plan.added, 59);
    QCOMPARE(plan.problems, 0);
    QCOMPARE(plan.rows[38].line, 40);
}

void TestImport::cells_read_as_the_sheet_shows_them_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number"); // NaN: a text cell
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("exponent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("code_lost");
    // NaN stands for a cell without a number. The test turns it into an empty optional, as the
    // column has a plain double.
    const double text = std::nan("");
    QTest::newRow("barcode number") << "8690000000000" << 8690000000000.0 << 0 << false << false << "8690000000000" << false;
    QTest::newRow("zero padded to 13") << "70703097010" << 70703097010.0 << 13 << false << false << "0070703097010" << false;
    // The format asks for at least 4 digits. Padding adds zeros and never cuts, so all six digits
    // remain.
    QTest::newRow("padding shorter than the number") << "123456" << 123456.0 << 4 << false << false << "123456" << false;
    QTest::newRow("written with .0") << "123.0" << 123.0 << 0 << false << false << "123" << false;
    // The exponent is in how the file writes the number, not in how the sheet shows it: the
    // exponent column is false. The code is whole and can be used, unlike in the next row, where
    // the format itself shows an exponent.
    QTest::newRow("written with an exponent") << "8.69E+12" << 8.69e12 << 0 << false << false << "8690000000000" << false;
    QTest::newRow("shown with an exponent") << "100000" << 100000.0 << 0 << false << true << "100000" << true;
    // A text is still given, so the preview can show something, but the zeros at its end are not
    // digits of the original code. code_lost tells the planner to leave the row out.
    QTest::newRow("beyond 15 digits") << "1.2345678901234567E+19" << 1.2345678901234567e19 << 0 << false << false
                                      << "12345678901234567000" << true;
    QTest::newRow("fraction stays as written") << "12.5" << 12.5 << 0 << false << false << "12.5" << false;
    // The width of 3 counts digits without the sign, so 42 becomes 042 and the minus goes in
    // front.
    QTest::newRow("negative whole number") << "-42" << -42.0 << 3 << false << false << "-042" << false;
    QTest::newRow("a date") << "47335" << 47335.0 << 0 << true << false << "05.08.2029" << false;
    // The fraction is a part of the day: 0.75 of 24 hours is 18:00. A whole number gives the date
    // without a time, as in the row above.
    QTest::newRow("a date and time") << "47335.75" << 47335.75 << 0 << true << false << "05.08.2029 18:00" << false;
    // From here on the cells are text, so what looks like a number is kept as it was typed and is
    // never counted as lost.
    QTest::newRow("exponent text stays text") << "1E5" << text << 0 << false << false << "1E5" << false;
    QTest::newRow("exponent text, comma") << "8,69E+12" << text << 0 << false << false << "8,69E+12" << false;
    QTest::newRow("leading zeros as text stay") << "00123" << text << 0 << false << false << "00123" << false;
    QTest::newRow("text code trimmed") << " AB-1 " << text << 0 << false << false << "AB-1" << false;
}

void TestImport::cells_read_as_the_sheet_shows_them()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(int, digits);
    QFETCH(bool, date);
    QFETCH(bool, exponent);
    QFETCH(QString, shown);
    QFETCH(bool, code_lost);
    // The three values are the text, the number if there is one, and -1 for no currency. The
    // fields for the format are set one by one below, as a reader would after looking up the
    // style.
    SheetCell cell{text, std::isnan(number) ? std::nullopt : std::optional<double>(number), -1};
    cell.digits = qint8(digits);
    cell.date = date;
    cell.exponent = exponent;
    QCOMPARE(import_cell_text(cell), shown);
    QCOMPARE(import_code_lost_to_number(cell), code_lost);
}

void TestImport::barcodes_that_look_shortened_data()
{
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("shortened");
    // The weighted sum of these digits would call for 5 at the end, not 1, and the barcode is
    // still not marked: one of 13 digits has its full length, so no zeros can be missing from it.
    QTest::newRow("EAN-13") << "8690000000001" << false;
    // 11 digits fit none of the usual lengths. With two zeros in front the number becomes
    // 0070703097010, whose sum is 50 with a check digit of 0, so it is a valid EAN-13.
    QTest::newRow("EAN-13 that lost two zeros") << "70703097010" << true;
    QTest::newRow("EAN-8") << "96385074" << false;
    // Of the right length for an EAN-8, but its digits call for 4 at the end. Eight digits that do
    // not check out are more likely the rest of a longer code, so they are marked.
    QTest::newRow("8 digits, wrong check digit") << "96385075" << true;
    QTest::newRow("UPC-A") << "036000291452" << false;
    QTest::newRow("12 digits, wrong check digit") << "036000291453" << true;
    QTest::newRow("GTIN-14") << "10012345678902" << false;
    // Too short to be what is left of a barcode, so a shop's own numbers do not fill the list of
    // warnings.
    QTest::newRow("short shop number") << "123456" << false;
    QTest::newRow("letters") << "AB-1234567" << false;
}

void TestImport::barcodes_that_look_shortened()
{
    QFETCH(QString, barcode);
    QFETCH(bool, shortened);
    QCOMPARE(import_barcode_looks_shortened(barcode), shortened);
}

void TestImport::price_texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("price"); // -1: refused
    QTest::addColumn<QString>("currency");
    // With both marks present the last one is the decimal mark and the other groups thousands.
    // That reads this and the English form in the next row without knowing the language of the
    // file.
    QTest::newRow("Turkish with groups") << "1.234,50" << 1234.5 << "";
    QTest::newRow("English with groups") << "1,234.50" << 1234.5 << "";
    QTest::newRow("decimal point") << "12.5" << 12.5 << "";
    QTest::newRow("decimal comma") << "12,50" << 12.5 << "";
    // With a single mark the digits after it decide: three mean a group of thousands, so 1.500 is
    // 1500, while one or two mean decimals, so 12.5 is twelve and a half.
    QTest::newRow("group of three") << "1.500" << 1500.0 << "";
    QTest::newRow("our old text cells") << "12.50 TRY" << 12.5 << "TRY";
    QTest::newRow("symbol before") << "₺12,50" << 12.5 << "TRY";
    QTest::newRow("symbol after") << "99 €" << 99.0 << "EUR";
    QTest::newRow("negative") << "-5" << -1.0 << "";
    // Four digits follow the comma here, which is neither a group of three nor an amount with two
    // decimals. The text is refused instead of being rounded.
    QTest::newRow("three decimals") << "1,2345" << -1.0 << "";
    QTest::newRow("words") << "on lira" << -1.0 << "";
    QTest::newRow("unknown unit") << "12 kg" << -1.0 << "";
    // Ten million is over the top of what is accepted, while 9999999.99 is used as a price in
    // export_and_import_are_each_others_inverse.
    QTest::newRow("too large") << "10.000.000" << -1.0 << "";
}

void TestImport::price_texts()
{
    QFETCH(QString, text);
    QFETCH(double, price);
    QFETCH(QString, currency);
    // Starts with a value no case expects. When the price names no currency the function must set
    // this to empty; leaving it untouched would show up as \"unset\" in the comparison below.
    QString named = QStringLiteral("unset");
    const auto got = read_import_price(text, &named);
    // For a refused text nothing is said about the currency, so the test ends here. The message
    // shows the number that was read by mistake.
    if (price < 0) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        return;
    }
    QCOMPARE(got, std::optional<double>(price));
    QCOMPARE(named, currency);
}

void TestImport::plan_says_what_each_row_does()
{
    ImportCatalogue catalogue;
    // The values are the product's id, its quantity in the store and its currency. The catalogue
    // is filled by hand, so planning can be tested without a store.
    catalogue.by_code.insert(QStringLiteral("K-1"), {1, 5, QStringLiteral("USD")});
    catalogue.code_of_barcode.insert(QStringLiteral("8690000000001"), QStringLiteral("K-1"));
    catalogue.by_code.insert(QStringLiteral("K-9"), {2, 0, QStringLiteral("TRY")});
    catalogue.code_of_barcode.insert(QStringLiteral("8690000000009"), QStringLiteral("K-9"));
    Sheet sheet = sheet_of({
        {"Ürün Kodu", "Ürün Adı", "Barkod", "Stok Adedi", "Renk"},
        {"K-1", "Var olan", "8690000000001", "6", "kırmızı"},  // 2 update
        {"K-2", "Yeni", "8690000000002", "", ""},              // 3 add
        {"K-3", "", "", "1", ""},                              // 4 new without a name
        {"K-4", "İki kez", "", "1", ""},                       // 5 code twice
        {"", "Kodsuz", "", "1", ""},                           // 6
        {"K-4", "İki kez", "", "1", ""},                       // 7 code twice
        {"K-5", "Başkasının barkodu", "8690000000009", "1", ""}, // 8
        {"K-6", "Kısalmış", "70703097010", "1", ""},           // 9 leading zeros dropped
        {"K-7", "Eksi", "8690000000004", "-1", ""},            // 10
        {"K-8", "Barkod iki kez", "8690000000002", "1", ""},   // 11
    });
    const ImportPlan plan = plan_import(sheet, catalogue);
    QVERIFY(!plan.refused);
    QCOMPARE(plan.unmatched_columns(), std::vector<int>{4});
    struct Expected {
        qsizetype line;
        ImportAction action;
        ImportProblem problem;
        // The other row that shares the code or barcode, or 0 when the problem has no second row
        // in the file.
        qsizetype other_line;
    };
    const QList<Expected> expected = {
        {2, ImportAction::Update, ImportProblem::None, 0},
        {3, ImportAction::Add, ImportProblem::None, 0},
        {4, ImportAction::Problem, ImportProblem::MissingName, 0},
        {5, ImportAction::Problem, ImportProblem::DuplicateCode, 7},
        {6, ImportAction::Problem, ImportProblem::MissingCode, 0},
        {7, ImportAction::Problem, ImportProblem::DuplicateCode, 5},
        {8, ImportAction::Problem, ImportProblem::BarcodeTaken, 0},
        {9, ImportAction::Add, ImportProblem::None, 0},
        {10, ImportAction::Problem, ImportProblem::BadQuantity, 0},
        {11, ImportAction::Problem, ImportProblem::DuplicateBarcode, 3},
    };
    QCOMPARE(plan.rows.size(), std::size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ImportRow &row = plan.rows[std::size_t(i)];
        const Expected &e = expected[i];
        QCOMPARE(row.line, e.line);
        QCOMPARE(int(row.action), int(e.action));
        QCOMPARE(int(row.problem), int(e.problem));
        QCOMPARE(row.other_line, e.other_line);
        QCOMPARE(row.barcode_looks_shortened, e.line == 9);
    }
    QCOMPARE(plan.added, 2);
    QCOMPARE(plan.updated, 1);
    QCOMPARE(plan.skipped, 0);
    QCOMPARE(plan.problems, 7);
    QCOMPARE(plan.shortened, 1);
    QCOMPARE(plan.rows[0].existing_id, std::optional<std::int64_t>(1));
    QCOMPARE(plan.rows[0].quantity, std::optional<std::int64_t>(6));
    QCOMPARE(plan.rows[0].current_quantity, std::optional<std::int64_t>(5)); // the store's, beside the file's
    QCOMPARE(plan.rows[1].quantity, std::optional<std::int64_t>(0)); // new, empty cell
    QCOMPARE(plan.rows[1].current_quantity, std::nullopt);
    QCOMPARE(plan.quantity_differences, 1);
    QCOMPARE(plan.quantity_difference_sum, 1);

    // Leaving existing codes alone: the row is skipped, whatever else it says.
    ImportOptions skip;
    skip.update_existing = false;
    // \"çok\" is no quantity and would make the row a problem if it were to be used. A row that is
    // skipped is not judged by its other cells, so it stays a skip.
    sheet.rows[1].cells[3].text = QStringLiteral("çok");
    const ImportPlan skipping = plan_import(sheet, catalogue, skip);
    QCOMPARE(int(skipping.rows[0].action), int(ImportAction::Skip));
    QCOMPARE(skipping.skipped, 1);
    QCOMPARE(skipping.updated, 0);
    QCOMPARE(skipping.quantity_differences, 0); // a skipped product's stock is not touched either way
}

// Texts the store's text rule refuses (store/text_rules.h) keep their row out of the
// import, named in the preview by column, while the rest of the file goes in; at the
// limit a text goes in whole.
void TestImport::texts_the_store_refuses_are_problem_rows_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("problem"); // ImportProblem::None: imported
    const QString zero(QChar(u'\0'));
    // One character outside the basic range of Unicode: four bytes in UTF-8 and two units in a
    // QString. With it the tests can tell whether limits count characters or units.
    const QString parcel = QString::fromUtf8("\xF0\x9F\x93\xA6");
    // Short texts by which things are found, such as code, barcode and category, have this limit;
    // names and notes have the larger one for free text. Using the constants keeps the cases at
    // the edge when a limit changes.
    const qsizetype key = KEY_TEXT_MAX_CHARACTERS;
    const qsizetype free_text = FREE_TEXT_MAX_CHARACTERS;
    const auto row = [](const char *name, ImportField field, const QString &text, ImportProblem problem) {
        QTest::newRow(name) << int(field) << text << int(problem);
    };
    row("code at the limit", ImportField::Code, QString(key, u'K'), ImportProblem::None);
    row("code over the limit", ImportField::Code, QString(key + 1, u'K'), ImportProblem::TextTooLong);
    row("code with a zero", ImportField::Code, QStringLiteral("K") + zero + QStringLiteral("9"),
        ImportProblem::ZeroCharacter);
    row("barcode over the limit", ImportField::Barcode, QString(key + 1, u'8'), ImportProblem::TextTooLong);
    row("barcode with a zero", ImportField::Barcode, QStringLiteral("869") + zero, ImportProblem::ZeroCharacter);
    row("category over the limit", ImportField::Category, QString(key + 1, u'c'), ImportProblem::TextTooLong);
    row("category with a zero", ImportField::Category, zero + QStringLiteral("Alet"), ImportProblem::ZeroCharacter);
    row("name with a zero", ImportField::Name, QStringLiteral("Çekiç") + zero + QStringLiteral("x"),
        ImportProblem::ZeroCharacter);
    row("name over the limit", ImportField::Name, QString(free_text + 1, u'ş'), ImportProblem::TextTooLong);
    // The string has twice as many units as the limit allows characters. It must go in, so a check
    // by size() would be wrong; one full stop more is refused in the next case.
    row("notes at the limit in characters of two units", ImportField::Notes, parcel.repeated(free_text),
        ImportProblem::None);
    row("notes over the limit", ImportField::Notes, parcel.repeated(free_text) + QStringLiteral("."),
        ImportProblem::TextTooLong);
    row("supplier with a zero", ImportField::Supplier, QStringLiteral("Öz") + zero, ImportProblem::ZeroCharacter);
    row("currency with a zero", ImportField::Currency, QStringLiteral("TR") + zero + QStringLiteral("Y"),
        ImportProblem::ZeroCharacter);
}

void TestImport::texts_the_store_refuses_are_problem_rows()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(int, problem);
    const auto at_fault = ImportField(field);
    const bool refused = problem != int(ImportProblem::None);
    // The headers of the product table begin with the id, which is no import field, so a field's
    // header is found one place further on. The currency has no column of its own there and takes
    // its name from the import texts.
    const QString header = at_fault == ImportField::Currency ? TR[u"import.column.currency"]
                                                             : TR.headers()[field + 1];

    // Line 2 is sound; line 3 holds the text, in its own column or in the code or name's.
    QList<QStringList> rows = {{"Ürün Kodu", "Ürün Adı"}, {"K-1", "Çekiç"}, {"K-2", "Tornavida"}};
    qsizetype column = at_fault == ImportField::Code ? 0 : at_fault == ImportField::Name ? 1 : -1;
    if (column < 0) {
        column = 2;
        rows[0] << header;
        rows[1] << (at_fault == ImportField::Currency ? QStringLiteral("TRY") : QStringLiteral("iyi"));
        rows[2] << QString();
    }
    // Set last, after the third column has been added to the rows; before that, row 2 of the list
    // would have no cell at this position.
    rows[2][column] = text;
    const Sheet sheet = sheet_of(rows);

    const ImportPlan plan = plan_import(sheet, ImportCatalogue::read(*db_));
    QCOMPARE(plan.rows.size(), std::size_t(2));
    QCOMPARE(int(plan.rows[0].action), int(ImportAction::Add));
    const ImportRow &row = plan.rows[1];
    QCOMPARE(int(row.problem), problem);
    QCOMPARE(int(row.action), int(refused ? ImportAction::Problem : ImportAction::Add));
    if (refused)
        QCOMPARE(int(row.problem_field), field);

    // The preview names the line, the column and what is wrong with it.
    ImportPreviewDialog dialog(TR, QStringLiteral("liste.csv"), plan,
                               [&](const ImportOptions &o) { return plan_import(sheet, ImportCatalogue{}, o); });
    QCOMPARE(dialog.problem_table->rowCount(), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(dialog.problem_table->item(0, 0)->text(), QStringLiteral("3"));
        // Built from the same table of texts the dialog uses, so this checks which message is
        // picked and what is filled in: the column for both kinds, and the limit of that field
        // when the text is too long.
        const QString expected =
            problem == int(ImportProblem::TextTooLong)
                ? TR.format(u"import.problem.too_long", {header, QString::number(import_text_limit(at_fault))})
                : TR.format(u"import.problem.zero_character", {header});
        QCOMPARE(dialog.problem_table->item(0, 1)->text(), expected);
    }

    // The sound rows go in; the refused one leaves no trace, its category included.
    ImportRunOptions run;
    run.file_name = QStringLiteral("liste.csv");
    const ImportResult result = run_import(*db_, plan, run);
    QCOMPARE(result.added, refused ? 1 : 2);
    QCOMPARE(result.problems, refused ? 1 : 0);
    QCOMPARE(db_->product_count(), refused ? 1 : 2);
    QStringList categories;
    for (const CategoryRow &c : db_->get_all_categories())
        categories << c.category_name;
    QCOMPARE(categories, at_fault == ImportField::Category ? QStringList{"iyi"} : QStringList{});
    if (!refused) {
        const ProductRow added = *db_->get_product_by_id(*db_->find_product_by_scan(row.text(ImportField::Code)));
        // The accepted cases concern the code and the notes, so the last branch reads the notes.
        // The text must come back from the store whole, not cut to some number of units.
        QCOMPARE(at_fault == ImportField::Code ? added.product_code : at_fault == ImportField::Name ? added.product_name
                                                                                               : added.notes.value_or(QString()),
                 text);
    }
}

void TestImport::currency_comes_from_cell_column_product_or_default_data()
{
    QTest::addColumn<bool>("cell_currency");   // the price cell's format names EUR
    QTest::addColumn<QString>("price_text");   // used when the cell is no number
    QTest::addColumn<QString>("column");       // the currency column's cell; none: no column
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("currency");
    // From here on each case takes away the stronger source. The order is the format of the price
    // cell, a currency in the price text, the currency column, the product's own currency and at
    // last TRY. The first case has USD from two weaker sources, so EUR can come from the format
    // alone.
    QTest::newRow("cell format first") << true << "" << "USD" << "K-1" << "EUR";
    QTest::newRow("price text names it") << false << "12 £" << "USD" << "K-1" << "GBP";
    QTest::newRow("currency column") << false << "12" << "₺" << "K-1" << "TRY";
    QTest::newRow("the product's own") << false << "12" << "" << "K-1" << "USD";
    // A null string stands for a file without the column and an empty one for an empty cell. The
    // two lead to different sheets below, though the result must be the same.
    QTest::newRow("no column, the product's own") << false << "12" << QString() << "K-1" << "USD";
    QTest::newRow("a new product: TRY") << false << "12" << "" << "K-9" << "TRY";
}

void TestImport::currency_comes_from_cell_column_product_or_default()
{
    QFETCH(bool, cell_currency);
    QFETCH(QString, price_text);
    QFETCH(QString, column);
    QFETCH(QString, code);
    QFETCH(QString, currency);
    ImportCatalogue catalogue;
    catalogue.by_code.insert(QStringLiteral("K-1"), {1, 5, QStringLiteral("USD")});
    Sheet sheet = sheet_of({{"Ürün Kodu", "Ürün Adı", "Fiyat"}, {code, "Ad", price_text}});
    if (cell_currency) {
        // The cell points to entry 1. GBP at entry 0 is there to be passed over, so using the
        // first currency of the sheet would give a wrong answer.
        sheet.currencies << QStringLiteral("GBP") << QStringLiteral("EUR");
        sheet.rows[1].cells[2] = SheetCell{QStringLiteral("12"), 12.0, 1};
    }
    // isNull, not isEmpty: an empty cell in the currency column still needs the column in the
    // sheet.
    if (!column.isNull()) {
        sheet.rows[0].cells.push_back(SheetCell{QStringLiteral("Para Birimi"), std::nullopt, -1});
        sheet.rows[1].cells.push_back(SheetCell{column, std::nullopt, -1});
    }
    const ImportPlan plan = plan_import(sheet, catalogue);
    QCOMPARE(plan.rows.size(), std::size_t(1));
    QCOMPARE(int(plan.rows[0].problem), int(ImportProblem::None));
    QCOMPARE(plan.rows[0].price, std::optional<double>(12));
    QCOMPARE(plan.rows[0].currency, currency);
}

// ------------------------------------------------------------------ importing

void TestImport::existing_codes_updated_or_skipped_data()
{
    QTest::addColumn<bool>("update");
    QTest::newRow("update") << true;
    QTest::newRow("skip") << false;
}

void TestImport::existing_codes_updated_or_skipped()
{
    QFETCH(bool, update);
    // One category exists beforehand and the other is new to the store, so the import has to link
    // the first and create the second.
    QVERIFY(db_->add_category(QStringLiteral("Alet")));
    const auto id = db_->add_product_returning_id(product(QStringLiteral("Çekiç"), QStringLiteral("K-1"), 5), "eski");
    QVERIFY(id);
    // Kept for the skip case, where the product must equal this record in all its fields, and for
    // fields the file does not mention in the update case.
    const ProductRow before = *db_->get_product_by_id(*id);
    const Sheet sheet = sheet_of({{"Ürün Kodu", "Ürün Adı", "Kategori", "Fiyat", "Notlar"},
                                  {"K-1", "Büyük Çekiç", "Alet", "20,50", "yeni not"},
                                  {"K-2", "Tornavida", "Yeni Kategori", "", ""}});
    ImportOptions options;
    // The choice is given twice: to the plan, which decides what each row does, and further down
    // to the run. The two must agree.
    options.update_existing = update;
    const ImportPlan plan = plan_import(sheet, ImportCatalogue::read(*db_), options);
    ImportRunOptions run;
    run.username = QStringLiteral("ayse");
    run.file_name = QStringLiteral("urunler.csv");
    run.update_existing = update;
    const ImportResult result = run_import(*db_, plan, run);
    QCOMPARE(result.added, 1);
    QCOMPARE(result.updated, update ? 1 : 0);
    QCOMPARE(result.skipped, update ? 0 : 1);

    const ProductRow after = *db_->get_product_by_id(*id);
    if (update) {
        QCOMPARE(after.product_name, QStringLiteral("Büyük Çekiç"));
        QCOMPARE(after.category_name, std::optional<QString>("Alet"));
        QCOMPARE(after.price, std::optional<double>(20.5));
        // The price changes to 20.5 but the file says nothing of a currency, neither in the cell
        // nor in a column. The product's own must stay, or the new number would turn into an
        // amount of another currency.
        QCOMPARE(after.price_currency, std::optional<QString>("USD")); // kept: the file names none
        QCOMPARE(after.notes, std::optional<QString>("yeni not"));
        // Columns the file does not have keep their values.
        QCOMPARE(after.supplier, before.supplier);
        QCOMPARE(after.quantity, 5);
    } else {
        QCOMPARE(after, before);
    }
    const auto added = db_->find_product_by_scan(QStringLiteral("K-2"));
    QVERIFY(added);
    const ProductRow tornavida = *db_->get_product_by_id(*added);
    QCOMPARE(tornavida.category_name, std::optional<QString>("Yeni Kategori"));
    // The file has no stock column, so the new product opens with 0, and with no price it still
    // gets the default currency.
    QCOMPARE(tornavida.quantity, 0);
    QCOMPARE(tornavida.price_currency, std::optional<QString>("TRY"));
    // One audit row sums it up.
    const AuditRow audit = db_->get_recent_audit(1).at(0);
    QCOMPARE(audit.action, QStringLiteral("products_imported"));
    QCOMPARE(audit.username, std::optional<QString>("ayse"));
    // The detail holds the name of the file and the four counts of the result: added, updated,
    // skipped and problems. K-1 moves between updated and skipped with the choice; K-2 is added
    // either way.
    QCOMPARE(audit.detail, std::optional<QString>(QStringLiteral("urunler.csv: 1 eklendi, %1 güncellendi, %2 atlandı, 0 sorunlu")
                                                      .arg(update ? 1 : 0)
                                                      .arg(update ? 0 : 1)));
}

void TestImport::quantity_change_is_an_import_movement()
{
    const auto up = db_->add_product_returning_id(product(QStringLiteral("A"), QStringLiteral("K-1"), 5));
    const auto down = db_->add_product_returning_id(product(QStringLiteral("B"), QStringLiteral("K-2"), 9));
    const auto same = db_->add_product_returning_id(product(QStringLiteral("C"), QStringLiteral("K-3"), 4));
    QVERIFY(up && down && same);
    // Brings B from 9 to 10 before the import, so the movement has to be worked out from the
    // present stock: to reach 0 it must be -10, while the opening quantity would give -9.
    QVERIFY(db_->update_stock(*down, 1, MOVEMENT_IN).success); // 10
    // The headers are English and in another order than the export writes, so the columns must be
    // found by name.
    const Sheet sheet = sheet_of({{"Product Code", "Quantity", "Product Name"}, {"K-1", "12", "A"}, {"K-2", "0", "B"},
                                  {"K-3", "4", "C"}, {"K-4", "7", "D"}});
    ImportRunOptions run;
    run.username = QStringLiteral("mehmet");
    run.update_quantities = true;
    const ImportResult result = run_import(*db_, plan_import(sheet, ImportCatalogue::read(*db_)), run);
    // A goes from 5 to 12 and B from 10 to 0. C already has 4, which makes no movement but still
    // counts among the updated rows, and D's opening is not counted here.
    QCOMPARE(result.movements, 2);
    QCOMPARE(result.quantities_kept, 0);
    QCOMPARE(result.added, 1);
    QCOMPARE(result.updated, 3);

    const std::vector<MovementRow> up_moves = db_->get_movements_for_product(*up);
    QCOMPARE(up_moves.size(), std::size_t(2));
    // Movements come newest first, so entry 0 is the one the import wrote and the opening is last.
    QCOMPARE(up_moves[0].movement_type, MOVEMENT_IMPORT);
    QCOMPARE(up_moves[0].movement_type, QStringLiteral("İçe aktarma"));
    QCOMPARE(up_moves[0].quantity_change, 7);
    QCOMPARE(up_moves[0].username, std::optional<QString>("mehmet"));
    QCOMPARE(db_->get_movements_for_product(*down)[0].quantity_change, -10);
    QCOMPARE(db_->get_movements_for_product(*same).size(), std::size_t(1)); // the opening alone
    for (const auto id : {*up, *down, *same}) {
        const ProductRow p = *db_->get_product_by_id(id);
        // The quantity stored with the product must equal the sum of its movements. An import that
        // set the quantity without writing a movement would break this, and LedgerCheck below
        // looks for the same fault across the store.
        QCOMPARE(p.quantity, movement_sum(*db_, id));
    }
    QCOMPARE(db_->get_product_by_id(*up)->quantity, 12);
    QCOMPARE(db_->get_product_by_id(*down)->quantity, 0);
    QVERIFY(LedgerCheck(*db_).differences().empty());
    // A new product's quantity is its opening movement.
    const auto added = db_->find_product_by_scan(QStringLiteral("K-4"));
    QVERIFY(added);
    const std::vector<MovementRow> opening = db_->get_movements_for_product(*added);
    QCOMPARE(opening.size(), std::size_t(1));
    QCOMPARE(opening[0].movement_type, MOVEMENT_OPENING);
    QCOMPARE(opening[0].quantity_change, 7);
}

void TestImport::reimport_keeps_stock_unless_asked_data()
{
    QTest::addColumn<bool>("set_stock");
    QTest::newRow("default: the stock stays") << false;
    QTest::newRow("asked: the stock is set from the file") << true;
}

void TestImport::reimport_keeps_stock_unless_asked()
{
    QFETCH(bool, set_stock);
    // The morning's list opened the product with 20; the day sold 7.
    const auto id = db_->add_product_returning_id(product(QStringLiteral("Çekiç"), QStringLiteral("K-1"), 20));
    QVERIFY(id);
    QVERIFY(db_->update_stock(*id, -7, MOVEMENT_OUT).success);
    // Counted after the sale, so the difference at the end holds what the import added and nothing
    // else.
    const std::int64_t moves_before = count_rows(*db_, "stock_movements");
    // In the evening the morning's list comes again, with new details and an older number.
    const Sheet sheet = sheet_of({{"Ürün Kodu", "Ürün Adı", "Stok Adedi", "Fiyat", "Tedarikçi"},
                                  {"K-1", "Büyük Çekiç", "0", "25,50", "Yeni Tedarikçi"},
                                  {"K-2", "Tornavida", "4", "5", ""}});
    const ImportPlan plan = plan_import(sheet, ImportCatalogue::read(*db_));
    QCOMPARE(plan.rows[0].current_quantity, std::optional<std::int64_t>(13));
    // The file says 0 and the store 13, so one product differs, by -13. The plan tells this
    // whatever is chosen later; whether the stock is set is decided in the run options.
    QCOMPARE(plan.quantity_differences, 1);
    QCOMPARE(plan.quantity_difference_sum, -13);

    ImportRunOptions run;
    run.username = QStringLiteral("ayse");
    // The option is not written at all in the first case, so the test also holds the default:
    // stock stays unless someone asks.
    if (set_stock)
        run.update_quantities = true;
    const ImportResult result = run_import(*db_, plan, run);
    QCOMPARE(result.updated, 1);
    QCOMPARE(result.added, 1);
    QCOMPARE(result.movements, set_stock ? 1 : 0);
    // A row whose stock differs but was left alone is reported here, so the summary can say that
    // the file's number was not used.
    QCOMPARE(result.quantities_kept, set_stock ? 0 : 1);

    // The details follow the file either way.
    const ProductRow after = *db_->get_product_by_id(*id);
    QCOMPARE(after.product_name, QStringLiteral("Büyük Çekiç"));
    QCOMPARE(after.price, std::optional<double>(25.5));
    QCOMPARE(after.supplier, std::optional<QString>("Yeni Tedarikçi"));
    QCOMPARE(after.quantity, set_stock ? 0 : 13);
    QCOMPARE(after.quantity, movement_sum(*db_, *id));
    const std::vector<MovementRow> moves = db_->get_movements_for_product(*id);
    // The opening and the day's sale are there in both cases; setting the stock adds a third
    // movement instead of changing one of these.
    QCOMPARE(moves.size(), std::size_t(set_stock ? 3 : 2));
    if (set_stock) {
        QCOMPARE(moves[0].movement_type, QStringLiteral("İçe aktarma"));
        QCOMPARE(moves[0].quantity_change, -13);
        QCOMPARE(moves[0].username, std::optional<QString>("ayse"));
    } else {
        QCOMPARE(moves[0].movement_type, MOVEMENT_OUT); // the day's sale is still the last word
    }
    // A new product opens with the file's number in both cases.
    const auto added = db_->find_product_by_scan(QStringLiteral("K-2"));
    QVERIFY(added);
    QCOMPARE(db_->get_product_by_id(*added)->quantity, 4);
    const std::vector<MovementRow> opening = db_->get_movements_for_product(*added);
    QCOMPARE(opening.size(), std::size_t(1));
    QCOMPARE(opening[0].movement_type, MOVEMENT_OPENING);
    QCOMPARE(opening[0].quantity_change, 4);
    // The new product's opening is one movement either way, and the setting of K-1 adds the
    // second.
    QCOMPARE(count_rows(*db_, "stock_movements") - moves_before, set_stock ? 2 : 1);
    QVERIFY(LedgerCheck(*db_).differences().empty());
}

void TestImport::cancelled_half_way_changes_nothing()
{
    const auto id = db_->add_product_returning_id(product(QStringLiteral("A"), QStringLiteral("K-0"), 5));
    QVERIFY(id);
    // The first row would rename an existing product, give it a new category and change its stock.
    // It comes before the cancel, so all of this has been written and must be undone.
    QList<QStringList> rows = {{"Ürün Kodu", "Ürün Adı", "Kategori", "Stok Adedi"}, {"K-0", "Değişti", "Kat", "50"}};
    for (int i = 1; i <= 2000; ++i)
        rows << QStringList{QStringLiteral("K-%1").arg(i), QStringLiteral("Ürün %1").arg(i), "Kat", "3"};
    const ImportPlan plan = plan_import(sheet_of(rows), ImportCatalogue::read(*db_));
    QCOMPARE(plan.added, 2000);
    // Four tables an import writes to, the audit log included: a cancelled import must not be
    // recorded as one that took place.
    const auto counts = [this] {
        return QList<std::int64_t>{count_rows(*db_, "products"), count_rows(*db_, "stock_movements"),
                                   count_rows(*db_, "categories"), count_rows(*db_, "audit_log")};
    };
    const QList<std::int64_t> before = counts();
    const ProductRow product_before = *db_->get_product_by_id(*id);

    // On a worker with a connection of its own, as the window runs it.
    QList<qsizetype> told;
    bool cancelled = false;
    QString error;
    // An exception that leaves the function of a std::thread ends the program, so both kinds are
    // caught here and carried out in variables. These are read after join, which makes that
    // possible without a lock.
    std::thread worker([&] {
        try {
            // A second connection to the file that db_ has open. What the main thread sees
            // afterwards is therefore what was really committed.
            Database own(path(QStringLiteral("stok.db")));
            ImportRunOptions run;
            // The run reports after each 100 rows, and the function below says no at 1000. That
            // makes ten calls, with the last one at 1000, about halfway through the 2001 rows.
            run.progress_every = 100;
            run_import(own, plan, run, [&told](qsizetype done) {
                told << done;
                return done < 1000;
            });
        } catch (const ImportCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    worker.join();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(cancelled);
    QCOMPARE(told.size(), 10);
    QCOMPARE(told.last(), 1000);
    QCOMPARE(counts(), before);
    QCOMPARE(*db_->get_product_by_id(*id), product_before);
    // The file is free again: a write goes through.
    QVERIFY(db_->update_stock(*id, 1, MOVEMENT_IN).success);
}

void TestImport::failure_half_way_changes_nothing()
{
    const auto id = db_->add_product_returning_id(product(QStringLiteral("A"), QStringLiteral("K-0"), 5));
    QVERIFY(id);
    const ImportPlan plan = plan_import(sheet_of({{"Ürün Kodu", "Ürün Adı", "Barkod", "Stok Adedi"},
                                                  {"K-0", "Değişti", "", "9"},
                                                  {"K-1", "Bir", "111", "1"},
                                                  {"K-2", "İki", "222", "2"}}),
                                       ImportCatalogue::read(*db_));
    // The plan must be sound at this point. The trouble is made afterwards, so that it meets the
    // run and not the planner.
    QCOMPARE(plan.problems, 0);
    // Between the plan and the import another copy took the second new barcode.
    QVERIFY(db_->add_product(product(QStringLiteral("Araya giren"), QStringLiteral("X-1"), 0, QStringLiteral("222"))));
    const std::int64_t products = count_rows(*db_, "products"), moves = count_rows(*db_, "stock_movements");
    const ProductRow before = *db_->get_product_by_id(*id);
    QString error;
    try {
        run_import(*db_, plan, ImportRunOptions{});
    } catch (const Error &e) {
        error = e.message();
    }
    QVERIFY(error.startsWith(QStringLiteral("4: "))); // the line that failed
    QCOMPARE(count_rows(*db_, "products"), products);
    QCOMPARE(count_rows(*db_, "stock_movements"), moves);
    QCOMPARE(*db_->get_product_by_id(*id), before);
    // K-1 stood before the failing row and had been written already. That it cannot be found shows
    // that the import is undone as a whole and not merely stopped.
    QVERIFY(!db_->find_product_by_scan(QStringLiteral("K-1")));
}

void TestImport::export_and_import_are_each_others_inverse()
{
    // Every text a cell can hold, written by the export and read back exactly.
    QStringList texts = {
        QStringLiteral("satır 1\nsatır 2"),
        QStringLiteral("CR LF\r\nve CR\r"),
        QStringLiteral("tab\there"),
        QString(QChar(0x01)) + QStringLiteral("kontrol") + QChar(0x1F) + QChar(0x0B),
        QStringLiteral("📦 kutu 👍🏽"),
        QStringLiteral("İĞÜŞÖÇ ığüşöç"),
        QStringLiteral("=SUM(A1:A9)"),
        QStringLiteral("+90 555"),
        QStringLiteral("@kullanıcı"),
        QStringLiteral("_x000D_ elle yazıldı"),
        QStringLiteral("_x005F_ ve _X000d_ ve _x00"),
        QStringLiteral("  baştaki ve sondaki boşluk  "),
        QString(QChar(0xFFFE)) + QChar(0xFFFF) + QStringLiteral(" XML'in tutamadıkları ") + QChar(0xD800),
        QStringLiteral("<tag> & \"tırnak\" 'tek'"),
        QStringLiteral("0012"),
        QStringLiteral("1E5"),
    };
    QString longest;
    // Builds a text of exactly the longest length a cell may have, counted in UTF-16 units as
    // size() does. It ends in a plain x, so the loss of even the last unit would show in the
    // comparison.
    while (longest.size() < EXCEL_MAX_CELL_CHARACTERS)
        longest += QStringLiteral("ağ📦");
    longest.truncate(EXCEL_MAX_CELL_CHARACTERS - 1);
    longest += u'x';
    QCOMPARE(longest.size(), EXCEL_MAX_CELL_CHARACTERS);
    texts << longest;
    const QStringList counts = {"0", "1", "999999", "42", "7", "123456", "5", "10", "3", "2", "8", "9", "11", "13", "14", "15", "16"};
    const QStringList prices = {"0.01 TRY", "9999999.99 USD", "12.50 EUR", "0.00 GBP", "1234.56 TRY", "1.10 TRY",
                                "2.00 TRY", "3.33 TRY", "4.40 TRY", "5.05 TRY", "6.60 TRY", "7.77 TRY", "8.80 TRY",
                                "9.99 TRY", "10.01 TRY", "11.11 TRY", "100000.00 USD"};
    // The three lists are read side by side by row number. A text added above without a count and
    // a price would read past their ends, so the lengths are checked first.
    QCOMPARE(counts.size(), texts.size());
    QCOMPARE(prices.size(), texts.size());
    const QString file = path(QStringLiteral("gidip-gelen-metin.xlsx"));
    write_excel_workbook(file,
                         {{QStringLiteral("Metin"), ExcelCellKind::Text},
                          {QStringLiteral("Sayı"), ExcelCellKind::Count},
                          {QStringLiteral("Fiyat"), ExcelCellKind::Price}},
                         texts.size(), [&](qsizetype r, QStringView *cells) {
                             cells[0] = texts[r];
                             cells[1] = counts[r];
                             cells[2] = prices[r];
                         });
    const Sheet sheet = read_xlsx_file(file);
    QCOMPARE(sheet.rows.size(), std::size_t(texts.size() + 1));
    for (qsizetype r = 0; r < texts.size(); ++r) {
        const SheetRow &row = sheet.rows[std::size_t(r + 1)];
        QCOMPARE(row.cells.at(0).text, texts[r]);
        // No text may come back as a number, not even 0012 or 1E5, since the zeros or the form of
        // the code would be lost.
        QVERIFY(!row.cells.at(0).number);
        QCOMPARE(row.cells.at(1).number, std::optional<double>(counts[r].toDouble()));
        QCOMPARE(import_cell_text(row.cells.at(1)), counts[r]);
        // A price is written here as amount, space and currency. The workbook keeps the amount as
        // a number and the currency in the cell's format, so the two parts are compared apart. The
        // 0.00 GBP shows that a zero amount keeps its currency.
        QCOMPARE(row.cells.at(2).number, std::optional<double>(prices[r].section(u' ', 0, 0).toDouble()));
        QCOMPARE(sheet.currencies.value(row.cells.at(2).currency), prices[r].section(u' ', 1));
    }
}

void TestImport::round_trip_through_our_export()
{
    QVERIFY(db_->add_category(QStringLiteral("Kablo")));
    // Each value tests a way of losing data: a code with leading zeros, a barcode of 13 digits, a
    // price with a fraction in another currency and a note that looks like a formula. The second
    // product has a price of 0, which must stay a price.
    ProductFormData a = product(QStringLiteral("HDMI Kablo"), QStringLiteral("0012"), 40, QStringLiteral("8690000000011"));
    a.category_id = db_->get_all_categories().at(0).id;
    a.price = 1234.5;
    a.currency = QStringLiteral("EUR");
    a.notes = QStringLiteral("=1+1");
    ProductFormData b = product(QStringLiteral("Çekiç"), QStringLiteral("C-1"), 3);
    b.price = 0;
    b.currency = QStringLiteral("TRY");
    QVERIFY(db_->add_product(a) && db_->add_product(b));
    const std::vector<ProductRow> before = db_->get_all_products();

    // The export as the window writes it: every column but the id, through its job.
    ProductTableModel model;
    model.reload([this](const auto &add) { db_->for_each_product(add); });
    std::vector<int> columns, order;
    QStringList headers;
    // Starts at 1 to leave out the id. A cell's position in the sheet is therefore its column in
    // the table less one, which the indices used further down depend on.
    for (int c = 1; c < ProductTableModel::COLUMN_COUNT; ++c) {
        columns.push_back(c);
        headers << TR.headers()[c];
    }
    for (int r = 0; r < model.rowCount(); ++r)
        order.push_back(r);
    const QString file = path(QStringLiteral("gidip-gelen.xlsx"));
    // The job gets a copy of the rows in the given order, so it does not read the model while it
    // writes.
    ExcelExportJob job(file, headers, columns, model.snapshot(order));
    // Attached before the job starts, so the signal cannot be missed. Its first argument is the
    // error, empty when the file was written.
    QSignalSpy finished(&job, &ExcelExportJob::finished);
    job.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toString(), QString());

    // Read back unchanged: every product is an update that changes nothing.
    Sheet sheet = read_xlsx_file(file);
    ImportPlan plan = plan_import(sheet, ImportCatalogue::read(*db_));
    QCOMPARE(plan.updated, 2);
    QCOMPARE(plan.problems, 0);
    // total_changes counts the rows that this connection has written since it was opened. The
    // difference over a call shows even writes that leave the values as they were, which comparing
    // the products cannot.
    const auto changes = [this] {
        sql::Statement count(db_->connection(), "SELECT total_changes()");
        return count.step() ? count.int64(0) : -1;
    };
    const std::int64_t changes_before = changes();
    ImportResult result = run_import(*db_, plan, ImportRunOptions{});
    QCOMPARE(result.movements, 0);
    QCOMPARE(result.updated, 2);
    QCOMPARE(db_->get_all_products(), before);
    QCOMPARE(changes() - changes_before, 1); // the audit row alone: unchanged products are not written again

    // Some cells changed, a row added: the store follows the sheet, stock too when asked.
    SheetRow &hdmi = sheet.rows[1].cells[2].text == u"0012" ? sheet.rows[1] : sheet.rows[2];
    QCOMPARE(hdmi.cells[2].text, QStringLiteral("0012")); // leading zeros kept: a text cell
    // Positions in the sheet: 1 is the name, 2 the code, 3 the barcode and 4 the quantity. The
    // quantity cell is replaced whole because it is a number cell, and changing its text alone
    // would leave the old number in it.
    hdmi.cells[1].text = QStringLiteral("HDMI Kablo 2m");
    hdmi.cells[4] = SheetCell{QStringLiteral("35"), 35.0, -1};
    // A copy, so it brings along the new quantity 35, the price and the currency of the changed
    // row. These values are expected again for Y-1 at the end.
    SheetRow added = hdmi;
    added.line = 99;
    added.cells[1].text = QStringLiteral("Yeni");
    added.cells[2].text = QStringLiteral("Y-1");
    added.cells[3] = SheetCell{QStringLiteral("8690000000099"), 8690000000099.0, -1};
    // Adding a row may move the others in memory. hdmi is a reference into this list and must not
    // be used after this line.
    sheet.rows.push_back(added);
    plan = plan_import(sheet, ImportCatalogue::read(*db_));
    QCOMPARE(plan.updated, 2);
    QCOMPARE(plan.added, 1);
    ImportRunOptions set_stock;
    set_stock.update_quantities = true;
    result = run_import(*db_, plan, set_stock);
    // HDMI Kablo goes from 40 to 35. The new product's opening is not counted, and the third
    // product has the same stock as before.
    QCOMPARE(result.movements, 1);

    const ProductRow changed = *db_->get_product_by_id(*db_->find_product_by_scan(QStringLiteral("0012")));
    QCOMPARE(changed.product_name, QStringLiteral("HDMI Kablo 2m"));
    QCOMPARE(changed.quantity, 35);
    QCOMPARE(changed.price, std::optional<double>(1234.5));
    QCOMPARE(changed.price_currency, std::optional<QString>("EUR"));
    QCOMPARE(changed.notes, std::optional<QString>("=1+1"));
    QCOMPARE(changed.category_name, std::optional<QString>("Kablo"));
    QCOMPARE(changed.quantity, movement_sum(*db_, changed.id));
    const ProductRow yeni = *db_->get_product_by_id(*db_->find_product_by_scan(QStringLiteral("Y-1")));
    QCOMPARE(yeni.barcode, std::optional<QString>("8690000000099"));
    QCOMPARE(yeni.quantity, 35);
    QCOMPARE(yeni.price_currency, std::optional<QString>("EUR"));
    QVERIFY(LedgerCheck(*db_).differences().empty());
    const ProductRow cekic = *db_->get_product_by_id(*db_->find_product_by_scan(QStringLiteral("C-1")));
    // The product that nobody touched must equal its record from before both imports.
    QCOMPARE(cekic, *std::find_if(before.begin(), before.end(), [](const ProductRow &p) { return p.product_code == u"C-1"; }));
}

// ------------------------------------------------------------------ the window

void TestImport::preview_follows_the_choices()
{
    ImportCatalogue catalogue;
    // The quantity differs from the file's 3, but the sheet is refused first, so this comes into
    // play once the code column has been mapped.
    catalogue.by_code.insert(QStringLiteral("K-1"), {1, 5, QStringLiteral("TRY")});
    // No header names the code: the sheet is refused until a column is mapped to it.
    const Sheet sheet = sheet_of({{"Kod", "Ürün Adı", "Stok Adedi"}, {"K-1", "Var", "3"}, {"K-2", "Yeni", "x"},
                                  {"K-3", "Yeni 2", "1"}});
    // Both are atomic because the planning function runs on a worker while the test reads and sets
    // them. hold keeps the worker inside the function, so the state during planning can be looked
    // at without a race.
    std::atomic<int> plans{0};
    std::atomic<bool> hold{false};
    // The first plan is made here and handed over, so plans counts the later ones alone.
    ImportPreviewDialog dialog(TR, QStringLiteral("liste.csv"), plan_import(sheet, catalogue), [&](const ImportOptions &o) {
        ++plans;
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return plan_import(sheet, catalogue, o);
    });
    QSignalSpy planned(&dialog, &ImportPreviewDialog::planned);
    QVERIFY(dialog.plan().refused);
    QVERIFY(!dialog.refused_label->isHidden());
    QVERIFY(!dialog.run_button->isEnabled());
    QVERIFY(!dialog.planning());
    // One box for the one unmatched column; the value beside it is the column's position in the
    // sheet. The two columns with known headers are not offered.
    QCOMPARE(dialog.mapping_combos.size(), std::size_t(1));
    QCOMPARE(dialog.mapping_combos[0].first, 0);

    // Planned on a worker: meanwhile the counts say so and the import cannot be started.
    hold = true;
    QComboBox *mapping = dialog.mapping_combos[0].second;
    // The field is found by its data and not by its place in the list, which may differ with the
    // texts. Changing the box starts a new plan at once.
    mapping->setCurrentIndex(mapping->findData(int(ImportField::Code)));
    QVERIFY(dialog.planning());
    QVERIFY(!dialog.run_button->isEnabled());
    QCOMPARE(dialog.counts_label->text(), TR[u"import.planning"]);
    // Choices made meanwhile are planned once that plan is done, the latest only.
    dialog.existing_combo->setCurrentIndex(1);
    dialog.existing_combo->setCurrentIndex(0);
    QVERIFY(!dialog.run_button->isEnabled());
    hold = false;
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.planning(), 30000);
    // Two plans were made, one for the mapping and one for the last of the choices made meanwhile,
    // but the dialog reports a single result. The first was already out of date when it was done
    // and is not shown.
    QCOMPARE(planned.count(), 1);
    QCOMPARE(plans.load(), 2);
    QVERIFY(!dialog.plan().refused);
    QVERIFY(dialog.refused_label->isHidden());
    QVERIFY(dialog.run_button->isEnabled());
    // K-1 exists and is updated, K-2 has x for a quantity and is a problem, K-3 is new. Problem
    // rows stay in the preview table too, which has three rows, and are listed once more with the
    // reason.
    QCOMPARE(dialog.counts_label->text(), QStringLiteral("Eklenecek: 1    Güncellenecek: 1    Atlanacak: 0    Sorunlu: 1"));
    QCOMPARE(dialog.preview_table->rowCount(), 3);
    QCOMPARE(dialog.preview_table->item(1, 0)->text(), QStringLiteral("3"));
    QCOMPARE(dialog.preview_table->item(1, 1)->text(), QStringLiteral("Sorunlu"));
    QCOMPARE(dialog.problem_table->rowCount(), 1);
    QCOMPARE(dialog.problem_table->item(0, 0)->text(), QStringLiteral("3"));
    QCOMPARE(dialog.problem_table->item(0, 1)->text(), TR[u"import.problem.bad_quantity"]);

    dialog.existing_combo->setCurrentIndex(1); // leave existing codes alone
    QVERIFY(!dialog.options().update_existing);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.planning(), 30000);
    QCOMPARE(dialog.plan().skipped, 1);
    QCOMPARE(dialog.counts_label->text(), QStringLiteral("Eklenecek: 1    Güncellenecek: 0    Atlanacak: 1    Sorunlu: 1"));
    QCOMPARE(plans.load(), 3);
    QVERIFY(!dialog.note_label->text().isEmpty());
}

void TestImport::preview_shows_stock_against_file_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("kept");
    QTest::newRow("Turkish") << "TR" << "1.234,50 TL"
                             << "Stoğu dosyadakinden farklı ürün sayısı: 2 (toplam fark -10). Bu ürünlerin stoğu "
                                "olduğu gibi kalacak.";
    QTest::newRow("English") << "EN" << "1,234.50 TRY"
                             << "Existing products whose stock differs from the file: 2 (total difference -10). "
                                "Their stock stays as it is.";
}

void TestImport::preview_shows_stock_against_file()
{
    // The difference of -10 comes from two products: K-1 goes from 13 to 0, which is -13, and K-4
    // from 2 to 5, which is +3. K-3 has the same stock and K-2 is new, so neither counts.
    QFETCH(QString, language);
    QFETCH(QString, price);
    QFETCH(QString, kept);
    const TextTable &T = table_for_language(language);
    ImportCatalogue catalogue;
    catalogue.by_code.insert(QStringLiteral("K-1"), {1, 13, QStringLiteral("TRY")});
    catalogue.by_code.insert(QStringLiteral("K-3"), {2, 4, QStringLiteral("TRY")});
    catalogue.by_code.insert(QStringLiteral("K-4"), {3, 2, QStringLiteral("TRY")});
    const Sheet sheet = sheet_of({{"Ürün Kodu", "Ürün Adı", "Stok Adedi", "Fiyat"},
                                  {"K-1", "Sabah listesi", "0", "1.234,50"}, // sold down to 13 since
                                  {"K-2", "Yeni", "7", "12"},
                                  {"K-3", "Aynı", "4", ""},
                                  {"K-4", "Artan", "5", ""}});
    ImportPreviewDialog dialog(T, QStringLiteral("liste.csv"), plan_import(sheet, catalogue),
                               [&](const ImportOptions &o) { return plan_import(sheet, catalogue, o); });
    // Looks a column up by its header in the language of the case, since the columns of the
    // preview need not stand where they do in the file. -1 means that there is none.
    const auto column = [&dialog](const QString &header) {
        for (int c = 0; c < dialog.preview_table->columnCount(); ++c) {
            if (dialog.preview_table->horizontalHeaderItem(c)->text() == header)
                return c;
        }
        return -1;
    };
    const int quantity = column(T.headers()[int(ImportField::Quantity) + 1]);
    const int price_column = column(T.headers()[int(ImportField::Price) + 1]);
    QVERIFY(quantity >= 0 && price_column >= 0);
    const auto cell = [&dialog](int row, int c) { return dialog.preview_table->item(row, c); };

    // Leaving the stock is the default.
    QVERIFY(dialog.stock_combo->isEnabled());
    QCOMPARE(dialog.stock_combo->currentData().toBool(), false);
    QCOMPARE(dialog.options().update_quantities, false);
    QCOMPARE(cell(0, quantity)->text(), QStringLiteral("13 → 0"));
    QCOMPARE(cell(1, quantity)->text(), QStringLiteral("7")); // new: the file's number alone
    QCOMPARE(cell(2, quantity)->text(), QStringLiteral("4")); // no difference
    QCOMPARE(cell(3, quantity)->text(), QStringLiteral("2 → 5"));
    QVERIFY(!cell(0, quantity)->toolTip().isEmpty()); // says the stock stays
    QVERIFY(cell(1, quantity)->toolTip().isEmpty());
    QCOMPARE(cell(0, price_column)->text(), price);
    QVERIFY(!dialog.stock_label->isHidden());
    QCOMPARE(dialog.stock_label->text(), kept);

    // Setting the stock is asked for: shown at once, the plan stays.
    dialog.stock_combo->setCurrentIndex(dialog.stock_combo->findData(true));
    QVERIFY(dialog.options().update_quantities);
    // Whether stock is set changes the run and not the plan, so no worker starts and the new
    // summary is there right after the choice.
    QVERIFY(!dialog.planning());
    QCOMPARE(dialog.stock_label->text(), T.format(u"import.stock.set_summary", {"2", "-10"}));
    QVERIFY(dialog.stock_label->text() != kept);
    QCOMPARE(cell(0, quantity)->text(), QStringLiteral("13 → 0"));
    QVERIFY(cell(0, quantity)->toolTip().isEmpty());
    QVERIFY(dialog.run_button->isEnabled());

    // Existing codes left alone: no stock of theirs can change.
    dialog.existing_combo->setCurrentIndex(1);
    QVERIFY(!dialog.stock_combo->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.planning(), 30000);
    // K-1, K-3 and K-4 exist and are all skipped now. No stock can change any more, so the summary
    // is hidden, while the cell's hint comes back to say that the stock stays.
    QCOMPARE(dialog.plan().skipped, 3);
    QVERIFY(dialog.stock_label->isHidden());
    QVERIFY(!cell(0, quantity)->toolTip().isEmpty());
}

void TestImport::window_imports_a_file_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("cancel_run");
    QTest::addColumn<bool>("set_stock"); // chosen in the preview
    QTest::newRow("imported, stock kept") << true << false << false;
    QTest::newRow("imported, stock set") << true << false << true;
    QTest::newRow("preview cancelled") << false << false << false;
    QTest::newRow("run cancelled") << true << true << true;
}

void TestImport::window_imports_a_file()
{
    QFETCH(bool, accept);
    QFETCH(bool, cancel_run);
    QFETCH(bool, set_stock);
    // Settings are shared by all windows of the program and outlive a test. Clearing them keeps a
    // language or layout stored earlier from changing the texts compared below.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    test::RecordingPrompts prompts;
    QVERIFY(db_->add_user(QStringLiteral("editor"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    QVERIFY(db_->add_product(product(QStringLiteral("Çekiç"), QStringLiteral("K-1"), 5)));
    QString text = QStringLiteral("Ürün Kodu;Ürün Adı;Stok Adedi\nK-1;Çekiç;8\n");
    // With K-1 this makes 20,000 rows, long enough for the run to be cancelled before it is
    // through, as it looks for the cancel at intervals.
    for (int i = 2; i <= 20000; ++i)
        text += QStringLiteral("K-%1;Ürün %1;%2\n").arg(i).arg(i % 7);
    const QString file = path(QStringLiteral("liste.csv"));
    QVERIFY(test::write_all(file, text.toUtf8()));
    const std::int64_t moves_before = count_rows(*db_, "stock_movements");

    MainWindow w(*db_, QStringLiteral("editor"));
    const test::WindowParts ui(w);
    w.show();
    auto *actions = test::named<ImportActions>(w, "ImportActions");
    QAction *entry = test::named(w, "import_action");
    QVERIFY(entry->isEnabled());
    // The recorder gives this answer when the window asks for a file, so no real file dialog
    // opens. Answers must be queued before the action is triggered.
    prompts.file_answers << file;
    // The spies are attached before anything starts. The read and the import run on workers and
    // report through these signals.
    QSignalSpy read(actions, &ImportActions::read_finished);
    QSignalSpy finished(actions, &ImportActions::finished);
    bool previewed = false;
    struct {
        bool running = false, progress = false, modal = false, action_off = false;
    } importing;
    // A modal dialog holds up the code that opens it, so what to do with it is set beforehand. The
    // preview's state is noted in variables and checked after it has closed.
    test::when_modal<ImportPreviewDialog>([&](ImportPreviewDialog *dialog) {
        previewed = dialog->plan().added == 19999 && dialog->plan().updated == 1
                    && !dialog->options().update_quantities;
        if (set_stock)
            dialog->stock_combo->setCurrentIndex(dialog->stock_combo->findData(true));
        (accept ? dialog->run_button : dialog->cancel_button)->click();
    });
    // The import runs on behind a modal progress dialog, the action off meanwhile.
    connect(actions, &ImportActions::import_started, this, [&] {
        // Taken at the moment the import starts, while the dialog and the disabled action can
        // still be seen; by the time the test goes on they may be gone.
        QProgressDialog *progress = actions->progress_dialog();
        importing = {actions->running(), progress != nullptr,
                     progress && progress->windowModality() == Qt::WindowModal, !entry->isEnabled()};
        if (cancel_run && progress) { // the worker looks at the cancel every 500 rows: long before the last
            if (auto *button = progress->findChild<QPushButton *>())
                button->click();
        }
    });
    // Returns while the file is still being read, which the checks right after it depend on.
    entry->trigger();
    // The file is read and planned on a worker, behind a modal progress dialog.
    QVERIFY(actions->reading());
    QVERIFY(actions->progress_dialog());
    QCOMPARE(actions->progress_dialog()->windowModality(), Qt::WindowModal);
    QVERIFY(!entry->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(previewed, 60000);
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).at(0).toString(), QString());
    // The second argument says whether the read was cancelled and the first holds the error. Here
    // both say that the file was read normally.
    QCOMPARE(read.at(0).at(1).toBool(), false);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked[0].filter, QStringLiteral("Tablolar (*.xlsx *.csv)"));
    // Closing the preview leaves nothing behind: no import, no progress dialog, the action on
    // again and the one product that was there before.
    if (!accept) {
        QVERIFY(!actions->running());
        QVERIFY(!actions->progress_dialog());
        QVERIFY(entry->isEnabled());
        QCOMPARE(db_->product_count(), 1);
        return;
    }
    QVERIFY(importing.running);
    QVERIFY(importing.progress);
    QVERIFY(importing.modal);
    QVERIFY(importing.action_off);
    // wait sees signals that arrive after it is called. The import may already have finished while
    // the preview was waited for, so the count is looked at first.
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QVERIFY(prompts.shown.isEmpty());
    QVERIFY(!actions->running());
    QVERIFY(entry->isEnabled());
    // The second argument of finished tells a cancelled import from one that ran through. Neither
    // shows a message box; the status bar tells the outcome.
    QCOMPARE(finished.at(0).at(1).toBool(), cancel_run);
    QVERIFY(!actions->progress_dialog());
    if (cancel_run) {
        QCOMPARE(ui.status_bar->currentMessage(), TR[u"import.cancelled"]);
        QCOMPARE(db_->product_count(), 1);
        QCOMPARE(count_rows(*db_, "stock_movements"), moves_before);
        return;
    }
    QCOMPARE(ui.status_bar->currentMessage(), QStringLiteral("İçe aktarıldı: 19999 eklendi, 1 güncellendi, 0 atlandı."));
    QCOMPARE(db_->product_count(), 20000);
    QSignalSpy reloaded(&w, &MainWindow::products_reloaded);
    // The table is loaded again after the import and may still be on its way. Either the rows are
    // there already or the signal that says so is still to come.
    QVERIFY(ui.model->rowCount() == 20000 || reloaded.wait(30000));
    QCOMPARE(ui.model->rowCount(), 20000);
    // K-1 had 5, the file says 8: changed only when chosen.
    const auto id = db_->find_product_by_scan(QStringLiteral("K-1"));
    const std::vector<MovementRow> moves = db_->get_movements_for_product(*id);
    QCOMPARE(db_->get_product_by_id(*id)->quantity, set_stock ? 8 : 5);
    QCOMPARE(moves.size(), std::size_t(set_stock ? 2 : 1));
    // The newest movement comes first: the import's when the stock was set, else the opening,
    // which is then the only one.
    QCOMPARE(moves.at(0).movement_type, set_stock ? MOVEMENT_IMPORT : MOVEMENT_OPENING);
    if (set_stock)
        QCOMPARE(moves.at(0).username, std::optional<QString>("editor"));
    QVERIFY(LedgerCheck(*db_).differences().empty());
}

void TestImport::unreadable_file_shows_why_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray ole = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    const char16_t encryption[] = u"EncryptionInfo";
    QTest::newRow("no workbook") << QByteArray("bu bir çalışma kitabı değil") << "bir Excel çalışma kitabı değil";
    // The file begins like an OLE compound file but names no EncryptionInfo stream, so it is taken
    // for an old .xls. With that name added in the next row the message speaks of the password
    // instead.
    QTest::newRow("an .xls") << ole << "eski biçimde bir Excel dosyası (.xls). Excel'de .xlsx ya da .csv olarak kaydedip";
    QTest::newRow("a password")
        << ole + QByteArray(reinterpret_cast<const char *>(encryption), sizeof encryption - 2)
        << "çalışma kitabı parolayla korunuyor. Excel'de parolayı kaldırıp";
}

void TestImport::unreadable_file_shows_why()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    test::RecordingPrompts prompts;
    const QString file = path(QStringLiteral("bozuk.xlsx"));
    QVERIFY(test::write_all(file, bytes));
    MainWindow w(*db_, QStringLiteral("admin"));
    auto *actions = test::named<ImportActions>(w, "ImportActions");
    prompts.file_answers << file;
    QSignalSpy read(actions, &ImportActions::read_finished);
    actions->import_file();
    QVERIFY(read.count() == 1 || read.wait(30000));
    QCOMPARE(read.at(0).at(1).toBool(), false);
    // The text in the signal and the one shown to the user must be the same. value(0) is used
    // because it gives an empty entry when nothing was shown, so the test fails with a message and
    // does not crash.
    QCOMPARE(read.at(0).at(0).toString(), prompts.shown.value(0).text);
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].kind, ui::Prompts::Kind::Critical);
    // Only the beginning is compared: the name of the file without its folder, and the reason.
    // What the user is advised to do may follow it.
    QVERIFY2(prompts.shown[0].text.startsWith(QStringLiteral("bozuk.xlsx okunamadı: ") + why),
             qPrintable(prompts.shown[0].text));
    QVERIFY(!actions->running());
}

void TestImport::preview_lists_warnings_apart()
{
    // Line 3 is left out, line 4 is imported with a barcode that lost its zeros.
    const Sheet sheet = sheet_of({{"Ürün Kodu", "Ürün Adı", "Barkod"},
                                  {"K-1", "Tam", "8690000000001"},
                                  {"K-2", "", "80703097013"},
                                  {"K-3", "Kısa", "70703097010"}});
    const ImportPlan plan = plan_import(sheet, ImportCatalogue{});
    ImportPreviewDialog dialog(EN, QStringLiteral("liste.csv"), plan, [&](const ImportOptions &o) {
        return plan_import(sheet, ImportCatalogue{}, o);
    });
    QCOMPARE(dialog.problem_table->rowCount(), 1);
    QCOMPARE(dialog.problem_table->item(0, 0)->text(), QStringLiteral("3"));
    QCOMPARE(dialog.problem_table->item(0, 1)->text(), EN[u"import.problem.missing_name"]);
    QCOMPARE(dialog.mark_table->rowCount(), 1);
    QCOMPARE(dialog.mark_table->item(0, 0)->text(), QStringLiteral("4"));
    QCOMPARE(dialog.mark_table->item(0, 1)->text(),
             QStringLiteral("the barcode looks shortened: its leading zeros may have been dropped"));
    QVERIFY(!dialog.shortened_label->isHidden());
    QCOMPARE(dialog.shortened_label->text(),
             QStringLiteral("Barcodes that look shortened: 1. Their leading zeros may have been dropped."));
    QVERIFY(!dialog.sheet_combo); // one sheet: nothing to choose
}

void TestImport::preview_offers_the_visible_sheets()
{
    // Two visible worksheets of their own columns, and a hidden one between them.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    test::RecordingPrompts prompts;
    const QByteArray book = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>
<sheet name="Liste" sheetId="1" r:id="rIdX"/><sheet name="Gizli" sheetId="3" state="veryHidden" r:id="rIdX"/>
<sheet name="Depo" sheetId="2" r:id="rId7"/></sheets></workbook>)";
    const QString file = path(QStringLiteral("iki-sayfa.xlsx"));
    // Both sheets can be imported but differ in their headers. Liste calls its code column
    // \"Kod\", which has to be mapped by hand, while Depo has the columns in the other order with
    // names that are all known.
    QVERIFY(write_zip(file, {{"xl/workbook.xml", book},
                             {"xl/_rels/workbook.xml.rels", kRels},
                             {"xl/worksheets/sheet1.xml", sheet_xml(R"(<row><c t="inlineStr"><is><t>Kod</t></is></c>
<c t="inlineStr"><is><t>Ürün Adı</t></is></c></row><row><c t="inlineStr"><is><t>L-1</t></is></c>
<c t="inlineStr"><is><t>Listedeki</t></is></c></row>)")},
                             {"xl/worksheets/urunler.xml", sheet_xml(R"(<row><c t="inlineStr"><is><t>Ürün Adı</t></is></c>
<c t="inlineStr"><is><t>Ürün Kodu</t></is></c></row><row><c t="inlineStr"><is><t>Depodaki</t></is></c>
<c t="inlineStr"><is><t>D-1</t></is></c></row>)")}}));
    MainWindow w(*db_, QStringLiteral("admin"));
    auto *actions = test::named<ImportActions>(w, "ImportActions");
    prompts.file_answers << file;
    QSignalSpy finished(actions, &ImportActions::finished);
    QStringList offered;
    // Set while the dialog is open and checked afterwards. mapping_after starts as true, the
    // failing value, so the test cannot pass when the code below never gets that far.
    bool first_refused = false, mapping_before = false, mapping_after = true, second_planned = false;
    test::when_modal<ImportPreviewDialog>([&](ImportPreviewDialog *dialog) {
        first_refused = dialog->plan().refused; // "Kod" names no field: the code must be mapped
        mapping_before = dialog->mapping_combos.size() == 1;
        // The box does not exist for a workbook with one visible sheet, so it is looked at before
        // use. Entry 1 is Depo, as the hidden sheet between the two is not offered.
        if (dialog->sheet_combo) {
            for (int i = 0; i < dialog->sheet_combo->count(); ++i)
                offered << dialog->sheet_combo->itemText(i);
            dialog->sheet_combo->setCurrentIndex(1);
        }
        // Another sheet means reading and planning again on a worker, so the plan and the mapping
        // boxes are those of the old sheet until this is over.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->planning(), 30000);
        second_planned = dialog->plan().sheet_name == u"Depo" && dialog->plan().added == 1;
        mapping_after = !dialog->mapping_combos.empty(); // the second sheet's headers all match
        dialog->run_button->click();
    });
    actions->import_file();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
    QCOMPARE(offered, (QStringList{"Liste", "Depo"}));
    QVERIFY(first_refused);
    QVERIFY(mapping_before);
    QVERIFY(second_planned);
    QVERIFY(!mapping_after);
    const std::vector<ProductRow> products = db_->get_all_products();
    // One product, from the chosen sheet alone. Its code and name are the right way round although
    // Depo has the name first.
    QCOMPARE(products.size(), std::size_t(1));
    QCOMPARE(products[0].product_code, QStringLiteral("D-1"));
    QCOMPARE(products[0].product_name, QStringLiteral("Depodaki"));
}

void TestImport::cancelled_read_shows_no_preview()
{
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    test::RecordingPrompts prompts;
    QVERIFY(db_->add_product(product(QStringLiteral("Çekiç"), QStringLiteral("K-1"), 5)));
    QString text = QStringLiteral("Ürün Kodu;Ürün Adı;Stok Adedi\nK-1;Çekiç;8\n");
    for (int i = 2; i <= 20000; ++i)
        text += QStringLiteral("K-%1;Ürün %1;%2\n").arg(i).arg(i % 7);
    const QString file = path(QStringLiteral("liste.csv"));
    QVERIFY(test::write_all(file, text.toUtf8()));
    // Besides products and movements, the audit log must stay the same: a file that was not read
    // through is no import.
    const auto counts = [this] {
        return QList<std::int64_t>{count_rows(*db_, "products"), count_rows(*db_, "stock_movements"),
                                   count_rows(*db_, "audit_log")};
    };
    const QList<std::int64_t> before = counts();

    MainWindow w(*db_, QStringLiteral("admin"));
    const test::WindowParts ui(w);
    // A preview that opens all the same is noted and closed.
    bool previewed = false;
    // A preview that opened by mistake would wait for someone to close it and hang the test. The
    // timer keeps running inside such a dialog, looks for it every 10 ms, notes it and closes it.
    QTimer guard;
    guard.setInterval(10);
    connect(&guard, &QTimer::timeout, [&previewed] {
        if (auto *dialog = qobject_cast<ImportPreviewDialog *>(QApplication::activeModalWidget())) {
            previewed = true;
            dialog->reject();
        }
    });
    guard.start();
    auto *actions = test::named<ImportActions>(w, "ImportActions");
    QSignalSpy read(actions, &ImportActions::read_finished);
    // Starts from a known path, so no file is asked for and no answer has to be queued.
    actions->import_path(file);
    QVERIFY(actions->reading());
    QVERIFY(actions->progress_dialog());
    auto *button = actions->progress_dialog()->findChild<QPushButton *>();
    QVERIFY(button);
    // Pressed right after the start. The events of the window have not been handled since, so the
    // end of the read cannot have been announced before the cancel.
    button->click();
    QVERIFY(read.count() == 1 || read.wait(60000));
    // Cancelled is told by the second argument and is no error: the first is empty and no message
    // box is shown.
    QCOMPARE(read.at(0).at(1).toBool(), true);
    QCOMPARE(read.at(0).at(0).toString(), QString());
    QVERIFY(!previewed);
    QVERIFY(!actions->running());
    QVERIFY(!actions->progress_dialog());
    QCOMPARE(ui.status_bar->currentMessage(), TR[u"import.cancelled"]);
    QVERIFY(prompts.shown.isEmpty());
    QCOMPARE(counts(), before);
}

void TestImport::import_is_for_editors_and_admins_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("editor") << "editor" << true;
    QTest::newRow("viewer") << "viewer" << false;
}

void TestImport::import_is_for_editors_and_admins()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    test::RecordingPrompts prompts;
    QVERIFY(db_->add_user(QStringLiteral("kullanici"), QStringLiteral("Parola123"), role));
    MainWindow w(*db_, QStringLiteral("kullanici"));
    QAction *entry = test::named(w, "import_action");
    QCOMPARE(entry->isEnabled(), allowed);
    // In the File menu, beside the export, in the window's language.
    QMenu *file_menu = nullptr;
    // An action knows the widgets it was added to, which may include a toolbar. The one that is a
    // menu is taken, and the import must be among its entries.
    for (QObject *o : test::named<QAction>(w, "export_excel_action")->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(o))
            file_menu = menu;
    }
    QVERIFY(file_menu);
    QVERIFY(file_menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("İçe &Aktar..."));
    test::WindowParts(w).switch_language(QStringLiteral("EN"));
    QCOMPARE(entry->text(), QStringLiteral("&Import..."));
    // Changing the language sets new texts and must not switch the action on for a viewer.
    QCOMPARE(entry->isEnabled(), allowed);
}

void TestImport::import_needs_only_a_context_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("imported") << true;
    QTest::newRow("preview cancelled") << false;
}

// Over a bare widget: the entry follows the context's role and language, and a finished
// import asks for the table through the context, with its note for the status line.
void TestImport::import_needs_only_a_context()
{
    QFETCH(bool, accept);
    test::RecordingPrompts prompts;
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    const QString file = path(QStringLiteral("iki.csv"));
    QVERIFY(test::write_all(file, QStringLiteral("Ürün Kodu;Ürün Adı;Stok Adedi\nK-1;Çekiç;8\nK-2;Keser;3\n").toUtf8()));
    QWidget window;
    // The store knows this user as an editor, but the context is told viewer. The action is off at
    // first, which shows that it goes by the context and does not ask the store.
    CommandContext context(&window, *db_, QStringLiteral("depo"), QStringLiteral("viewer"), TR);
    QSignalSpy reload(&context, &CommandContext::products_changed);
    QSignalSpy status(&context, &CommandContext::status_message);
    // Made after the spies on the context, so that nothing it sends could be missed. The action it
    // adds to the widget is the same one that action() returns.
    ImportActions actions(context, &window);
    QAction *entry = test::named(window, "import_action");
    QCOMPARE(entry, actions.action());
    QVERIFY(!entry->isEnabled());
    context.set_role(QStringLiteral("editor"));
    QVERIFY(entry->isEnabled());
    context.set_texts(EN);
    QCOMPARE(entry->text(), QStringLiteral("&Import..."));

    test::when_modal<ImportPreviewDialog>(
        [accept](ImportPreviewDialog *dialog) { (accept ? dialog->run_button : dialog->cancel_button)->click(); });
    QSignalSpy read(&actions, &ImportActions::read_finished);
    QSignalSpy finished(&actions, &ImportActions::finished);
    actions.import_path(file);
    // Off from the moment the read begins, so that a second import cannot be started beside the
    // first.
    QVERIFY(!entry->isEnabled());
    QVERIFY(read.count() == 1 || read.wait(30000));
    // With the preview cancelled no import runs, so waiting for its end would only use up the
    // time. The QTRY below covers both cases, as the preview closes after the read is reported.
    if (accept)
        QVERIFY(finished.count() == 1 || finished.wait(30000));
    QTRY_VERIFY(!actions.running());
    QVERIFY(entry->isEnabled());
    QVERIFY(prompts.shown.isEmpty());
    QCOMPARE(db_->product_count(), accept ? 2 : 0);
    // Asked for once after an import and not at all without one. The status line gets its note the
    // same way, in the language that was set on the context and not in the one it began with.
    QCOMPARE(reload.count(), accept ? 1 : 0);
    QCOMPARE(status.count(), accept ? 1 : 0);
    if (accept)
        QCOMPARE(status.first().first().toString(), QStringLiteral("Imported: 2 added, 0 updated, 0 skipped."));
}

// Provides the main function that runs the slots of this class. The class with Q_OBJECT stands in
// a source file and not in a header, so the code moc makes for it has to be included at the end.
TARVIK_GUI_TEST_MAIN(TestImport)
#include "test_import.moc"
