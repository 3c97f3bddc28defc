/*
 * Tests the stock program's main window together with its table model, filter proxy, cell delegate
 * and search-pattern rewriting. Window tests share a fixture of two categories and five products
 * in a database on disk: they open a window on it, reach its widgets through test::WindowParts,
 * act as a user would and compare what the table, labels and menus then show. Other tests leave
 * the window out and feed rows straight into a ProductTableModel, or call the delegate or the
 * pattern function directly. Expected lists lean on the order in which the fixture adds its
 * products, because the store lists the newest first.
 */
#include "base/paths.h"
#include "base/turkish_text.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/recording_prompts.h"
#include "tests/store_test_helpers.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_table_delegate.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>

#include <memory>

using namespace tarvik;

namespace {

// Names in the order the table shows them, after filtering and sorting. It reads the proxy, not
// the model, so a row the filter drops is absent here while ui.model still counts it.
QStringList visible_names(const test::WindowParts &ui)
{
    QStringList names;
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r)
        names << ui.proxy_model->index(r, ProductTableModel::NAME_COLUMN).data().toString();
    return names;
}

// Takes any item model, so the tests that build a proxy without a window can read a column through
// it. The order is that of the model passed in.
QStringList column_texts(const QAbstractItemModel &m, int column)
{
    QStringList texts;
    for (int r = 0; r < m.rowCount(); ++r)
        texts << m.index(r, column).data().toString();
    return texts;
}

// Unicode's folding leaves ı and İ apart from I and i; the program takes all four as one.
QString fold_turkish_i(QString text)
{
    // One character is replaced by one character, so the length and the other positions stay as
    // they were. Other letters keep their case: "Işık" becomes "işik", and the rest of the case
    // folding is left to the comparison that follows.
    for (QChar &c : text) {
        if (c == u'I' || c == u'\u0131' || c == u'\u0130')
            c = u'i';
    }
    return text;
}

// An empty name stands for entry 0, which shows all categories. findText() compares the whole text
// by default, so "Kablo" does not land on "Kablo Aksesuar". A name that is not in the combo gives
// -1 and fails here, but QVERIFY2 only returns from this helper, so the calling test still runs
// on.
void choose_category(const test::WindowParts &ui, const QString &name)
{
    const int index = name.isEmpty() ? 0 : ui.category_filter_combo->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    ui.category_filter_combo->setCurrentIndex(index);
}

// The checkable entries of the view menu, one for each column that may be hidden. The id column
// has none, so entry i stands for table column i + 1: entries[3] is Barkod in column 4, and
// entries[7] belongs to column 8. The tests read the list again after a reload or a language
// switch instead of keeping old pointers.
QList<QAction *> column_entries(const test::WindowParts &ui)
{
    QList<QAction *> entries;
    for (QAction *a : ui.view_menu->actions()) {
        if (a->isCheckable() && !a->isSeparator())
            entries << a;
    }
    return entries;
}

// The texts keep their & mnemonic marks, so the expected lists must carry them too.
QStringList menu_titles(const test::WindowParts &ui)
{
    QStringList titles;
    for (QAction *a : ui.menu_bar->actions())
        titles << a->text();
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order declared here, calling init() before and cleanup()
// after each data row. A slot ending in _data supplies the rows for the slot of the same name; it
// runs before init(), so it can't use db_ or dir_. A new test must be declared here or it will not
// run.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void column_toggles_keep_the_view_menu_open();
    void role_enables_actions_data();
    void role_enables_actions();
    void table_cells_and_empty_store();
    void search_filter_data();
    void search_filter();
    void turkish_search_data();
    void turkish_search();
    void turkish_i_pattern_keeps_syntax_data();
    void turkish_i_pattern_keeps_syntax();
    void literal_search_folds_like_qt_but_turkish_i_data();
    void literal_search_folds_like_qt_but_turkish_i();
    void category_and_text_filters_combine_data();
    void category_and_text_filters_combine();
    void chosen_category_renamed_or_deleted();
    void numbers_sort_as_values_data();
    void numbers_sort_as_values();
    void text_sorts_in_turkish_order();
    void reload_keeps_the_selection();
    void view_menu_follows_hidden_columns();
    void language_switch_retitles_menus();
    void detail_panel_follows_selection();
    void delegate_tint_and_text_offset_data();
    void delegate_tint_and_text_offset();
    void thumbnails_are_decoded_once_per_file_version();
    void settings_survive_a_restart();
    void unknown_stored_theme_and_language();

private:
    // The window is given *db_ by reference. Tests hold it in a local variable, so it is destroyed
    // when the test function returns, before cleanup() closes the database.
    std::unique_ptr<MainWindow> open(const QString &user = QStringLiteral("zelvoran"));
    std::unique_ptr<Database> db_;
    // Directory of the current data row. It holds the database and the pictures a test saves.
    QString dir_;
    // Ids of the two fixture categories, read back from the store in init(), for comparing filters
    // by id instead of by name.
    std::int64_t kablo_ = 0, aksesuar_ = 0;
};

void TestMainWindow::init()
{
    // The counter outlives the test object's calls, so each row gets a directory of its own (mw1,
    // mw2 and so on) and starts from a database file that no earlier row has filled.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("mw%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings are kept per organisation and application name, not per directory, so the theme,
    // language, hidden columns or sort order saved by one test would otherwise reach the next one.
    // It has to happen before a window is opened.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    set_base_dir_override(QStringLiteral(TARVIK_SOURCE_DIR "/resources"));
    db_ = std::make_unique<Database>(QDir(dir_).filePath("stok.db"));
    QVERIFY(db_->add_category("Kablo"));
    QVERIFY(db_->add_category("Kablo Aksesuar"));
    // The conditional picks which member is assigned. Whatever is not named exactly "Kablo" goes
    // to aksesuar_, which works only while the fixture has these two categories; a third would
    // overwrite the id.
    for (const CategoryRow &c : db_->get_all_categories())
        (c.category_name == "Kablo" ? kablo_ : aksesuar_) = c.id;
    // Products get the ids 1 to 5 in the order they are added, and lists show them the other way
    // round: Somun, Vida, Matkap, Kablo klipsi, KABLO HDMI. Adding or moving a product here shifts
    // the expected rows of many tests. The last two have neither a category nor a price.
    auto hdmi = test::simple_product("KABLO HDMI", "K-1", 25, kablo_);
    hdmi.price = 5;
    hdmi.currency = "USD";
    QVERIFY(db_->add_product(hdmi));
    auto clip = test::simple_product("Kablo klipsi", "A-1", 3, aksesuar_);
    // The word "gizli" stands in no other fixture text, so a search for it can succeed only
    // through the notes column.
    clip.notes = "raf 7 gizli not";
    QVERIFY(db_->add_product(clip));
    auto drill = test::simple_product("Matkap", "M-1", 10);
    drill.price = 7.5;
    drill.currency = "EUR";
    // The supplier is the reason a search for "kablo" also finds Matkap, whose name and code do
    // not contain the word.
    drill.supplier = "Kablocu Ltd";
    QVERIFY(db_->add_product(drill));
    QVERIFY(db_->add_product(test::simple_product("Vida", "V-1", 1)));
    QVERIFY(db_->add_product(test::simple_product("Somun", "S-1", 2)));
}

void TestMainWindow::cleanup() { db_.reset(); }

std::unique_ptr<MainWindow> TestMainWindow::open(const QString &user)
{
    auto w = std::make_unique<MainWindow>(*db_, user);
    w->resize(1200, 700);
    return w;
}

// Each row pairs a stored role with the two groups of actions it may use. "Admin" with a capital
// differs from "admin" and must get no rights, so role names are compared with their case and an
// unrecognised one falls back to the least access.
void TestMainWindow::role_enables_actions_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("editing");   // products, stock, adding categories
    QTest::addColumn<bool>("admin_only"); // category rename/delete/move, user add/delete/role
    QTest::newRow("admin") << "admin" << true << true;
    QTest::newRow("editor") << "editor" << true << false;
    QTest::newRow("viewer") << "viewer" << false << false;
    QTest::newRow("user") << "user" << false << false;
    QTest::newRow("unknown role") << "Admin" << false << false;
}

void TestMainWindow::role_enables_actions()
{
    QFETCH(QString, role);
    QFETCH(bool, editing);
    QFETCH(bool, admin_only);
    // The user is created as a viewer and the role is then written straight into the table, so
    // that a value like "Admin" can be stored as it stands. This comes before open(), so the
    // window starts with that role.
    QVERIFY(db_->add_user("kisi", "Parola123", "viewer"));
    sql::Statement set(db_->connection(), "UPDATE users SET role = ?1 WHERE username = 'kisi'");
    set.bind(1, role);
    set.run();

    auto w = open("kisi");
    test::WindowParts ui(*w);
    QCOMPARE(ui.role(), role);
    for (QAction *a : {test::named(*w, "new_product_action"), test::named(*w, "stock_in_action"),
                       test::named(*w, "stock_out_action"), test::named(*w, "cat_add_action")})
        QCOMPARE(a->isEnabled(), editing);
    for (QAction *a : {test::named(*w, "cat_rename_action"), test::named(*w, "cat_delete_action"),
                       test::named(*w, "cat_reassign_action"), test::named(*w, "user_add_action"),
                       test::named(*w, "user_delete_action"), test::named(*w, "user_change_role_action")})
        QCOMPARE(a->isEnabled(), admin_only);
    // These stay enabled for each role in the table, the unrecognised one included: leaving, help,
    // export, selecting, changing one's own password and switching user.
    for (QAction *a : {test::named<QAction>(*w, "export_excel_action"), ui.exit_action, ui.shortcuts_action, ui.about_action,
                       ui.select_all_action, test::named(*w, "user_change_password_action"),
                       test::named(*w, "user_switch_action")})
        QVERIFY(a->isEnabled());
    // The role by its name in the window's language.
    QCOMPARE(ui.info_action->text(), QStringLiteral("Aktif: kisi (%1)").arg(TR.get(QStringLiteral("role.") + role, role)));
    // The entry only shows who is logged in, so it must not be clickable.
    QVERIFY(!ui.info_action->isEnabled());
}

void TestMainWindow::table_cells_and_empty_store()
{
    auto w = open();
    test::WindowParts ui(*w);
    QCOMPARE(ui.model->rowCount(), 5);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarvik - Stok Yönetim Sistemi"));
    QVERIFY(ui.product_table->isColumnHidden(0));
    // Newest first, as the store lists them.
    QCOMPARE(visible_names(ui), (QStringList{"Somun", "Vida", "Matkap", "Kablo klipsi", "KABLO HDMI"}));
    // Row in the source model, not the proxy: the first product added comes last of five, at index
    // 4.
    const int hdmi = 4;
    QCOMPARE(ui.model->index(hdmi, 6).data().toString(), QStringLiteral("5,00 USD"));
    QCOMPARE(ui.model->index(0, 6).data().toString(), QString()); // price 0
    QCOMPARE(ui.model->index(0, 1).data().toString(), QString()); // no category
    QCOMPARE(ui.model->index(hdmi, 1).data().toString(), QStringLiteral("Kablo"));
    QCOMPARE(ui.model->index(hdmi, 5).data().toString(), QStringLiteral("25"));
    QVERIFY(!ui.model->index(hdmi, 2).data(Qt::UserRole).isValid() ||
            ui.model->index(hdmi, 2).data(Qt::UserRole).toString().isEmpty());
    QCOMPARE(ui.total_products_label->text(), QStringLiteral("Toplam Ürün: 5"));
    QCOMPARE(ui.model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Ürün Adı"));

    // A second store with nothing added. The columns, the total and the combo's first entry must
    // be there without any product or category, so the count of 1 is the "all categories" entry
    // alone.
    Database empty(QDir(dir_).filePath("empty.db"));
    MainWindow e(empty, "zelvoran");
    test::WindowParts eui(e);
    QCOMPARE(eui.model->rowCount(), 0);
    QCOMPARE(eui.model->columnCount(), 14);
    QCOMPARE(eui.total_products_label->text(), QStringLiteral("Toplam Ürün: 0"));
    QCOMPARE(eui.category_filter_combo->count(), 1);
    QCOMPARE(eui.category_filter_combo->itemText(0), QStringLiteral("Tüm Kategoriler"));
}

// The text is read as a regular expression and tried against the cells of a row, where ^ and $
// hold for one cell. "^4$" therefore finds Vida by its id, 4, as the fourth product added, and not
// some longer number with a 4 in it. An expression that does not compile shows no rows instead of
// all of them.
void TestMainWindow::search_filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("case ignored, any column") << "kablo"
                                              << QStringList{"Matkap", "Kablo klipsi", "KABLO HDMI"};
    QTest::newRow("notes column") << "gizli" << QStringList{"Kablo klipsi"};
    QTest::newRow("regular expression") << "^(vida|somun)$" << QStringList{"Somun", "Vida"};
    QTest::newRow("dot is a pattern") << "m.t" << QStringList{"Matkap"};
    QTest::newRow("invalid expression") << "(" << QStringList{};
    QTest::newRow("hidden id column") << "^4$" << QStringList{"Vida"};
    QTest::newRow("empty shows all") << ""
                                     << QStringList{"Somun", "Vida", "Matkap", "Kablo klipsi", "KABLO HDMI"};
}

void TestMainWindow::search_filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    auto w = open();
    test::WindowParts ui(*w);
    ui.product_table->setColumnHidden(13, true); // notes hidden from view, still searched
    // Real key events, one for each character, so the filter also passes through the unfinished
    // prefixes. "^(vida|somun)$" is an invalid expression from the opening bracket until the
    // closing one is typed, and must still end in the right rows.
    QTest::keyClicks(ui.search_input, text);
    QCOMPARE(ui.search_input->text(), text);
    QCOMPARE(visible_names(ui), expected);
    // The filter survives a reload.
    w->load_products();
    QCOMPARE(visible_names(ui), expected);
}

void TestMainWindow::turkish_search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Added on top of the fixture, newest first: F E D C B A.
    const QString a = "iğne ucu", b = "İĞNE SETİ", c = "IRMAK TAŞI", d = "ırmak kumu", e = "ÇÖP ŞİŞESİ",
                  f = "Üzüm çöpü";
    const QList<std::pair<const char *, QPair<QString, QStringList>>> cases = {
        {"iğne", {"iğne", {b, a}}},
        {"İĞNE", {"İĞNE", {b, a}}},
        {"IRMAK", {"IRMAK", {d, c}}},
        {"ırmak", {"ırmak", {d, c}}},
        {"dotless in a capital word", {"hdmı", {"KABLO HDMI"}}},
        {"dotted capital in a plain word", {"vİda", {"Vida"}}},
        {"şişe", {"şişe", {e}}},
        {"ÇÖP", {"ÇÖP", {f, e}}},
        {"üZÜM", {"üZÜM", {f}}},
        {"regex anchor", {"^ır", {d, c}}},
        {"regex \\s", {"^İĞNE\\s", {b, a}}},
        {"regex \\W between", {"ırmak\\Wkumu", {d}}},
        {"regex \\S before a final i", {"\\Sı$", {e, c, b, "Kablo klipsi", "KABLO HDMI"}}},
        {"regex \\d and \\D", {"^\\D-\\d$", {f, e, d, c, b, a, "Somun", "Vida", "Matkap", "Kablo klipsi",
                                           "KABLO HDMI"}}},
        {"property name keeps its i", {"^\\p{Latin}+$", {"Somun", "Vida", "Matkap", "KABLO HDMI"}}},
        {"class [ı]", {"[ı]rmak", {d, c}}},
        {"negated class [^i]", {"^[^i]{5} ", {"Kablo klipsi", "KABLO HDMI"}}},
        {"inline option", {"(?i)IRMAK", {d, c}}},
        {"quoted", {"\\QIRMAK k\\E", {d}}},
        {"invalid", {"[ı", {}}},
    };
    for (const auto &[name, test] : cases)
        QTest::newRow(name) << test.first << test.second;
}

void TestMainWindow::turkish_search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const QStringList names = {"iğne ucu", "İĞNE SETİ", "IRMAK TAŞI", "ırmak kumu", "ÇÖP ŞİŞESİ", "Üzüm çöpü"};
    // Names are added in the order A to F and get the codes X-0 to X-5, so that F comes first in
    // the table, above the five fixture products.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(db_->add_product(test::simple_product(names[i], QStringLiteral("X-%1").arg(i), 1)));
    auto w = open();
    test::WindowParts ui(*w);
    // The data is Turkish whichever language the window speaks.
    for (const QString language : {"EN", "TR"}) {
        ui.switch_language(language);
        // QLineEdit reports no change when it is set to the text it already holds. Without
        // clearing, the second language would be checked on the filter left over from the first.
        ui.search_input->clear();
        ui.search_input->setText(text); // keyClicks() types ASCII only
        // A plain comparison would not say which language failed, so the message carries it along
        // with the rows found.
        QVERIFY2(visible_names(ui) == expected, qPrintable(language + ": " + visible_names(ui).join(", ")));
    }
}

void TestMainWindow::turkish_i_pattern_keeps_syntax_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("matches");
    QTest::newRow("named group and back reference") << "^(?<isim>ı)\\k<isim>$" << "ıı" << true;
    QTest::newRow("DEFINE and a call by name") << "^(?(DEFINE)(?<d>ı))(?&d)$" << "I" << true;
    QTest::newRow("class with a POSIX name") << "^[[:digit:]i]+$" << "1İ2" << true;
    QTest::newRow("trailing dash stays literal") << "^[i-]+$" << "-ı" << true;
    QTest::newRow("range ending at i") << "^[a-i]$" << "İ" << true;
    QTest::newRow("negated, other i") << "^[^ı]$" << "I" << false;
    QTest::newRow("negated, other letter") << "^[^ı]$" << "x" << true;
    QTest::newRow("negated, repeated") << "^[^i]+$" << "abc" << true;
    QTest::newRow("quoted dot is a dot") << "^\\QI.\\E$" << "ı." << true;
    QTest::newRow("quoted dot only a dot") << "^\\QI.\\E$" << "ıx" << false;
    QTest::newRow("control I") << "^\\cI$" << "\t" << true;
    QTest::newRow("hex escape left alone") << "^\\x{131}$" << "ı" << true;
}

void TestMainWindow::turkish_i_pattern_keeps_syntax()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, matches);
    const QRegularExpression re(turkish_i_pattern(pattern), QRegularExpression::CaseInsensitiveOption);
    // Validity comes first, because an expression that failed to compile matches nothing and would
    // pass the rows that expect no match. The message shows the rewritten pattern.
    QVERIFY2(re.isValid(), qPrintable(turkish_i_pattern(pattern) + ": " + re.errorString()));
    QCOMPARE(re.match(subject).hasMatch(), matches);
}

void TestMainWindow::literal_search_folds_like_qt_but_turkish_i_data()
{
    QTest::addColumn<QString>("needle");
    // ß and ss are separate needles because Qt folds one character to one character: "ss" finds
    // STRASSE but not Straße. "a.b" must find only "a.b" and not "axb", since a literal search
    // gives the dot no special meaning.
    for (const char *n : {"şal", "ŞAL", "kab", "K", "ı", "I", "i", "İ", "ıŞ", "İn", "is", "ß", "ss", "ö 2", "7 r",
                          "\u00e9", "a.b"})
        QTest::newRow(n) << QString::fromUtf8(n);
    // The Kelvin sign folds to k, so it must find KABLO, and a plain K must find the name that
    // begins with the sign. The other two characters take two UTF-16 units each, which a scan that
    // goes unit by unit has to match as a pair, also right after a folded i.
    QTest::newRow("kelvin sign") << QStringLiteral("\u212A");
    QTest::newRow("non-BMP") << QStringLiteral("\U0001D49C");
    QTest::newRow("non-BMP after i") << QStringLiteral("I\U0001D49C");
}

void TestMainWindow::literal_search_folds_like_qt_but_turkish_i()
{
    // The proxy's own scan must say what Qt's case-insensitive contains() says once
    // I, ı and İ are written as i on both sides.
    QFETCH(QString, needle);
    const QStringList names = {"ŞALTER", "şalter kutusu", "\u212Aablo", "KABLO", "Işık", "istif", "İnce", "Straße",
                               "STRASSE", "Dönüş 2", "raf 7 renk", "caf\u00e9", "x\U0001D49Cy", "ı\U0001D49C",
                               "a.b", "axb"};
    ProductTableModel model;
    // reload() hands the callback a function that takes one row at a time, and the rows are kept
    // in the order they are passed. The same call replaces the contents when it is used again.
    model.reload([&](const auto &add) {
        for (int i = 0; i < names.size(); ++i) {
            ProductRow p;
            // Nothing outside the name may contain a needle, or the whole-row search would find
            // more than the search in the name column and the shared expected list would no longer
            // hold. The ids run from 100 to 115 and the code is C, while no needle is made of
            // digits alone or contains a c.
            p.id = 100 + i;
            p.product_name = names[i];
            p.product_code = QStringLiteral("C");
            add(p);
        }
    });
    // The expected rows are worked out by the slow, plain way, in the order of the model. With the
    // needle "ıŞ", for example, both sides are folded and "iŞ" is found in "işik", so "Işık" is
    // expected.
    QStringList expected;
    for (const QString &n : names) {
        if (QStringView(fold_turkish_i(n)).contains(fold_turkish_i(needle), Qt::CaseInsensitive))
            expected << n;
    }
    ProductFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.set_fixed_string(needle, ProductTableModel::NAME_COLUMN);
    QCOMPARE(column_texts(proxy, ProductTableModel::NAME_COLUMN), expected);
    proxy.set_fixed_string(needle); // the whole-row path
    QCOMPARE(column_texts(proxy, ProductTableModel::NAME_COLUMN), expected);
}

// "Kablo" is also the beginning of "Kablo Aksesuar", and both products have "kablo" in their
// names, so a category filter that compared text would let Kablo klipsi through in the first row.
// Vida has no category, so it disappears as soon as one is chosen.
void TestMainWindow::category_and_text_filters_combine_data()
{
    QTest::addColumn<QString>("category"); // empty: all categories
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("category by id, not by name") << "Kablo" << "" << QStringList{"KABLO HDMI"};
    QTest::newRow("the longer name") << "Kablo Aksesuar" << "" << QStringList{"Kablo klipsi"};
    QTest::newRow("both apply") << "Kablo Aksesuar" << "kablo" << QStringList{"Kablo klipsi"};
    QTest::newRow("text outside the category") << "Kablo" << "vida" << QStringList{};
    QTest::newRow("all categories") << "" << "kablo" << QStringList{"Matkap", "Kablo klipsi", "KABLO HDMI"};
}

void TestMainWindow::category_and_text_filters_combine()
{
    QFETCH(QString, category);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    auto w = open();
    test::WindowParts ui(*w);
    QTest::keyClicks(ui.search_input, text);
    // The rows for the text alone, taken before a category is chosen, to compare with at the end
    // once the category is lifted.
    const QStringList text_only = visible_names(ui);
    choose_category(ui, category);
    QCOMPARE(ui.search_input->text(), text);
    QCOMPARE(visible_names(ui), expected);
    w->load_products(); // both survive a refill
    QCOMPARE(visible_names(ui), expected);
    // Typing anew keeps the category.
    ui.search_input->clear();
    // The first half sets the text before the category, this one the text after it. Both orders
    // must end in the same rows, so neither filter may reset the other.
    QTest::keyClicks(ui.search_input, text);
    QCOMPARE(visible_names(ui), expected);
    // Back to all categories: the text alone applies.
    ui.category_filter_combo->setCurrentIndex(0);
    QCOMPARE(ui.search_input->text(), text);
    QCOMPARE(visible_names(ui), text_only);
}

void TestMainWindow::chosen_category_renamed_or_deleted()
{
    test::RecordingPrompts prompts;
    QVERIFY(db_->add_category("Boş"));
    auto w = open();
    test::WindowParts ui(*w);
    // "k" occurs in Matkap, Kablo klipsi and KABLO HDMI but not in Vida or Somun. The text filter
    // is therefore at work throughout, and the last check can tell "all categories" from "no
    // filter at all".
    ui.search_input->setText("k");
    choose_category(ui, "Kablo Aksesuar");
    QCOMPARE(visible_names(ui), QStringList{"Kablo klipsi"});

    // The answers are queued before trigger(), because the action asks its questions while the
    // call runs: first which category, then the new name. Deleting takes a category and a yes
    // instead.
    prompts.item_answers << QStringLiteral("Kablo Aksesuar");
    prompts.text_answers << QStringLiteral("Bağlantı");
    test::named(*w, "cat_rename_action")->trigger();
    QCOMPARE(ui.category_filter_combo->currentText(), QStringLiteral("Bağlantı"));
    // The combo carries the category id as item data. Renaming changes the text only, so the id,
    // and with it the filter, must stay the same.
    QCOMPARE(ui.category_filter_combo->currentData().toLongLong(), qlonglong(aksesuar_));
    QCOMPARE(ui.proxy_model->category(), std::optional<qint64>(aksesuar_));
    QCOMPARE(visible_names(ui), QStringList{"Kablo klipsi"});

    // Deleting another category keeps the choice.
    prompts.item_answers << QStringLiteral("Boş");
    prompts.answers << true;
    test::named(*w, "cat_delete_action")->trigger();
    QCOMPARE(ui.category_filter_combo->currentText(), QStringLiteral("Bağlantı"));
    QCOMPARE(visible_names(ui), QStringList{"Kablo klipsi"});

    // The chosen one deleted (emptied first): combo and filter both show all categories.
    QVERIFY(db_->add_category("Eski"));
    // The category was added to the store behind the window's back, so the combo learns of it only
    // through this reload. "Boş" needed none, as it was added before the window opened.
    w->load_products();
    choose_category(ui, "Eski");
    QCOMPARE(visible_names(ui), QStringList{});
    prompts.item_answers << QStringLiteral("Eski");
    prompts.answers << true;
    test::named(*w, "cat_delete_action")->trigger();
    QCOMPARE(ui.category_filter_combo->currentIndex(), 0);
    QCOMPARE(ui.category_filter_combo->currentText(), QStringLiteral("Tüm Kategoriler"));
    // No value means no category filter. If the combo went back to entry 0 while the proxy kept
    // the deleted id, the table would stay empty under the label for all categories.
    QCOMPARE(ui.proxy_model->category(), std::nullopt);
    QCOMPARE(ui.search_input->text(), QStringLiteral("k"));
    QCOMPARE(visible_names(ui), (QStringList{"Matkap", "Kablo klipsi", "KABLO HDMI"}));
}

// Sorted as text, 10 and 100 would come before 2. Rows are told apart by id in the expected lists,
// since the products share one name.
void TestMainWindow::numbers_sort_as_values_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("ids");
    // Store order: 7 10 2 100 25 3 (see the test).
    QTest::newRow("id up") << 0 << false << QStringList{"2", "3", "7", "10", "25", "100"};
    QTest::newRow("id down") << 0 << true << QStringList{"100", "25", "10", "7", "3", "2"};
    // Quantities 10 2 25 3 1 100 by store order, so 25 and 3 swap with the ids.
    QTest::newRow("quantity up") << 5 << false << QStringList{"25", "10", "100", "7", "2", "3"};
    QTest::newRow("quantity down") << 5 << true << QStringList{"3", "2", "7", "100", "10", "25"};
    // Prices 12.50 TRY, none, 5.00 USD, 5.00 EUR, 100.00 TRY, 0 (shown empty). Empty is
    // lowest; equal keys keep the store's order either way.
    QTest::newRow("price up") << 6 << false << QStringList{"10", "3", "100", "2", "7", "25"};
    // Equal amounts are ordered by currency, without conversion: 5.00 EUR (id 100) comes before
    // 5.00 USD (id 2) going up, although the store has them the other way round, and after it
    // going down. Ids 10 and 3 both show an empty price, so they tie fully and stay in store order
    // in both directions.
    QTest::newRow("price down") << 6 << true << QStringList{"25", "7", "2", "100", "10", "3"};
}

void TestMainWindow::numbers_sort_as_values()
{
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QStringList, ids);
    struct Item {
        std::int64_t id, quantity;
        std::optional<double> price;
        const char *currency;
    };
    const Item items[] = {{7, 10, 12.5, "TRY"}, {10, 2, std::nullopt, "TRY"}, {2, 25, 5, "USD"},
                          {100, 3, 5, "EUR"},   {25, 1, 100, "TRY"},          {3, 100, 0, "USD"}};
    ProductTableModel model;
    model.reload([&](const auto &add) {
        for (const Item &item : items) {
            ProductRow p;
            p.id = item.id;
            p.product_name = QStringLiteral("P");
            p.quantity = item.quantity;
            p.price = item.price;
            p.price_currency = QString::fromLatin1(item.currency);
            add(p);
        }
    });
    ProductFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(column_texts(proxy, ProductTableModel::ID_COLUMN), ids);
    // A reload keeps the order; -1 gives back the store's.
    model.reload([&](const auto &add) {
        for (const Item &item : items) {
            ProductRow p;
            p.id = item.id;
            p.quantity = item.quantity;
            p.price = item.price;
            p.price_currency = QString::fromLatin1(item.currency);
            add(p);
        }
    });
    QCOMPARE(column_texts(proxy, ProductTableModel::ID_COLUMN), ids);
    proxy.sort(-1);
    QCOMPARE(column_texts(proxy, ProductTableModel::ID_COLUMN),
             (QStringList{"7", "10", "2", "100", "25", "3"}));
}

void TestMainWindow::text_sorts_in_turkish_order()
{
    // The names are chosen around the letters where Turkish differs: ç follows c, ğ follows g, ı
    // comes before i, ö follows o, ş follows s and ü follows u. So "Işık" comes before "ilik" and
    // "su" before "şu". The â counts as a, which puts "Kâğıt" before "kalem" because ğ comes
    // before l.
    const QStringList store = {"zil", "Işık", "ilik", "İnce", "ılık",  "çay", "Cam", "Çelik", "Vida", "ok", "Öz",
                               "Oya", "su",   "şu",   "Sac",  "ut",    "üzüm", "ağ", "Ağ",   "dağ",  "dal", "Kâğıt",
                               "kalem", "Vida"};
    ProductTableModel model;
    model.reload([&](const auto &add) {
        for (int i = 0; i < store.size(); ++i) {
            ProductRow p;
            // Ids follow the position in the list, counted from 1, which makes the two Vida rows 9
            // and 24.
            p.id = i + 1;
            p.product_name = store[i];
            add(p);
        }
    });
    // "Ağ" and "ağ" differ only in case, which code units decide: reversed when descending.
    const QStringList up = {"Ağ", "ağ",  "Cam",   "çay",   "Çelik", "dağ", "dal", "ılık", "Işık", "ilik", "İnce", "Kâğıt",
                            "kalem", "ok", "Oya", "Öz", "Sac", "su", "şu", "ut", "üzüm", "Vida", "Vida", "zil"};
    // An exact mirror of the ascending list. The two equal names look the same either way, so
    // their order can only be checked by id, as done below.
    QStringList down;
    for (const QString &name : up)
        down.prepend(name);
    ProductFilterProxy proxy;
    proxy.setSourceModel(&model);
    for (const auto &[order, expected] : {std::pair{Qt::AscendingOrder, up}, {Qt::DescendingOrder, down}}) {
        proxy.sort(ProductTableModel::NAME_COLUMN, order);
        QCOMPARE(column_texts(proxy, ProductTableModel::NAME_COLUMN), expected);
        // The two equal names keep the store's order in both directions.
        QStringList vida_ids;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            if (proxy.index(r, ProductTableModel::NAME_COLUMN).data() == QStringLiteral("Vida"))
                vida_ids << proxy.index(r, ProductTableModel::ID_COLUMN).data().toString();
        }
        QCOMPARE(vida_ids, (QStringList{"9", "24"}));
    }
}

void TestMainWindow::reload_keeps_the_selection()
{
    auto w = open();
    test::WindowParts ui(*w);
    w->show();
    // The pointer is used again after load_products(), so the table must keep the same selection
    // model over a reload.
    auto *sel = ui.product_table->selectionModel();
    const auto select_row = [&](int proxy_row, QItemSelectionModel::SelectionFlags how) {
        sel->select(ui.proxy_model->index(proxy_row, 1), how | QItemSelectionModel::Rows);
    };
    select_row(2, QItemSelectionModel::ClearAndSelect); // Matkap
    // Adds Kablo klipsi to the selection. The panel must go on showing Matkap, the first of the
    // selected rows.
    select_row(3, QItemSelectionModel::Select);
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("Matkap"));
    const QStringList selected_before = {ui.proxy_model->index(2, 2).data().toString(),
                                         ui.proxy_model->index(3, 2).data().toString()};
    w->load_products();
    // Every selected product stays selected; the first one stays in the panel.
    QStringList selected_after;
    // selectedRows() returns indexes in column 0 and promises no order, hence the step to the name
    // column and the sorting of both lists before they are compared.
    for (const QModelIndex &row : sel->selectedRows())
        selected_after << row.siblingAtColumn(2).data().toString();
    selected_after.sort();
    QStringList expected = selected_before;
    expected.sort();
    QCOMPARE(selected_after, expected);
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("Matkap"));

    // Gone from the filter: nothing selected, the panel shows its prompt.
    ui.search_input->setText("vida");
    w->load_products();
    QVERIFY(sel->selectedRows().isEmpty());
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("-"));
    QCOMPARE(ui.image_preview_label->text(), QStringLiteral("Lütfen bir ürün seçin"));
}

void TestMainWindow::view_menu_follows_hidden_columns()
{
    auto w = open();
    test::WindowParts ui(*w);
    QList<QAction *> entries = column_entries(ui);
    // Fourteen columns less the id column.
    QCOMPARE(entries.size(), 13);
    QCOMPARE(entries.first()->text(), QStringLiteral("Kategori")); // never the id column
    QAction *barcode = entries[3];
    QCOMPARE(barcode->text(), QStringLiteral("Barkod"));
    barcode->trigger(); // hides column 4
    QVERIFY(ui.product_table->isColumnHidden(4));

    w->load_products();
    entries = column_entries(ui);
    QCOMPARE(entries.size(), 13);
    QVERIFY(!entries[3]->isChecked());
    // The neighbour is checked as well, to show that the hidden state went back to the right entry
    // and did not move by one.
    QVERIFY(entries[2]->isChecked());

    ui.switch_language("EN");
    entries = column_entries(ui);
    QCOMPARE(entries.size(), 13);
    QCOMPARE(entries[3]->text(), QStringLiteral("Barcode"));
    QVERIFY(!entries[3]->isChecked());
    QVERIFY(ui.product_table->isColumnHidden(4));
    // After the rebuilding for another language the entry must still work on the table, not only
    // show the right mark.
    entries[3]->trigger();
    QVERIFY(!ui.product_table->isColumnHidden(4));
}

void TestMainWindow::language_switch_retitles_menus()
{
    auto w = open();
    test::WindowParts ui(*w);
    QCOMPARE(menu_titles(ui),
             (QStringList{"Dil / Language", "&Dosya", "&Yönetim", "&Veri", "&Görünüm", "&Yardım", "&Kullanıcı"}));
    // Given in lower case on purpose: the code is turned to upper case before it is kept, as the
    // next check and the stored setting show.
    ui.switch_language("en");
    QCOMPARE(ui.language(), QStringLiteral("EN"));
    QCOMPARE(menu_titles(ui), (QStringList{"Language / Dil", "&File", "&Manage", "&Data", "&View", "&Help", "&User"}));
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarvik - Stock Management System"));
    QCOMPARE(ui.add_product_btn->text(), QStringLiteral(" New Product"));
    QCOMPARE(ui.category_filter_combo->itemText(0), QStringLiteral("All Categories"));
    QCOMPARE(ui.total_products_label->text(), QStringLiteral("Total Products: 5"));
    QCOMPARE(ui.model->headerData(2, Qt::Horizontal).toString(), EN.headers().at(2));
    // Read while the window is still open, so the language must be stored at the switch and not
    // only on closing.
    QCOMPARE(QSettings("Zelvoran", "Tarvik").value("language").toString(), QStringLiteral("EN"));
    // The language entry of English is checked in the same menu; the theme stays checked.
    QMenu *language_menu = ui.menu_bar->actions().first()->menu();
    QVERIFY(language_menu->actions().at(1)->isChecked());
    QVERIFY(!language_menu->actions().at(0)->isChecked());
    QVERIFY(ui.dark_theme_action->isChecked());
}

void TestMainWindow::detail_panel_follows_selection()
{
    auto w = open();
    test::WindowParts ui(*w);
    w->show();
    QCOMPARE(ui.image_preview_label->text(), QStringLiteral("Lütfen bir ürün seçin"));
    QCOMPARE(ui.detail_price_label->text(), QStringLiteral("-"));
    auto *sel = ui.product_table->selectionModel();
    // Row 2 is Matkap, chosen because it has a price and a supplier but no category, customer or
    // image, so one selection covers both filled and empty fields.
    sel->select(ui.proxy_model->index(2, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("Matkap"));
    QCOMPARE(ui.detail_price_label->text(), QStringLiteral("7,50 EUR"));
    QCOMPARE(ui.detail_category_label->text(), QStringLiteral("-"));
    QCOMPARE(ui.detail_stock_label->text(), QStringLiteral("<b>10</b>"));
    QCOMPARE(ui.detail_supplier_label->text(), QStringLiteral("Kablocu Ltd"));
    QCOMPARE(ui.detail_customer_label->text(), QStringLiteral("-"));
    // Differs from the text shown when nothing is selected: here a product is chosen but has no
    // image.
    QCOMPARE(ui.image_preview_label->text(), QStringLiteral("Görsel Yok"));
    sel->clearSelection();
    QCOMPARE(ui.detail_name_label->text(), QStringLiteral("-"));
    QCOMPARE(ui.image_preview_label->text(), QStringLiteral("Lütfen bir ürün seçin"));
}

// Rows with fewer than 10 pieces are tinted, so 9 and 10 lie on either side of the limit. The text
// starts 10 pixels from the left, or 60 when the product has an image path, even if the file does
// not exist; names with and without a thumbnail keep their own fixed margins.
void TestMainWindow::delegate_tint_and_text_offset_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<bool>("with_image");
    QTest::addColumn<bool>("tinted");
    QTest::addColumn<int>("text_left");
    QTest::newRow("9, no image") << 9 << false << true << 10;
    QTest::newRow("10, no image") << 10 << false << false << 10;
    QTest::newRow("0, missing image") << 0 << true << true << 60;
}

void TestMainWindow::delegate_tint_and_text_offset()
{
    QFETCH(int, quantity);
    QFETCH(bool, with_image);
    QFETCH(bool, tinted);
    QFETCH(int, text_left);
    ProductTableModel model;
    model.reload([&](const auto &add) {
        ProductRow p;
        p.id = 1;
        // Straight vertical strokes, so the first dark pixel found from the left marks the start
        // of the text closely.
        p.product_name = QStringLiteral("IIIIII");
        p.product_code = QStringLiteral("X");
        p.quantity = quantity;
        if (with_image)
            p.image_path = QDir(dir_).filePath("deleted.png");
        add(p);
    });
    ProductTableDelegate delegate;
    QImage image(300, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 50);
        option.palette = QApplication::palette();
        option.displayAlignment = Qt::AlignLeft;
        delegate.paint(&painter, option, model.index(0, ProductTableModel::NAME_COLUMN));
    }
    // A point in the corner, left of the text and above it, so it shows the background alone. The
    // tint is a light red: red stays above 240 while green drops to between 191 and 224.
    const QColor corner = image.pixelColor(2, 2);
    if (tinted) {
        QVERIFY2(corner.red() > 240 && corner.green() < 225 && corner.green() > 190, qPrintable(corner.name()));
    } else {
        QCOMPARE(corner, QColor(Qt::white));
    }
    // Walks the columns from the left through the middle rows and stops at the first one with a
    // dark pixel. The tint can't be taken for text, as a red above 240 keeps the lightness at 120
    // or more. If no text was drawn, left stays -1 and the check fails. The three pixels of play
    // allow for the blank edge of the first letter.
    int left = -1;
    for (int x = 0; x < 300 && left < 0; ++x) {
        for (int y = 10; y < 40; ++y) {
            if (image.pixelColor(x, y).lightness() < 100) {
                left = x;
                break;
            }
        }
    }
    QVERIFY2(left >= text_left && left <= text_left + 3, qPrintable(QString::number(left)));
}

void TestMainWindow::thumbnails_are_decoded_once_per_file_version()
{
    const QString path = QDir(dir_).filePath("pic.png");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(path));
    ProductTableDelegate delegate;
    // The longer side is scaled to 46 and the proportions are kept: 200 x 100 becomes 46 x 23, and
    // the square picture saved later becomes 46 x 46.
    const QPixmap first = delegate.thumbnail(path, 46);
    QCOMPARE(first.size(), QSize(46, 23));
    delegate.thumbnail(path, 46);
    delegate.thumbnail(path, 46);
    // Three calls, one decoding: a delegate paints the same cells again and again, so reading the
    // file each time would slow down scrolling.
    QCOMPARE(delegate.decoded_count(), 1);
    // A new version of the file (other size) is read again.
    QImage bigger(100, 100, QImage::Format_RGB32);
    bigger.fill(Qt::red);
    QVERIFY(bigger.save(path));
    QCOMPARE(delegate.thumbnail(path, 46).size(), QSize(46, 46));
    QCOMPARE(delegate.decoded_count(), 2);
    // An unreadable path gives a null pixmap, which the caller can test for.
    QVERIFY(delegate.thumbnail(QDir(dir_).filePath("none.png"), 46).isNull());
}

void TestMainWindow::settings_survive_a_restart()
{
    {
        auto w = open();
        test::WindowParts ui(*w);
        QVERIFY(ui.dark_theme_action->isChecked()); // first start: dark
        QVERIFY(w->styleSheet().contains("QLabel, QCheckBox, QRadioButton { color: #fff; }"));
        ui.light_theme_action->trigger();
        QVERIFY(w->styleSheet().endsWith("QLabel, QCheckBox, QRadioButton { color: #000; }"));
        ui.product_table->setColumnHidden(8, true);
        ui.product_table->sortByColumn(3, Qt::DescendingOrder);
        // Closing writes the state, and the end of the block destroys the window, so the next one
        // can know the theme, columns and sort order only from the settings.
        w->close();
    }
    auto w = open();
    test::WindowParts ui(*w);
    QVERIFY(ui.light_theme_action->isChecked());
    QVERIFY(!ui.dark_theme_action->isChecked());
    QVERIFY(ui.product_table->isColumnHidden(8));
    QVERIFY(ui.product_table->isColumnHidden(0));
    QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorSection(), 3);
    QCOMPARE(ui.product_table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The restored order must be applied to the rows, not only drawn in the header. Among the
    // codes V-1, S-1, M-1, K-1 and A-1, descending order puts V-1 first.
    QCOMPARE(ui.proxy_model->index(0, 3).data().toString(), QStringLiteral("V-1"));
    QVERIFY(!column_entries(ui)[7]->isChecked());
}

void TestMainWindow::unknown_stored_theme_and_language()
{
    {
        // Stored before the window opens, as values that no menu entry stands for.
        QSettings s("Zelvoran", "Tarvik");
        s.setValue("theme", "mavi");
        s.setValue("language", "de");
    }
    auto w = open();
    test::WindowParts ui(*w);
    QVERIFY(!ui.light_theme_action->isChecked());
    QVERIFY(!ui.dark_theme_action->isChecked());
    // With an unknown theme neither style is applied, unlike a first start without a stored value,
    // which is dark.
    QVERIFY(w->styleSheet().isEmpty());
    // Texts in English; the code itself is kept as stored (saved again on closing, below).
    QCOMPARE(ui.language(), QStringLiteral("EN"));
    QCOMPARE(ui.add_product_btn->text(), QStringLiteral(" New Product"));
    QVERIFY(ui.menu_bar->actions().first()->menu()->actions().at(1)->isChecked()); // English
    w->close();
    // QSettings objects in one process share their data, so this one sees what closing wrote. The
    // theme is now stored as "light" though neither entry was checked, while the language keeps
    // its unknown code, in upper case.
    QSettings s("Zelvoran", "Tarvik");
    QCOMPARE(s.value("theme").toString(), QStringLiteral("light"));
    QCOMPARE(s.value("language").toString(), QStringLiteral("DE"));
}

void TestMainWindow::column_toggles_keep_the_view_menu_open()
{
    auto w = open();
    test::WindowParts ui(*w);
    w->show();
    // The menu needs a window that is really on screen, since its position is worked out from the
    // window and the clicks below go to the popup itself.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QMenu *menu = ui.view_menu;
    menu->popup(w->mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QList<QAction *> columns;
    for (QAction *a : menu->actions())
        if (a->isCheckable() && !a->menu())
            columns << a;
    QVERIFY(columns.size() >= 2);
    // Two columns hidden one after the other, the menu open all the while.
    for (QAction *column : {columns.at(0), columns.at(1)}) {
        QVERIFY(column->isChecked());
        // A real click instead of trigger(), because a QMenu normally closes when an entry is
        // clicked, and trigger() would bypass the mouse handling that has to prevent this.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(column).center());
        QVERIFY(!column->isChecked());
        QVERIFY(menu->isVisible());
    }
    // The first two entries stand for columns 1 and 2, since column 0 has no entry.
    QVERIFY(ui.product_table->isColumnHidden(1));
    QVERIFY(ui.product_table->isColumnHidden(2));
    // Return on the active entry toggles it back, still open.
    menu->setActiveAction(columns.at(0));
    // The keyboard takes another path through the menu than the mouse, and Return would normally
    // close it too.
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(columns.at(0)->isChecked());
    QVERIFY(menu->isVisible());
    menu->close();
}

// The slots are found through the meta-object. As the Q_OBJECT class is defined in a .cpp file,
// its generated code has to be included at the end, after the class.
TARVIK_GUI_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
