// Category and user commands, driven through a real main window. Message boxes and
// input dialogs are answered by the prompts double; the two user forms are real dialogs,
// filled from a timer while they run.

#include "base/paths.h"
#include "store/database.h"
#include "store/sql.h"
#include "tests/audit_rows.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/window_parts.h"
#include "ui/account_commands.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

using namespace tarvik;
using tarvik::test::audit;
using tarvik::test::AuditEntry;
using Kind = ui::Prompts::Kind;
using Input = test::RecordingPrompts::Input;

namespace {

// A role as the role picker offers it: its name and what it may do.
QString role_choice(const QString &role)
{
    // Looks up two texts, for "viewer" the keys role.viewer and role.viewer.tip, and joins them
    // through the role.choice pattern. The result stands in for a picked entry and is compared
    // with the picker's entries, so it has to match the picker's text to the letter.
    return TR.format(u"role.choice", {TR[QStringLiteral("role.") + role], TR[QStringLiteral("role.%1.tip").arg(role)]});
}


// Runs `handle` once on the next modal dialog (dialogs run their own event loop, so the
// test answers from a timer). Stops looking when it goes out of scope.
class ModalWatcher {
public:
    // Polling starts here, so a watcher has to be built before the action that opens the dialog:
    // trigger() does not return until that dialog ends. The handler has to end the dialog itself,
    // because the timer is stopped by then and nothing else would let the dialog's event loop
    // return.
    explicit ModalWatcher(std::function<void(QDialog *)> handle)
    {
        timer_.setInterval(10);
        // The lambda captures this, which holds because timer_ is a member: when the watcher is
        // destroyed its timer and the connection go with it. Callers that capture their locals by
        // reference rely on the same scoping, with the locals declared before the watcher.
        QObject::connect(&timer_, &QTimer::timeout, [this, handle] {
            // With no modal widget, or with one that is not a QDialog, the cast gives null and the
            // next tick, 10 ms later, looks again.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                // Stopped before the handler runs. Simulated input can let events through, and a
                // timer still running could then enter the handler a second time for the same
                // dialog.
                timer_.stop();
                ++seen_;
                handle(dialog);
            }
        });
        timer_.start();
    }
    // Either 0 or 1, since the timer stops at the first dialog. Tests use 1 to prove that their
    // handler ran at all, and 0 to prove that no form was opened.
    int seen() const { return seen_; }

private:
    QTimer timer_;
    int seen_ = 0;
};

// Reads the store afresh and keeps the order it returns, so comparisons with this list check the
// sorting as well as the names.
QStringList category_names(Database &db)
{
    QStringList names;
    for (const CategoryRow &c : db.get_all_categories())
        names << c.category_name;
    return names;
}

// Includes the leading "Tüm Kategoriler" entry of the category filter, which is why expected lists
// put that text in front of the category names.
QStringList combo_entries(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

// Takes the cells from the open window's model and not from the store, so a test can tell a table
// that was updated from one that still shows old names.
QStringList category_column(const test::WindowParts &ui)
{
    QStringList cells;
    for (int r = 0; r < ui.model->rowCount(); ++r)
        cells << ui.model->cell(r, ProductTableModel::CATEGORY_COLUMN).toString();
    return cells;
}

// Finds a child by type and object name together; a widget with the right name but another type
// counts as missing. The warning puts the name into the test log before the null pointer is
// returned.
template <typename T> T *field(QDialog *dialog, const char *name)
{
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no %s in the dialog", name);
    return widget;
}

// The label texts of a form, top to bottom; a row without a label gives its field's text.
QStringList form_labels(QDialog *dialog)
{
    QStringList labels;
    // Without a form layout the loop condition fails at once and the list stays empty, so a
    // comparison with the expected labels fails in the ordinary way.
    const auto *form = dialog->findChild<QFormLayout *>();
    for (int row = 0; form && row < form->rowCount(); ++row) {
        // A labelled row has an item in the label role. A widget added across the whole row has
        // one in the spanning role instead, which the other branch reads. A row with neither adds
        // nothing.
        if (auto *item = form->itemAt(row, QFormLayout::LabelRole)) {
            labels << qobject_cast<QLabel *>(item->widget())->text();
        } else if (auto *span = form->itemAt(row, QFormLayout::SpanningRole)) {
            // At most one of the two casts succeeds. A check box is written in brackets to tell it
            // from a plain label, as in "[İlk girişte şifre değişsin]"; any other widget gives
            // "?", so an unexpected row still shows up in the comparison.
            auto *box = qobject_cast<QCheckBox *>(span->widget());
            auto *line = qobject_cast<QLabel *>(span->widget());
            labels << (box ? QStringLiteral("[%1]").arg(box->text()) : line ? line->text() : QStringLiteral("?"));
        }
    }
    return labels;
}

} // namespace

// QtTest runs init() before and cleanup() after each test function and each of its data rows, so
// no row sees the store, prompts or window of another. A slot ending in _data supplies the rows
// for the slot of the same name. The tests script answers first, trigger a command, and then check
// four places: the questions asked, the boxes shown, the window and the store.
class TestCommandsAdmin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // Categories
    void add_category_data();
    void add_category();
    void add_category_button_follows_the_role_data();
    void add_category_button_follows_the_role();
    void rename_category_data();
    void rename_category();
    void refused_category_name_is_asked_again_data();
    void refused_category_name_is_asked_again();
    void commands_without_enough_categories_data();
    void commands_without_enough_categories();
    void delete_is_blocked_while_products_remain();
    void delete_asks_first_data();
    void delete_asks_first();
    void move_from_an_empty_category_reloads_nothing();
    void move_empties_the_source_which_can_then_go();

    // Store failures that are not refusals
    void locked_store_shows_an_error_and_changes_nothing_data();
    void locked_store_shows_an_error_and_changes_nothing();

    // Users
    void admin_commands_check_the_role_again_data();
    void admin_commands_check_the_role_again();
    void add_user_form();
    void add_user_data();
    void add_user();
    void weak_password_keeps_the_new_user_form();
    void delete_user_offers_everyone_but_oneself_data();
    void delete_user_offers_everyone_but_oneself();
    void last_admin_is_not_deleted();
    void nobody_else_to_delete();
    void store_refusals_of_user_commands_data();
    void store_refusals_of_user_commands();
    void change_password_stays_open_after_refusals();
    void role_picker_preselects_the_present_role_data();
    void role_picker_preselects_the_present_role();
    void role_change_of_another_user();
    void self_demotion_takes_effect_at_once();
    void last_admin_keeps_the_role_data();
    void last_admin_keeps_the_role();
    void reset_password_data();
    void reset_password();

private:
    // The caller owns the window and keeps it in a local, so it is destroyed when the test
    // function returns, before cleanup() destroys the store it was given by reference.
    std::unique_ptr<MainWindow> open(const QString &user = QStringLiteral("yonetici"));
    // Gives -1 while no window has been opened, so a check for "no resets" cannot pass by accident
    // in a test that forgot to call open().
    int resets() const { return reset_spy_ ? int(reset_spy_->count()) : -1; }
    // Demands exactly one box in the whole record, so a test that runs a second command has to
    // clear prompts_->shown in between. A failed check returns from this helper alone: the test is
    // marked as failed, but its caller carries on with the next statement.
    void expect_one_box(Kind kind, const QString &title, const QString &text);

    // Holds both sides of the dialogue. Answers are queued beforehand in item_answers,
    // text_answers and answers (yes or no); what the program did is read afterwards from asked
    // (input questions) and shown (message boxes). A question with no answer left in its queue
    // counts as cancelled.
    std::unique_ptr<test::RecordingPrompts> prompts_;
    std::unique_ptr<Database> db_;
    // Counts full reloads of the product table. It is attached after the window is built, so
    // loading done in the constructor is not counted and zero means that the command itself caused
    // none.
    std::unique_ptr<QSignalSpy> reset_spy_;
    // The parts of the window open() made last.
    std::unique_ptr<test::WindowParts> ui_;
    QString dir_;
    // Store ids of the two starting categories, read back in init(): kablo_ holds the three
    // products and arac_ is empty. Tests rely on that difference to reach both the blocked and the
    // allowed paths.
    std::int64_t kablo_ = 0, arac_ = 0;
};

void TestCommandsAdmin::init()
{
    // Counts up through the whole run, giving adm1, adm2 and so on. Every test row therefore gets
    // a database path of its own and does not open a file left by an earlier row.
    static int n = 0;
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("adm%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Settings outlive a window, so whatever an earlier test's window stored there is dropped
    // before the next one is built. Without this the outcome could depend on the order of the
    // tests.
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).clear();
    // The folder is named here but not created, so no resource files can be found in it and the
    // tests do not depend on what is installed beside the program.
    set_base_dir_override(QDir(dir_).filePath(QStringLiteral("no-resources")));
    prompts_ = std::make_unique<test::RecordingPrompts>();
    // The store creates the administrator "zelvoran" itself.
    db_ = std::make_unique<Database>(QDir(dir_).filePath(QStringLiteral("stok.db")));
    // With the account the store makes itself there are now two administrators. That is what lets
    // one of them be demoted or deleted; the tests about the last administrator first take the
    // other one away.
    QVERIFY(db_->add_user(QStringLiteral("yonetici"), QStringLiteral("Parola123"), QStringLiteral("admin")));
    QVERIFY(db_->add_category(QStringLiteral("Kablo")));
    QVERIFY(db_->add_category(QStringLiteral("Araç")));
    // The conditional yields the variable to assign to. Everything that is not "Kablo" lands in
    // arac_, which is right as long as exactly these two categories exist at this point; add
    // further ones after this loop.
    for (const CategoryRow &c : db_->get_all_categories())
        (c.category_name == u"Kablo" ? kablo_ : arac_) = c.id;
    // Three products, K-1 to K-3 with quantities 10, 20 and 30, all in "Kablo". Other tests count
    // on the number three, in the blocked deletion's text and in the three cells of the category
    // column.
    for (int i = 1; i <= 3; ++i) {
        ProductFormData p;
        p.name = QStringLiteral("Kablo %1").arg(i);
        p.code = QStringLiteral("K-%1").arg(i);
        p.quantity = 10 * i;
        p.category_id = kablo_;
        p.currency = QStringLiteral("TRY");
        QVERIFY(db_->add_product(p));
    }
}

// Takes things down in reverse of their dependence: the spy and the window parts first, the store
// last. It runs after a failed test too, so it must cope with members that were not set; resetting
// an empty unique_ptr does nothing.
void TestCommandsAdmin::cleanup()
{
    reset_spy_.reset();
    ui_.reset();
    prompts_.reset();
    db_.reset();
}

// Builds a window for an already stored user and points ui_ and reset_spy_ at it, replacing those
// of an earlier call. Accounts and categories that the window should start with have to be in the
// store before this call.
std::unique_ptr<MainWindow> TestCommandsAdmin::open(const QString &user)
{
    auto w = std::make_unique<MainWindow>(*db_, user);
    ui_ = std::make_unique<test::WindowParts>(*w);
    reset_spy_ = std::make_unique<QSignalSpy>(ui_->model, &QAbstractItemModel::modelReset);
    return w;
}

void TestCommandsAdmin::expect_one_box(Kind kind, const QString &title, const QString &text)
{
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, kind);
    QCOMPARE(prompts_->shown[0].title, title);
    QCOMPARE(prompts_->shown[0].text, text);
}

// ------------------------------------------------------------------ categories

void TestCommandsAdmin::add_category_data()
{
    // Kept apart from the typed text because an accepted empty answer and a cancelled question are
    // different paths through the command, even though both must leave the store alone.
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("status"); // the status line after it; never a box
    QTest::newRow("new name") << false << "Kırtasiye" << QStringList{"Araç", "Kablo", "Kırtasiye"}
                              << "'Kırtasiye' kategorisi eklendi.";
    // Names are compared with regard to case, so "kablo" is accepted beside "Kablo" and sorts
    // after it.
    QTest::newRow("differs only in case") << false << "kablo" << QStringList{"Araç", "Kablo", "kablo"}
                                          << "'kablo' kategorisi eklendi.";
    QTest::newRow("empty") << false << "" << QStringList{"Araç", "Kablo"} << "";
    QTest::newRow("cancelled") << true << "" << QStringList{"Araç", "Kablo"} << "";
}

void TestCommandsAdmin::add_category()
{
    QFETCH(bool, cancel);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    QFETCH(QString, status);
    auto w = open();
    const auto audit_before = audit(*db_);
    // When cancelling, nothing is queued at all; the prompts double then answers the question as
    // cancelled.
    if (!cancel)
        prompts_->text_answers << typed;
    // trigger() runs the command to its end before returning, with the questions answered from the
    // queue, so all the checks can follow directly without waiting.
    test::named(*w, "cat_add_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 1);
    QCOMPARE(prompts_->asked[0].what, Input::Text);
    QCOMPARE(prompts_->asked[0].title, QStringLiteral("Yeni Kategori Ekle"));
    QCOMPARE(prompts_->asked[0].label, QStringLiteral("Yeni kategori adını girin:"));
    QCOMPARE(prompts_->asked[0].parent, w.get());
    QVERIFY(prompts_->shown.isEmpty());
    QCOMPARE(ui_->status_bar->currentMessage(), status);
    QCOMPARE(category_names(*db_), after);
    // An added category has its row, by the signed-in user; nothing else has one.
    auto expected_audit = audit_before;
    // The expected status line doubles as the sign of success: it is empty exactly in the rows
    // where nothing is added, and those rows must leave the audit list as it was.
    if (!status.isEmpty())
        expected_audit.append({QStringLiteral("yonetici"), QStringLiteral("category_added"), typed});
    QCOMPARE(audit(*db_), expected_audit);
    // Only the filter is refilled: no product is in a new category.
    QCOMPARE(combo_entries(ui_->category_filter_combo), QStringList{"Tüm Kategoriler"} + after);
    QCOMPARE(resets(), 0);
}

void TestCommandsAdmin::add_category_button_follows_the_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("asks");
    QTest::newRow("viewer") << "viewer" << false;
    // "user" is a role the store accepts although the role picker does not offer it. Here it has
    // to behave like a viewer.
    QTest::newRow("user") << "user" << false;
    QTest::newRow("editor") << "editor" << true;
}

void TestCommandsAdmin::add_category_button_follows_the_role()
{
    QFETCH(QString, role);
    QFETCH(bool, asks);
    QVERIFY(db_->add_user(QStringLiteral("kisi"), QStringLiteral("Parola123"), role));
    auto w = open(QStringLiteral("kisi"));
    // Queued for every role, also those that may not add. If a viewer's click did get through,
    // "Yeni" would really be stored and the category check would fail along with the question
    // count.
    prompts_->text_answers << QStringLiteral("Yeni");
    // Sends a mouse click to the button itself instead of triggering the action, so the button's
    // own state decides whether anything happens.
    QTest::mouseClick(ui_->add_category_btn, Qt::LeftButton);
    QCOMPARE(prompts_->asked.size(), asks ? 1 : 0);
    QCOMPARE(category_names(*db_).contains(QStringLiteral("Yeni")), asks);
}

void TestCommandsAdmin::rename_category_data()
{
    QTest::addColumn<QString>("picked");
    // No value means the name question is cancelled, while an empty string means it was accepted
    // with nothing typed. The last two rows use one each and expect the same result.
    QTest::addColumn<std::optional<QString>>("new_name");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("table");
    // An int and not a Kind, so that -1 can say that no box is expected.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QStringList kablo(3, QStringLiteral("Kablo"));
    QTest::newRow("renamed") << "Kablo" << std::optional<QString>("Kablolar") << QStringList{"Araç", "Kablolar"}
                             << QStringList(3, "Kablolar") << int(Kind::Information) << "Başarılı"
                             << "Kategori adı güncellendi.";
    // Giving a category the name it already has is not a clash with itself: it ends with the same
    // success box as a real rename.
    QTest::newRow("own name") << "Kablo" << std::optional<QString>("Kablo") << QStringList{"Araç", "Kablo"} << kablo
                              << int(Kind::Information) << "Başarılı" << "Kategori adı güncellendi.";
    QTest::newRow("empty name") << "Araç" << std::optional<QString>("") << QStringList{"Araç", "Kablo"} << kablo << -1
                                << "" << "";
    QTest::newRow("cancelled") << "Araç" << std::optional<QString>() << QStringList{"Araç", "Kablo"} << kablo << -1
                               << "" << "";
}

void TestCommandsAdmin::rename_category()
{
    QFETCH(QString, picked);
    QFETCH(std::optional<QString>, new_name);
    QFETCH(QStringList, categories);
    QFETCH(QStringList, table);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto w = open();
    // The command asks two questions of different sorts, first which category and then the new
    // name. Each sort has its own queue, so the order of these two lines does not matter, but the
    // order within one queue does.
    prompts_->item_answers << picked;
    prompts_->text_answers << new_name;
    test::named(*w, "cat_rename_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 2);
    const auto &pick = prompts_->asked[0];
    QCOMPARE(pick.what, Input::Item);
    QCOMPARE(pick.title, QStringLiteral("Kategoriyi Yeniden Adlandır"));
    QCOMPARE(pick.label, QStringLiteral("Kategori seçin:"));
    QCOMPARE(pick.items, (QStringList{"Araç", "Kablo"}));
    QCOMPARE(pick.current, 0);
    QVERIFY(!pick.editable);
    const auto &name = prompts_->asked[1];
    QCOMPARE(name.what, Input::Text);
    QCOMPARE(name.title, QStringLiteral("Yeni Ad"));
    QCOMPARE(name.label, QStringLiteral("'%1' için yeni adı girin:").arg(picked));
    // The old name appears in the label, not in the field: the first question starts empty. Only
    // after a refusal is the field filled, as refused_category_name_is_asked_again() checks.
    QVERIFY(name.text.isEmpty());

    if (kind < 0)
        QVERIFY(prompts_->shown.isEmpty());
    else
        expect_one_box(Kind(kind), title, text);
    QCOMPARE(category_names(*db_), categories);
    // The cells come from the window opened before the rename. Together with the zero resets
    // below, this proves that the three rows were changed in place.
    QCOMPARE(category_column(*ui_), table);
    // Never reloaded: a rename changes its category's cells in their rows.
    QCOMPARE(resets(), 0);
}

void TestCommandsAdmin::refused_category_name_is_asked_again_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("first");                 // refused by the store
    QTest::addColumn<std::optional<QString>>("second"); // the answer to the second question
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("refusal");

    const QString add_refused = QStringLiteral("Kategori zaten mevcut veya eklenemedi.");
    const QString rename_refused = QStringLiteral("Kategori adı güncellenemedi (muhtemelen aynı ad mevcut).");
    // "Kablo" is taken; a name of spaces alone is no name.
    const QString taken = QStringLiteral("Kablo"), spaces = QStringLiteral("   ");
    QTest::newRow("add, mended") << "add" << taken << std::optional<QString>("Kablo Ek")
                                 << QStringList{"Araç", "Kablo", "Kablo Ek"} << add_refused;
    QTest::newRow("add, then cancelled") << "add" << taken << std::optional<QString>() << QStringList{"Araç", "Kablo"}
                                         << add_refused;
    // Just the name made of spaces alone is refused. " Boya " keeps its outer spaces when stored,
    // and so comes first in the list, since a space sorts before letters.
    QTest::newRow("add spaces, mended") << "add" << spaces << std::optional<QString>(" Boya ")
                                        << QStringList{" Boya ", "Araç", "Kablo"} << add_refused;
    QTest::newRow("rename, mended") << "rename" << taken << std::optional<QString>("Araçlar")
                                    << QStringList{"Araçlar", "Kablo"} << rename_refused;
    QTest::newRow("rename, then cancelled") << "rename" << taken << std::optional<QString>()
                                            << QStringList{"Araç", "Kablo"} << rename_refused;
    QTest::newRow("rename to spaces, then cancelled") << "rename" << spaces << std::optional<QString>()
                                                      << QStringList{"Araç", "Kablo"} << rename_refused;
    // The text rule is told by what is wrong, not as a name taken.
    QTest::newRow("add too long, mended") << "add" << QString(201, u'k') << std::optional<QString>("Boya")
                                          << QStringList{"Araç", "Boya", "Kablo"}
                                          << QStringLiteral("Kategori en fazla 200 karakter olabilir.");
    QTest::newRow("rename with a zero, then cancelled")
        << "rename" << QStringLiteral("Ara") + QChar(u'\0') << std::optional<QString>() << QStringList{"Araç", "Kablo"}
        << QStringLiteral("Kategori içinde sıfır karakteri (U+0000) var; bu karakter kaydedilemez.");
}

void TestCommandsAdmin::refused_category_name_is_asked_again()
{
    QFETCH(QString, command);
    QFETCH(QString, first);
    QFETCH(std::optional<QString>, second);
    QFETCH(QStringList, after);
    QFETCH(QString, refusal);
    auto w = open();
    // The first answer is refused and the second goes to the repeated question. Where the second
    // has no value, that repeated question is cancelled and the store must stay as it was.
    prompts_->text_answers << first << second;
    if (command == u"add") {
        test::named(*w, "cat_add_action")->trigger();
    } else {
        prompts_->item_answers << QStringLiteral("Araç");
        test::named(*w, "cat_rename_action")->trigger();
    }

    // A rename asks for the category before the name. Leaving out that item question puts the two
    // name questions at 0 and 1 for both commands, so the same checks serve each.
    QList<test::RecordingPrompts::Asked> texts;
    for (const auto &a : prompts_->asked)
        if (a.what == Input::Text)
            texts << a;
    QCOMPARE(texts.size(), 2);
    QVERIFY(texts[0].text.isEmpty());
    // Asked again, the same question with the refused text ready for mending.
    QCOMPARE(texts[1].text, first);
    QCOMPARE(texts[1].title, texts[0].title);
    QCOMPARE(texts[1].label, texts[0].label);
    // The refusal comes first in the record in all rows. In a mended rename a success box follows
    // it, making two boxes; a mended add makes one, and a cancelled command makes one as well.
    QCOMPARE(prompts_->shown.first().kind, Kind::Warning);
    QCOMPARE(prompts_->shown.first().text, refusal);
    // A rename ends with a box; an add with a line in the status bar.
    QCOMPARE(prompts_->shown.size(), second && command != u"add" ? 2 : 1);
    QCOMPARE(category_names(*db_), after);
    QCOMPARE(combo_entries(ui_->category_filter_combo), QStringList{"Tüm Kategoriler"} + after);
}

void TestCommandsAdmin::commands_without_enough_categories_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("categories_left");
    QTest::addColumn<QString>("text");
    QTest::newRow("rename, none") << "rename" << 0 << "Kayıtlı kategori yok.";
    QTest::newRow("delete, none") << "delete" << 0 << "Kayıtlı kategori yok.";
    QTest::newRow("move, none") << "move" << 0 << "Bu işlem için en az iki kategori olmalı.";
    QTest::newRow("move, one") << "move" << 1 << "Bu işlem için en az iki kategori olmalı.";
}

void TestCommandsAdmin::commands_without_enough_categories()
{
    QFETCH(QString, command);
    QFETCH(int, categories_left);
    // Leaves only "Kablo", which is enough for a rename or a deletion but not for a move, as that
    // needs both a source and a target.
    QVERIFY(db_->delete_category(arac_));
    // The store deletes this category although its three products are still there. The block met
    // in delete_is_blocked_while_products_remain() therefore belongs to the window's command and
    // not to this call.
    if (categories_left == 0)
        QVERIFY(db_->delete_category(kablo_));
    // Makes sure the starting state is the one the row names, before the window is built from it.
    QCOMPARE(int(db_->get_all_categories().size()), categories_left);
    auto w = open();
    if (command == u"rename")
        test::named(*w, "cat_rename_action")->trigger();
    else if (command == u"delete")
        test::named(*w, "cat_delete_action")->trigger();
    else
        test::named(*w, "cat_reassign_action")->trigger();
    QFETCH(QString, text);
    expect_one_box(Kind::Information, QStringLiteral("Bilgi"), text);
    QVERIFY(prompts_->asked.isEmpty());
}

void TestCommandsAdmin::delete_is_blocked_while_products_remain()
{
    auto w = open();
    // Picks the category that holds all three products. The 3 in the expected text is that count,
    // and the single warning box shows that the command stops before it asks for confirmation.
    prompts_->item_answers << QStringLiteral("Kablo");
    prompts_->answers << true; // would confirm, if it were asked
    test::named(*w, "cat_delete_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 1);
    QCOMPARE(prompts_->asked[0].title, QStringLiteral("Kategoriyi Sil"));
    QCOMPARE(prompts_->asked[0].label, QStringLiteral("Silinecek kategoriyi seçin:"));
    QCOMPARE(prompts_->asked[0].items, (QStringList{"Araç", "Kablo"}));
    expect_one_box(Kind::Warning, QStringLiteral("Engellendi"),
                   QStringLiteral("Bu kategoride 3 ürün var. Önce 'Ürünleri Başka Kategoriye Taşı' ile boşaltın."));
    QCOMPARE(category_names(*db_), (QStringList{"Araç", "Kablo"}));
    QCOMPARE(category_column(*ui_), QStringList(3, "Kablo"));
}

void TestCommandsAdmin::delete_asks_first_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestCommandsAdmin::delete_asks_first()
{
    QFETCH(bool, yes);
    auto w = open();
    prompts_->item_answers << QStringLiteral("Araç");
    prompts_->answers << yes;
    test::named(*w, "cat_delete_action")->trigger();

    // Checked first because the next line takes a reference to element 0, which must not be done
    // on an empty list.
    QVERIFY(!prompts_->shown.isEmpty());
    const auto &question = prompts_->shown[0];
    QCOMPARE(question.kind, Kind::Question);
    QCOMPARE(question.title, QStringLiteral("Silinsin mi?"));
    QCOMPARE(question.text, QStringLiteral("Araç"));
    // A yes gives two boxes, the question and the success message; a no gives the question alone.
    // The filter is compared as well after a yes, because it has to lose the deleted name.
    if (yes) {
        QCOMPARE(prompts_->shown.size(), 2);
        QCOMPARE(prompts_->shown[1].kind, Kind::Information);
        QCOMPARE(prompts_->shown[1].title, QStringLiteral("Başarılı"));
        QCOMPARE(prompts_->shown[1].text, QStringLiteral("Kategori silindi."));
        QCOMPARE(category_names(*db_), QStringList{"Kablo"});
        QCOMPARE(combo_entries(ui_->category_filter_combo), (QStringList{"Tüm Kategoriler", "Kablo"}));
    } else {
        QCOMPARE(prompts_->shown.size(), 1);
        QCOMPARE(category_names(*db_), (QStringList{"Araç", "Kablo"}));
    }
}

void TestCommandsAdmin::move_from_an_empty_category_reloads_nothing()
{
    auto w = open();
    // The first answer is the source and the second the target, in the order the command asks.
    // "Araç" has no products, so there is nothing to move.
    prompts_->item_answers << QStringLiteral("Araç") << QStringLiteral("Kablo");
    test::named(*w, "cat_reassign_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 2);
    QCOMPARE(prompts_->asked[0].title, QStringLiteral("Kaynak Kategori"));
    QCOMPARE(prompts_->asked[0].label, QStringLiteral("Taşınacak ürünlerin olduğu kategori:"));
    QCOMPARE(prompts_->asked[0].items, (QStringList{"Araç", "Kablo"}));
    QCOMPARE(prompts_->asked[1].title, QStringLiteral("Hedef Kategori"));
    QCOMPARE(prompts_->asked[1].label, QStringLiteral("Ürünlerin taşınacağı kategori:"));
    // The source is left out of the targets. With two categories that leaves a single choice,
    // which shows why the command asks for at least two.
    QCOMPARE(prompts_->asked[1].items, QStringList{"Kablo"});
    // An information box, not a warning.
    expect_one_box(Kind::Information, QStringLiteral("Bilgi"),
                   QStringLiteral("Taşınacak ürün bulunamadı veya işlem başarısız oldu."));
    QCOMPARE(resets(), 0);
}

void TestCommandsAdmin::move_empties_the_source_which_can_then_go()
{
    // Added before the window opens. With a third category the target list still has two names
    // after the source is dropped, so their order can be checked too.
    QVERIFY(db_->add_category(QStringLiteral("Zimmet")));
    auto w = open();
    prompts_->item_answers << QStringLiteral("Kablo") << QStringLiteral("Araç");
    test::named(*w, "cat_reassign_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 2);
    // Every name but the source's, in the same order.
    QCOMPARE(prompts_->asked[1].items, (QStringList{"Araç", "Zimmet"}));
    expect_one_box(Kind::Information, QStringLiteral("Başarılı"), QStringLiteral("'Kablo' → 'Araç' taşındı."));
    QCOMPARE(category_column(*ui_), QStringList(3, "Araç"));
    // The table above shows what the window displays; these two counts confirm that the products
    // changed category in the store, from 3 and 0 to 0 and 3.
    QCOMPARE(db_->get_category_usage_count(kablo_), 0);
    QCOMPARE(db_->get_category_usage_count(arac_), 3);

    // Drops the box of the move so that the indexes and the count below refer to the deletion
    // alone.
    prompts_->shown.clear();
    prompts_->item_answers << QStringLiteral("Kablo");
    prompts_->answers << true;
    // The same command that refuses "Kablo" while it holds products now goes through, because the
    // move has emptied it.
    test::named(*w, "cat_delete_action")->trigger();
    QCOMPARE(prompts_->shown.size(), 2);
    QCOMPARE(prompts_->shown[1].text, QStringLiteral("Kategori silindi."));
    QCOMPARE(category_names(*db_), (QStringList{"Araç", "Zimmet"}));
}

// ------------------------------------------------------------------ store failures

void TestCommandsAdmin::locked_store_shows_an_error_and_changes_nothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add category") << "add category";
    QTest::newRow("rename category") << "rename category";
    QTest::newRow("delete user") << "delete user";
    QTest::newRow("change role") << "change role";
}

void TestCommandsAdmin::locked_store_shows_an_error_and_changes_nothing()
{
    QFETCH(QString, command);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    // The window is built, and the states to compare with are read, before the lock is taken. What
    // then fails is the command under test and not the preparation.
    auto w = open();
    const QStringList table_before = category_column(*ui_);
    const auto audit_before = audit(*db_);

    // Another program holds the write lock; the window's store gives up at once instead
    // of waiting out its busy time.
    db_->connection().exec("PRAGMA busy_timeout = 0");
    // A second connection to the same file plays the other program. Its exclusive transaction
    // stays open across the command, so the write the command attempts is turned down by SQLite.
    sql::Connection other(db_->db_file());
    other.exec("BEGIN EXCLUSIVE");

    if (command == u"add category") {
        prompts_->text_answers << QStringLiteral("Yeni");
        test::named(*w, "cat_add_action")->trigger();
    } else if (command == u"rename category") {
        prompts_->item_answers << QStringLiteral("Kablo");
        prompts_->text_answers << QStringLiteral("Kablolar");
        test::named(*w, "cat_rename_action")->trigger();
    } else if (command == u"delete user") {
        // The deletion has to be confirmed to reach the store at all; without the yes the command
        // would end at its question and no error would arise.
        prompts_->item_answers << QStringLiteral("depo");
        prompts_->answers << true; // yes, delete
        test::named(*w, "user_delete_action")->trigger();
    } else {
        prompts_->item_answers << QStringLiteral("depo") << role_choice(QStringLiteral("viewer"));
        test::named(*w, "user_change_role_action")->trigger();
    }
    // Released before the checks, which read the store through db_ and should meet no lock.
    other.exec("ROLLBACK");

    // Deleting asks first; the error box follows the question.
    QCOMPARE(prompts_->shown.size(), command == u"delete user" ? 2 : 1);
    const auto &box = prompts_->shown.last();
    QCOMPARE(box.kind, Kind::Critical);
    QCOMPARE(box.title, QStringLiteral("Hata"));
    // The box has a fixed first line and the cause on the next. Only the word "locked" is looked
    // for in the cause, as the rest of the wording comes from SQLite; value() gives an empty
    // string if that line is absent.
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Beklenmedik bir hata oluştu."));
    QVERIFY2(lines.value(1).contains(QStringLiteral("locked")), qPrintable(box.text));

    // After the error the window must be usable again and must show the same rows as before,
    // without a reload.
    QVERIFY(w->isEnabled());
    QCOMPARE(resets(), 0);
    QCOMPARE(category_column(*ui_), table_before);
    QCOMPARE(category_names(*db_), (QStringList{"Araç", "Kablo"}));
    // Serves two rows of the data at once: the account must still exist after the failed deletion
    // and must still be an editor after the failed role change.
    QCOMPARE(db_->get_user_role(QStringLiteral("depo")), QStringLiteral("editor"));
    QCOMPARE(audit(*db_), audit_before);
}

// ------------------------------------------------------------------ users

void TestCommandsAdmin::admin_commands_check_the_role_again_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("delete") << "delete";
    QTest::newRow("change role") << "role";
    QTest::newRow("reset password") << "reset";
}

void TestCommandsAdmin::admin_commands_check_the_role_again()
{
    QFETCH(QString, command);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    auto w = open(QStringLiteral("depo"));
    QVERIFY(!test::named(*w, "user_add_action")->isEnabled());
    // Called directly, as if the disabled action had been bypassed.
    ModalWatcher guard([](QDialog *d) { d->reject(); });
    // Answers that would demote "zelvoran" if the role change were let through. The last check of
    // this test reads that role back, so a command that skipped its own role check would be
    // noticed in the store.
    prompts_->item_answers << QStringLiteral("zelvoran") << role_choice(QStringLiteral("viewer"));
    // Fetched from the window by object name, so its methods can be called without going through
    // the menu action, which is disabled for an editor.
    AccountCommands *accounts = test::named<AccountCommands>(*w, "AccountCommands");
    if (command == u"add")
        accounts->add_user();
    else if (command == u"delete")
        accounts->delete_user();
    else if (command == u"reset")
        accounts->reset_password();
    else
        accounts->change_role();
    // The watcher rejects any form it meets. Should the new-user form open after all, this count
    // reports it, where an unanswered form would keep the test from returning.
    QCOMPARE(guard.seen(), 0);
    expect_one_box(Kind::Warning, QStringLiteral("Yetkisiz"), QStringLiteral("Bu işlemi yalnızca admin yapabilir."));
    QVERIFY(prompts_->asked.isEmpty());
    QCOMPARE(db_->get_user_role(QStringLiteral("zelvoran")), QStringLiteral("admin"));
}

void TestCommandsAdmin::add_user_form()
{
    auto w = open();
    // The handler only copies what it sees into these locals, and the comparisons follow once the
    // dialog is gone. A failed QCOMPARE inside the handler would return from the lambda alone and
    // leave the dialog open.
    QStringList labels, roles;
    QString title, role, save_text, cancel_text;
    // Each starts with the opposite of the value expected below, so a handler that did not run
    // cannot make these checks pass.
    bool checked = true, save_default = false, hidden_entries = false;
    QWidget *parent = nullptr;
    ModalWatcher watcher([&](QDialog *d) {
        title = d->windowTitle();
        parent = d->parentWidget();
        labels = form_labels(d);
        auto *combo = field<QComboBox>(d, "RoleCombo");
        for (int i = 0; combo && i < combo->count(); ++i)
            roles << combo->itemText(i);
        role = combo ? combo->currentText() : QString();
        checked = field<QCheckBox>(d, "MustChangeCheck")->isChecked();
        hidden_entries = field<QLineEdit>(d, "PasswordInput")->echoMode() == QLineEdit::Password &&
                         field<QLineEdit>(d, "PasswordRepeatInput")->echoMode() == QLineEdit::Password &&
                         field<QLineEdit>(d, "UsernameInput")->echoMode() == QLineEdit::Normal;
        auto *save = field<QPushButton>(d, "SaveButton");
        save_default = save->isDefault();
        save_text = save->text();
        auto *cancel = field<QPushButton>(d, "CancelButton");
        cancel_text = cancel->text();
        // A name is typed before cancelling, which gives the last check of this test something to
        // find if the form stored its content on the way out.
        QTest::keyClicks(field<QLineEdit>(d, "UsernameInput"), QStringLiteral("ayse"));
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    test::named(*w, "user_add_action")->trigger();

    QCOMPARE(watcher.seen(), 1);
    QCOMPARE(title, QStringLiteral("Kullanıcı Ekle"));
    QCOMPARE(parent, w.get());
    // Under the role, what the chosen role may do.
    QCOMPARE(labels, (QStringList{"Kullanıcı Adı:", "Şifre:", "Şifre (Tekrar):", "Rol:", TR[u"role.viewer.tip"],
                                  "[İlk girişte şifre değişsin]"}));
    // This order fixes the indexes used elsewhere: 0 is admin, 1 is editor and 2 is viewer.
    // add_user_data() and weak_password_keeps_the_new_user_form() choose roles by these numbers.
    QCOMPARE(roles, (QStringList{"Yönetici", "Düzenleyici", "Görüntüleyici"}));
    // The least a new account can do is preselected, never admin.
    QCOMPARE(role, QStringLiteral("Görüntüleyici"));
    QVERIFY(!checked);
    QVERIFY(hidden_entries);
    QVERIFY(save_default);
    QCOMPARE(save_text, QStringLiteral("Kaydet"));
    QCOMPARE(cancel_text, QStringLiteral("Vazgeç"));
    // Cancelled: nothing is checked, stored or shown.
    QVERIFY(prompts_->shown.isEmpty());
    QVERIFY(!db_->list_usernames().contains(QStringLiteral("ayse")));
}

void TestCommandsAdmin::add_user_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<int>("role_index"); // -1: left as offered
    QTest::addColumn<bool>("must_change");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored_as"); // empty: no account made
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("marked"); // the field a refusal marks
    const int info = int(Kind::Information), warning = int(Kind::Warning);
    const QString added = QStringLiteral("Kullanıcı başarıyla eklendi.");
    const QString weak = QStringLiteral(
        "Şifre yeterince güçlü değil. En az 8 karakter olmalı ve harf ile rakam içermelidir.");
    const QString refused = QStringLiteral(
        "Kullanıcı eklenemedi. Kullanıcı adı zaten mevcut olabilir veya şifre politikaya uymuyor.");
    const QString in_use = QStringLiteral("Bu kullanıcı adı zaten mevcut.");
    // The account is stored as "ayse", without the spaces around it. With -1 the role box is not
    // touched, so the row also proves that the preselected viewer role is what gets saved.
    QTest::newRow("spaces around the name, role as offered")
        << "  ayse  " << "Parola123" << "Parola123" << -1 << false << info << added << "ayse" << "viewer" << "";
    QTest::newRow("admin chosen") << "ali" << "Parola123" << "Parola123" << 0 << false << info << added << "ali"
                                  << "admin" << "";
    QTest::newRow("editor who must change")
        << "ali" << "Parola123" << "Parola123" << 1 << true << info << added << "ali" << "editor" << "";
    // Two empty entries match each other, so the mismatch message does not apply. The password is
    // complained about and marked before the missing name is.
    QTest::newRow("everything empty") << "" << "" << "" << -1 << false << warning << weak << "" << ""
                                      << "PasswordInput";
    QTest::newRow("entries differ") << "veli" << "Parola123" << "Parola124" << -1 << false << warning
                                    << "Girilen şifreler eşleşmiyor." << "" << "" << "PasswordRepeatInput";
    QTest::newRow("no digit") << "veli" << "abcdefgh" << "abcdefgh" << -1 << false << warning << weak << "" << ""
                              << "PasswordInput";
    // The password passes, so the refusal concerns the name, which has nothing left once its outer
    // spaces are removed. It gets the general refusal text, unlike a name in use or one that is
    // too long.
    QTest::newRow("name of spaces") << "   " << "Parola123" << "Parola123" << -1 << false << warning << refused
                                    << "" << "" << "UsernameInput";
    QTest::newRow("name in use") << "zelvoran" << "Parola123" << "Parola123" << 2 << false << warning << in_use
                                 << "" << "" << "UsernameInput";
    QTest::newRow("name over 200 characters")
        << QString(201, u'a') << "Parola123" << "Parola123" << -1 << false << warning
        << QStringLiteral("Kullanıcı Adı en fazla 200 karakter olabilir.") << "" << "" << "UsernameInput";
}

void TestCommandsAdmin::add_user()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(int, role_index);
    QFETCH(bool, must_change);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, stored_as);
    QFETCH(QString, role);
    QFETCH(QString, marked);
    auto w = open();
    const QStringList users_before = db_->list_usernames();
    const auto audit_before = audit(*db_);

    // Filled while the form is still alive, because its widgets may not be touched after trigger()
    // returns.
    QStringList marked_after, typed_after;
    bool open_after = false;
    ModalWatcher watcher([&](QDialog *d) {
        auto *name_field = field<QLineEdit>(d, "UsernameInput");
        QTest::keyClicks(name_field, name);
        QTest::keyClicks(field<QLineEdit>(d, "PasswordInput"), password);
        QTest::keyClicks(field<QLineEdit>(d, "PasswordRepeatInput"), repeat);
        if (role_index >= 0)
            field<QComboBox>(d, "RoleCombo")->setCurrentIndex(role_index);
        field<QCheckBox>(d, "MustChangeCheck")->setChecked(must_change);
        // Return in the name field saves, like the button.
        QTest::keyClick(name_field, Qt::Key_Return);
        // Read straight after the key press: a refusal keeps the form visible, while a successful
        // save has closed it by now.
        open_after = d->isVisible();
        // The texts are later compared as name, password, repeat. That relies on findChildren
        // returning the three fields in the order in which they were added to the form.
        for (QLineEdit *f : d->findChildren<QLineEdit *>()) {
            typed_after << f->text();
            if (f->property("invalid").toBool())
                marked_after << f->objectName();
        }
        // For a form still open, the focus must be in the marked field as well. The extra text
        // makes the later comparison fail and says why, without stopping the handler before it
        // closes the form.
        if (open_after && d->focusWidget() != d->findChild<QWidget *>(marked))
            marked_after << QStringLiteral("focus elsewhere");
        // Ends a form that a refusal has kept open; otherwise trigger() would not return.
        d->reject();
    });
    test::named(*w, "user_add_action")->trigger();
    QCOMPARE(watcher.seen(), 1);
    // A refusal leaves the form open with everything typed and the field to mend marked.
    QCOMPARE(open_after, !marked.isEmpty());
    QCOMPARE(marked_after, marked.isEmpty() ? QStringList() : QStringList{marked});
    if (open_after)
        QCOMPARE(typed_after, (QStringList{name, password, repeat}));

    // The title follows from the kind: information goes with "Başarılı" and a warning with "Hata".
    // One box per row also means that a refusal reports a single problem even when several fields
    // are wrong.
    expect_one_box(Kind(kind), kind == int(Kind::Information) ? QStringLiteral("Başarılı") : QStringLiteral("Hata"), text);
    auto expected_audit = audit_before;
    if (stored_as.isEmpty()) {
        QCOMPARE(db_->list_usernames(), users_before);
    } else {
        QVERIFY(db_->list_usernames().contains(stored_as));
        QCOMPARE(db_->get_user_role(stored_as), role);
        // The tick in the form must arrive as the account's duty to change its password at first
        // sign-in, and a missing tick must leave that duty unset.
        QCOMPARE(db_->needs_password_change(stored_as), must_change);
        QVERIFY(db_->verify_user(stored_as, password));
        // The audit entry names the signed-in administrator as the one who acted, and the account
        // with its role as the subject, for example "ali (admin)".
        expected_audit.append({QStringLiteral("yonetici"), QStringLiteral("user_added"),
                               QStringLiteral("%1 (%2)").arg(stored_as, role)});
    }
    QCOMPARE(audit(*db_), expected_audit);
}

void TestCommandsAdmin::weak_password_keeps_the_new_user_form()
{
    auto w = open();
    QString name_after_refusal;
    int boxes_at_refusal = -1;
    ModalWatcher watcher([&](QDialog *d) {
        field<QLineEdit>(d, "UsernameInput")->setText(QStringLiteral("ayşe"));
        field<QComboBox>(d, "RoleCombo")->setCurrentIndex(1);
        // "kisa1" has letters and a digit but only five characters, so it is the length of at
        // least eight that refuses it.
        QTest::keyClicks(field<QLineEdit>(d, "PasswordInput"), QStringLiteral("kisa1"));
        QTest::keyClicks(field<QLineEdit>(d, "PasswordRepeatInput"), QStringLiteral("kisa1"));
        QTest::mouseClick(field<QPushButton>(d, "SaveButton"), Qt::LeftButton);
        // Counted inside the handler, between the two attempts. Afterwards the total is two, and
        // it could no longer be seen that the first box came from the first attempt.
        boxes_at_refusal = int(prompts_->shown.size());
        name_after_refusal = field<QLineEdit>(d, "UsernameInput")->text();
        // Only the passwords are typed again; the form saves this time.
        for (const char *name : {"PasswordInput", "PasswordRepeatInput"}) {
            field<QLineEdit>(d, name)->clear();
            QTest::keyClicks(field<QLineEdit>(d, name), QStringLiteral("Parola123"));
        }
        QTest::mouseClick(field<QPushButton>(d, "SaveButton"), Qt::LeftButton);
        // Needed only if the second save is refused as well: the form is then closed here, and the
        // checks below report the failure where the test would otherwise hang.
        if (d->isVisible())
            d->reject();
    });
    test::named(*w, "user_add_action")->trigger();

    QCOMPARE(watcher.seen(), 1);
    QCOMPARE(boxes_at_refusal, 1);
    QCOMPARE(name_after_refusal, QStringLiteral("ayşe"));
    QCOMPARE(prompts_->shown.size(), 2);
    QCOMPARE(prompts_->shown[0].kind, Kind::Warning);
    QCOMPARE(prompts_->shown[0].text, QStringLiteral(
        "Şifre yeterince güçlü değil. En az 8 karakter olmalı ve harf ile rakam içermelidir."));
    QCOMPARE(prompts_->shown[1].text, QStringLiteral("Kullanıcı başarıyla eklendi."));
    QVERIFY(db_->verify_user(QStringLiteral("ayşe"), QStringLiteral("Parola123")));
    // The role was chosen before the refusal and not touched again, so finding editor here shows
    // that the form kept the choice.
    QCOMPARE(db_->get_user_role(QStringLiteral("ayşe")), QStringLiteral("editor"));
}

void TestCommandsAdmin::delete_user_offers_everyone_but_oneself_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestCommandsAdmin::delete_user_offers_everyone_but_oneself()
{
    QFETCH(bool, confirmed);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    auto w = open();
    const auto audit_before = audit(*db_);
    // The pick and the confirmation use separate queues. In the "no" row the answer is an explicit
    // refusal, so the account has to survive a command that went as far as its question.
    prompts_->item_answers << QStringLiteral("depo");
    prompts_->answers << confirmed;
    test::named(*w, "user_delete_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 1);
    const auto &pick = prompts_->asked[0];
    QCOMPARE(pick.title, QStringLiteral("Kullanıcı Sil..."));
    QCOMPARE(pick.label, QStringLiteral("Silinecek kullanıcıyı seçin:"));
    // "yonetici" is signed in and therefore missing here, while the listing below still has that
    // name. The list is sorted, which makes "depo" entry 0.
    QCOMPARE(pick.items, (QStringList{"depo", "zelvoran"}));
    QCOMPARE(pick.current, 0);
    QVERIFY(!pick.editable);
    // The pick is confirmed by a question (No being the default) before anything goes.
    QCOMPARE(prompts_->shown.size(), confirmed ? 2 : 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Question);
    QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kullanıcı Sil..."));
    QCOMPARE(prompts_->shown[0].text, QStringLiteral("'depo' kullanıcısı silinsin mi?"));
    QCOMPARE(prompts_->shown[0].parent, w.get());
    auto expected = audit_before;
    if (confirmed) {
        QCOMPARE(prompts_->shown[1].kind, Kind::Information);
        QCOMPARE(prompts_->shown[1].text, QStringLiteral("Kullanıcı silindi."));
        QCOMPARE(db_->list_usernames(), (QStringList{"yonetici", "zelvoran"}));
        expected.append({QStringLiteral("yonetici"), QStringLiteral("user_deleted"), QStringLiteral("depo")});
    } else {
        QCOMPARE(db_->list_usernames(), (QStringList{"depo", "yonetici", "zelvoran"}));
    }
    QCOMPARE(audit(*db_), expected);
}

void TestCommandsAdmin::last_admin_is_not_deleted()
{
    auto w = open();
    // Demoted meanwhile (by another copy of the program): the window still says admin,
    // and "zelvoran" is the only administrator left.
    QVERIFY(db_->set_user_role(QStringLiteral("yonetici"), QStringLiteral("editor")));
    // Confirms that the window has not noticed the demotion. Otherwise the command would stop at
    // its own role check and the rule about the last administrator would not be reached.
    QCOMPARE(ui_->role(), QStringLiteral("admin"));
    prompts_->item_answers << QStringLiteral("zelvoran");
    test::named(*w, "user_delete_action")->trigger();
    // The refusal takes the place of the confirmation: no yes or no was queued, and no question
    // may appear in the record.
    expect_one_box(Kind::Warning, QStringLiteral("Hata"), QStringLiteral("Son admin kullanıcısı silinemez."));
    QVERIFY(db_->list_usernames().contains(QStringLiteral("zelvoran")));
}

void TestCommandsAdmin::nobody_else_to_delete()
{
    // Allowed because "yonetici" is an administrator too. Afterwards the list of other accounts is
    // empty, and the command has to say so instead of opening an empty picker.
    QVERIFY(db_->delete_user(QStringLiteral("zelvoran")));
    auto w = open();
    test::named(*w, "user_delete_action")->trigger();
    expect_one_box(Kind::Information, QStringLiteral("Bilgi"), QStringLiteral("Kayıtlı kullanıcı bulunamadı."));
    QVERIFY(prompts_->asked.isEmpty());
}

void TestCommandsAdmin::store_refusals_of_user_commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("delete") << "delete" << "Kullanıcı silinemedi.";
    QTest::newRow("change role") << "role" << "Rol güncellenemedi.";
}

void TestCommandsAdmin::store_refusals_of_user_commands()
{
    QFETCH(QString, command);
    QFETCH(QString, text);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    auto w = open();
    // The account is deleted elsewhere between listing and picking.
    prompts_->item_answers << QStringLiteral("depo") << role_choice(QStringLiteral("viewer"));
    // Done after the window is open and before the command starts, so the queued answer names an
    // account that the store no longer has.
    QVERIFY(db_->delete_user(QStringLiteral("depo")));
    prompts_->answers << true;
    if (command == u"delete")
        test::named(*w, "user_delete_action")->trigger();
    else
        test::named(*w, "user_change_role_action")->trigger();
    // A deletion shows its question and then the warning; a role change has no question, so the
    // warning stands alone. The yes queued above is used by the deletion only.
    QCOMPARE(prompts_->shown.size(), command == u"delete" ? 2 : 1);
    QCOMPARE(prompts_->shown.last().kind, Kind::Warning);
    QCOMPARE(prompts_->shown.last().title, QStringLiteral("Hata"));
    QCOMPARE(prompts_->shown.last().text, text);
}

void TestCommandsAdmin::change_password_stays_open_after_refusals()
{
    // Open to every role: a viewer changes their own password.
    QVERIFY(db_->add_user(QStringLiteral("bakan"), QStringLiteral("Eski12345"), QStringLiteral("viewer")));
    auto w = open(QStringLiteral("bakan"));
    QVERIFY(test::named(*w, "user_change_password_action")->isEnabled());
    const auto audit_before = audit(*db_);

    // One record per attempt: the three entries, whether the form was still visible afterwards,
    // and what the current-password field then held. Comparing kept_old with old_pw shows that a
    // refusal does not empty the form.
    struct Step {
        QString old_pw, new_pw, repeat;
        bool visible_after = false;
        QString kept_old;
    };
    QList<Step> steps;
    QString title;
    QStringList labels;
    ModalWatcher watcher([&](QDialog *d) {
        title = d->windowTitle();
        labels = form_labels(d);
        auto *old_field = field<QLineEdit>(d, "OldPasswordInput");
        auto *new_field = field<QLineEdit>(d, "NewPasswordInput");
        auto *repeat_field = field<QLineEdit>(d, "NewPasswordRepeatInput");
        auto *save = field<QPushButton>(d, "SaveButton");
        // Fills all three fields, submits by Return or by the button, and notes the outcome at
        // once. Since the form stays open after a refusal, the five attempts can run one after
        // another in a single dialog.
        const auto attempt = [&](const QString &o, const QString &n, const QString &r, bool by_return) {
            old_field->setText(o);
            new_field->setText(n);
            repeat_field->setText(r);
            if (by_return)
                QTest::keyClick(repeat_field, Qt::Key_Return);
            else
                QTest::mouseClick(save, Qt::LeftButton);
            steps.append({o, n, r, d->isVisible(), old_field->text()});
        };
        // Five attempts, in the order of the texts below: the repeat differs in its last digit,
        // the new password has no digit, the current password is wrong, the new password equals
        // the old one, and finally a valid change. The last must succeed, because it is also what
        // closes the form.
        attempt(QStringLiteral("Eski12345"), QStringLiteral("Yeni12345"), QStringLiteral("Yeni12346"), false);
        attempt(QStringLiteral("Eski12345"), QStringLiteral("yenisifre"), QStringLiteral("yenisifre"), false);
        attempt(QStringLiteral("Yanlis123"), QStringLiteral("Yeni12345"), QStringLiteral("Yeni12345"), true);
        attempt(QStringLiteral("Eski12345"), QStringLiteral("Eski12345"), QStringLiteral("Eski12345"), false);
        attempt(QStringLiteral("Eski12345"), QStringLiteral("Yeni12345"), QStringLiteral("Yeni12345"), true);
    });
    test::named(*w, "user_change_password_action")->trigger();

    QCOMPARE(watcher.seen(), 1);
    QCOMPARE(title, QStringLiteral("Şifre Değiştir"));
    QCOMPARE(labels, (QStringList{"Mevcut Şifre:", "Yeni Şifre:", "Yeni Şifre (Tekrar):"}));
    QCOMPARE(steps.size(), 5);
    const QStringList texts = {
        QStringLiteral("Girilen şifreler eşleşmiyor."),
        QStringLiteral("Şifre yeterince güçlü değil. En az 8 karakter olmalı ve harf ile rakam içermelidir."),
        QStringLiteral("Mevcut şifre hatalı veya işlem başarısız."),
        QStringLiteral("Yeni şifre mevcut şifreden farklı olmalıdır."),
        QStringLiteral("Şifreniz güncellendi."),
    };
    QCOMPARE(prompts_->shown.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const auto &box = prompts_->shown[i];
        // Attempts 0 to 3 are the refusals and attempt 4 is the success, so i < 4 decides the
        // kind, the title and whether the form remained open.
        QCOMPARE(box.kind, i < 4 ? Kind::Warning : Kind::Information);
        QCOMPARE(box.title, i < 4 ? QStringLiteral("Hata") : QStringLiteral("Başarılı"));
        QCOMPARE(box.text, texts[i]);
        QCOMPARE(box.parent, w.get());
        // Refusals keep the form open with what was typed; success closes it.
        QCOMPARE(steps[i].visible_after, i < 4);
        QCOMPARE(steps[i].kept_old, steps[i].old_pw);
    }
    QVERIFY(db_->verify_user(QStringLiteral("bakan"), QStringLiteral("Yeni12345")));
    // The wrong current password was not a failed sign-in.
    sql::Statement failed(db_->connection(), "SELECT failed_attempts FROM users WHERE username = 'bakan'");
    QVERIFY(failed.step());
    QCOMPARE(failed.int64(0), 0);
    auto expected = audit_before;
    // One entry for five attempts: refusals leave no trace in the audit list. The user is both the
    // one who acted and the subject.
    expected.append({QStringLiteral("bakan"), QStringLiteral("password_changed"), QStringLiteral("bakan")});
    QCOMPARE(audit(*db_), expected);
}

void TestCommandsAdmin::role_picker_preselects_the_present_role_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("preselected");
    QTest::newRow("admin") << "admin" << 0;
    QTest::newRow("editor") << "editor" << 1;
    QTest::newRow("viewer") << "viewer" << 2;
    // The picker has no entry for this role, so it falls back to index 2, the viewer.
    QTest::newRow("user, not offered") << "user" << 2;
}

void TestCommandsAdmin::role_picker_preselects_the_present_role()
{
    QFETCH(QString, stored);
    QFETCH(int, preselected);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), stored));
    auto w = open();
    prompts_->item_answers << QStringLiteral("depo"); // then cancel the role picker
    test::named(*w, "user_change_role_action")->trigger();

    QCOMPARE(prompts_->asked.size(), 2);
    const auto &user = prompts_->asked[0];
    QCOMPARE(user.title, QStringLiteral("Rolü Değiştir..."));
    QCOMPARE(user.label, QStringLiteral("Kullanıcı Adı:"));
    // The signed-in user is listed too.
    QCOMPARE(user.items, (QStringList{"depo", "yonetici", "zelvoran"}));
    QCOMPARE(user.current, 0);
    const auto &role = prompts_->asked[1];
    QCOMPARE(role.title, QStringLiteral("Rolü Değiştir..."));
    QCOMPARE(role.label, QStringLiteral("Rol:"));
    QCOMPARE(role.items, (QStringList{role_choice("admin"), role_choice("editor"), role_choice("viewer")}));
    QCOMPARE(role.current, preselected);
    QVERIFY(!role.editable);
    QVERIFY(prompts_->shown.isEmpty());
    // Cancelling must not write the preselected entry back. This matters most for the "user" row,
    // where the preselected viewer differs from the stored role.
    QCOMPARE(db_->get_user_role(QStringLiteral("depo")), stored);
}

void TestCommandsAdmin::role_change_of_another_user()
{
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    auto w = open();
    const auto audit_before = audit(*db_);
    prompts_->item_answers << QStringLiteral("depo") << role_choice(QStringLiteral("viewer"));
    test::named(*w, "user_change_role_action")->trigger();
    expect_one_box(Kind::Information, QStringLiteral("Başarılı"), QStringLiteral("depo rolü 'Görüntüleyici' olarak güncellendi."));
    QCOMPARE(db_->get_user_role(QStringLiteral("depo")), QStringLiteral("viewer"));
    // Changing somebody else's role must leave the signed-in user's own rights in the window
    // alone, so the administrator's actions stay enabled.
    QCOMPARE(ui_->role(), QStringLiteral("admin"));
    QVERIFY(test::named(*w, "user_add_action")->isEnabled());
    auto expected = audit_before;
    // The entry keeps both the old and the new role, by their stored names and not by the
    // translated ones shown in the box.
    expected.append({QStringLiteral("yonetici"), QStringLiteral("role_changed"), QStringLiteral("depo: editor → viewer")});
    QCOMPARE(audit(*db_), expected);
}

void TestCommandsAdmin::self_demotion_takes_effect_at_once()
{
    auto w = open();
    // Permitted because "zelvoran" remains an administrator; last_admin_keeps_the_role() covers
    // the case where nobody would.
    prompts_->item_answers << QStringLiteral("yonetici") << role_choice(QStringLiteral("editor"));
    test::named(*w, "user_change_role_action")->trigger();
    expect_one_box(Kind::Information, QStringLiteral("Başarılı"),
                   QStringLiteral("yonetici rolü 'Düzenleyici' olarak güncellendi."));
    QCOMPARE(ui_->role(), QStringLiteral("editor"));
    // What an administrator has beyond an editor. The text of the action is passed along so that a
    // failure names the one that stayed enabled.
    for (QAction *a : {test::named(*w, "user_add_action"), test::named(*w, "user_delete_action"),
                       test::named(*w, "user_change_role_action"), test::named(*w, "user_reset_password_action"),
                       test::named(*w, "cat_rename_action"),
                       test::named(*w, "cat_delete_action"), test::named(*w, "cat_reassign_action")})
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    // What an editor keeps. Adding a category is among these although renaming, deleting and
    // moving are not.
    for (QAction *a : {test::named(*w, "cat_add_action"), test::named<QAction>(*w, "new_product_action"),
                       test::named<QAction>(*w, "export_excel_action"), test::named(*w, "user_change_password_action"),
                       test::named(*w, "user_switch_action")})
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    QCOMPARE(ui_->info_action->text(), QStringLiteral("Aktif: yonetici (Düzenleyici)"));
    // A language switch keeps the new state.
    ui_->switch_language(QStringLiteral("EN"));
    QVERIFY(!test::named(*w, "user_add_action")->isEnabled());
    QCOMPARE(ui_->info_action->text(), QStringLiteral("Active: yonetici (Editor)"));

    prompts_->shown.clear();
    // Called directly, because the menu action is disabled by now. The command has to refuse by
    // the new role too, and in the language just chosen.
    test::named<AccountCommands>(*w, "AccountCommands")->add_user();
    expect_one_box(Kind::Warning, QStringLiteral("Unauthorized"), QStringLiteral("Only admin can perform this action."));
}

void TestCommandsAdmin::last_admin_keeps_the_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("to editor") << "editor";
    QTest::newRow("to viewer") << "viewer";
}

void TestCommandsAdmin::last_admin_keeps_the_role()
{
    QFETCH(QString, role);
    // "yonetici" is left the only administrator and tries to step down.
    QVERIFY(db_->set_user_role(QStringLiteral("zelvoran"), QStringLiteral("editor")));
    auto w = open();
    const auto audit_before = audit(*db_);
    prompts_->item_answers << QStringLiteral("yonetici") << role_choice(role);
    test::named(*w, "user_change_role_action")->trigger();
    expect_one_box(Kind::Warning, QStringLiteral("Hata"), QStringLiteral("Son admin kullanıcısının rolü değiştirilemez."));
    QCOMPARE(db_->get_user_role(QStringLiteral("yonetici")), QStringLiteral("admin"));
    // The stored role, the number of administrators and the window's own role are checked
    // separately, since a refused change must leave all three as they were.
    QCOMPARE(db_->count_admins(), 1);
    QCOMPARE(ui_->role(), QStringLiteral("admin"));
    QVERIFY(test::named(*w, "user_add_action")->isEnabled());
    QCOMPARE(audit(*db_), audit_before);

    // Keeping the role is no demotion, and no change to write down.
    prompts_->shown.clear();
    // The one administrator picks the role already held. This must end with an information box,
    // not the refusal above, and must not add an audit entry.
    prompts_->item_answers << QStringLiteral("yonetici") << role_choice(QStringLiteral("admin"));
    test::named(*w, "user_change_role_action")->trigger();
    QCOMPARE(prompts_->shown.size(), 1);
    QCOMPARE(prompts_->shown[0].kind, Kind::Information);
    QCOMPARE(audit(*db_), audit_before);
}

void TestCommandsAdmin::reset_password_data()
{
    QTest::addColumn<QStringList>("typed"); // the answers to the password question; none left: cancelled
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("outcome"); // "typed", "generated" or "" for nothing changed
    QTest::newRow("typed password") << QStringList{"Gecici123"} << true << "typed";
    // A list with one empty string accepts the question without typing, which asks for a generated
    // password. An empty list, as in the later rows, queues nothing and so cancels the question.
    QTest::newRow("left empty: generated") << QStringList{""} << true << "generated";
    QTest::newRow("weak, then a good one") << QStringList{"kisa1", "Gecici123"} << true << "typed";
    QTest::newRow("weak, then cancelled") << QStringList{"kisa1"} << true << "";
    QTest::newRow("password question cancelled") << QStringList{} << true << "";
    QTest::newRow("no user picked") << QStringList{} << false << "";
}

void TestCommandsAdmin::reset_password()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, picked);
    QFETCH(QString, outcome);
    QVERIFY(db_->add_user(QStringLiteral("depo"), QStringLiteral("Parola123"), QStringLiteral("editor")));
    auto w = open();
    QVERIFY(test::named(*w, "user_reset_password_action")->isEnabled());
    QCOMPARE(test::named(*w, "user_reset_password_action")->text(), QStringLiteral("Şifre Sıfırla..."));
    const auto audit_before = audit(*db_);
    if (picked)
        prompts_->item_answers << QStringLiteral("depo");
    for (const QString &t : typed)
        prompts_->text_answers << t;
    test::named(*w, "user_reset_password_action")->trigger();

    // value(0) gives an empty record when nothing was asked, so the checks below fail with a
    // message where an index into an empty list would stop the program. The reference keeps that
    // temporary alive.
    const auto &pick = prompts_->asked.value(0);
    QCOMPARE(pick.what, Input::Item);
    QCOMPARE(pick.title, QStringLiteral("Şifre Sıfırla..."));
    QCOMPARE(pick.label, QStringLiteral("Şifresi sıfırlanacak kullanıcıyı seçin:"));
    // One's own password is changed with the old one, not reset.
    QCOMPARE(pick.items, (QStringList{"depo", "zelvoran"}));
    if (picked) {
        // One question for the user, one for each typed answer, and one more where the answers run
        // out and the question is cancelled. "Weak, then cancelled" makes 1 + 1 + 1 = 3; "typed
        // password" makes 1 + 1 = 2.
        QCOMPARE(prompts_->asked.size(), 1 + typed.size() + (outcome.isEmpty() ? 1 : 0));
        // Starts after the user question. Question 1 must open empty, and question i must show the
        // answer before it, typed[i - 2]: after "kisa1" is refused, question 2 shows typed[0],
        // which is "kisa1".
        for (int i = 1; i < prompts_->asked.size(); ++i) {
            QCOMPARE(prompts_->asked[i].what, Input::Text);
            QCOMPARE(prompts_->asked[i].label,
                     QStringLiteral("Geçici şifre (boş bırakılırsa güçlü bir şifre üretilir):"));
            // Asked again after a refusal with the refused text in the field.
            QCOMPARE(prompts_->asked[i].text, i == 1 ? QString() : typed[i - 2]);
        }
    }

    const bool weak_first = typed.value(0) == u"kisa1";
    // One box for a weak first answer and one for a completed reset. "Weak, then a good one" gives
    // two, "left empty" gives one, and a plain cancellation gives none.
    QCOMPARE(prompts_->shown.size(), int(weak_first) + int(!outcome.isEmpty()));
    if (weak_first)
        QCOMPARE(prompts_->shown[0].text, QStringLiteral(
            "Şifre yeterince güçlü değil. En az 8 karakter olmalı ve harf ile rakam içermelidir."));
    auto expected = audit_before;
    // Nothing was reset: the old password still works, no change is demanded at the next sign-in
    // and the audit list has not grown. The remaining checks are for completed resets, so the test
    // ends here.
    if (outcome.isEmpty()) {
        QVERIFY(db_->verify_user(QStringLiteral("depo"), QStringLiteral("Parola123")));
        QVERIFY(!db_->needs_password_change(QStringLiteral("depo")));
        QCOMPARE(audit(*db_), expected);
        return;
    }
    const auto &done = prompts_->shown.last();
    QCOMPARE(done.kind, Kind::Information);
    QCOMPARE(done.title, QStringLiteral("Başarılı"));
    // Both "typed" rows finish with this password; the generated one replaces it below with the
    // text taken from the box.
    QString password = QStringLiteral("Gecici123");
    if (outcome == u"generated") {
        // Shown this once: the box is the only place the generated password appears.
        const QRegularExpression shown(QStringLiteral(
            "^depo kullanıcısının geçici şifresi: (\\S{14})\n\nBu şifre yalnızca şimdi gösterilir; not alıp "
            "kullanıcıya iletin. İlk girişte yeni bir şifre belirlemesi istenecek.$"));
        // The pattern covers the whole message from start to end, and its group captures the 14
        // characters without spaces, which are then tried as the real password.
        const QRegularExpressionMatch m = shown.match(done.text);
        QVERIFY2(m.hasMatch(), qPrintable(done.text));
        password = m.captured(1);
        // A generated password has to meet the same policy that typed ones are held to.
        QVERIFY(validate_password_policy(password).accepted);
    } else {
        QCOMPARE(done.text, QStringLiteral(
            "depo kullanıcısının şifresi sıfırlandı. İlk girişte yeni bir şifre belirlemesi istenecek."));
    }
    QVERIFY(db_->verify_user(QStringLiteral("depo"), password));
    // Checked along with the new password, because a reset must replace the old one and not leave
    // both working.
    QVERIFY(!db_->verify_user(QStringLiteral("depo"), QStringLiteral("Parola123")));
    QVERIFY(db_->needs_password_change(QStringLiteral("depo")));
    // Who reset whose password; never the password itself.
    expected.append({QStringLiteral("yonetici"), QStringLiteral("password_reset"), QStringLiteral("depo")});
    QCOMPARE(audit(*db_), expected);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output is included below. Without
// that include the test slots would have no meta-object code and the program would not link.
TARVIK_GUI_TEST_MAIN(TestCommandsAdmin)
#include "test_commands_admin.moc"
