#pragma once

#include "store/permissions.h"
#include "ui/counter/counter_session.h"
#include "ui/texts.h"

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
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QThread;
class QTimer;

namespace tarvik {

class AddProductDialog;
class AuditLogCommands;
class BackupActions;
class Database;
class ExcelExportJob;
class LedgerCheckCommands;
class ImportActions;
class LiveProductUpdates;
class ProductFilterProxy;
class ProductTableDelegate;
class ProductTableModel;
class ServerMigrationCommands;
namespace ui {
class CounterPanel;
class ScanRecognizer;
} // namespace ui

// The signed-in user's working window: product table with search and category filter,
// detail panel, menus, toolbar row, and the commands on products, stock, categories and
// users. One class spread over main_window*.cpp by concern.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database &db, const QString &current_user, const QString &language = QStringLiteral("TR"),
               QWidget *parent = nullptr);
    ~MainWindow() override;

    Database &db;
    QString current_user;
    QString current_role;
    QString language;
    TextTable T = TR;
    QSettings settings;

    QMenuBar *menu_bar = nullptr;
    QMenu *view_menu = nullptr;
    QMenu *data_menu = nullptr; // checks, audit log, backups (admin entries)
    BackupActions *backup_actions = nullptr; // back up now, restore, the day's automatic copy
    QAction *light_theme_action = nullptr;
    QAction *dark_theme_action = nullptr;
    QAction *info_action = nullptr;

    // The seventeen persistent actions.
    QAction *new_product_action = nullptr;
    QAction *stock_in_action = nullptr;
    QAction *stock_out_action = nullptr;
    QAction *export_excel_action = nullptr;
    QAction *exit_action = nullptr;
    QAction *shortcuts_action = nullptr;
    QAction *about_action = nullptr;
    QAction *select_all_action = nullptr;
    QAction *cat_add_action = nullptr;
    QAction *cat_rename_action = nullptr;
    QAction *cat_delete_action = nullptr;
    QAction *cat_reassign_action = nullptr;
    QAction *user_add_action = nullptr;
    QAction *user_delete_action = nullptr;
    QAction *user_change_password_action = nullptr;
    QAction *user_change_role_action = nullptr;
    QAction *user_reset_password_action = nullptr;
    QAction *user_switch_action = nullptr;
    QAction *print_labels_action = nullptr; // enabled while products are selected
    LedgerCheckCommands *ledger_check = nullptr; // the data check: start-up, Data menu, dialog
    AuditLogCommands *audit_log = nullptr; // the Data menu's audit log and its viewer, admins only
    ImportActions *import_actions = nullptr;  // products in from a spreadsheet
    LiveProductUpdates *live_updates = nullptr; // other PCs' changes on a server store
    ServerMigrationCommands *server_migration = nullptr; // the Data menu's copy of the file to a server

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

    // The barcode scanner and counter mode (main_window_counter.cpp).
    ui::ScanRecognizer *scan_recognizer = nullptr;
    ui::CounterPanel *counter_panel = nullptr;
    std::unique_ptr<CounterSession> counter_session;

    QStatusBar *status_bar = nullptr;
    QLabel *total_products_label = nullptr;
    // Shown in the status bar while an export runs.
    QLabel *export_label = nullptr;
    QProgressBar *export_progress = nullptr;
    QPushButton *export_cancel_btn = nullptr;

    // How often the store is asked whether another copy of the program changed it.
    static constexpr int OUTSIDE_CHANGE_CHECK_MS = 3000;
    QTimer *outside_change_timer = nullptr;

    // The table's right-click menu for the current selection and role (shown by
    // open_table_context_menu; the caller owns it).
    std::unique_ptr<QMenu> _build_table_context_menu();

    // The theme in use: "light", "dark", or empty when none could be applied.
    QString current_theme() const;

    // Whether the signed-in user's role allows it.
    bool may(Permission permission) const { return role_may(current_role, permission); }

public Q_SLOTS:
    // Frame
    void setup_view_menu();
    void toggle_column_visibility();
    void retranslate_ui();
    void _apply_role_permissions();

    // Product table and detail panel. load_products() reads on the spot; F5, the
    // refresh button and changes made elsewhere reload on a worker thread with a store
    // connection of its own, and products_reloaded() follows.
    void load_products();
    void reload_products_in_background(bool report_errors = true);
    bool reload_running() const { return reload_thread_ != nullptr; }
    void populate_category_filter();
    void filter_products_by_category();
    void select_all_products();
    void update_side_panel(const QItemSelection &selected = {}, const QItemSelection &deselected = {});

    // Settings, themes, language, help
    void save_settings();
    void load_settings();
    void apply_theme(const QString &theme);
    void _switch_language(const QString &code);
    void show_shortcuts_dialog();
    void show_about_dialog();

    // Product commands
    void open_add_product_dialog();
    void modify_product(const QString &product_id);
    // A double-click on a row: the edit form, or a view-only form for a viewer.
    void open_product_at(const QModelIndex &index);
    void duplicate_product(const QString &product_id);
    void delete_product(const QString &product_id);
    void open_table_context_menu(const QPoint &position);
    void copy_to_clipboard(int row, int column);
    void show_product_image(const QString &product_id);

    // Stock commands
    void open_stock_movement_dialog(const QString &movement_type);
    void show_movement_history(const QString &product_id);

    // Category commands
    void add_new_category();
    void rename_category();
    void delete_category();
    void reassign_products_between_categories();

    // Scanner and counter
    void handle_scan(const QString &code);
    void set_counter_mode(tarvik::CounterMode mode);
    void undo_last_counter_booking();

    // User commands
    void _handle_add_user();
    void _handle_delete_user();
    void _handle_change_password();
    void _handle_change_role();
    void _handle_reset_password();
    void _handle_switch_user();

    // Excel export: runs on a worker thread; the window stays usable meanwhile.
    void export_to_excel();
    void cancel_excel_export();
    bool export_running() const;

    // Reloads the table when another connection (another copy of the program) has
    // written to the store since the last load. Runs when the window is activated and
    // every OUTSIDE_CHANGE_CHECK_MS; failures are logged, never shown.
    void check_outside_changes();

    // Barcode labels of the selected products
    void print_labels();

    // The audit log viewer (one at a time; a second call brings it forward)

Q_SIGNALS:
    // Emitted right before the window closes for a confirmed switch of user, so the
    // application brings the sign-in window back instead of ending.
    void switch_user_requested();
    // An export ended: written, failed or cancelled.
    void excel_export_finished();
    // A reload on the worker thread ended (shown, failed, or given up for a newer one).
    void products_reloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _create_actions();
    void _create_label_action();
    void _follow_selection_for_labels();
    void _create_menu_bar();
    QString _user_info_text() const; // the User menu's first entry
    void _create_main_layout();
    void _create_side_panel();
    void _create_status_bar();
    void _create_shortcuts();
    void _create_counter();
    void _show_scanned_product(std::int64_t id);
    void _book_at_counter(std::int64_t id);
    void _handle_unknown_code(const QString &code);
    // The product form with the scanned code filled in; a saved product books the scan.
    void _add_scanned_product(const QString &code);
    void _on_search_text_changed(const QString &text);
    void _show_no_selection();
    // Runs an add or duplicate form and stores what it gives; `error_key` names the
    // warning shown when the form gave nothing or the store refused.
    void _store_new_product(AddProductDialog &dialog, QStringView error_key);
    // Source-model row of the first selected cell, or -1.
    int _first_selected_source_row() const;
    // The product of the first selected cell, or an empty text.
    QString _first_selected_id() const;

    // Shows the product as the store now has it, in its row only (added when new,
    // removed when gone); the panel and the count follow.
    void _refresh_product(std::int64_t id);
    // Shows freshly read rows, keeping what the user sees.
    template <typename Load> void _show_products(Load &&load, std::int64_t data_version);
    void _background_reload_done(bool applied);
    void _finish_export(const QString &path, const QString &error, bool cancelled);

    std::int64_t known_data_version_ = 0;
    // Bumped by every change to the table's rows: a background reload that began before
    // one is out of date when it ends, and is run again instead of being shown.
    quint64 rows_generation_ = 0;
    QThread *reload_thread_ = nullptr;
    bool reload_again_ = false;
    bool reload_reports_errors_ = false;
    ExcelExportJob *export_job_ = nullptr;

    QString theme_; // see current_theme()
};

} // namespace tarvik
