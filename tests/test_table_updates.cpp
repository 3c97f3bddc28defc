// How the product table follows changes: a command changes only its product's row, a
// full reload (F5) and a reload for a change made by another connection keep what the
// user sees (selection, current cell, sort, filter, scroll position). A full reload from
// the store is the yardstick for the rows a command leaves behind.

#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/category_commands.h"
#include "ui/main_window.h"
#include "ui/product_commands.h"
#include "ui/product_table_model.h"
#include "ui/stock_commands.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace tarvik;
using tarvik::test::when_modal;

namespace {

ProductCommands &products(MainWindow &w)
{
    return *test::named<ProductCommands>(w, "ProductCommands");
}

StockCommands &stock(MainWindow &w)
{
    return *test::named<StockCommands>(w, "StockCommands");
}

// The window's periodic look for changes made elsewhere; a private slot, so reached by name.
bool check_outside_changes(MainWindow &w)
{
    // True only if a slot of this name exists and could be called. Window and test share a thread,
    // so the slot has finished when this returns, and a reload it started is already counted as
    // running.
    return QMetaObject::invokeMethod(&w, "check_outside_changes");
}

ProductFormData product(const QString &name, const QString &code, std::int64_t quantity, double price = 0,
                        const QString &currency = QStringLiteral("TRY"))
{
    // Fields not set here keep the form's defaults. The currency goes along even when the price is
    // 0.
    ProductFormData d;
    d.name = name;
    d.code = code;
    d.quantity = quantity;
    d.price = price;
    d.currency = currency;
    return d;
}

ProductRow row(std::int64_t id, const QString &name, std::int64_t quantity, std::optional<double> price = {},
               const QString &currency = QStringLiteral("TRY"))
{
    // A row made in memory for the tests of the bare model, with no store behind it. The code
    // comes from the id, so it never repeats, while name, quantity and price may repeat on
    // purpose.
    ProductRow p;
    p.id = id;
    p.product_name = name;
    p.product_code = QStringLiteral("C-%1").arg(id);
    p.quantity = quantity;
    p.price = price;
    // A row without a price keeps its currency unset as well.
    if (price)
        p.price_currency = currency;
    return p;
}

std::vector<qint64> ids_in_order(const ProductTableModel &m)
{
    std::vector<qint64> ids;
    for (int r = 0; r < m.rowCount(); ++r)
        ids.push_back(m.id_at(r));
    return ids;
}

// The model a full reload of `products` gives, sorted like `like`.
std::vector<qint64> reloaded_order(std::vector<ProductRow> products, int column, Qt::SortOrder order)
{
    // The store lists the newest product first, which is descending id. The vector was passed by
    // value, so the caller's list keeps its own order.
    std::sort(products.begin(), products.end(), [](const ProductRow &a, const ProductRow &b) { return a.id > b.id; });
    ProductTableModel fresh;
    // reload() hands out a function that takes one row at a time, and the order of those calls
    // becomes the store's order. That is the order in which sort() leaves equal rows, so it has to
    // be right before sorting.
    fresh.reload([&products](const auto &add) {
        for (const ProductRow &p : products)
            add(p);
    });
    fresh.sort(column, order);
    return ids_in_order(fresh);
}

QStringList view_column(const test::WindowParts &ui, int column)
{
    // Goes through the proxy: rows hidden by the search or the category filter are left out, and
    // the rest come in view order.
    QStringList texts;
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r)
        texts << ui.proxy_model->index(r, column).data().toString();
    return texts;
}

QStringList selected_names(const test::WindowParts &ui)
{
    QStringList names;
    for (const QModelIndex &index : ui.product_table->selectionModel()->selectedRows(ProductTableModel::NAME_COLUMN))
        names << index.data().toString();
    // Sorted so that the result depends neither on the order of clicking nor on the table's sort.
    // Expected lists in the tests must be written in this order.
    names.sort();
    return names;
}

QString cell_of(const test::WindowParts &ui, const QString &name, int column)
{
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
        if (ui.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString() == name)
            return ui.proxy_model->index(r, column).data().toString();
    }
    // Tells a product that is filtered out or gone from one whose cell is empty.
    return QStringLiteral("(not shown)");
}

// Selects the rows as clicks with Ctrl would; the first one becomes the current cell.
void select_names(const test::WindowParts &ui, const QStringList &names)
{
    QItemSelectionModel *selection = ui.product_table->selectionModel();
    // Clears the selected rows but not the current cell, which moves only if the first name is
    // found below.
    selection->clearSelection();
    for (const QString &name : names) {
        for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
            // A name that the filter hides matches no row and is skipped without an error. The
            // category tests rely on this: with one category chosen, only the visible one of two
            // names gets selected.
            if (ui.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString() != name)
                continue;
            const QModelIndex cell = ui.proxy_model->index(r, 1);
            // Select without Clear adds the row to those already chosen, as Ctrl does.
            selection->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current cell and leaves the selection alone. With another flag
            // this call could undo the selection just made.
            if (name == names.first())
                selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        }
    }
}

QString top_name(const test::WindowParts &ui)
{
    // Takes whatever row lies under the viewport's top left corner, so it measures the scroll
    // position in products instead of pixels or row numbers. An empty table gives an empty text.
    return ui.product_table->indexAt(QPoint(1, 1)).siblingAtColumn(ProductTableModel::NAME_COLUMN).data().toString();
}

// Every cell of every row, then the picture path and the category id, by product.
std::map<qint64, QStringList> cells_by_id(const ProductTableModel &m)
{
    // Keyed by product id, so two models can be compared cell by cell whatever their sort.
    std::map<qint64, QStringList> cells;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList &row_cells = cells[m.id_at(r)];
        for (int c = 0; c < ProductTableModel::COLUMN_COUNT; ++c)
            row_cells << m.cell(r, c).toString();
        row_cells << m.image_path(r).value_or(QStringLiteral("(no picture)"));
        // The category id must stay the last entry: the test of the category commands changes it
        // through cells.last().
        row_cells << (m.category_id(r) ? QString::number(*m.category_id(r)) : QStringLiteral("(no category)"));
    }
    return cells;
}

std::map<qint64, QStringList> reloaded_cells(const std::vector<ProductRow> &products)
{
    // Left unsorted, since the result is a map by id and row order plays no part.
    ProductTableModel fresh;
    fresh.reload([&products](const auto &add) {
        for (const ProductRow &p : products)
            add(p);
    });
    return cells_by_id(fresh);
}

void put_in_category(Database &db, qint64 category, const QStringList &names)
{
    for (const QString &name : names) {
        // Writes with plain SQL, past the window's commands. The tests do this before they open a
        // window, so the rows are right from its first load.
        sql::Statement set(db.connection(), "UPDATE products SET category_id = ?1 WHERE product_name = ?2");
        set.bind(1, std::int64_t(category)).bind(2, name).run();
    }
}

QStringList combo_entries(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

} // namespace

// The tests go from the inside out: first the bare model, fed with rows made in memory, then a
// real window on a real store, then changes by a second connection. Nearly everywhere the
// yardstick is the same: the rows reached by small steps must equal those of a fresh load, with
// the selection still on its products.
class TestTableUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // The model on its own
    void row_changes_match_a_reload_data();
    void row_changes_match_a_reload();
    void whole_sort_matches_row_by_row_placement_data();
    void whole_sort_matches_row_by_row_placement();
    void category_change_matches_a_reload_data();
    void category_change_matches_a_reload();

    // The window's commands
    void command_changes_only_its_row_data();
    void command_changes_only_its_row();
    void scroll_position_survives_changes();
    void f5_reloads_on_a_worker_without_losing_a_command();
    void category_commands_change_only_their_rows_data();
    void category_commands_change_only_their_rows();
    void deleting_an_empty_category_reloads_nothing();
    void category_of_many_products_is_read_again_on_a_worker();

    // Changes made elsewhere
    void another_connections_change_is_reloaded();
    void own_writes_and_quiet_stores_cause_no_reload();
    void activation_looks_for_changes();

private:
    std::unique_ptr<MainWindow> open();
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    QString dir_;
};

void TestTableUpdates::init()
{
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("tu%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings left by a window of an earlier test, such as a sort or column layout, would change
    // the starting order the tests count on.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QDir(dir_).filePath(QStringLiteral("no-resources")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath(QStringLiteral("stok.db")));
    // The order of adding matters. The newest comes first in the store's list, so
    // get_all_products() gives Zımpara, Pense, Matkap, Cıvata, Bant, Anahtar, and tests pick
    // Matkap as [2] and Bant as [4].
    for (const ProductFormData &p : {product("Anahtar", "A-1", 4), product("Bant", "B-1", 7, 2.5),
                                     product("Cıvata", "C-1", 100), product("Matkap", "M-1", 10, 75, "EUR"),
                                     product("Pense", "P-1", 3), product("Zımpara", "Z-1", 40)})
        QVERIFY(db_->add_product(p));
}

void TestTableUpdates::cleanup()
{
    // The window is a local variable of each test and is already gone, so nothing uses the prompts
    // or the database any more.
    prompts_.reset();
    db_.reset();
}

std::unique_ptr<MainWindow> TestTableUpdates::open()
{
    // The window keeps using *db_, so it must not outlive the fixture's database. It is returned
    // hidden; tests that need it on screen show it themselves.
    auto w = std::make_unique<MainWindow>(*db_, QStringLiteral("zelvoran"));
    w->resize(1200, 700);
    return w;
}

// ------------------------------------------------------------------ model

void TestTableUpdates::row_changes_match_a_reload_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    // Column -1 means no sort at all: the rows stay in the store's order.
    QTest::newRow("store order") << -1 << Qt::AscendingOrder;
    QTest::newRow("name ascending") << int(ProductTableModel::NAME_COLUMN) << Qt::AscendingOrder;
    QTest::newRow("name descending") << int(ProductTableModel::NAME_COLUMN) << Qt::DescendingOrder;
    QTest::newRow("quantity ascending") << int(ProductTableModel::QUANTITY_COLUMN) << Qt::AscendingOrder;
    QTest::newRow("price descending") << int(ProductTableModel::PRICE_COLUMN) << Qt::DescendingOrder;
    QTest::newRow("id ascending") << int(ProductTableModel::ID_COLUMN) << Qt::AscendingOrder;
}

void TestTableUpdates::row_changes_match_a_reload()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    // Equal names, quantities and prices, so that the store's order decides ties; no id 6,
    // so that an added product lands between others in the store's order.
    std::vector<ProductRow> products = {
        row(1, "Vida", 5, 1.5),          row(2, "ıspanak kutusu", 5, 1.5, "USD"), row(3, "İğne", 12),
        row(4, "vida", 0, 10),           row(5, "Çekiç", 5, 1.5),                 row(7, "Ayna", 300, 2),
        row(8, "Zil", 12, 1.5),          row(9, "ayna", 7),                        row(10, "Bant", 5, 2),
        row(11, "Şerit", 9, 0.5, "EUR"), row(12, "Vida", 5, 1.5),
    };
    ProductTableModel model;
    model.reload([&](const auto &add) {
        // The list is written with rising ids and fed backwards, newest first, as the store would
        // deliver it.
        for (auto it = products.rbegin(); it != products.rend(); ++it)
            add(*it);
    });
    model.sort(column, order);
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));

    // Selected rows follow their products through every change.
    QItemSelectionModel selection(&model);
    // The selection holds persistent indexes. They stay on their products only if the model
    // announces every insert, removal and move correctly, so the selection checks the model's
    // signals as well as its rows.
    for (const qint64 id : {3, 7, 10})
        selection.select(model.index(model.row_of(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A reset would also give the right rows, but it clears the selection and the current cell.
    // The count must stay at 0 to the end.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const auto selected_ids = [&] {
        std::vector<qint64> ids;
        for (const QModelIndex &index : selection.selectedRows())
            ids.push_back(model.id_at(index.row()));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Makes the same change twice, in the expected list and in the model. A known id is replaced
    // and an unknown one appended, and put_product() has to make the same distinction by itself.
    const auto replace = [&](const ProductRow &p) {
        auto it = std::find_if(products.begin(), products.end(), [&](const ProductRow &q) { return q.id == p.id; });
        if (it == products.end())
            products.push_back(p);
        else
            *it = p;
        model.put_product(p);
    };

    // By rising quantity, for example, the row goes from the last place (300) to the second (1,
    // behind the 0 of id 4). Ids 3 and 10 are selected too and must not be disturbed by it.
    replace(row(7, "Zeytin", 1, 0.1));          // a selected row that moves far
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    // The quantity goes from 5 to 6, so by quantity the row leaves the group of fives. By name
    // nothing it is sorted by changes, and it must stay in place.
    replace(row(5, "Çekiç", 6, 1.5));           // a tie broken differently
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    // Id 6 belongs between 7 and 5 in the store's order. A model that simply put new rows on top
    // would fail here, also in the sorted cases where equal rows fall back on that order.
    replace(row(6, "Kanca", 5, 1.5));           // new, in the middle of the store's order
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    replace(row(13, "Ayna", 300, 2));           // new, newest
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    // Id 1 is still the first element of the list, because replace() only overwrites or appends.
    // So erasing begin() removes the same product.
    QVERIFY(model.remove_product(1));
    products.erase(products.begin());
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    // Removing a product that is not there answers false and changes nothing.
    QVERIFY(!model.remove_product(1));
    // A re-sort after the changes agrees as well (the store's order is still right).
    model.sort(-1);
    // Going back to the store's order first throws away the current arrangement. If a change had
    // left a wrong place in the underlying order, this second sort would bring it out among equal
    // rows.
    model.sort(column, order);
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));

    QCOMPARE(selected_ids(), (std::vector<qint64>{3, 7, 10}));
    QCOMPARE(model.index(model.row_of(7), ProductTableModel::NAME_COLUMN).data().toString(), QStringLiteral("Zeytin"));
    // All changes above were made row by row.
    QCOMPARE(resets.count(), 0);
}

// ------------------------------------------------------------------ commands

// A whole sort reads keys made of the texts' first letters and goes on with later ones only
// where those agree; placing one row at a time compares two whole texts. Texts that agree
// for a long way, run out at different places, or hold letters outside the Turkish
// alphabet (three bytes of key each, so where a key ends shifts) must come out the same
// either way, or an edited row would land at a different place than a re-sort puts it.
void TestTableUpdates::whole_sort_matches_row_by_row_placement_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("name ascending") << int(ProductTableModel::NAME_COLUMN) << Qt::AscendingOrder;
    QTest::newRow("name descending") << int(ProductTableModel::NAME_COLUMN) << Qt::DescendingOrder;
    QTest::newRow("quantity ascending") << int(ProductTableModel::QUANTITY_COLUMN) << Qt::AscendingOrder;
    QTest::newRow("quantity descending") << int(ProductTableModel::QUANTITY_COLUMN) << Qt::DescendingOrder;
    QTest::newRow("price descending") << int(ProductTableModel::PRICE_COLUMN) << Qt::DescendingOrder;
}

void TestTableUpdates::whole_sort_matches_row_by_row_placement()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    // Pieces that make long shared beginnings; "€", "я", "µ" and an emoji take three
    // bytes of key per unit, "Iı İi" and case differ only in weight or code unit.
    const QStringList pieces = {QStringLiteral("Kablo "), QStringLiteral("kablo "), QStringLiteral("NYM 3x2,5 mm² "),
                                QStringLiteral("€"),      QStringLiteral("я"),      QStringLiteral("µF "),
                                QStringLiteral("Işık "),  QStringLiteral("ışık "),  QStringLiteral("İĞÜŞÖÇ "),
                                QStringLiteral("a"),      QStringLiteral("A"),      QStringLiteral("\U0001F600"),
                                QStringLiteral("0"),      QStringLiteral("9"),      QStringLiteral(" "),
                                QStringLiteral("â")};
    // A fixed seed gives a repeatable sequence instead of new random rows each run, so a failure
    // can be looked into.
    quint32 seed = 20261216;
    const auto next = [&seed](quint32 bound) {
        // The multiplication is meant to wrap around: unsigned 32-bit arithmetic drops the
        // overflow. The low bits of such a sequence repeat after a few steps, so the lowest eight
        // are shifted away before the remainder is taken.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    std::vector<ProductRow> products;
    for (int id = 1; id <= 400; ++id) {
        // In one case of four the name starts as a copy of an earlier one. With no pieces added it
        // is an exact repeat, with some it is an extension, so the shorter name is a prefix of the
        // longer.
        QString name;
        // Some rows repeat an earlier name whole or extend it, so that ties and prefixes occur.
        if (id > 1 && next(4) == 0)
            name = products[next(quint32(products.size()))].product_name;
        // From 0 to 11 pieces. 0 leaves the name empty or an exact copy; 11 gives texts that can
        // agree well past their first letters.
        const int more = int(next(12));
        for (int k = 0; k < more; ++k)
            name += pieces[int(next(quint32(pieces.size())))];
        // Seven values, -3 to 3, for 400 rows: each occurs many times, so ties are the rule. The
        // negative ones test that the sign is sorted correctly.
        const qint64 quantity = qint64(next(7)) - 3;
        // About one row in three has no price, and the others have one of five values in two
        // currencies, so here too many rows are equal and some have nothing to compare.
        products.push_back(row(id, name, quantity, next(3) ? std::optional<double>(next(5)) : std::nullopt,
                               next(2) ? QStringLiteral("TRY") : QStringLiteral("EUR")));
    }
    // The two ends of the range: a name made only of characters outside the basic plane, which
    // take two code units each, and a name with nothing in it.
    products.push_back(row(401, QStringLiteral("\U0001F600\U0001F600"), 0));
    products.push_back(row(402, QString(), 0));

    ProductTableModel placed;
    // Sorting the empty model fixes column and direction first. Every put_product() after that has
    // to find the right place among the rows already there, so the whole sort is never used on
    // this side.
    placed.sort(column, order);
    for (const ProductRow &p : products)
        placed.put_product(p);
    // One side placed 402 rows one at a time, the other sorted them in one go. Any difference in
    // how the two compare texts shows up as a different order of ids.
    QCOMPARE(ids_in_order(placed), reloaded_order(products, column, order));
}

// A category renamed, then its products moved into another, in several sorts: the rows
// end as a reload of the changed products shows them, in order and in every cell, and
// the selection stays on its products.
void TestTableUpdates::category_change_matches_a_reload_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("store order") << -1 << Qt::AscendingOrder;
    QTest::newRow("category ascending") << int(ProductTableModel::CATEGORY_COLUMN) << Qt::AscendingOrder;
    QTest::newRow("category descending") << int(ProductTableModel::CATEGORY_COLUMN) << Qt::DescendingOrder;
    QTest::newRow("name ascending") << int(ProductTableModel::NAME_COLUMN) << Qt::AscendingOrder;
}

void TestTableUpdates::category_change_matches_a_reload()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    // Takes the row by value and returns the changed copy, so it can wrap a row() call inside the
    // list.
    const auto in = [](ProductRow p, qint64 category, const QString &name) {
        p.category_id = category;
        p.category_name = name;
        return p;
    };
    // Categories 1 "Kablo", 2 "Alet" and 3 "Boya", and products in none. Pense's notes are
    // too long for a row's short positions and İğne has a picture: what follows the
    // category cell must shift with it.
    std::vector<ProductRow> products = {
        in(row(1, "Vida", 5, 1.5), 1, "Kablo"), in(row(2, "Çekiç", 3), 2, "Alet"), row(3, "Bant", 7),
        in(row(4, "Pense", 2, 10), 1, "Kablo"), in(row(5, "Fırça", 9), 3, "Boya"), in(row(6, "Zımpara", 1), 2, "Alet"),
        in(row(7, "İğne", 12), 1, "Kablo"),     row(8, "Ayna", 4),                  in(row(9, "Rulo", 6), 3, "Boya"),
    };
    // Index 3 is Pense and index 6 is İğne. 70000 characters are more than a 16-bit number can
    // count, which ends at 65535.
    products[3].notes = QString(70000, QLatin1Char('n'));
    products[6].image_path = QStringLiteral("resimler/iğne.png");
    ProductTableModel model;
    model.reload([&](const auto &add) {
        for (auto it = products.rbegin(); it != products.rend(); ++it)
            add(*it);
    });
    model.sort(column, order);

    QItemSelectionModel selection(&model);
    for (const qint64 id : {2, 4, 7})
        selection.select(model.index(model.row_of(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Changes the expected list and the model alike. The number of rows changed in the list must
    // be what set_category() returns: the first call below finds ids 1, 4 and 7, so 3.
    const auto change = [&](qint64 from, qint64 to, const QString &name) {
        int count = 0;
        for (ProductRow &p : products) {
            if (p.category_id == from) {
                p.category_id = to;
                p.category_name = name;
                ++count;
            }
        }
        QCOMPARE(model.set_category(from, to, name), count);
        QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
        // The order of ids alone would not show a cell that was mixed up when the category's text
        // changed length. So every cell is compared, with picture path and category id.
        const std::map<qint64, QStringList> shown = cells_by_id(model);
        for (const auto &[id, cells] : reloaded_cells(products)) {
            QVERIFY(shown.count(id) == 1);
            QCOMPARE(shown.at(id), cells);
        }
    };

    // From and to are the same id here, so only the name changes. By category, "Ahize" now comes
    // before "Alet" where "Kablo" came after "Boya", so the group has to move as a whole.
    change(1, 1, QStringLiteral("Ahize")); // renamed: sorted by category, before Alet now
    // A failing QCOMPARE inside the lambda leaves only the lambda. Without this test the function
    // would go on with a model already known to be wrong.
    if (QTest::currentTestFailed())
        return;
    // Category 3 then holds ids 9, 7, 5, 4, 1 in the store's order. The moved rows have to be
    // woven in among Boya's own two, not put in front or behind as a block.
    change(1, 3, QStringLiteral("Boya")); // moved: among Boya's products by the store's order
    if (QTest::currentTestFailed())
        return;
    // Category 1 has no products left, so nothing is changed and the answer is 0.
    QCOMPARE(model.set_category(1, 2, QStringLiteral("Alet")), 0);
    // A re-sort agrees as well: the rows kept their places in the store's order.
    model.sort(-1);
    model.sort(column, order);
    // The rows that moved by category kept their rank in the store's order; otherwise the equal
    // ones would come out differently here.
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));

    std::vector<qint64> selected;
    for (const QModelIndex &index : selection.selectedRows())
        selected.push_back(model.id_at(index.row()));
    std::sort(selected.begin(), selected.end());
    // Two of the three selected products changed category and place, and id 2 stayed in Alet.
    QCOMPARE(selected, (std::vector<qint64>{2, 4, 7}));
    QCOMPARE(resets.count(), 0);
}

void TestTableUpdates::command_changes_only_its_row_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("names");    // the view afterwards: name descending, "a" searched
    QTest::addColumn<QStringList>("selected"); // afterwards
    QTest::addColumn<QString>("panel");        // the detail panel's name afterwards
    // The five names with an "a" in them, from Z to A. Pense has none and never shows.
    const QStringList all = {"Zımpara", "Matkap", "Cıvata", "Bant", "Anahtar"};
    QTest::newRow("stock in") << "stock" << all << QStringList{"Bant", "Matkap"} << "Matkap";
    // "Akü" sorts after "Anahtar" when descending, since k comes before n, so the edited row goes
    // from second place to last and takes the selection with it.
    QTest::newRow("edit moves the row") << "edit" << QStringList{"Zımpara", "Cıvata", "Bant", "Anahtar", "Akü matkabı"}
                                        << QStringList{"Akü matkabı", "Bant"} << "Akü matkabı";
    // The new name "Delgi" has no "a", so the row drops out of the view. The selection shrinks to
    // Bant, and the panel has to change to the product that is left.
    QTest::newRow("edit out of the filter") << "edit-hidden" << QStringList{"Zımpara", "Cıvata", "Bant", "Anahtar"}
                                            << QStringList{"Bant"} << "Bant";
    QTest::newRow("add") << "add" << QStringList{"Zımpara", "Matkap", "Kasa", "Cıvata", "Bant", "Anahtar"}
                         << QStringList{"Bant", "Matkap"} << "Matkap";
    // The copy is longer than "Matkap" and begins with it, so it stands directly above it in
    // descending order. Selection and panel stay on the original.
    QTest::newRow("duplicate") << "duplicate"
                               << QStringList{"Zımpara", "Matkap (Kopya)", "Matkap", "Cıvata", "Bant", "Anahtar"}
                               << QStringList{"Bant", "Matkap"} << "Matkap";
    QTest::newRow("delete") << "delete" << QStringList{"Zımpara", "Cıvata", "Bant", "Anahtar"} << QStringList{"Bant"}
                            << "Bant";
}

void TestTableUpdates::command_changes_only_its_row()
{
    QFETCH(QString, command);
    QFETCH(QStringList, names);
    QFETCH(QStringList, selected);
    QFETCH(QString, panel);
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::DescendingOrder);
    ui.search_input->setText(QStringLiteral("a")); // Pense is filtered out
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN),
             (QStringList{"Zımpara", "Matkap", "Cıvata", "Bant", "Anahtar"}));
    // The order of the names counts: the first becomes the current cell, and the panel shows that
    // product.
    select_names(ui, {"Matkap", "Bant"}); // Matkap first: the commands act on it
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("Matkap"));
    const qint64 matkap_id = db_->get_all_products()[2].id;
    // Guards the fixed position [2] used just above. If the store's order ever changed, the test
    // would stop here and not go on with the wrong product.
    QCOMPARE(db_->get_product_by_id(matkap_id)->product_name, QStringLiteral("Matkap"));

    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);
    if (command == u"stock") {
        // Each handler is set up before its command, because the command blocks in the dialog
        // until the handler has closed it.
        when_modal<StockMovementDialog>([](StockMovementDialog *d) {
            d->quantity_input->setText(QStringLiteral("5"));
            d->ok_button->click();
        });
        stock(*w).open_stock_movement_dialog(MOVEMENT_IN);
    } else if (command.startsWith(u"edit")) {
        const QString name = command == u"edit" ? QStringLiteral("Akü matkabı") : QStringLiteral("Delgi");
        when_modal<ModifyProductDialog>([name](ModifyProductDialog *d) {
            d->name_input->setText(name);
            d->save_button->click();
        });
        products(*w).modify_product(matkap_id);
    } else if (command == u"add") {
        when_modal<AddProductDialog>([](AddProductDialog *d) {
            d->name_input->setText(QStringLiteral("Kasa"));
            d->code_input->setText(QStringLiteral("K-9"));
            d->quantity_input->setText(QStringLiteral("2"));
            d->save_button->click();
        });
        products(*w).open_add_product_dialog();
    } else if (command == u"duplicate") {
        // Only code and quantity are typed. Name and price have to come from the copied product,
        // which the expected "Matkap (Kopya)" and "75,00 EUR" confirm.
        when_modal<AddProductDialog>([](AddProductDialog *d) {
            d->code_input->setText(QStringLiteral("M-2"));
            d->quantity_input->setText(QStringLiteral("1"));
            d->save_button->click();
        });
        products(*w).duplicate_product(matkap_id);
    } else {
        // Answers the question that comes before a deletion with yes.
        prompts_->answers << true;
        products(*w).delete_product(matkap_id);
    }
    // Deleting shows one box, its question; every other command finishes without any.
    QVERIFY2(prompts_->shown.size() == (command == u"delete" ? 1 : 0), "no error box");

    QCOMPARE(resets.count(), 0); // no reload: only the product's row changed
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN), names);
    QCOMPARE(selected_names(ui), selected);
    QCOMPARE(ui.detail_name_label->text(), panel);
    QCOMPARE(ui.search_input->text(), QStringLiteral("a"));
    QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorSection(), int(ProductTableModel::NAME_COLUMN));
    QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The label counts all products in the model, also those hidden by the search.
    QCOMPARE(ui.total_products_label->text(), QStringLiteral("Toplam Ürün: %1").arg(ui.model->rowCount()));
    if (command == u"stock") {
        // 10 in stock and 5 booked in make 15, in the table's cell and in the panel.
        QCOMPARE(cell_of(ui, "Matkap", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("15"));
        QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>15</b>"));
    }
    if (command == u"add")
        QCOMPARE(cell_of(ui, "Kasa", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("2"));
    if (command == u"duplicate")
        QCOMPARE(cell_of(ui, "Matkap (Kopya)", ProductTableModel::PRICE_COLUMN), QStringLiteral("75,00 EUR"));

    // What a full reload from the store shows is what the command left.
    const QStringList all_rows_before = view_column(ui, ProductTableModel::ID_COLUMN);
    // The search is lifted so that the comparison covers Pense too, a row the command should not
    // have touched.
    ui.search_input->setText(QString());
    const QStringList unfiltered = view_column(ui, ProductTableModel::QUANTITY_COLUMN);
    // This reload is finished when the call returns, so the view can be compared at once. Any row
    // the command had left different from the store would change here.
    w->load_products();
    QCOMPARE(view_column(ui, ProductTableModel::QUANTITY_COLUMN), unfiltered);
    ui.search_input->setText(QStringLiteral("a"));
    QCOMPARE(view_column(ui, ProductTableModel::ID_COLUMN), all_rows_before);
    // The selection has now been through a lifted filter, a full reload and the filter set again.
    QCOMPARE(selected_names(ui), selected);
}

void TestTableUpdates::scroll_position_survives_changes()
{
    // Numbered with three digits and leading zeros, such as 007 and 050, so the names sort like
    // numbers. 120 rows are far more than the window can show at once.
    for (int i = 0; i < 120; ++i)
        QVERIFY(db_->add_product(product(QStringLiteral("Parça %1").arg(i, 3, 10, QLatin1Char('0')),
                                         QStringLiteral("Q-%1").arg(i), i)));
    auto w = open();
    const test::WindowParts ui(*w);
    w->resize(900, 420);
    w->show();
    // The table has its final size only once the window is on screen. Scrolling before that would
    // be worked out for another height.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Store order, newest first: a new product goes in above everything shown.
    select_names(ui, {"Parça 050"});
    // Lets pending layout work finish, so that it cannot move the view after the scrolling.
    QApplication::processEvents();
    ui.product_table->scrollTo(ui.product_table->selectionModel()->selectedRows(1).first(),
                               QAbstractItemView::PositionAtTop);
    // Checks the starting point. If the scrolling had not worked, the comparisons further down
    // would prove nothing.
    QCOMPARE(top_name(ui), QStringLiteral("Parça 050"));

    when_modal<AddProductDialog>([](AddProductDialog *d) {
        d->name_input->setText(QStringLiteral("Yeni parça"));
        d->code_input->setText(QStringLiteral("Y-1"));
        d->quantity_input->setText(QStringLiteral("1"));
        d->save_button->click();
    });
    products(*w).open_add_product_dialog();
    // The new row went in at the very top, so every row below moved down by one. The next check
    // asks that the view moved with them, keeping the same product at the top instead of the same
    // row number.
    QCOMPARE(ui.proxy_model->index(0, ProductTableModel::NAME_COLUMN).data().toString(), QStringLiteral("Yeni parça"));
    QCOMPARE(top_name(ui), QStringLiteral("Parça 050"));
    QCOMPARE(selected_names(ui), QStringList{"Parça 050"});

    // F5 and a change by another connection keep it too.
    w->load_products();
    QCOMPARE(top_name(ui), QStringLiteral("Parça 050"));
    {
        // The second connection is closed at the end of the block, so its write is finished before
        // the window looks for it.
        Database other(db_->db_file());
        QVERIFY(other.add_product(product(QStringLiteral("Başkasının parçası"), QStringLiteral("B-9"), 1)));
    }
    // The spy is set up before the check starts the reload, so the signal cannot be missed.
    QSignalSpy reloaded(w.get(), &MainWindow::products_reloaded);
    QVERIFY(check_outside_changes(*w)); // reads on a worker thread
    QVERIFY(reloaded.wait(30000));
    QCOMPARE(ui.proxy_model->index(0, ProductTableModel::NAME_COLUMN).data().toString(),
             QStringLiteral("Başkasının parçası"));
    QCOMPARE(top_name(ui), QStringLiteral("Parça 050"));
    QCOMPARE(selected_names(ui), QStringList{"Parça 050"});
    // The current cell is separate from the selection and has to be carried over a reload by
    // itself; the arrow keys go on from it.
    QCOMPARE(ui.product_table->selectionModel()->currentIndex().siblingAtColumn(2).data().toString(),
             QStringLiteral("Parça 050"));
}

void TestTableUpdates::f5_reloads_on_a_worker_without_losing_a_command()
{
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::AscendingOrder);
    select_names(ui, {"Bant"});
    const qint64 bant = db_->get_all_products()[4].id;
    {
        Database other(db_->db_file());
        // 7 and 50 make 57 in the file, while the window still shows 7.
        QVERIFY(other.update_stock(bant, 50, MOVEMENT_IN).success);
    }
    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);
    ui.refresh_btn->click();
    // The click only starts the reload. The worker may be done, but its result cannot be taken
    // over before this thread handles events again.
    QVERIFY(w->reload_running());
    // A booking made while the worker reads: whether the reload is shown before it or
    // read again after it, the table ends with both.
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText(QStringLiteral("1"));
        d->ok_button->click();
    });
    stock(*w).open_stock_movement_dialog(MOVEMENT_IN);
    // Runs the event loop until no reload is left, including one that was started again because of
    // the booking.
    QTRY_VERIFY_WITH_TIMEOUT(!w->reload_running(), 30000);
    // At least one and not exactly one: a reload overtaken by the booking may be repeated.
    QVERIFY(resets.count() >= 1);
    // 7 + 50 from the other connection + 1 booked here. 57 would mean that the late reload wiped
    // out the booking, and 8 that the change from outside was never read.
    QCOMPARE(cell_of(ui, "Bant", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("58"));
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>58</b>"));
    QCOMPARE(selected_names(ui), QStringList{"Bant"});
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN),
             (QStringList{"Anahtar", "Bant", "Cıvata", "Matkap", "Pense", "Zımpara"}));
    QVERIFY(prompts_->shown.isEmpty());
}

// Bağlantı holds Anahtar, Cıvata and Pense; Alet holds Matkap and Zımpara; Bant has no
// category. Pense and Matkap are selected. A rename makes Bağlantı "Ahşap"; a move puts its
// products into Alet.
void TestTableUpdates::category_commands_change_only_their_rows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("column"); // sorted by; -1 is the store's order, newest first
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("filter"); // the category chosen in the filter; empty for all
    QTest::addColumn<QStringList>("names"); // the view afterwards
    QTest::addColumn<QStringList>("selected");
    const int category = ProductTableModel::CATEGORY_COLUMN;
    const QStringList both = {"Matkap", "Pense"};
    // Products without a category come first when ascending, so Bant leads. "Ahşap" then comes
    // before "Alet", and inside each category the newest product stands first.
    QTest::newRow("rename, by category up") << "rename" << category << Qt::AscendingOrder << ""
                                            << QStringList{"Bant", "Pense", "Cıvata", "Anahtar", "Zımpara", "Matkap"}
                                            << both;
    // The categories turn round, but inside each one the newest is still first: Zımpara before
    // Matkap, Pense before Cıvata. Descending order does not reverse equal rows.
    QTest::newRow("rename, by category down") << "rename" << category << Qt::DescendingOrder << ""
                                              << QStringList{"Zımpara", "Matkap", "Pense", "Cıvata", "Anahtar", "Bant"}
                                              << both;
    QTest::newRow("rename the chosen one") << "rename" << -1 << Qt::AscendingOrder << "Bağlantı"
                                           << QStringList{"Pense", "Cıvata", "Anahtar"} << QStringList{"Pense"};
    // All five products are now in Alet and equal in the sorted column, so the order of adding
    // alone decides, and the two groups end up mixed.
    QTest::newRow("move, by category up") << "move" << category << Qt::AscendingOrder << ""
                                          << QStringList{"Bant", "Zımpara", "Pense", "Matkap", "Cıvata", "Anahtar"}
                                          << both;
    QTest::newRow("move, by name down") << "move" << int(ProductTableModel::NAME_COLUMN) << Qt::DescendingOrder << ""
                                        << QStringList{"Zımpara", "Pense", "Matkap", "Cıvata", "Bant", "Anahtar"}
                                        << both;
    // The filter hides Pense when the rows are selected, so only Matkap is. The three products
    // that move in appear in the view but must not be selected.
    QTest::newRow("move into the chosen one") << "move" << -1 << Qt::AscendingOrder << "Alet"
                                              << QStringList{"Zımpara", "Pense", "Matkap", "Cıvata", "Anahtar"}
                                              << QStringList{"Matkap"};
    // Every visible product leaves the chosen category, so view and selection are both empty at
    // the end.
    QTest::newRow("move out of the chosen one") << "move" << -1 << Qt::AscendingOrder << "Bağlantı" << QStringList{}
                                                << QStringList{};
}

void TestTableUpdates::category_commands_change_only_their_rows()
{
    QFETCH(QString, command);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, filter);
    QFETCH(QStringList, names);
    QFETCH(QStringList, selected);
    QVERIFY(db_->add_category(QStringLiteral("Bağlantı")));
    QVERIFY(db_->add_category(QStringLiteral("Alet")));
    qint64 baglanti = 0, alet = 0;
    // There are two categories, so whichever is not Alet is Bağlantı. The names decide, not the
    // order in which the store returns them.
    for (const CategoryRow &c : db_->get_all_categories())
        (c.category_name == u"Alet" ? alet : baglanti) = c.id;
    put_in_category(*db_, baglanti, {"Anahtar", "Cıvata", "Pense"});
    put_in_category(*db_, alet, {"Matkap", "Zımpara"});
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    // For -1 nothing is called and the table keeps the store's order.
    if (column >= 0)
        ui.product_table->sortByColumn(column, order);
    if (!filter.isEmpty())
        ui.category_filter_combo->setCurrentIndex(ui.category_filter_combo->findText(filter));
    select_names(ui, {"Pense", "Matkap"});
    // Taken from the model and not the view, so rows hidden by the filter are compared too.
    const std::map<qint64, QStringList> before = cells_by_id(*ui.model);
    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);

    const bool rename = command == u"rename";
    if (rename) {
        // Answers are used up in the order of the questions: for a rename the category and then
        // its new name, for a move the source and then the target.
        prompts_->item_answers << QStringLiteral("Bağlantı");
        prompts_->text_answers << QStringLiteral("Ahşap");
        test::named(*w, "cat_rename_action")->trigger();
    } else {
        prompts_->item_answers << QStringLiteral("Bağlantı") << QStringLiteral("Alet");
        test::named(*w, "cat_reassign_action")->trigger();
    }
    // The report of success is the one box shown; an error would have another kind and title.
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, ui::Prompts::Kind::Information);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Başarılı"));

    // Nothing was read again, not even on a worker.
    QVERIFY(!w->reload_running());
    QCOMPARE(resets.count(), 0);
    // Bağlantı's rows have the new category in its cell; every other cell and row is as it was.
    const std::map<qint64, QStringList> after = cells_by_id(*ui.model);
    QCOMPARE(after.size(), before.size());
    const int category = ProductTableModel::CATEGORY_COLUMN;
    // The loop variable is a copy, so the expected cells can be rewritten without changing the map
    // they came from.
    for (auto [id, cells] : before) {
        if (cells[category] == u"Bağlantı") {
            cells[category] = rename ? QStringLiteral("Ahşap") : QStringLiteral("Alet");
            // A rename keeps the id and changes only the text; a move changes both.
            cells.last() = QString::number(rename ? baglanti : alet);
        }
        QCOMPARE(after.at(id), cells);
    }
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN), names);
    QCOMPARE(selected_names(ui), selected);
    if (column >= 0) {
        QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorSection(), column);
        QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorOrder(), order);
    }
    // The panel shows its product as the table now does.
    const QString panel = ui.detail_name_label->text();
    // With nothing selected the panel shows "-" in every field, and there is no row to compare it
    // with.
    QCOMPARE(ui.detail_category_label->text(), panel == u"-" ? panel : cell_of(ui, panel, category));
    // The lists of categories follow; a chosen category stays chosen, under its new name.
    QCOMPARE(combo_entries(ui.category_filter_combo),
             rename ? (QStringList{"Tüm Kategoriler", "Ahşap", "Alet"}) : (QStringList{"Tüm Kategoriler", "Alet", "Bağlantı"}));
    QCOMPARE(ui.category_filter_combo->currentText(), filter.isEmpty()                  ? QStringLiteral("Tüm Kategoriler")
                                                      : rename && filter == u"Bağlantı" ? QStringLiteral("Ahşap")
                                                                                        : filter);

    // The window's own write is no change from elsewhere.
    QVERIFY(check_outside_changes(*w));
    // Had the check taken the command's write for one from outside, a reload would be running now.
    QVERIFY(!w->reload_running());
    QCOMPARE(resets.count(), 0);
    // A full reload from the store shows the same.
    w->load_products();
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN), names);
    // The cells the command wrote into the model equal those read from the store, for all products
    // and not only the visible ones.
    QVERIFY(cells_by_id(*ui.model) == after);
    QCOMPARE(selected_names(ui), selected);
}

void TestTableUpdates::deleting_an_empty_category_reloads_nothing()
{
    QVERIFY(db_->add_category(QStringLiteral("Boş")));
    QVERIFY(db_->add_category(QStringLiteral("Alet")));
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    select_names(ui, {"Matkap"});
    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);
    QSignalSpy reloaded(w.get(), &MainWindow::products_reloaded);
    // Two questions are answered: which category, and whether to delete it.
    prompts_->item_answers << QStringLiteral("Boş");
    prompts_->answers << true;
    test::named(*w, "cat_delete_action")->trigger();

    // The first box is the question and the second the report that it was done.
    QCOMPARE(prompts_->shown.size(), 2);
    QCOMPARE(prompts_->shown[1].text, QStringLiteral("Kategori silindi."));
    QCOMPARE(combo_entries(ui.category_filter_combo), (QStringList{"Tüm Kategoriler", "Alet"}));
    QVERIFY(!w->reload_running());
    QTest::qWait(50); // a reload would post its end
    QCOMPARE(resets.count(), 0);
    // Both signals are watched because they tell different things: one that the model was rebuilt,
    // the other that a reload came to its end.
    QCOMPARE(reloaded.count(), 0);
    QCOMPARE(ui.model->rowCount(), 6);
    QCOMPARE(selected_names(ui), QStringList{"Matkap"});
}

// Past the limit the commands leave the rows to a reload on a worker.
void TestTableUpdates::category_of_many_products_is_read_again_on_a_worker()
{
    QVERIFY(db_->add_category(QStringLiteral("Toplu")));
    const qint64 toplu = db_->get_all_categories().front().id;
    // One product more than the commands still update row by row, so this is the smallest number
    // that takes the other way. Reading the constant keeps the test at that edge if the limit
    // changes.
    const qint64 many = CategoryCommands::MAX_ROW_UPDATES + 1;
    // One statement counts from 1 to the given number and inserts a product for each, which is
    // much faster than adding them one by one. It runs before the window opens, so the window
    // loads them all at the start.
    sql::Statement insert(db_->connection(),
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                          "INSERT INTO products (product_name, product_code, quantity, category_id) "
                          "SELECT 'Toplu ' || i, 'T-' || i, i, ?2 FROM n");
    insert.bind(1, std::int64_t(many)).bind(2, std::int64_t(toplu)).run();
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    select_names(ui, {"Matkap"});
    QSignalSpy reloaded(w.get(), &MainWindow::products_reloaded);
    prompts_->item_answers << QStringLiteral("Toplu");
    prompts_->text_answers << QStringLiteral("Yığın");
    test::named(*w, "cat_rename_action")->trigger();
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Başarılı"));
    // The command has returned and reported success, but the rows are still being read. The
    // category lists are already up to date, as they do not depend on the reload.
    QVERIFY(w->reload_running());
    QCOMPARE(combo_entries(ui.category_filter_combo), (QStringList{"Tüm Kategoriler", "Yığın"}));

    QVERIFY(reloaded.wait(30000));
    qint64 renamed = 0;
    for (int r = 0; r < ui.model->rowCount(); ++r)
        renamed += ui.model->cell(r, ProductTableModel::CATEGORY_COLUMN) == u"Yığın";
    QCOMPARE(renamed, many);
    // Matkap is in none of the renamed rows, yet its selection has to survive the rebuilding of
    // the whole model.
    QCOMPARE(selected_names(ui), QStringList{"Matkap"});
}

// ------------------------------------------------------------------ elsewhere

void TestTableUpdates::another_connections_change_is_reloaded()
{
    auto w = open();
    const test::WindowParts ui(*w);
    w->show();
    ui.product_table->sortByColumn(ProductTableModel::QUANTITY_COLUMN, Qt::AscendingOrder);
    ui.search_input->setText(QStringLiteral("a"));
    select_names(ui, {"Bant"});
    const qint64 bant = db_->get_all_products()[4].id;
    QCOMPARE(db_->get_product_by_id(bant)->product_name, QStringLiteral("Bant"));
    {
        // Another copy of the program, on the same file.
        Database other(db_->db_file());
        // 7 + 50 = 57 moves Bant from the front of the ascending quantities to a place near the
        // end.
        QVERIFY(other.update_stock(bant, 50, MOVEMENT_IN).success);
        QVERIFY(other.add_product(product(QStringLiteral("Kanca"), QStringLiteral("K-5"), 8)));
    }
    // Nobody asks: the window's own check finds it within a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(cell_of(ui, "Bant", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("57"), 30000);
    // The quantities are 4, 8, 10, 40, 57 and 100. Kanca is new and passes the search; Pense, with
    // 3, would come first but has no "a".
    QCOMPARE(view_column(ui, ProductTableModel::NAME_COLUMN),
             (QStringList{"Anahtar", "Kanca", "Matkap", "Zımpara", "Bant", "Cıvata"}));
    QCOMPARE(selected_names(ui), QStringList{"Bant"});
    // The panel is refreshed with the table, though neither the user nor a command asked for it.
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>57</b>"));
    QCOMPARE(ui.search_input->text(), QStringLiteral("a"));
}

void TestTableUpdates::own_writes_and_quiet_stores_cause_no_reload()
{
    auto w = open();
    const test::WindowParts ui(*w);
    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);
    // Nothing was written since the window loaded its rows, so the first check must find nothing.
    QVERIFY(check_outside_changes(*w));
    QCOMPARE(resets.count(), 0);
    // The window's own connection writing is no change from elsewhere.
    select_names(ui, {"Pense"});
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText(QStringLiteral("1"));
        d->ok_button->click();
    });
    stock(*w).open_stock_movement_dialog(MOVEMENT_IN);
    // 3 and 1 make 4. The booking did reach the store, so the check that follows has a real write
    // to tell apart from an outside one.
    QCOMPARE(cell_of(ui, "Pense", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("4"));
    QVERIFY(check_outside_changes(*w));
    QCOMPARE(resets.count(), 0);
    // A failing store is only logged: nobody asked for the check.
    db_->close();
    // True means only that the slot was called. Its failure on the closed store must show in no
    // box, and the six rows loaded earlier must stay.
    QVERIFY(check_outside_changes(*w));
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(ui.model->rowCount(), 6);
}

void TestTableUpdates::activation_looks_for_changes()
{
    auto w = open();
    const test::WindowParts ui(*w);
    // The timer's own check would find the change sooner or later and hide a window that does
    // nothing when activated.
    test::named<QTimer>(*w, "OutsideChangeTimer")->stop(); // only the activation may find it
    QSignalSpy resets(ui.model, &QAbstractItemModel::modelReset);
    {
        Database other(db_->db_file());
        QVERIFY(other.add_product(product(QStringLiteral("Kanca"), QStringLiteral("K-5"), 8)));
    }
    QTest::qWait(50);
    // With the timer stopped and the window not yet shown, nothing has looked for the change. The
    // count of 1 below therefore belongs to the activation.
    QCOMPARE(resets.count(), 0);
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // The rows are read on a worker after the window becomes active, so the reset comes some time
    // later and has to be waited for. Exactly one is expected, although showing and activating may
    // cause several events.
    QTRY_COMPARE(resets.count(), 1);
    // The six products from init() and the one added by the other connection.
    QCOMPARE(ui.model->rowCount(), 7);
}

TARVIK_GUI_TEST_MAIN(TestTableUpdates)
#include "test_table_updates.moc"
