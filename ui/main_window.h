#pragma once

#include "store/permissions.h"
#include "store/records.h"
#include "base/texts.h"

#include <QItemSelection>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QThread;
class QTimer;

namespace tarvik {

class AccountCommands;
class AuditLogCommands;
class BackupActions;
class CategoryCommands;
class CommandContext;
class CounterController;
class Database;
class ExportCommands;
class LedgerCheckCommands;
class ImportActions;
class LabelCommands;
class LiveProductUpdates;
class ProductCommands;
class ProductFilterProxy;
class ProductTableDelegate;
class ProductTableModel;
class ServerMigrationCommands;
class StockCommands;

// The signed-in user's working window: the frame, menus, toolbar row, product table with
// search and category filter, detail panel and settings. The commands (products, stock,
// categories, accounts, the counter, labels, export, import, the data menu) are classes
// of their own behind one CommandContext; the window makes them, puts their actions in
// its menus and shows what they announce. Spread over main_window*.cpp by concern.
//
// Nothing of it is public but what the application needs. Its parts carry object names
// (widgets in CamelCase, as the themes name them; actions in snake_case, as the
// commands' are), so a test finds them as a user would, through findChild.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database &db, const QString &current_user, const QString &language = QStringLiteral("TR"),
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Reads the products anew on the spot (F5 and changes made elsewhere reload on a
    // worker thread instead, and products_reloaded() follows).
    void load_products();
    // Whether a reload on the worker thread is under way.
    bool reload_running() const { return reload_thread_ != nullptr; }
    // The day's automatic copy of the store, once the window is up (see BackupActions).
    void start_automatic_backup();

Q_SIGNALS:
    // A copy was restored into the store: the application signs in anew.
    void data_restored();
    // Emitted right before the window closes for a confirmed switch of user, so the
    // application brings the sign-in window back instead of ending.
    void switch_user_requested();
    // A reload on the worker thread ended (shown, failed, or given up for a newer one).
    void products_reloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private Q_SLOTS:
    // Frame
    void setup_view_menu();
    void toggle_column_visibility();
    void retranslate_ui();
    void apply_role_permissions();

    // Product table and detail panel
    void reload_products_in_background(bool report_errors = true);
    void populate_category_filter();
    void filter_products_by_category();
    void select_all_products();
    void update_side_panel(const QItemSelection &selected = {}, const QItemSelection &deselected = {});

    // Settings, themes, language, help
    void save_settings();
    void load_settings();
    void apply_theme(const QString &theme);
    void switch_language(const QString &code);
    void show_shortcuts_dialog();
    void show_about_dialog();

    // The table's right-click menu, and copying a cell as it shows.
    void open_table_context_menu(const QPoint &position);
    void copy_to_clipboard(int row, int column);

    // Reloads the table when another connection (another copy of the program) has
    // written to the store since the last load. Runs when the window is activated and
    // every OUTSIDE_CHANGE_CHECK_MS; failures are logged, never shown.
    void check_outside_changes();

private:
    // How often the store is asked whether another copy of the program changed it.
    static constexpr int OUTSIDE_CHANGE_CHECK_MS = 3000;

    // Whether the signed-in user's role allows it.
    bool may(Permission permission) const;

    void _create_actions();
    void _create_menu_bar();
    // Menu titles and the entries the window owns, in the current language.
    void _retranslate_menus();
    QString _user_info_text() const; // the User menu's first entry
    void _create_main_layout();
    void _create_side_panel();
    void _create_status_bar();
    void _create_shortcuts();
    // The table's right-click menu for the current selection and role (the caller owns it).
    std::unique_ptr<QMenu> _build_table_context_menu();
    // A scanned product in the table (CounterController::ShowProduct): `fresh` is its row
    // as just read, shown without reading it again; `reveal` selects it and brings it
    // into sight, clearing a filter that hides it.
    void _show_scanned_product(std::int64_t id, const ProductRow *fresh, bool reveal);
    void _on_search_text_changed(const QString &text);
    void _show_no_selection();
    // Source-model row of the first selected cell, or -1.
    int _first_selected_source_row() const;
    // The product of the first selected cell, if any.
    std::optional<qint64> _first_selected_id() const;

    // Shows the product as the store now has it, in its row only (added when new,
    // removed when gone); the panel and the count follow.
    void _refresh_product(std::int64_t id);
    // The same with the product as just read (none: gone), without reading it again.
    void _put_product(std::int64_t id, const std::optional<ProductRow> &product);
    // Shows the products of category `from` in `to`, named `name` (a rename when the two
    // are one), in their rows only; the panel follows.
    void _show_category_change(qint64 from, qint64 to, const QString &name);
    // Shows freshly read rows, keeping what the user sees.
    template <typename Load> void _show_products(Load &&load, std::int64_t data_version);
    void _background_reload_done(bool applied);

    Database &db;
    QString current_user;
    QString language;
    TextTable T = TR;
    QSettings settings;
    QString theme_; // "light", "dark", or empty when none could be applied

    // The menus and the entries the window owns itself are made once; a change of
    // language gives them new texts. Each command class owns its own actions.
    QMenuBar *menu_bar = nullptr;
    QMenu *language_menu = nullptr, *file_menu = nullptr, *categories_menu = nullptr, *management_menu = nullptr,
          *data_menu = nullptr, *view_menu = nullptr, *theme_menu = nullptr, *help_menu = nullptr,
          *user_menu = nullptr;
    QAction *language_tr_action = nullptr, *language_en_action = nullptr;
    QAction *light_theme_action = nullptr, *dark_theme_action = nullptr;
    QAction *info_action = nullptr;
    QAction *exit_action = nullptr;
    QAction *shortcuts_action = nullptr;
    QAction *about_action = nullptr;
    QAction *select_all_action = nullptr;

    QPushButton *add_product_btn = nullptr;
    QPushButton *stock_in_btn = nullptr;
    QPushButton *stock_out_btn = nullptr;
    QPushButton *refresh_btn = nullptr;
    QPushButton *add_category_btn = nullptr;
    QLabel *category_label = nullptr;
    QComboBox *category_filter_combo = nullptr;
    QLineEdit *search_input = nullptr;

    QTableView *product_table = nullptr;
    ProductTableModel *model = nullptr;
    ProductFilterProxy *proxy_model = nullptr;
    ProductTableDelegate *delegate = nullptr;

    QFrame *side_panel = nullptr;
    QLabel *image_preview_label = nullptr;
    QLabel *t_name_label = nullptr, *t_category_label = nullptr, *t_code_label = nullptr, *t_stock_label = nullptr,
           *t_price_label = nullptr, *t_supplier_label = nullptr, *t_customer_label = nullptr,
           *t_invoice_label = nullptr, *t_notes_label = nullptr;
    QLabel *detail_name_label = nullptr, *detail_category_label = nullptr, *detail_code_label = nullptr,
           *detail_stock_label = nullptr, *detail_price_label = nullptr, *detail_supplier_label = nullptr,
           *detail_customer_label = nullptr, *detail_invoice_label = nullptr, *detail_notes_label = nullptr;

    QStatusBar *status_bar = nullptr;
    QLabel *total_products_label = nullptr;
    QTimer *outside_change_timer = nullptr;

    std::int64_t known_data_version_ = 0;
    // Bumped by every change to the table's rows: a background reload that began before
    // one is out of date when it ends, and is run again instead of being shown.
    quint64 rows_generation_ = 0;
    QThread *reload_thread_ = nullptr;
    bool reload_again_ = false;
    bool reload_reports_errors_ = false;

    BackupActions *backup_actions = nullptr; // back up now, restore, the day's automatic copy
    LedgerCheckCommands *ledger_check = nullptr; // the data check: start-up, Data menu, dialog
    AuditLogCommands *audit_log = nullptr; // the Data menu's audit log and its viewer, admins only
    ImportActions *import_actions = nullptr;  // products in from a spreadsheet
    LiveProductUpdates *live_updates = nullptr; // other PCs' changes on a server store
    ServerMigrationCommands *server_migration = nullptr; // the Data menu's copy of the file to a server
    // What the commands may use; made first, before any command.
    CommandContext *context_ = nullptr;
    ExportCommands *export_commands_ = nullptr; // the Excel export and its status-bar progress
    LabelCommands *label_commands_ = nullptr;   // barcode labels of the selected products
    ProductCommands *product_commands_ = nullptr; // New Product and the commands on one product
    StockCommands *stock_commands_ = nullptr;     // stock in and out of the selection, history
    CategoryCommands *category_commands_ = nullptr; // add, rename, delete, move products between
    AccountCommands *account_commands_ = nullptr;   // the User menu's commands
    CounterController *counter_ = nullptr;          // the scanner, counter mode and its panel
    // A row its caller has just read: the detail panel shows it rather than reading it again.
    const ProductRow *fresh_row_ = nullptr;
};

} // namespace tarvik
