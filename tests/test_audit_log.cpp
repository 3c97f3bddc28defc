// The audit log viewer: the store's filtered, paged query on a small log with Turkish
// letters and wildcard characters, the lazily filled model, and the dialog through its
// widgets, its Excel export read back from the file, and its refusal of non-admins.

#include "base/paths.h"
#include "store/audit_query.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/pg_test_server.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/audit_log_commands.h"
#include "ui/audit_log_model.h"
#include "ui/dialogs/audit_log_dialog.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>

using namespace tarvik;
using Kind = ui::Prompts::Kind;

// QTest keeps test data as QVariant, so the types passed to addColumn and QFETCH must be known to
// the meta-type system. The macro specializes a Qt template and therefore has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(tarvik::AuditFilter)
Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

// The strings are UTF-8 and must be read with fromUtf8; fill_fixture does so and sends the two
// nullable fields through opt().
struct Entry {
    const char *ts;
    const char *user; // nullptr: no user
    const char *action;
    const char *detail; // nullptr: no detail
};

// Ids 1..10 in this order. Turkish capitals and small letters on both sides of the
// text filter, and a "%" and an "_" that must not act as wildcards ("kodXA1" would match
// "_A1" as a pattern, "indirim 50" would match "%50").
const Entry kFixture[] = {
    {"2026-03-01 09:00:00", "zelvoran", "login_success", nullptr},
    {"2026-03-01 09:05:00", "zelvoran", "user_added", "ayşe (editor)"},
    {"2026-03-02 10:00:00", "ayşe", "stock_movement", "Çıkış 5 adet — ŞUBE İZMİR"},
    {"2026-03-02 23:59:59", "ayşe", "product_deleted", "id=17"},
    {"2026-03-03 00:00:00", nullptr, "login_failure", nullptr},
    {"2026-03-03 08:00:00", "mehmet", "stock_movement", "indirim %50 oranı"},
    {"2026-03-03 08:30:00", "mehmet", "stock_movement", "indirim 50 oranı"},
    {"2026-03-04 12:00:00", "IŞIL", "password_changed", "kod_A1"},
    {"2026-03-04 12:01:00", "zelvoran", "role_changed", "kodXA1: editor"},
    {"2026-03-05 18:00:00", "zelvoran", "backup_made", "yedek.db"},
};

// nullptr becomes an empty optional, which stays distinct from an optional holding an empty
// string; the audit log's user list treats the two differently.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
}

// Writes straight to the table, so a test picks the time itself. The ts is bound as it comes,
// without a check, which lets tests store a text that is no time at all. Ids are given by the
// database in the order of the calls.
void insert(Database &db, const QString &ts, const std::optional<QString> &user, const QString &action,
            const std::optional<QString> &detail)
{
    sql::Statement stmt(db.connection(), "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
    stmt.bind_all(ts, user, action, detail);
    stmt.run();
}

// Keeps the order of the rows, so comparing the result with an expected list checks the sorting as
// well as the selection.
std::vector<std::int64_t> ids_of(const std::vector<AuditLogRow> &rows)
{
    std::vector<std::int64_t> ids;
    for (const AuditLogRow &r : rows)
        ids.push_back(r.id);
    return ids;
}

// Gives the rows the model has loaded so far, not all rows that match its filter. Call settled()
// first, or a page still being read is missing from the result.
std::vector<std::int64_t> ids_of(const AuditLogModel &model)
{
    std::vector<std::int64_t> ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids.push_back(model.entry(r).id);
    return ids;
}

// Waits until the model has the page it is reading (it reads on a worker thread).
bool settled(AuditLogModel &model)
{
    // qWait runs the event loop, which a plain sleep would not, so the model can take over what
    // its worker thread delivers. After 30 seconds the loop gives up and the result is false, so
    // callers wrap it in QVERIFY.
    QElapsedTimer waited;
    waited.start();
    while (model.loading() && waited.elapsed() < 30000)
        QTest::qWait(2);
    return !model.loading();
}

// Every row of `filter` read page by page, as the window reads them.
std::vector<std::int64_t> all_pages(sql::Connection &c, const AuditFilter &filter, int page_size)
{
    // `before` is empty for the first page and afterwards the id of the last row received, since
    // pages run from high ids to low ones.
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> before;
    for (;;) {
        const std::vector<AuditLogRow> page = audit_log_page(c, filter, before, page_size);
        for (const AuditLogRow &r : page)
            ids.push_back(r.id);
        // A page that is not full is the last one. When the row count is a multiple of the page
        // size, one more read returns an empty page and ends the loop: 500 rows in pages of 500
        // take two reads. page_size must be at least 1, because back() below needs a row.
        if (int(page.size()) < page_size)
            return ids;
        before = page.back().id;
    }
}

// An argument left out does not restrict the result. `text_actions` holds stored action codes that
// count as a hit for `text` too, even when the text is in neither the user name nor the detail.
AuditFilter filter(std::optional<QString> user = {}, std::optional<QString> action = {},
                   std::optional<QDate> from = {}, std::optional<QDate> to = {}, QString text = {},
                   QStringList text_actions = {})
{
    return AuditFilter{user, action, from, to, text, text_actions};
}

// The fixture lies within March 2026, so a day number is enough.
QDate day(int d) { return QDate(2026, 3, d); }

// ------------------------------------------------------------------ reading an .xlsx

QByteArray zip_member(const QString &archive, const QString &member)
{
    // Needs the unzip program on the PATH; "-p" writes the member to standard output without
    // creating files. A missing program, a missing member or a timeout gives an empty array. The
    // XML readers below then stop with an error at once and return nothing, so the comparison in
    // the test fails rather than hangs.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

// The first sheet's texts, row by row, cells by column (gaps left empty).
QList<QStringList> sheet_texts(const QString &path)
{
    // Text may be stored in a cell itself or as an index into the shared strings, so those are
    // read first and both forms end up as plain text. If the archive has no shared strings, the
    // list just stays empty.
    QList<QStringList> rows;
    QStringList shared;
    QXmlStreamReader strings(zip_member(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
            shared << strings.readElementText();
    }
    QXmlStreamReader r(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    int column = 0;
    QString type;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == u"row") {
            rows.append(QStringList());
        } else if (r.name() == u"c") {
            const QString ref = r.attributes().value(QLatin1String("r")).toString();
            // Takes the first letter of the reference as the column, so "C5" gives 2. This holds
            // for columns A to Z.
            column = ref.front().unicode() - 'A';
            type = r.attributes().value(QLatin1String("t")).toString();
            // A sheet may leave out empty cells. If A2 is followed by D2, the row grows from one
            // entry to four, with B and C empty, so a column number stays a valid index.
            while (rows.last().size() <= column)
                rows.last().append(QString());
        } else if (r.name() == u"t") {
            // Appends, because one inline string may be split over several <t> elements.
            rows.last()[column] += r.readElementText();
        } else if (r.name() == u"v") {
            // With type "s" the value is an index into the shared strings; otherwise it is the
            // value itself, such as a date-time number. An index outside the list gives an empty
            // string.
            const QString v = r.readElementText();
            rows.last()[column] = type == u"s" ? shared.value(v.toInt()) : v;
        }
    }
    // Rows ending in empty cells would be shorter than the header. Filling them up to the four
    // exported columns lets whole rows be compared and column 3 be read without a check.
    for (QStringList &row : rows) {
        while (row.size() < 4)
            row.append(QString());
    }
    return rows;
}

// A cell of the first sheet as written: its t and s attributes and its <v> or text.
struct XlsxCell {
    // An empty type means that the cell has no t attribute, which the format defines as a number.
    // Without an s attribute the style is 0.
    QString type, value;
    int style = 0;
};

// Keyed by reference, such as "A2". Unlike sheet_texts it keeps the type and the style and does
// not look up shared strings, so a test can tell a date number from a text that merely looks the
// same.
QMap<QString, XlsxCell> sheet_cells(const QString &path)
{
    QMap<QString, XlsxCell> cells;
    QXmlStreamReader r(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == u"c") {
            ref = r.attributes().value(QLatin1String("r")).toString();
            // The entry is made before its content is read, so a cell without a value is still in
            // the map and the text that follows can be appended to it.
            cells[ref] = {r.attributes().value(QLatin1String("t")).toString(), QString(),
                          r.attributes().value(QLatin1String("s")).toInt()};
        } else if (r.name() == u"v" || r.name() == u"t") {
            cells[ref].value += r.readElementText();
        }
    }
    return cells;
}

// The number format code of cell style `style` (cellXfs by index); empty for a built-in one.
QString number_format_of_style(const QString &path, int style)
{
    // Two steps lead to the code: the style is a position in cellXfs, whose entry names a
    // numFmtId, and that id is looked up among the numFmt elements. Both lists are collected first
    // and joined at the end, so their order in the file does not matter.
    QMap<int, QString> formats;
    QList<int> xfs;
    bool in_cell_xfs = false;
    QXmlStreamReader r(zip_member(path, QStringLiteral("xl/styles.xml")));
    while (!r.atEnd()) {
        r.readNext();
        // <xf> elements also occur in cellStyleXfs. Counting those would shift the positions that
        // a cell's s attribute refers to, so the flag is on between the start and the end of
        // cellXfs alone.
        if (r.isEndElement() && r.name() == u"cellXfs")
            in_cell_xfs = false;
        if (!r.isStartElement())
            continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == u"numFmt")
            formats[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
        else if (r.name() == u"cellXfs")
            in_cell_xfs = true;
        else if (in_cell_xfs && r.name() == u"xf")
            xfs << a.value(QLatin1String("numFmtId")).toInt();
    }
    // A style outside the list becomes id -1, which has no format, so the result is empty instead
    // of an out-of-range access.
    return formats.value(xfs.value(style, -1));
}

// A spreadsheet's date-time number: days since 1899-12-30, the time of day as the fraction.
double excel_serial(const QString &stamp)
{
    // Example: "2026-03-01 09:05:00" is 46082 days after the start date, and 09:05 is 32700 of
    // 86400 seconds, which gives about 46082.3785.
    const QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return double(QDate(1899, 12, 30).daysTo(time.date())) + time.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

// QTest runs init() and cleanup() around each data row, not just around each test, so every row
// starts with a new store and an empty log. The _data slots run before init() and must not touch
// db_ or dir_. The tests go from the query functions up to the model, the dialog and finally the
// main window's menu entry, all on the rows of fill_fixture() or fill_many().
class TestAuditLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void filters_data();
    void filters();
    void text_is_literal_and_folded_data();
    void text_is_literal_and_folded();
    void paging_gives_every_row_once_data();
    void paging_gives_every_row_once();
    void paging_skips_nothing_when_rows_arrive_meanwhile();
    void users_and_actions_for_the_choices();
    void older_files_get_the_indexes_without_a_new_version();

    void model_reads_a_page_at_a_time();
    void model_shows_times_and_action_names_data();
    void model_shows_times_and_action_names();

    void dialog_opens_with_the_newest_rows();
    void dialog_filters_through_its_widgets();
    void dialog_text_field_waits_for_the_typing_to_pause();
    void dialog_text_finds_action_names_of_its_language_data();
    void dialog_text_finds_action_names_of_its_language();
    void export_writes_every_matching_row();
    void export_writes_times_as_date_cells_data();
    void export_writes_times_as_date_cells();
    void export_of_more_rows_than_are_loaded();
    void non_admins_cannot_open_it();
    void data_menu_entry_follows_the_role_data();
    void data_menu_entry_follows_the_role();

private:
    // Adds the ten rows of kFixture, on which most expected id lists rest. A row inserted
    // afterwards gets id 11 and comes first.
    void fill_fixture();
    void fill_many(int count);
    // A dialog for the administrator, not shown yet. Put the rows into the log before calling
    // this, because tests look up entries of the choices in the new dialog right away.
    std::unique_ptr<AuditLogDialog> dialog(const TextTable &T = TR);

    // Records the messages and questions the program would show and answers file questions from
    // file_answers, so no test waits for a person.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    // A folder of its own for the current data row, holding its store and its exports.
    QString dir_;
};

// The order matters: the users are added first, then the log is emptied, then its ids are reset.
// Deleting rows does not reset the counter of an SQLite AUTOINCREMENT table or of a server's
// identity column, and the expected lists below count on ids starting at 1.
void TestAuditLog::init()
{
    static int n = 0;
    // The counter gives each run a new folder, so a store or an export left by an earlier run
    // cannot be picked up.
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("audit%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlast a test, so whatever an earlier one saved is removed here.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QDir(dir_).filePath(QStringLiteral("no-resources")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = test::fresh_store(QDir(dir_).filePath(QStringLiteral("stok.db")));
    // One user per role: "yonetici" opens the dialog in most tests, while "bakan" and "depo" are
    // there to be refused. The name "nobody", used further down, deliberately has no account.
    QVERIFY(db_->add_user(QStringLiteral("yonetici"), QStringLiteral("Parola123"), QStringLiteral("admin")));
    QVERIFY(db_->add_user(QStringLiteral("bakan"), QStringLiteral("Parola123"), QStringLiteral("viewer")));
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    // Whatever the store logged on its own is not part of the fixture.
    db_->connection().exec("DELETE FROM audit_log");
    // The fixture's rows are ids 1 and on.
    db_->connection().exec(db_->is_server() ? "ALTER TABLE audit_log ALTER COLUMN id RESTART"
                                            : "DELETE FROM sqlite_sequence WHERE name = 'audit_log'");
}

void TestAuditLog::cleanup()
{
    // The store goes first, so the prompt recorder is still in place while the store closes.
    db_.reset();
    prompts_.reset();
}

void TestAuditLog::fill_fixture()
{
    // The rows must be committed before a model or a dialog is made: the model gets the store's
    // address, not this connection, and reads on its own thread. One transaction also spares a
    // commit per row.
    sql::Transaction tx(db_->connection());
    for (const Entry &e : kFixture)
        insert(*db_, QString::fromUtf8(e.ts), opt(e.user), QString::fromUtf8(e.action), opt(e.detail));
    tx.commit();
}

// Row i (1-based) is by "u<i % 4>", action "a" for every third row and "b" otherwise.
void TestAuditLog::fill_many(int count)
{
    // The rules make expected lists computable from the id alone. Row 5, for instance, is by "u1"
    // (5 % 4), has action "b" (5 % 3 is 2) and the detail "satır 5".
    sql::Transaction tx(db_->connection());
    // The seconds wrap every 60 rows, so times repeat and do not rise with the id: row 59 has
    // 10:00:59 and row 60 has 10:00:00. The expected lists therefore hold only if "newest first"
    // goes by id and not by time.
    for (int i = 1; i <= count; ++i)
        insert(*db_, QStringLiteral("2026-04-01 10:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
               QStringLiteral("u%1").arg(i % 4), i % 3 == 0 ? QStringLiteral("a") : QStringLiteral("b"),
               QStringLiteral("satır %1").arg(i));
    tx.commit();
}

std::unique_ptr<AuditLogDialog> TestAuditLog::dialog(const TextTable &T)
{
    return std::make_unique<AuditLogDialog>(*db_, QStringLiteral("yonetici"), T);
}

// ------------------------------------------------------------------ the query

void TestAuditLog::filters_data()
{
    QTest::addColumn<AuditFilter>("f");
    QTest::addColumn<std::vector<std::int64_t>>("expected");
    using V = std::vector<std::int64_t>;
    const auto s = [](const char *t) { return std::optional(QString::fromUtf8(t)); };

    QTest::newRow("none: every row, newest first") << filter() << V{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    QTest::newRow("user") << filter(s("ayşe")) << V{4, 3};
    // The user filter takes the name exactly as stored, unlike the text filter, which ignores
    // case.
    QTest::newRow("user is exact, case too") << filter(s("Ayşe")) << V{};
    QTest::newRow("user that never logged") << filter(s("nobody")) << V{};
    QTest::newRow("action") << filter({}, s("stock_movement")) << V{7, 6, 3};
    // Row 4 at 23:59:59 is in and row 5, one second later at midnight, is out. An upper limit
    // taken as the start of the day would lose both rows.
    QTest::newRow("one day, both ends inclusive") << filter({}, {}, day(2), day(2)) << V{4, 3};
    QTest::newRow("from a day on") << filter({}, {}, day(4)) << V{10, 9, 8};
    QTest::newRow("up to a day") << filter({}, {}, {}, day(1)) << V{2, 1};
    // A range that is the wrong way round gives no rows; it is neither an error nor swapped.
    QTest::newRow("from after to") << filter({}, {}, day(3), day(2)) << V{};
    QTest::newRow("text in the detail") << filter({}, {}, {}, {}, QStringLiteral("adet")) << V{3};
    QTest::newRow("text in the user name") << filter({}, {}, {}, {}, QStringLiteral("mehm")) << V{7, 6};
    // Rows 4 and 3 match by their user and row 2 by its detail, and the three come as one list
    // sorted by id.
    QTest::newRow("text in user and detail") << filter({}, {}, {}, {}, QStringLiteral("ayşe")) << V{4, 3, 2};
    // "şifre" is in no user name or detail. Row 8 is found because its action code is in the list
    // passed along with the text.
    QTest::newRow("text through action names")
        << filter({}, {}, {}, {}, QStringLiteral("şifre"), {QStringLiteral("password_changed")}) << V{8};
    // Row 7 is by the same user and would come too if "%" were a wildcard.
    QTest::newRow("user and text") << filter(s("mehmet"), {}, {}, {}, QStringLiteral("%")) << V{6};
    QTest::newRow("action and from") << filter({}, s("stock_movement"), day(3)) << V{7, 6};
    QTest::newRow("user, action and to") << filter(s("zelvoran"), s("role_changed"), {}, day(4)) << V{9};
    QTest::newRow("user and action that never met") << filter(s("mehmet"), s("login_success")) << V{};
    // Each condition has to hold at once: row 4 has the same user and day as row 3 but another
    // action.
    QTest::newRow("everything at once")
        << filter(s("ayşe"), s("stock_movement"), day(2), day(2), QStringLiteral("izmir")) << V{3};
}

void TestAuditLog::filters()
{
    QFETCH(AuditFilter, f);
    QFETCH(std::vector<std::int64_t>, expected);
    fill_fixture();
    // The limit of 100 is far above the ten rows, so a single page holds the whole result and
    // paging plays no part here.
    QCOMPARE(ids_of(audit_log_page(db_->connection(), f, std::nullopt, 100)), expected);
    // The count comes from a separate function, so this catches a filter that the two apply
    // differently.
    QCOMPARE(audit_log_count(db_->connection(), f), std::int64_t(expected.size()));
}

void TestAuditLog::text_is_literal_and_folded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<std::int64_t>>("expected");
    using V = std::vector<std::int64_t>;
    QTest::newRow("% is a character") << QStringLiteral("%50") << V{6};
    QTest::newRow("% alone") << QStringLiteral("%") << V{6};
    QTest::newRow("_ is a character") << QStringLiteral("_A1") << V{8};
    QTest::newRow("small ş finds capital Ş") << QStringLiteral("şube") << V{3};
    QTest::newRow("capitals find small letters") << QStringLiteral("ÇIKIŞ") << V{3};
    QTest::newRow("dotless i, dotted İ and i are one") << QStringLiteral("izmir") << V{3};
    // The hit is in the user name "IŞIL", which shows that names are folded like details.
    QTest::newRow("ı in the text finds I in the name") << QStringLiteral("ışıl") << V{8};
    QTest::newRow("İ finds i") << QStringLiteral("İNDİRİM") << V{7, 6};
    // Folding evens out case and the kinds of i, but it does not strip the marks of other letters.
    QTest::newRow("ş is not s") << QStringLiteral("sube") << V{};
    QTest::newRow("dash of the detail") << QStringLiteral("adet — ş") << V{3};
}

void TestAuditLog::text_is_literal_and_folded()
{
    QFETCH(QString, text);
    QFETCH(std::vector<std::int64_t>, expected);
    fill_fixture();
    QCOMPARE(ids_of(audit_log_page(db_->connection(), filter({}, {}, {}, {}, text), std::nullopt, 100)), expected);
}

void TestAuditLog::paging_gives_every_row_once_data()
{
    QTest::addColumn<AuditFilter>("f");
    QTest::addColumn<int>("page_size");
    QTest::addColumn<std::vector<std::int64_t>>("expected");
    // Built from 500 downwards because the query gives the highest id first. The conditions repeat
    // the rules of fill_many().
    std::vector<std::int64_t> all, third, u1_b;
    for (std::int64_t i = 500; i >= 1; --i) {
        all.push_back(i);
        if (i % 3 == 0)
            third.push_back(i);
        if (i % 4 == 1 && i % 3 != 0)
            u1_b.push_back(i);
    }
    // Thirteen full pages make 481 rows, and the last page has the other 19.
    QTest::newRow("all, pages of 37") << filter() << 37 << all;
    // The first page is full, so the end shows only through a second, empty page.
    QTest::newRow("all, one page the exact size") << filter() << 500 << all;
    QTest::newRow("all, pages of 1") << filter() << 1 << all;
    QTest::newRow("action, pages of 10") << filter({}, QStringLiteral("a")) << 10 << third;
    // 84 rows match, exactly twelve pages of 7, so this filter too ends with an empty page.
    QTest::newRow("user and action, pages of 7") << filter(QStringLiteral("u1"), QStringLiteral("b")) << 7 << u1_b;
    // The text is found anywhere in the detail, so "satır 49" gives 490 to 499 and then 49 itself:
    // eleven rows in pages of 3, 3, 3 and 2. "satır 149" does not match, as a 1 follows the space
    // there.
    QTest::newRow("text, pages of 3")
        << filter({}, {}, {}, {}, QStringLiteral("satır 49")) << 3 << std::vector<std::int64_t>{499, 498, 497, 496, 495, 494, 493, 492, 491, 490, 49};
}

void TestAuditLog::paging_gives_every_row_once()
{
    QFETCH(AuditFilter, f);
    QFETCH(int, page_size);
    QFETCH(std::vector<std::int64_t>, expected);
    fill_many(500);
    QCOMPARE(all_pages(db_->connection(), f, page_size), expected);
}

void TestAuditLog::paging_skips_nothing_when_rows_arrive_meanwhile()
{
    // Rows logged while someone reads the pages (by this or another copy of the program)
    // must neither repeat a row nor hide one: the next page goes on below the last id.
    fill_many(100);
    // With pages of 30, the 100 rows arrive as 30, 30, 30 and 10, and new rows are logged after
    // each of the three full pages. Paging by offset would fail here: after the first seven
    // arrivals, offset 30 would begin at id 77 and repeat 77 to 71.
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> before;
    for (;;) {
        const std::vector<AuditLogRow> page = audit_log_page(db_->connection(), filter(), before, 30);
        for (const AuditLogRow &r : page)
            ids.push_back(r.id);
        if (page.size() < 30)
            break;
        before = page.back().id;
        for (int i = 0; i < 7; ++i)
            db_->log_event(QStringLiteral("yonetici"), QStringLiteral("login_success"));
    }
    // The rows logged meanwhile have ids above 100. They lie above the reader's position and so do
    // not appear in this pass.
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 100; i >= 1; --i)
        expected.push_back(i);
    QCOMPARE(ids, expected);
}

void TestAuditLog::users_and_actions_for_the_choices()
{
    fill_fixture();
    // QString() makes an optional that holds an empty name, unlike the std::nullopt passed for the
    // detail. The fixture's row 5 is the one with no user at all.
    insert(*db_, QStringLiteral("2026-03-06 10:00:00"), QString(), QStringLiteral("login_failure"), std::nullopt);
    // Byte order; the rows without a user give no entry, an empty name gives one.
    QCOMPARE(audit_log_users(db_->connection()),
             (QStringList{QString(), QStringLiteral("IŞIL"), QStringLiteral("ayşe"), QStringLiteral("mehmet"),
                          QStringLiteral("zelvoran")}));
    QCOMPARE(audit_log_actions(db_->connection()),
             (QStringList{QStringLiteral("backup_made"), QStringLiteral("login_failure"), QStringLiteral("login_success"),
                          QStringLiteral("password_changed"), QStringLiteral("product_deleted"),
                          QStringLiteral("role_changed"), QStringLiteral("stock_movement"),
                          QStringLiteral("user_added")}));
    // An empty log gives empty lists, not a list with one blank entry.
    db_->connection().exec("DELETE FROM audit_log");
    QCOMPARE(audit_log_users(db_->connection()), QStringList());
    QCOMPARE(audit_log_actions(db_->connection()), QStringList());
}

void TestAuditLog::older_files_get_the_indexes_without_a_new_version()
{
    TARVIK_FILE_ONLY("indexes added to a file of the previous version; a server is made with them");
    // Fetched now because db_ is destroyed before the file is opened again.
    const QString file = db_->db_file();
    // Sorted by name, so the result can be compared with a fixed list. The name pattern leaves out
    // indexes the database might make by itself.
    const auto indexes = [](sql::Connection &c) {
        sql::Statement stmt(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'audit_log' "
                               "AND name LIKE 'idx_audit%' ORDER BY name");
        QStringList names;
        while (stmt.step())
            names << stmt.text(0);
        return names;
    };
    const auto version = [](sql::Connection &c) {
        sql::Statement stmt(c, "PRAGMA user_version");
        return stmt.step() ? stmt.int64(0) : -1;
    };
    const QStringList expected = {QStringLiteral("idx_audit_action"), QStringLiteral("idx_audit_ts"),
                                  QStringLiteral("idx_audit_user")};
    QCOMPARE(indexes(db_->connection()), expected);
    // Read before the file is changed, so that the comparison after reopening shows whether the
    // version moved.
    const std::int64_t before = version(db_->connection());
    // A file as the previous version left it.
    for (const char *name : {"idx_audit_action", "idx_audit_ts", "idx_audit_user"})
        db_->connection().exec(std::string("DROP INDEX ") + name);
    // The old store must be closed before the file is opened again. The indexes can only return
    // through the Database constructor, since nothing else runs between the drop and the check.
    db_.reset();
    db_ = std::make_unique<Database>(file);
    QCOMPARE(indexes(db_->connection()), expected);
    // The indexes are back although the version number is the same, so adding them cannot depend
    // on an upgrade from one version to the next.
    QCOMPARE(version(db_->connection()), before);
    QCOMPARE(before, Database::SCHEMA_VERSION);
}

// ------------------------------------------------------------------ the model

void TestAuditLog::model_reads_a_page_at_a_time()
{
    // Two full pages and a short one of 50 rows, so the test sees both a page that leaves more to
    // fetch and one that ends the list. This needs PAGE_SIZE to be above 50.
    const int total = 2 * AuditLogModel::PAGE_SIZE + 50;
    fill_many(total);
    AuditLogModel model(db_->address());
    QSignalSpy loaded(&model, &AuditLogModel::rows_loaded);
    model.set_filter(filter());
    QVERIFY(model.loading());
    // While a page is being read the model reports nothing more to fetch, which keeps a view from
    // asking for the same page twice.
    QVERIFY(!model.canFetchMore({}));
    QVERIFY(settled(model));
    QCOMPARE(model.rowCount(), AuditLogModel::PAGE_SIZE);
    QCOMPARE(model.entry(0).id, std::int64_t(total));
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QVERIFY(settled(model));
    QCOMPARE(model.rowCount(), 2 * AuditLogModel::PAGE_SIZE);
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QVERIFY(settled(model));
    QCOMPARE(model.rowCount(), total);
    // The third page is short, so the end is known without another read.
    QVERIFY(!model.canFetchMore({}));
    QVERIFY(model.all_loaded());
    // One signal for each page read, and its argument is the number of rows loaded so far, not the
    // size of the page.
    QCOMPARE(loaded.count(), 3);
    QCOMPARE(loaded.last().first().toInt(), total);
    std::vector<std::int64_t> expected;
    for (std::int64_t i = total; i >= 1; --i)
        expected.push_back(i);
    QCOMPARE(ids_of(model), expected);

    // A new filter starts again from the newest of its rows.
    model.set_filter(filter({}, QStringLiteral("a")));
    QVERIFY(settled(model));
    // Every third row has action "a". A third of two pages and 50 rows fits into one page, so the
    // first read brings them all.
    QCOMPARE(model.rowCount(), total / 3);
    // The newest "a" row is the highest multiple of 3 that is not above the total: for a total of
    // 50 it would be 48.
    QCOMPARE(model.entry(0).id, std::int64_t(total - total % 3));
    QVERIFY(!model.canFetchMore({}));

    // A filter set while the one before is still being read: only its own rows arrive.
    loaded.clear();
    // No events run between these two calls, so the first filter's rows cannot have been taken
    // over when the second filter replaces it.
    model.set_filter(filter({}, {}, {}, {}, QStringLiteral("satır 44")));
    model.set_filter(filter(QStringLiteral("u2"), QStringLiteral("b")));
    QVERIFY(settled(model));
    // Leaves time for a late result of the dropped filter to arrive; it would show as a second
    // signal or as rows of other users.
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 1);
    for (int r = 0; r < model.rowCount(); ++r)
        QCOMPARE(model.entry(r).username, std::optional(QStringLiteral("u2")));
    // Counts the ids that fit "u2" and "b" by the rules of fill_many(). They are about a sixth of
    // the rows, so one page holds them all.
    QCOMPARE(model.rowCount(), int(std::count_if(expected.begin(), expected.end(),
                                                 [](std::int64_t i) { return i % 4 == 2 && i % 3 != 0; })));
}

void TestAuditLog::model_shows_times_and_action_names_data()
{
    QTest::addColumn<TextTable>("T");
    QTest::addColumn<QStringList>("newest");
    QTest::addColumn<QStringList>("oldest");
    // "backup_made" appears as its stored code in both languages, while "login_success" appears
    // under a name. The missing detail of the oldest row shows as an empty text.
    QTest::newRow("Turkish") << TR
                             << QStringList{QStringLiteral("05.03.2026 18:00:00"), QStringLiteral("zelvoran"),
                                            QStringLiteral("backup_made"), QStringLiteral("yedek.db")}
                             << QStringList{QStringLiteral("01.03.2026 09:00:00"), QStringLiteral("zelvoran"),
                                            QStringLiteral("Oturum açıldı"), QString()};
    QTest::newRow("English") << EN
                             << QStringList{QStringLiteral("5 Mar 2026 18:00:00"), QStringLiteral("zelvoran"),
                                            QStringLiteral("backup_made"), QStringLiteral("yedek.db")}
                             << QStringList{QStringLiteral("1 Mar 2026 09:00:00"), QStringLiteral("zelvoran"),
                                            QStringLiteral("Signed in"), QString()};
}

void TestAuditLog::model_shows_times_and_action_names()
{
    QFETCH(TextTable, T);
    QFETCH(QStringList, newest);
    QFETCH(QStringList, oldest);
    fill_fixture();
    // Gets id 11 and so takes row 0. The fixture moves down by one, which is why its newest row is
    // checked at 1 and its oldest at 10.
    insert(*db_, QStringLiteral("not a time"), std::nullopt, QStringLiteral("login_failure"), std::nullopt);
    AuditLogModel model(db_->address());
    model.set_texts(T);
    model.set_filter(filter());
    QVERIFY(settled(model));
    QCOMPARE(model.rowCount(), 11);
    // Joins what all columns of a row display, so the expected lists need exactly COLUMN_COUNT
    // entries in column order.
    const auto row = [&model](int r) {
        QStringList texts;
        for (int c = 0; c < AuditLogModel::COLUMN_COUNT; ++c)
            texts << model.index(r, c).data().toString();
        return texts;
    };
    // A time that does not read as one shows as stored.
    QCOMPARE(model.index(0, AuditLogModel::TIME).data().toString(), QStringLiteral("not a time"));
    QCOMPARE(row(1), newest);
    QCOMPARE(row(10), oldest);
}

// ------------------------------------------------------------------ the dialog

void TestAuditLog::dialog_opens_with_the_newest_rows()
{
    fill_fixture();
    auto d = dialog();
    d->show();
    // Checked before any event runs, while the first page is still on its way.
    QCOMPARE(d->count_label->text(), TR[u"audit.loading"]);
    QVERIFY(settled(*d->model));
    QCOMPARE(d->table->model()->rowCount(), 10);
    QCOMPARE(d->table->model()->index(0, AuditLogModel::DETAIL).data().toString(), QStringLiteral("yedek.db"));
    QCOMPARE(d->count_label->text(), QStringLiteral("10 kayıt"));
    // "All" and the four users that occur in the log; the rows without one give none.
    QCOMPARE(d->user_combo->count(), 5);
    QCOMPARE(d->user_combo->itemText(0), TR[u"audit.all_users"]);
    // The "all" entry and the eight different actions of the ten rows; stock_movement occurs three
    // times but is listed once.
    QCOMPARE(d->action_combo->count(), 9);
    QCOMPARE(d->action_combo->itemText(0), TR[u"audit.all_actions"]);
    QVERIFY(prompts_->shown.isEmpty());
}

void TestAuditLog::dialog_filters_through_its_widgets()
{
    fill_fixture();
    auto d = dialog();
    d->show();
    // Waits for the read that the last change started. The result of settled() is not used,
    // because after a timeout the comparison of ids would fail anyway.
    const auto ids = [&d] {
        settled(*d->model);
        return ids_of(*d->model);
    };
    using V = std::vector<std::int64_t>;

    // Found by the item's data, which is the stored value. The action box may display a translated
    // name instead, so a search by its text would depend on the language.
    d->user_combo->setCurrentIndex(d->user_combo->findData(QStringLiteral("zelvoran")));
    QCOMPARE(ids(), (V{10, 9, 2, 1}));
    d->action_combo->setCurrentIndex(d->action_combo->findData(QStringLiteral("login_success")));
    QCOMPARE(ids(), (V{1}));
    // Index 0 is the "all" entry and lifts the filter on the user.
    d->user_combo->setCurrentIndex(0);
    d->action_combo->setCurrentIndex(d->action_combo->findData(QStringLiteral("stock_movement")));
    QCOMPARE(ids(), (V{7, 6, 3}));

    // A date counts only while its box is ticked.
    d->from_edit->setDate(day(3));
    // Setting a date in the unticked box leaves the rows as they were.
    QCOMPARE(ids(), (V{7, 6, 3}));
    d->from_check->setChecked(true);
    QVERIFY(d->from_edit->isEnabled());
    QCOMPARE(ids(), (V{7, 6}));
    // Ticking the box filters by the date it holds at that moment, and the next line replaces that
    // filter. With the start at day 3 and the end at day 2, nothing is left.
    d->to_check->setChecked(true);
    d->to_edit->setDate(day(2));
    QCOMPARE(ids(), (V{}));
    QCOMPARE(d->count_label->text(), QStringLiteral("0 kayıt"));
    d->from_edit->setDate(day(1));
    // Of the three stock movements only row 3 lies between day 1 and day 2.
    QCOMPARE(ids(), (V{3}));
    d->from_check->setChecked(false);
    d->to_check->setChecked(false);
    d->action_combo->setCurrentIndex(0);
    QCOMPARE(ids(), (V{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

void TestAuditLog::dialog_text_field_waits_for_the_typing_to_pause()
{
    fill_fixture();
    auto d = dialog();
    d->show();
    QTest::keyClicks(d->text_edit, QStringLiteral("%50"));
    // Typing has only started the timer; the filter is not applied yet.
    QVERIFY(d->text_timer->isActive());
    // settled() would not do here: until the timer fires the model may be idle with its old rows,
    // and it would return true too early. This keeps trying until the new rows are there.
    QTRY_COMPARE_WITH_TIMEOUT(ids_of(*d->model), (std::vector<std::int64_t>{6}), 5000);
    QVERIFY(!d->text_timer->isActive());
    // Enter filters at once.
    d->text_edit->setText(QStringLiteral("ışıl"));
    QVERIFY(d->text_timer->isActive());
    QTest::keyClick(d->text_edit, Qt::Key_Return);
    // Enter stops the timer, so the same text is not filtered a second time afterwards.
    QVERIFY(!d->text_timer->isActive());
    QVERIFY(settled(*d->model));
    QCOMPARE(ids_of(*d->model), (std::vector<std::int64_t>{8}));
}

void TestAuditLog::dialog_text_finds_action_names_of_its_language_data()
{
    QTest::addColumn<TextTable>("T");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<std::int64_t>>("expected");
    using V = std::vector<std::int64_t>;
    // Neither text occurs in any detail or user name of these rows.
    QTest::newRow("Turkish name") << TR << QStringLiteral("ŞİFRE") << V{8};
    QTest::newRow("English name") << EN << QStringLiteral("password") << V{8};
    // Action names are searched in the dialog's own language only, so the Turkish word finds
    // nothing in English.
    QTest::newRow("Turkish text in English") << EN << QStringLiteral("şifre") << V{};
    QTest::newRow("several actions by one word") << TR << QStringLiteral("stok hareketi") << V{7, 6, 3};
}

void TestAuditLog::dialog_text_finds_action_names_of_its_language()
{
    QFETCH(TextTable, T);
    QFETCH(QString, text);
    QFETCH(std::vector<std::int64_t>, expected);
    fill_fixture();
    auto d = dialog(T);
    d->text_edit->setText(text);
    // Called directly to filter now instead of waiting for the timer that the new text started.
    d->apply_filter();
    QVERIFY(settled(*d->model));
    QCOMPARE(ids_of(*d->model), expected);
}

void TestAuditLog::export_writes_every_matching_row()
{
    fill_fixture();
    auto d = dialog();
    d->show();
    d->user_combo->setCurrentIndex(d->user_combo->findData(QStringLiteral("zelvoran")));
    // "EDİ" matches "editor" in rows 9 and 2 through the folded dotted İ. The export must apply
    // the text filter together with the user filter.
    d->text_edit->setText(QStringLiteral("EDİ"));
    d->apply_filter();
    QVERIFY(settled(*d->model));
    QCOMPARE(ids_of(*d->model), (std::vector<std::int64_t>{9, 2}));

    // Given without an extension; the file is looked for below with ".xlsx" added.
    const QString path = QDir(dir_).filePath(QStringLiteral("denetim"));
    prompts_->file_answers << path;
    // Set up before the click, so that an export finishing quickly is not missed.
    QSignalSpy done(d.get(), &AuditLogDialog::export_finished);
    QTest::mouseClick(d->export_button, Qt::LeftButton);
    // The export may still be running or be finished already, and both are fine. The next line
    // waits only in the first case, because wait() counts just the signals that come after it is
    // called.
    QVERIFY(d->export_running() || done.count() == 1);
    QVERIFY(done.count() == 1 || done.wait(60000));
    QVERIFY(!d->export_running());
    QVERIFY(prompts_->shown.isEmpty());

    QList<QStringList> rows = sheet_texts(path + QStringLiteral(".xlsx"));
    // The times are date-time numbers (see export_writes_times_as_date_cells).
    QCOMPARE(rows.size(), 3);
    const QStringList stamps = {QStringLiteral("2026-03-04 12:01:00"), QStringLiteral("2026-03-01 09:05:00")};
    // Each time is checked as a number and then replaced by its stamp, so the whole table can be
    // compared as text afterwards. The tolerance of 1e-9 days is less than a tenth of a
    // millisecond.
    for (int r = 1; r < rows.size(); ++r) {
        bool number = false;
        const double serial = rows[r][0].toDouble(&number);
        QVERIFY2(number && std::abs(serial - excel_serial(stamps[r - 1])) < 1e-9, qPrintable(rows[r][0]));
        rows[r][0] = stamps[r - 1];
    }
    const QList<QStringList> expected = {
        {QStringLiteral("Zaman"), QStringLiteral("Kullanıcı"), QStringLiteral("İşlem"), QStringLiteral("Ayrıntı")},
        {stamps[0], QStringLiteral("zelvoran"), QStringLiteral("Rol değiştirildi"), QStringLiteral("kodXA1: editor")},
        {stamps[1], QStringLiteral("zelvoran"), QStringLiteral("Kullanıcı eklendi"), QStringLiteral("ayşe (editor)")},
    };
    QCOMPARE(rows, expected);
    QVERIFY(d->status_label->text().contains(QStringLiteral("denetim.xlsx")));
}

// The format follows the language of the dialog, while the number stored in the cell is the same
// for both.
void TestAuditLog::export_writes_times_as_date_cells_data()
{
    QTest::addColumn<TextTable>("T");
    QTest::addColumn<QString>("format");
    QTest::newRow("Turkish") << TR << "dd.mm.yyyy hh:mm:ss";
    QTest::newRow("English") << EN << "yyyy-mm-dd hh:mm:ss";
}

void TestAuditLog::export_writes_times_as_date_cells()
{
    QFETCH(TextTable, T);
    QFETCH(QString, format);
    // An older program's time that is no time stamp, then a real one (the newest: row 2).
    insert(*db_, QStringLiteral("dün akşam"), QStringLiteral("depo"), QStringLiteral("login_success"), {});
    // The later insert has the higher id and is exported first: A1 is the header, A2 this time and
    // A3 the text that is no time.
    insert(*db_, QStringLiteral("2026-12-16 18:52:35"), QStringLiteral("depo"), QStringLiteral("login_success"), {});
    auto d = dialog(T);
    QVERIFY(settled(*d->model));
    const QString path = QDir(dir_).filePath(QStringLiteral("zaman.xlsx"));
    prompts_->file_answers << path;
    QSignalSpy done(d.get(), &AuditLogDialog::export_finished);
    d->export_to_excel();
    QVERIFY(done.count() == 1 || done.wait(60000));
    QVERIFY(prompts_->shown.isEmpty());

    const QMap<QString, XlsxCell> cells = sheet_cells(path);
    const XlsxCell time = cells.value(QStringLiteral("A2"));
    // A number cell may leave out the type or state it as "n"; any other type would mean that the
    // time was written as text.
    QVERIFY2(time.type.isEmpty() || time.type == u"n", qPrintable(time.type)); // a number
    bool number = false;
    const double serial = time.value.toDouble(&number);
    QVERIFY(number);
    // 46372 days after 1899-12-30, and 18:52:35 of the day's 86400 seconds.
    QVERIFY2(std::abs(serial - (46372 + 67955 / 86400.0)) < 1e-9, qPrintable(time.value));
    // Without a date format a spreadsheet would show the bare number, so the cell's style is
    // checked along with its value.
    QCOMPARE(number_format_of_style(path, time.style), format);
    // Not a time: stays the text it is.
    QCOMPARE(cells.value(QStringLiteral("A3")).type, QStringLiteral("inlineStr"));
    QCOMPARE(cells.value(QStringLiteral("A3")).value, QStringLiteral("dün akşam"));
    // The header above it is text as before.
    QCOMPARE(cells.value(QStringLiteral("A1")).value, T[u"audit.h.time"]);
}

void TestAuditLog::export_of_more_rows_than_are_loaded()
{
    // Two thirds of these rows have action "b", which makes exactly two pages. The window holds
    // the first one when the export starts.
    const int total = 3 * AuditLogModel::PAGE_SIZE;
    fill_many(total);
    auto d = dialog();
    d->action_combo->setCurrentIndex(d->action_combo->findData(QStringLiteral("b")));
    QVERIFY(settled(*d->model));
    QCOMPARE(d->model->rowCount(), AuditLogModel::PAGE_SIZE);
    QVERIFY(d->model->canFetchMore({}));

    const QString path = QDir(dir_).filePath(QStringLiteral("b.xlsx"));
    prompts_->file_answers << path;
    QSignalSpy done(d.get(), &AuditLogDialog::export_finished);
    d->export_to_excel();
    QVERIFY(done.count() == 1 || done.wait(60000));
    QVERIFY(prompts_->shown.isEmpty());

    const QList<QStringList> rows = sheet_texts(path);
    QStringList details;
    // Row 0 is the header, and column 3 is the detail, which identifies each row of fill_many().
    for (qsizetype r = 1; r < rows.size(); ++r)
        details << rows[r][3];
    QStringList expected;
    for (int i = total; i >= 1; --i) {
        if (i % 3 != 0)
            expected << QStringLiteral("satır %1").arg(i);
    }
    QCOMPARE(details, expected);
    // The export read the file on its own; the window's rows are as they were.
    QCOMPARE(d->model->rowCount(), AuditLogModel::PAGE_SIZE);
}

void TestAuditLog::non_admins_cannot_open_it()
{
    fill_fixture();
    // A viewer, an editor and a name without an account are refused in the same way.
    for (const QString &user : {QStringLiteral("bakan"), QStringLiteral("depo"), QStringLiteral("nobody")}) {
        prompts_->shown.clear();
        QVERIFY(!AuditLogDialog::open_for(*db_, user, TR));
        QCOMPARE(prompts_->shown.size(), 1);
        QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
        QCOMPARE(prompts_->shown[0].text, TR[u"audit.refused"]);

        // Built directly, it holds nothing and exports nothing.
        AuditLogDialog d(*db_, user, TR);
        QCOMPARE(d.model->rowCount(), 0);
        QVERIFY(!d.export_button->isEnabled());
        // A disabled button does not stop a direct call, so both methods are called here to show
        // that they refuse by themselves.
        d.apply_filter();
        d.export_to_excel();
        QCOMPARE(d.model->rowCount(), 0);
        // No file name was asked for, so the export stopped before its first question.
        QVERIFY(prompts_->asked.isEmpty());
    }

    // An administrator demoted since the window opened is refused too.
    QVERIFY(db_->set_user_role(QStringLiteral("yonetici"), QStringLiteral("viewer")));
    // The prompts of the loop are cleared so that the count below belongs to this attempt alone.
    // The user was an administrator until a moment ago, so the role must be looked up when the
    // dialog is opened.
    prompts_->shown.clear();
    QVERIFY(!AuditLogDialog::open_for(*db_, QStringLiteral("yonetici"), TR));
    QCOMPARE(prompts_->shown.size(), 1);
}

void TestAuditLog::data_menu_entry_follows_the_role_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("admin") << QStringLiteral("yonetici") << true;
    QTest::newRow("editor") << QStringLiteral("depo") << false;
    QTest::newRow("viewer") << QStringLiteral("bakan") << false;
}

void TestAuditLog::data_menu_entry_follows_the_role()
{
    QFETCH(QString, user);
    QFETCH(bool, enabled);
    fill_fixture();
    MainWindow w(*db_, user);
    test::WindowParts ui(w);
    QAction *entry = test::named(w, "audit_log_action");
    // The entry is in the menu for all three roles; the role decides only whether it is enabled.
    QVERIFY(ui.data_menu->actions().contains(entry));
    QCOMPARE(entry->text(), TR[u"action.audit_log"]);
    QCOMPARE(entry->isEnabled(), enabled);
    // Triggering a disabled action does nothing, so there is no dialog to look at for the other
    // roles.
    if (!enabled)
        return;
    entry->trigger();
    // The dialog is found as a child of the main window, which therefore owns it.
    auto *d = w.findChild<AuditLogDialog *>();
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(settled(*d->model));
    QCOMPARE(d->model->rowCount(), 10);
    // A second time brings the same one forward.
    entry->trigger();
    // A new dialog for each trigger would give two children here.
    QCOMPARE(w.findChildren<AuditLogDialog *>().size(), 1);
}

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc must be included after it, or
// the meta-object code is missing when linking.
TARVIK_GUI_TEST_MAIN(TestAuditLog)
#include "test_audit_log.moc"
