// How the product table follows changes: a command changes only its product's row, a
// full reload (F5) and a reload for a change made by another connection keep what the
// user sees (selection, current cell, sort, filter, scroll position). A full reload from
// the store is the yardstick for the rows a command leaves behind.

#include "app/paths.h"
#include "store/database.h"
#include "tests/modal_dialogs.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "ui/dialogs/product_dialog.h"
#include "ui/dialogs/stock_movement_dialog.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QApplication>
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
#include <memory>
#include <vector>

using namespace tarvik;
using tarvik::test::when_modal;

namespace {

ProductFormData product(const QString &name, const QString &code, std::int64_t quantity, double price = 0,
                        const QString &currency = QStringLiteral("TRY"))
{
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
    ProductRow p;
    p.id = id;
    p.product_name = name;
    p.product_code = QStringLiteral("C-%1").arg(id);
    p.quantity = quantity;
    p.price = price;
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
    std::sort(products.begin(), products.end(), [](const ProductRow &a, const ProductRow &b) { return a.id > b.id; });
    ProductTableModel fresh;
    fresh.reload([&products](const auto &add) {
        for (const ProductRow &p : products)
            add(p);
    });
    fresh.sort(column, order);
    return ids_in_order(fresh);
}

QStringList view_column(MainWindow &w, int column)
{
    QStringList texts;
    for (int r = 0; r < w.proxy_model->rowCount(); ++r)
        texts << w.proxy_model->index(r, column).data().toString();
    return texts;
}

QStringList selected_names(MainWindow &w)
{
    QStringList names;
    for (const QModelIndex &index : w.product_table->selectionModel()->selectedRows(ProductTableModel::NAME_COLUMN))
        names << index.data().toString();
    names.sort();
    return names;
}

QString cell_of(MainWindow &w, const QString &name, int column)
{
    for (int r = 0; r < w.proxy_model->rowCount(); ++r) {
        if (w.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString() == name)
            return w.proxy_model->index(r, column).data().toString();
    }
    return QStringLiteral("(not shown)");
}

// Selects the rows as clicks with Ctrl would; the first one becomes the current cell.
void select_names(MainWindow &w, const QStringList &names)
{
    QItemSelectionModel *selection = w.product_table->selectionModel();
    selection->clearSelection();
    for (const QString &name : names) {
        for (int r = 0; r < w.proxy_model->rowCount(); ++r) {
            if (w.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString() != name)
                continue;
            const QModelIndex cell = w.proxy_model->index(r, 1);
            selection->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            if (name == names.first())
                selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        }
    }
}

QString top_name(MainWindow &w)
{
    return w.product_table->indexAt(QPoint(1, 1)).siblingAtColumn(ProductTableModel::NAME_COLUMN).data().toString();
}

} // namespace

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

    // The window's commands
    void command_changes_only_its_row_data();
    void command_changes_only_its_row();
    void scroll_position_survives_changes();
    void f5_reloads_on_a_worker_without_losing_a_command();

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
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QDir(dir_).filePath(QStringLiteral("no-resources")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    db_ = std::make_unique<Database>(QDir(dir_).filePath(QStringLiteral("stok.db")));
    for (const ProductFormData &p : {product("Anahtar", "A-1", 4), product("Bant", "B-1", 7, 2.5),
                                     product("Cıvata", "C-1", 100), product("Matkap", "M-1", 10, 75, "EUR"),
                                     product("Pense", "P-1", 3), product("Zımpara", "Z-1", 40)})
        QVERIFY(db_->add_product(p));
}

void TestTableUpdates::cleanup()
{
    prompts_.reset();
    db_.reset();
}

std::unique_ptr<MainWindow> TestTableUpdates::open()
{
    auto w = std::make_unique<MainWindow>(*db_, QStringLiteral("zelvoran"));
    w->resize(1200, 700);
    return w;
}

// ------------------------------------------------------------------ model

void TestTableUpdates::row_changes_match_a_reload_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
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
        for (auto it = products.rbegin(); it != products.rend(); ++it)
            add(*it);
    });
    model.sort(column, order);
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));

    // Selected rows follow their products through every change.
    QItemSelectionModel selection(&model);
    for (const qint64 id : {3, 7, 10})
        selection.select(model.index(model.row_of(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const auto selected_ids = [&] {
        std::vector<qint64> ids;
        for (const QModelIndex &index : selection.selectedRows())
            ids.push_back(model.id_at(index.row()));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const auto replace = [&](const ProductRow &p) {
        auto it = std::find_if(products.begin(), products.end(), [&](const ProductRow &q) { return q.id == p.id; });
        if (it == products.end())
            products.push_back(p);
        else
            *it = p;
        model.put_product(p);
    };

    replace(row(7, "Zeytin", 1, 0.1));          // a selected row that moves far
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    replace(row(5, "Çekiç", 6, 1.5));           // a tie broken differently
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    replace(row(6, "Kanca", 5, 1.5));           // new, in the middle of the store's order
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    replace(row(13, "Ayna", 300, 2));           // new, newest
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    QVERIFY(model.remove_product(1));
    products.erase(products.begin());
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));
    QVERIFY(!model.remove_product(1));
    // A re-sort after the changes agrees as well (the store's order is still right).
    model.sort(-1);
    model.sort(column, order);
    QCOMPARE(ids_in_order(model), reloaded_order(products, column, order));

    QCOMPARE(selected_ids(), (std::vector<qint64>{3, 7, 10}));
    QCOMPARE(model.index(model.row_of(7), ProductTableModel::NAME_COLUMN).data().toString(), QStringLiteral("Zeytin"));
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
    quint32 seed = 20261216;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    std::vector<ProductRow> products;
    for (int id = 1; id <= 400; ++id) {
        QString name;
        // Some rows repeat an earlier name whole or extend it, so that ties and prefixes occur.
        if (id > 1 && next(4) == 0)
            name = products[next(quint32(products.size()))].product_name;
        const int more = int(next(12));
        for (int k = 0; k < more; ++k)
            name += pieces[int(next(quint32(pieces.size())))];
        const qint64 quantity = qint64(next(7)) - 3;
        products.push_back(row(id, name, quantity, next(3) ? std::optional<double>(next(5)) : std::nullopt,
                               next(2) ? QStringLiteral("TRY") : QStringLiteral("EUR")));
    }
    products.push_back(row(401, QStringLiteral("\U0001F600\U0001F600"), 0));
    products.push_back(row(402, QString(), 0));

    ProductTableModel placed;
    placed.sort(column, order);
    for (const ProductRow &p : products)
        placed.put_product(p);
    QCOMPARE(ids_in_order(placed), reloaded_order(products, column, order));
}

void TestTableUpdates::command_changes_only_its_row_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("names");    // the view afterwards: name descending, "a" searched
    QTest::addColumn<QStringList>("selected"); // afterwards
    QTest::addColumn<QString>("panel");        // the detail panel's name afterwards
    const QStringList all = {"Zımpara", "Matkap", "Cıvata", "Bant", "Anahtar"};
    QTest::newRow("stock in") << "stock" << all << QStringList{"Bant", "Matkap"} << "Matkap";
    QTest::newRow("edit moves the row") << "edit" << QStringList{"Zımpara", "Cıvata", "Bant", "Anahtar", "Akü matkabı"}
                                        << QStringList{"Akü matkabı", "Bant"} << "Akü matkabı";
    QTest::newRow("edit out of the filter") << "edit-hidden" << QStringList{"Zımpara", "Cıvata", "Bant", "Anahtar"}
                                            << QStringList{"Bant"} << "Bant";
    QTest::newRow("add") << "add" << QStringList{"Zımpara", "Matkap", "Kasa", "Cıvata", "Bant", "Anahtar"}
                         << QStringList{"Bant", "Matkap"} << "Matkap";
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
    w->show();
    w->product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::DescendingOrder);
    w->search_input->setText(QStringLiteral("a")); // Pense is filtered out
    QCOMPARE(view_column(*w, ProductTableModel::NAME_COLUMN),
             (QStringList{"Zımpara", "Matkap", "Cıvata", "Bant", "Anahtar"}));
    select_names(*w, {"Matkap", "Bant"}); // Matkap first: the commands act on it
    QCOMPARE(w->detail_name_label->text(), QStringLiteral("Matkap"));
    const QString matkap_id = QString::number(db_->get_all_products()[2].id);
    QCOMPARE(db_->get_product_by_id(matkap_id.toLongLong())->product_name, QStringLiteral("Matkap"));

    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    if (command == u"stock") {
        when_modal<StockMovementDialog>([](StockMovementDialog *d) {
            d->quantity_input->setText(QStringLiteral("5"));
            d->ok_button->click();
        });
        w->open_stock_movement_dialog(MOVEMENT_IN);
    } else if (command.startsWith(u"edit")) {
        const QString name = command == u"edit" ? QStringLiteral("Akü matkabı") : QStringLiteral("Delgi");
        when_modal<ModifyProductDialog>([name](ModifyProductDialog *d) {
            d->name_input->setText(name);
            d->save_button->click();
        });
        w->modify_product(matkap_id);
    } else if (command == u"add") {
        when_modal<AddProductDialog>([](AddProductDialog *d) {
            d->name_input->setText(QStringLiteral("Kasa"));
            d->code_input->setText(QStringLiteral("K-9"));
            d->quantity_input->setText(QStringLiteral("2"));
            d->save_button->click();
        });
        w->open_add_product_dialog();
    } else if (command == u"duplicate") {
        when_modal<AddProductDialog>([](AddProductDialog *d) {
            d->code_input->setText(QStringLiteral("M-2"));
            d->quantity_input->setText(QStringLiteral("1"));
            d->save_button->click();
        });
        w->duplicate_product(matkap_id);
    } else {
        prompts_->answers << true;
        w->delete_product(matkap_id);
    }
    QVERIFY2(prompts_->shown.size() == (command == u"delete" ? 1 : 0), "no error box");

    QCOMPARE(resets.count(), 0); // no reload: only the product's row changed
    QCOMPARE(view_column(*w, ProductTableModel::NAME_COLUMN), names);
    QCOMPARE(selected_names(*w), selected);
    QCOMPARE(w->detail_name_label->text(), panel);
    QCOMPARE(w->search_input->text(), QStringLiteral("a"));
    QCOMPARE(w->product_table->horizontalHeader()->sortIndicatorSection(), int(ProductTableModel::NAME_COLUMN));
    QCOMPARE(w->product_table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(w->total_products_label->text(), QStringLiteral("Toplam Ürün: %1").arg(w->model->rowCount()));
    if (command == u"stock") {
        QCOMPARE(cell_of(*w, "Matkap", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("15"));
        QCOMPARE(w->detail_stock_label->text(), QStringLiteral("<b>15</b>"));
    }
    if (command == u"add")
        QCOMPARE(cell_of(*w, "Kasa", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("2"));
    if (command == u"duplicate")
        QCOMPARE(cell_of(*w, "Matkap (Kopya)", ProductTableModel::PRICE_COLUMN), QStringLiteral("75,00 EUR"));

    // What a full reload from the store shows is what the command left.
    const QStringList all_rows_before = view_column(*w, ProductTableModel::ID_COLUMN);
    w->search_input->setText(QString());
    const QStringList unfiltered = view_column(*w, ProductTableModel::QUANTITY_COLUMN);
    w->load_products();
    QCOMPARE(view_column(*w, ProductTableModel::QUANTITY_COLUMN), unfiltered);
    w->search_input->setText(QStringLiteral("a"));
    QCOMPARE(view_column(*w, ProductTableModel::ID_COLUMN), all_rows_before);
    QCOMPARE(selected_names(*w), selected);
}

void TestTableUpdates::scroll_position_survives_changes()
{
    for (int i = 0; i < 120; ++i)
        QVERIFY(db_->add_product(product(QStringLiteral("Parça %1").arg(i, 3, 10, QLatin1Char('0')),
                                         QStringLiteral("Q-%1").arg(i), i)));
    auto w = open();
    w->resize(900, 420);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Store order, newest first: a new product goes in above everything shown.
    select_names(*w, {"Parça 050"});
    QApplication::processEvents();
    w->product_table->scrollTo(w->product_table->selectionModel()->selectedRows(1).first(),
                               QAbstractItemView::PositionAtTop);
    QCOMPARE(top_name(*w), QStringLiteral("Parça 050"));

    when_modal<AddProductDialog>([](AddProductDialog *d) {
        d->name_input->setText(QStringLiteral("Yeni parça"));
        d->code_input->setText(QStringLiteral("Y-1"));
        d->quantity_input->setText(QStringLiteral("1"));
        d->save_button->click();
    });
    w->open_add_product_dialog();
    QCOMPARE(w->proxy_model->index(0, ProductTableModel::NAME_COLUMN).data().toString(), QStringLiteral("Yeni parça"));
    QCOMPARE(top_name(*w), QStringLiteral("Parça 050"));
    QCOMPARE(selected_names(*w), QStringList{"Parça 050"});

    // F5 and a change by another connection keep it too.
    w->load_products();
    QCOMPARE(top_name(*w), QStringLiteral("Parça 050"));
    {
        Database other(db_->db_file());
        QVERIFY(other.add_product(product(QStringLiteral("Başkasının parçası"), QStringLiteral("B-9"), 1)));
    }
    QSignalSpy reloaded(w.get(), &MainWindow::products_reloaded);
    w->check_outside_changes(); // reads on a worker thread
    QVERIFY(reloaded.wait(30000));
    QCOMPARE(w->proxy_model->index(0, ProductTableModel::NAME_COLUMN).data().toString(),
             QStringLiteral("Başkasının parçası"));
    QCOMPARE(top_name(*w), QStringLiteral("Parça 050"));
    QCOMPARE(selected_names(*w), QStringList{"Parça 050"});
    QCOMPARE(w->product_table->selectionModel()->currentIndex().siblingAtColumn(2).data().toString(),
             QStringLiteral("Parça 050"));
}

void TestTableUpdates::f5_reloads_on_a_worker_without_losing_a_command()
{
    auto w = open();
    w->show();
    w->product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::AscendingOrder);
    select_names(*w, {"Bant"});
    const qint64 bant = db_->get_all_products()[4].id;
    {
        Database other(db_->db_file());
        QVERIFY(other.update_stock(bant, 50, MOVEMENT_IN).success);
    }
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    w->refresh_btn->click();
    QVERIFY(w->reload_running());
    // A booking made while the worker reads: whether the reload is shown before it or
    // read again after it, the table ends with both.
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText(QStringLiteral("1"));
        d->ok_button->click();
    });
    w->open_stock_movement_dialog(MOVEMENT_IN);
    QTRY_VERIFY_WITH_TIMEOUT(!w->reload_running(), 30000);
    QVERIFY(resets.count() >= 1);
    QCOMPARE(cell_of(*w, "Bant", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("58"));
    QCOMPARE(w->detail_stock_label->text(), QStringLiteral("<b>58</b>"));
    QCOMPARE(selected_names(*w), QStringList{"Bant"});
    QCOMPARE(view_column(*w, ProductTableModel::NAME_COLUMN),
             (QStringList{"Anahtar", "Bant", "Cıvata", "Matkap", "Pense", "Zımpara"}));
    QVERIFY(prompts_->shown.isEmpty());
}

// ------------------------------------------------------------------ elsewhere

void TestTableUpdates::another_connections_change_is_reloaded()
{
    auto w = open();
    w->show();
    w->product_table->sortByColumn(ProductTableModel::QUANTITY_COLUMN, Qt::AscendingOrder);
    w->search_input->setText(QStringLiteral("a"));
    select_names(*w, {"Bant"});
    const qint64 bant = db_->get_all_products()[4].id;
    QCOMPARE(db_->get_product_by_id(bant)->product_name, QStringLiteral("Bant"));
    {
        // Another copy of the program, on the same file.
        Database other(db_->db_file());
        QVERIFY(other.update_stock(bant, 50, MOVEMENT_IN).success);
        QVERIFY(other.add_product(product(QStringLiteral("Kanca"), QStringLiteral("K-5"), 8)));
    }
    // Nobody asks: the window's own check finds it within a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(cell_of(*w, "Bant", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("57"), 30000);
    QCOMPARE(view_column(*w, ProductTableModel::NAME_COLUMN),
             (QStringList{"Anahtar", "Kanca", "Matkap", "Zımpara", "Bant", "Cıvata"}));
    QCOMPARE(selected_names(*w), QStringList{"Bant"});
    QCOMPARE(w->detail_stock_label->text(), QStringLiteral("<b>57</b>"));
    QCOMPARE(w->search_input->text(), QStringLiteral("a"));
}

void TestTableUpdates::own_writes_and_quiet_stores_cause_no_reload()
{
    auto w = open();
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    w->check_outside_changes();
    QCOMPARE(resets.count(), 0);
    // The window's own connection writing is no change from elsewhere.
    select_names(*w, {"Pense"});
    when_modal<StockMovementDialog>([](StockMovementDialog *d) {
        d->quantity_input->setText(QStringLiteral("1"));
        d->ok_button->click();
    });
    w->open_stock_movement_dialog(MOVEMENT_IN);
    QCOMPARE(cell_of(*w, "Pense", ProductTableModel::QUANTITY_COLUMN), QStringLiteral("4"));
    w->check_outside_changes();
    QCOMPARE(resets.count(), 0);
    // A failing store is only logged: nobody asked for the check.
    db_->close();
    w->check_outside_changes();
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(w->model->rowCount(), 6);
}

void TestTableUpdates::activation_looks_for_changes()
{
    auto w = open();
    w->outside_change_timer->stop(); // only the activation may find it
    QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
    {
        Database other(db_->db_file());
        QVERIFY(other.add_product(product(QStringLiteral("Kanca"), QStringLiteral("K-5"), 8)));
    }
    QTest::qWait(50);
    QCOMPARE(resets.count(), 0);
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_COMPARE(resets.count(), 1);
    QCOMPARE(w->model->rowCount(), 7);
}

TARVIK_GUI_TEST_MAIN(TestTableUpdates)
#include "test_table_updates.moc"
