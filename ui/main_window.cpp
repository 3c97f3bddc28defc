// The frame of the main window: actions, menus, toolbar row, split, status bar,
// shortcuts, enabling by role, column entries, texts and closing.

#include "ui/main_window.h"

#include "ui/account_commands.h"
#include "ui/audit_log_commands.h"
#include "ui/backup_actions.h"
#include "ui/category_commands.h"
#include "ui/command_context.h"
#include "ui/counter/counter_controller.h"
#include "ui/counter/counter_panel.h"
#include "ui/export_commands.h"
#include "ui/ledger_check_commands.h"
#include "ui/live_updates.h"
#include "ui/menu_stays_open.h"
#include "ui/import_actions.h"
#include "ui/label_commands.h"
#include "ui/product_commands.h"
#include "ui/resource_icon.h"
#include "ui/server_migration_commands.h"
#include "ui/stock_commands.h"

#include "base/logging.h"
#include "base/paths.h"
#include "store/database.h"
#include "ui/product_table_delegate.h"
#include "ui/product_table_header.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace tarvik {
namespace {

// Column entries of the View menu carry their column number; other entries carry none.
constexpr char kColumnProperty[] = "tarvik_column";

// The window's shortcuts carry the text key that explains them and their place in the
// shortcuts box, which is built from them.
constexpr char kHelpKeyProperty[] = "tarvik_help_key";
constexpr char kHelpOrderProperty[] = "tarvik_help_order";

// A line edit claims some Ctrl keys for itself; this lets the window's own shortcuts
// among them (Ctrl+E) through. Ctrl+A is not listed: in a text field it selects the text.
class PassWindowShortcuts : public QObject {
public:
    PassWindowShortcuts(QList<QKeySequence> keys, QObject *parent) : QObject(parent), keys_(std::move(keys)) {}

    // Qt offers a key press to the focused widget as ShortcutOverride first; a widget that accepts
    // it gets the press as ordinary input. Returning true keeps the field from seeing the offer,
    // and the ignored event tells Qt that nobody claimed the key. Other keys and events reach the
    // field unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The combination includes the modifiers: with Ctrl+E listed, a plain E does not match
            // and is typed as usual.
            if (keys_.contains(QKeySequence(key->keyCombination()))) {
                event->ignore(); // not the field's: the shortcut map gets it
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QKeySequence> keys_;
};

} // namespace

// The steps build on one another: the actions come before the menus and buttons that show them,
// the menu bar before the layout that fills its corner, and the table before the status bar and
// the shortcuts, which both use it. An empty lang gives "TR", and "en" becomes "EN", the spelling
// the language comparisons expect.
MainWindow::MainWindow(Database &store, const QString &user, const QString &lang, QWidget *parent)
    : QMainWindow(parent), db(store), current_user(user),
      language(lang.isEmpty() ? QStringLiteral("TR") : lang.toUpper()), T(table_for_language(language)),
      settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"))
{
    setWindowTitle(T[u"title.main"]);
    setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    // Made before _create_actions(), whose command objects are given a reference to it.
    context_ = new CommandContext(this, db, current_user, store.get_user_role(user), T, this);
    context_->setObjectName(QStringLiteral("CommandContext"));
    // The context exists before the status bar does, hence the test: a message that comes too
    // early is dropped.
    connect(context_, &CommandContext::status_message, this, [this](const QString &text, int timeout_ms) {
        if (status_bar)
            status_bar->showMessage(text, timeout_ms);
    });
    // One changed product costs one row; products_changed is answered by reading the table again
    // in the background.
    connect(context_, &CommandContext::product_changed, this, [this](qint64 id) { _refresh_product(id); });
    connect(context_, &CommandContext::products_changed, this, [this] { reload_products_in_background(); });
    connect(context_, &CommandContext::categories_changed, this, &MainWindow::populate_category_filter);
    // The user's line in the menu names the role, so its text has to follow the role as well.
    connect(context_, &CommandContext::role_changed, this, [this] {
        apply_role_permissions();
        info_action->setText(_user_info_text());
    });

    _create_actions();
    _create_menu_bar();
    _create_main_layout();
    // Not possible any earlier: label_commands_ comes from _create_actions(), the selection model
    // from setModel() in _create_main_layout(). A later setModel() would give the table another
    // selection model, and this connection would have to be made again.
    label_commands_->follow_selection(product_table->selectionModel());
    _create_status_bar();
    _create_shortcuts();
    // After the shortcuts, because it looks up the Del shortcut by its object name and skips it
    // when there is none.
    apply_role_permissions();

    load_products();
    load_settings();
    search_input->setFocus();

    // Other PCs on the same server: their changes are announced.
    if (db.is_server()) {
        // The three functions fill LiveProductUpdates::Window in its order: refresh one row,
        // reload all, busy. While a modal dialog is open or a reload runs, the last one returns
        // true; announced changes are then collected and tried again after 100 ms.
        live_updates = new LiveProductUpdates(
            db.server_conninfo(),
            {[this](std::int64_t id) { _refresh_product(id); }, [this] { reload_products_in_background(false); },
             [this] { return QApplication::activeModalWidget() != nullptr || reload_running(); }},
            this);
    }

    // Another copy of the program may write to the same file.
    outside_change_timer = new QTimer(this);
    outside_change_timer->setObjectName(QStringLiteral("OutsideChangeTimer"));
    outside_change_timer->setInterval(OUTSIDE_CHANGE_CHECK_MS);
    // The timer covers the time the window stays in front; changeEvent() runs the same check when
    // the window becomes active.
    connect(outside_change_timer, &QTimer::timeout, this, &MainWindow::check_outside_changes);
    outside_change_timer->start();
}

MainWindow::~MainWindow()
{
    // A reload still reading posts to this window: it must end first (what it posts
    // then goes with the window).
    if (reload_thread_) {
        // Destroying a QThread that still runs ends the program, so the wait must come before the
        // delete. For a thread that has already finished, wait() returns at once.
        reload_thread_->wait();
        delete reload_thread_;
    }
}

// Nothing is kept here: the context is asked at each call, so the answer is also right after
// role_changed.
bool MainWindow::may(Permission permission) const { return context_->may(permission); }

void MainWindow::start_automatic_backup() { backup_actions->start_automatic_backup(); }

// Creates the window's own actions and the command objects, which bring actions of their own. The
// window's actions get no texts here; _retranslate_menus() sets them. The menu bar, the toolbar
// and the shortcuts take their actions from these objects, so this must run before them.
void MainWindow::_create_actions()
{
    const auto make = [this](const char *name, const char *icon_name = nullptr) {
        auto *action = icon_name ? new QAction(ui::action_icon(icon_name), QString(), this) : new QAction(this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    exit_action = make("exit_action", "exit.png");
    shortcuts_action = make("shortcuts_action", "shortcuts.png");
    about_action = make("about_action", "about.png");
    select_all_action = make("select_all_action", "select_all.png");
    // The user's own line in the User menu: information, not a command.
    info_action = make("info_action");
    info_action->setEnabled(false);

    // The pairs hold references to the member pointers, so the assignment in the loop fills the
    // members themselves, although the loop runs over copies of the pairs.
    const auto checkable_group = [this, &make](std::pair<QAction *&, const char *> first,
                                               std::pair<QAction *&, const char *> second) {
        auto *group = new QActionGroup(this);
        group->setExclusive(true);
        for (auto &[action, name] : {first, second}) {
            action = make(name);
            action->setCheckable(true);
            group->addAction(action);
        }
    };
    checkable_group({language_tr_action, "language_tr_action"}, {language_en_action, "language_en_action"});
    // triggered, unlike toggled, is not emitted by setChecked(). That lets _retranslate_menus()
    // tick the current language without starting another switch.
    connect(language_tr_action, &QAction::triggered, this, [this] { switch_language(QStringLiteral("TR")); });
    connect(language_en_action, &QAction::triggered, this, [this] { switch_language(QStringLiteral("EN")); });
    checkable_group({light_theme_action, "light_theme_action"}, {dark_theme_action, "dark_theme_action"});
    connect(light_theme_action, &QAction::triggered, this, [this] { apply_theme(QStringLiteral("light")); });
    connect(dark_theme_action, &QAction::triggered, this, [this] { apply_theme(QStringLiteral("dark")); });

    connect(exit_action, &QAction::triggered, this, &QWidget::close);
    connect(shortcuts_action, &QAction::triggered, this, &MainWindow::show_shortcuts_dialog);
    connect(about_action, &QAction::triggered, this, &MainWindow::show_about_dialog);
    connect(select_all_action, &QAction::triggered, this, &MainWindow::select_all_products);
    // The status bar is passed as a function because _create_status_bar() runs later: the
    // pointer's value at this moment would not be the bar.
    ledger_check = new LedgerCheckCommands(*context_, [this] { return status_bar; }, this);
    audit_log = new AuditLogCommands(this, db, current_user, T);
    backup_actions = new BackupActions(this, db, current_user, T);
    connect(backup_actions, &BackupActions::restored, this, &MainWindow::data_restored);
    import_actions = new ImportActions(*context_, this);
    server_migration = new ServerMigrationCommands(this, db, T);
    export_commands_ = new ExportCommands(*context_, this);
    label_commands_ = new LabelCommands(*context_, this);
    product_commands_ = new ProductCommands(*context_, this);
    // The product as its row shows it: the booking form names it without asking the store.
    stock_commands_ = new StockCommands(
        *context_,
        [this]() -> std::optional<SelectedProduct> {
            // A row of the source model, not of the sorted and filtered table, so id_at() and
            // cell() take it as it is. A negative row means that nothing is selected.
            const int row = _first_selected_source_row();
            if (row < 0)
                return std::nullopt;
            return SelectedProduct{model->id_at(row), model->cell(row, ProductTableModel::NAME_COLUMN).toString()};
        },
        this);
    category_commands_ = new CategoryCommands(*context_, this);
    // A rename goes to the same method as moved products, with the category's id in both id
    // arguments.
    connect(category_commands_, &CategoryCommands::category_renamed, this,
            [this](qint64 id, const QString &name) { _show_category_change(id, id, name); });
    connect(category_commands_, &CategoryCommands::products_moved, this, &MainWindow::_show_category_change);
    account_commands_ = new AccountCommands(*context_, this);
    // The settings are saved before the signal goes out: a receiver that is called directly runs
    // before close(), and would otherwise find the settings from before closeEvent() saved them.
    // closeEvent() then saves them a second time.
    connect(account_commands_, &AccountCommands::switch_user_requested, this, [this] {
        save_settings();
        Q_EMIT switch_user_requested();
        close();
    });
    // Comes after product_commands_, which its last function uses, and before
    // _create_main_layout(), which places its panel and mode switch.
    counter_ = new CounterController(
        *context_, CounterController::scan_settings(settings),
        [this](qint64 id, const ProductRow *fresh, bool reveal) { _show_scanned_product(id, fresh, reveal); },
        [this](const QString &code) { product_commands_->add_product_with_code(code); }, this);
}

// The name a&b becomes a&&b, which the menu shows as a&b. replace() changes its string in place,
// so it works on a copy and current_user keeps the real name.
QString MainWindow::_user_info_text() const
{
    // "&&": an action text reads "&" as a mnemonic mark, and a user name shows as typed.
    return T.format(u"user.info", {QString(current_user).replace(u'&', QStringLiteral("&&")),
                                   T.get(QStringLiteral("role.") + context_->role(), context_->role())});
}

// The order of the calls is the order on screen, for the menus in the bar as well as for the
// entries in each menu. The menus are made without titles, which _retranslate_menus() adds at the
// end.
void MainWindow::_create_menu_bar()
{
    menu_bar = menuBar();
    menu_bar->setObjectName(QStringLiteral("MenuBar"));
    // Without a parent the menu goes into the menu bar, otherwise it becomes a submenu. addMenu()
    // does not take ownership, so the parent given to the constructor is what deletes the menu.
    const auto menu = [this](QMenu *parent, const char *name, const char *icon_name = nullptr) {
        auto *m = new QMenu(parent ? static_cast<QWidget *>(parent) : menu_bar);
        m->setObjectName(QLatin1String(name));
        if (icon_name)
            m->setIcon(ui::action_icon(icon_name));
        if (parent)
            parent->addMenu(m);
        else
            menu_bar->addMenu(m);
        return m;
    };

    language_menu = menu(nullptr, "LanguageMenu");
    language_menu->addAction(language_tr_action);
    language_menu->addAction(language_en_action);

    file_menu = menu(nullptr, "FileMenu");
    file_menu->addAction(export_commands_->export_excel_action());
    file_menu->addAction(import_actions->action());
    file_menu->addAction(label_commands_->print_labels_action());
    file_menu->addSeparator();
    // Creating a submenu also adds it to its parent, so this call has to stand between the two
    // separators for the submenu to appear there.
    categories_menu = menu(file_menu, "CategoriesMenu", "category.png");
    categories_menu->addAction(category_commands_->add_action());
    categories_menu->addAction(category_commands_->rename_action());
    categories_menu->addAction(category_commands_->delete_action());
    categories_menu->addSeparator();
    categories_menu->addAction(category_commands_->reassign_action());
    file_menu->addSeparator();
    file_menu->addAction(exit_action);

    management_menu = menu(nullptr, "ManagementMenu");
    management_menu->addAction(product_commands_->new_product_action());
    management_menu->addAction(stock_commands_->stock_in_action());
    management_menu->addAction(stock_commands_->stock_out_action());

    // The file as a whole: its checks, its history and its copies. Entries are the admin's.
    data_menu = menu(nullptr, "DataMenu");
    data_menu->addAction(ledger_check->action());
    data_menu->addAction(audit_log->action());
    data_menu->addAction(backup_actions->backup_now_action());
    data_menu->addAction(backup_actions->restore_action());
    data_menu->addAction(server_migration->action());

    view_menu = menu(nullptr, "ViewMenu");
    // Several columns are usually shown or hidden at once.
    ui::MenuStaysOpen::install(view_menu);
    // The column entries come below this submenu; setup_view_menu() adds them later, since they
    // need the table and its headers.
    theme_menu = menu(view_menu, "ThemeMenu", "theme.png");
    theme_menu->addAction(light_theme_action);
    theme_menu->addAction(dark_theme_action);

    help_menu = menu(nullptr, "HelpMenu");
    help_menu->addAction(shortcuts_action);
    help_menu->addAction(about_action);

    user_menu = menu(nullptr, "UserMenu", "user.png");
    user_menu->addAction(info_action);
    user_menu->addSeparator();
    user_menu->addAction(account_commands_->add_action());
    user_menu->addAction(account_commands_->delete_action());
    user_menu->addAction(account_commands_->change_password_action());
    user_menu->addAction(account_commands_->change_role_action());
    user_menu->addAction(account_commands_->reset_password_action());
    user_menu->addSeparator();
    user_menu->addAction(account_commands_->switch_action());
    // Must stay last: it writes to every menu made above, and none of those pointers may be unset.
    _retranslate_menus();
}

// Sets the texts of the menus and of the actions the window made itself; the actions of the
// command objects are not touched here. Runs once while the menu bar is built and again from
// retranslate_ui(), so it must not depend on the table or the toolbar.
void MainWindow::_retranslate_menus()
{
    // The type of the list is deduced from the first pair, which is why only that one is spelled
    // out. Whoever removes or moves it must write std::pair before the new first entry.
    for (const auto &[m, key] : {std::pair{language_menu, u"menu.language"}, {file_menu, u"menu.file"},
                                 {categories_menu, u"menu.categories"}, {management_menu, u"menu.management"},
                                 {data_menu, u"menu.data"}, {view_menu, u"menu.view"}, {theme_menu, u"action.theme"},
                                 {help_menu, u"menu.help"}, {user_menu, u"menu.user"}})
        m->setTitle(T[QStringView(key)]);
    for (const auto &[a, key] : {std::pair{language_tr_action, u"menu.language.tr"},
                                 {language_en_action, u"menu.language.en"}, {light_theme_action, u"action.theme.light"},
                                 {dark_theme_action, u"action.theme.dark"}, {exit_action, u"action.exit"},
                                 {shortcuts_action, u"action.shortcuts"}, {about_action, u"action.about"},
                                 {select_all_action, u"action.select_all"}})
        a->setText(T[QStringView(key)]);
    // Built anew instead of looked up, since the text holds the user's name and the role besides
    // the translated words.
    info_action->setText(_user_info_text());
    (language == QLatin1String("TR") ? language_tr_action : language_en_action)->setChecked(true);
}

// Needs the actions, the menu bar and the counter to exist already. Within it the order matters
// too: the header is replaced before it is configured, and the selection model is used only after
// setModel() has created it.
void MainWindow::_create_main_layout()
{
    auto *central = new QWidget(this);
    auto *main_layout = new QHBoxLayout(central);

    auto *left = new QWidget(central);
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 10, 0);

    auto *toolbar = new QHBoxLayout();
    const auto button = [left](const char *name, const char *icon_name) {
        auto *b = new QPushButton(ui::action_icon(icon_name), QString(), left);
        b->setIconSize(QSize(20, 20));
        b->setObjectName(QLatin1String(name));
        b->setProperty("toolbarButton", true); // the themes style the row's buttons alike
        return b;
    };
    add_product_btn = button("AddProductButton", "add.png");
    stock_in_btn = button("StockInButton", "stock_in.png");
    stock_out_btn = button("StockOutButton", "stock_out.png");
    refresh_btn = button("RefreshButton", "refresh.png");
    category_label = new QLabel(left);
    category_label->setObjectName(QStringLiteral("CategoryLabel"));
    category_filter_combo = new QComboBox(left);
    category_filter_combo->setObjectName(QStringLiteral("CategoryFilter"));
    category_filter_combo->setMinimumWidth(120);
    category_filter_combo->setMaximumWidth(220);
    add_category_btn = button("AddCategoryButton", "category.png");
    search_input = new QLineEdit(left);
    search_input->setFixedHeight(40);
    search_input->setMinimumWidth(120);
    search_input->setObjectName(QStringLiteral("SearchInput"));

    toolbar->addWidget(add_product_btn);
    toolbar->addWidget(stock_in_btn);
    toolbar->addWidget(stock_out_btn);
    toolbar->addWidget(refresh_btn);
    toolbar->addSpacing(20);
    toolbar->addWidget(category_label);
    toolbar->addWidget(category_filter_combo);
    // The button starts category_commands_'s add action through the loop further down, as the
    // other command buttons start theirs.
    toolbar->addWidget(add_category_btn);
    // In the menu bar's free corner: always in sight, and the toolbar row keeps its width.
    menu_bar->setCornerWidget(counter_->panel()->mode_switch, Qt::TopRightCorner);
    toolbar->addStretch();
    // Stretch 1 against the 0 of the spacer before it: spare width goes to the search field.
    toolbar->addWidget(search_input, 1);
    left_layout->addLayout(toolbar);

    // A button is enabled exactly when its action is, so a role that may not use an
    // action sees a greyed button, also after a change of role.
    for (const auto &[btn, action] : {std::pair{add_product_btn, product_commands_->new_product_action()},
                                      {stock_in_btn, stock_commands_->stock_in_action()},
                                      {stock_out_btn, stock_commands_->stock_out_action()},
                                      {add_category_btn, category_commands_->add_action()}}) {
        connect(btn, &QPushButton::clicked, action, &QAction::trigger);
        // enabledChanged reports changes only, so the state the action has now must be copied once
        // by hand.
        btn->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, btn, &QWidget::setEnabled);
    }
    // Through a lambda, because clicked carries a bool that would otherwise be passed on as the
    // reload's own argument, which is meant to keep its default here.
    connect(refresh_btn, &QPushButton::clicked, this,
            [this] { reload_products_in_background(); });

    // The table shows the proxy, which sorts and filters; the model holds the loaded rows. A row
    // number from the table is therefore not a row of the model: with a filter on, table row 0 may
    // be model row 57. Indexes from the view must pass through mapToSource() before id_at() or
    // cell() is called.
    model = new ProductTableModel(this);
    model->setObjectName(QStringLiteral("ProductModel"));
    proxy_model = new ProductFilterProxy(this);
    proxy_model->setObjectName(QStringLiteral("ProductFilter"));
    proxy_model->setSourceModel(model);
    product_table = new QTableView(left);
    product_table->setObjectName(QStringLiteral("ProductTable"));
    auto *header = new ProductTableHeader(product_table);
    // Setting a header discards the one before it, so this comes ahead of the calls on
    // horizontalHeader() below; settings made earlier would be lost.
    product_table->setHorizontalHeader(header);
    product_table->setModel(proxy_model);
    // setModel() has just created the selection model; before that call there is none to follow.
    header->follow_selection(product_table->selectionModel());
    product_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    product_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    product_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the table opens no menu itself but emits customContextMenuRequested, which
    // is connected below.
    product_table->setContextMenuPolicy(Qt::CustomContextMenu);
    product_table->verticalHeader()->setVisible(false);
    product_table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    product_table->verticalHeader()->setDefaultSectionSize(50);
    product_table->horizontalHeader()->setSectionsMovable(true);
    product_table->horizontalHeader()->setStretchLastSection(false);
    delegate = new ProductTableDelegate(this);
    // The table does not take ownership of a delegate; the window, as its parent, deletes it.
    product_table->setItemDelegateForColumn(ProductTableModel::NAME_COLUMN, delegate);
    // Until the user sorts, rows keep the store's order (newest first): no sort column
    // when sorting is switched on.
    product_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    product_table->setSortingEnabled(true);
    // Widths for a first start; a saved header state replaces them.
    for (const auto &[column, width] : {std::pair{1, 150}, {2, 230}, {3, 120}, {4, 130}, {9, 150}, {13, 200}})
        product_table->setColumnWidth(column, width);
    left_layout->addWidget(product_table, 1);
    // Under the table, in counter mode only: it takes height from the table, never size
    // from the window.
    left_layout->addWidget(counter_->panel());

    connect(search_input, &QLineEdit::textChanged, this, &MainWindow::_on_search_text_changed);
    // This signal also comes when code changes the current entry, for instance when the first item
    // is added to an empty box, so the slot can run without the user having chosen anything.
    connect(category_filter_combo, &QComboBox::currentIndexChanged, this, &MainWindow::filter_products_by_category);
    // Connected to this selection model, not to the table: if the table is ever given another
    // model, the side panel stops following until this is connected again.
    connect(product_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::update_side_panel);
    connect(product_table, &QTableView::customContextMenuRequested, this, &MainWindow::open_table_context_menu);
    // The row double-clicked, whatever else is selected: the edit form, or for a viewer
    // the form to look at.
    connect(product_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The index belongs to the proxy and is translated first. One that leads to no source row
        // is ignored.
        if (const QModelIndex source = proxy_model->mapToSource(index); source.isValid())
            product_commands_->open_product(model->id_at(source.row()));
    });

    _create_side_panel();
    // The table takes every pixel of a wide screen; the panel keeps a reading width.
    side_panel->setMinimumWidth(230);
    side_panel->setMaximumWidth(340);
    // Stretch 1 for the table's side and 0 for the panel: extra width goes to the table, while the
    // panel stays between 230 and 340 pixels.
    main_layout->addWidget(left, 1);
    main_layout->addWidget(side_panel, 0);
    setCentralWidget(central);
}

void MainWindow::_create_status_bar()
{
    status_bar = new QStatusBar(this);
    status_bar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(status_bar);
    // The export's progress, shown only while one runs, before the count.
    export_commands_->attach(product_table, status_bar);
    // Shows 0 until a later update writes the real count; retranslate_ui() does so from the
    // model's rows.
    total_products_label = new QLabel(T.format(u"status.total", {QStringLiteral("0")}), status_bar);
    total_products_label->setObjectName(QStringLiteral("TotalProducts"));
    // A permanent widget stays visible while showMessage() displays a text, whereas ordinary ones
    // are hidden for that time.
    status_bar->addPermanentWidget(total_products_label);
}

// The keys belong to QShortcut objects, not to the actions, so each shortcut that stands for an
// action has to be tied to the action's state with follow(). Texts are not needed here: a shortcut
// carries just its text key, and the shortcuts box translates it when it opens.
void MainWindow::_create_shortcuts()
{
    int order = 0;
    // order is shared by reference and grows with each call: F1 gets 0, F2 1, F3 2, F5 3, Ctrl+E
    // 4, and Del, made last, 7. A new shortcut appears in the box at the place where it is created
    // here.
    const auto shortcut = [this, &order](const QKeySequence &keys, QWidget *owner, const char *help_key,
                                         auto &&slot) {
        auto *s = new QShortcut(keys, owner);
        s->setProperty(kHelpKeyProperty, QString::fromLatin1(help_key));
        s->setProperty(kHelpOrderProperty, order++);
        connect(s, &QShortcut::activated, this, slot);
        return s;
    };
    // A shortcut of an action works exactly when the action does.
    const auto follow = [](QShortcut *s, QAction *action) {
        // The signal tells of later changes only, so the present state is taken over first.
        s->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, s, &QShortcut::setEnabled);
    };
    // The lambda keeps its own copy of the action pointer, since the loop's binding is gone by the
    // time the key is pressed.
    for (const auto &[key, help_key, action] :
         {std::tuple{Qt::Key_F1, "shortcuts.new_product", product_commands_->new_product_action()},
          {Qt::Key_F2, "shortcuts.stock_in", stock_commands_->stock_in_action()},
          {Qt::Key_F3, "shortcuts.stock_out", stock_commands_->stock_out_action()}}) {
        follow(shortcut(QKeySequence(key), this, help_key, [action = action] { action->trigger(); }), action);
    }
    shortcut(QKeySequence(Qt::Key_F5), this, "shortcuts.refresh",
             [this] { reload_products_in_background(); });
    // Kept in a variable because the filter on the search field, at the end, must let exactly the
    // same keys through.
    const QKeySequence export_keys(Qt::CTRL | Qt::Key_E);
    QAction *export_action = export_commands_->export_excel_action();
    follow(shortcut(export_keys, this, "shortcuts.export", [export_action] { export_action->trigger(); }),
           export_action);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this, "shortcuts.select_all", [this] { select_all_products(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, "shortcuts.search", [this] { search_input->setFocus(); });
    // Del only on the table, so that it still deletes characters in the search field.
    QShortcut *del = shortcut(QKeySequence(Qt::Key_Delete), product_table, "shortcuts.delete", [this] {
        // With several rows selected, only the id that _first_selected_id() returns is passed on;
        // with none selected the key does nothing.
        if (const std::optional<qint64> id = _first_selected_id())
            product_commands_->delete_product(*id);
    });
    // apply_role_permissions() finds the shortcut by this name; change both together.
    del->setObjectName(QStringLiteral("DeleteShortcut"));
    // The default context would take the key anywhere in the window. This one limits it to the
    // table and its child widgets having the focus.
    del->setContext(Qt::WidgetWithChildrenShortcut);

    // A further window shortcut on a key that the field uses for itself has to be added to this
    // list, or it will not work while the field has the focus. The field owns the filter.
    search_input->installEventFilter(new PassWindowShortcuts({export_keys}, search_input));
}

// The box lists the shortcuts that work now, for this role, in the order they were made.
void MainWindow::show_shortcuts_dialog()
{
    QList<QShortcut *> working;
    // The search goes down through all child widgets, so it also finds Del, which belongs to the
    // table. Shortcuts without the help key, made elsewhere, are left out, as there is no text to
    // explain them.
    for (QShortcut *s : findChildren<QShortcut *>()) {
        if (s->isEnabled() && s->property(kHelpKeyProperty).isValid())
            working << s;
    }
    // findChildren() follows the tree of objects, not the order of creation: Del sits under the
    // table and could come before F1. The stored number restores the intended order.
    std::sort(working.begin(), working.end(), [](const QShortcut *a, const QShortcut *b) {
        return a->property(kHelpOrderProperty).toInt() < b->property(kHelpOrderProperty).toInt();
    });
    QString rows;
    for (const QShortcut *s : working) {
        // Key name and text are escaped because the box shows rich text, where a < would start a
        // tag. Both go into one arg() call, so a %1 inside the first text would not be taken for a
        // place to fill.
        rows += QStringLiteral("<tr><td style=\"padding-right:16px\"><b>%1</b></td><td>%2</td></tr>")
                    // Named as printed on the keys: Qt's Turkish catalogue would call Del "Sil".
                    .arg(s->key().toString(QKeySequence::PortableText).toHtmlEscaped(),
                         T[s->property(kHelpKeyProperty).toString()].toHtmlEscaped());
    }
    ui::Prompts::current().message(ui::Prompts::Kind::Information, this, T[u"shortcuts.title"],
                                   QStringLiteral("<table>%1</table>").arg(rows), Qt::RichText);
}

// Runs at the start and after each role_changed. It covers what follows no action by itself: Del
// was made without follow(), so its state must be set here, while the toolbar buttons and the
// other command shortcuts take theirs from their actions.
void MainWindow::apply_role_permissions()
{
    const bool store = may(Permission::ManageStore);
    audit_log->action()->setEnabled(store);
    backup_actions->set_allowed(store);
    server_migration->set_allowed(store);
    // Deleting a product, as in the table's menu.
    if (auto *del = product_table->findChild<QShortcut *>(QStringLiteral("DeleteShortcut")))
        del->setEnabled(may(Permission::DeleteProducts));
}

// Builds the column entries anew each time, since their titles change with the language. The
// entries marked with kColumnProperty are removed first; without that, each call would add a
// second set. The theme submenu has no mark and stays.
void MainWindow::setup_view_menu()
{
    if (!view_menu)
        return;
    // actions() returns a list of its own, so entries can be removed from the menu during the
    // loop.
    for (QAction *a : view_menu->actions()) {
        if (a->property(kColumnProperty).isValid()) {
            view_menu->removeAction(a);
            a->deleteLater();
        }
    }
    QAction *separator = view_menu->addSeparator();
    // The separator is marked too, so that the next rebuild removes it with the entries. -1 is no
    // column, and toggle_column_visibility() would refuse it.
    separator->setProperty(kColumnProperty, -1);
    // Starts at 1: column 0 gets no entry and cannot be hidden from this menu.
    for (int column = 1; column < ProductTableModel::COLUMN_COUNT; ++column) {
        QAction *entry = view_menu->addAction(model->headerData(column, Qt::Horizontal).toString());
        entry->setCheckable(true);
        // Set before toggled is connected below, so filling in the present state does not call
        // toggle_column_visibility().
        entry->setChecked(!product_table->isColumnHidden(column));
        entry->setProperty(kColumnProperty, column);
        connect(entry, &QAction::toggled, this, &MainWindow::toggle_column_visibility);
    }
}

void MainWindow::toggle_column_visibility()
{
    // The entry is known only as the sender of the signal. A direct call has no sender and does
    // nothing.
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    const int column = entry->property(kColumnProperty).toInt();
    // A missing property reads as 0, so this test refuses unmarked actions along with the
    // separator's -1 and anything past the last column.
    if (column <= 0 || column >= ProductTableModel::COLUMN_COUNT)
        return;
    product_table->setColumnHidden(column, !entry->isChecked());
}

// Writes the texts anew from T as it stands, so a change of language must replace T first. The
// menus, toolbar, table, side panel and status bar must all exist by the time of the call.
void MainWindow::retranslate_ui()
{
    setWindowTitle(T[u"title.main"]);
    _retranslate_menus();
    audit_log->retranslate();
    backup_actions->retranslate();
    server_migration->retranslate();

    add_product_btn->setText(T[u"btn.add"]);
    stock_in_btn->setText(T[u"btn.in"]);
    stock_out_btn->setText(T[u"btn.out"]);
    refresh_btn->setText(T[u"btn.refresh"]);
    add_category_btn->setText(T[u"btn.add_category"]);
    category_label->setText(T[u"toolbar.category"]);
    search_input->setPlaceholderText(T[u"search.placeholder"]);
    // Item 0 stands for all categories. Changing its text in place leaves the chosen entry and the
    // category names as they are; an empty box has no item to change.
    if (category_filter_combo->count() > 0)
        category_filter_combo->setItemText(0, T[u"all_categories"]);

    // Has to come before setup_view_menu() at the end, which reads the titles back through
    // headerData().
    model->set_header_labels(T.headers());
    model->set_language(T.language());

    t_name_label->setText(T[u"side.t.name"]);
    t_category_label->setText(T[u"side.t.category"]);
    t_code_label->setText(T[u"side.t.code"]);
    t_stock_label->setText(T[u"side.t.stock"]);
    t_price_label->setText(T[u"side.t.price"]);
    t_supplier_label->setText(T[u"side.t.supplier"]);
    t_customer_label->setText(T[u"side.t.customer"]);
    t_invoice_label->setText(T[u"side.t.invoice"]);
    t_notes_label->setText(T[u"side.t.notes"]);
    // With a selection the label is left alone, so that changing the language does not wipe what
    // it shows for the selected product.
    if (!product_table->selectionModel()->hasSelection())
        image_preview_label->setText(T[u"side.select_product"]);

    // Counts the model's rows, not the proxy's: with 500 products loaded and 12 matching the
    // search, it says 500.
    total_products_label->setText(T.format(u"status.total", {QString::number(model->rowCount())}));

    // The column entries carry the headers' texts.
    setup_view_menu();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A file still being written is given up on: nothing is left behind.
    export_commands_->cancel();
    // Saved while the table and the other widgets still exist, before the base class handles the
    // closing.
    save_settings();
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    // The event comes both when the window gains and when it loses activation; the second test
    // keeps the first case only. Returning from another program thus shows outside changes without
    // waiting for the timer.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        check_outside_changes();
    QMainWindow::changeEvent(event);
}

} // namespace tarvik
