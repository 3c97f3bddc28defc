#pragma once

// The main window's parts a test or a benchmark works with, found by their object names
// the way a user finds them on the screen, never through the window's members.

#include "tests/named.h"
#include "ui/command_context.h"
#include "ui/main_window.h"
#include "ui/product_filter_proxy.h"
#include "ui/product_table_model.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QThread>

namespace tarvik::test {

// Looked up once, when made. The parts live as long as the window: none is made anew
// while it is open (a change of language gives the same menus new texts).
struct WindowParts {
    explicit WindowParts(const QObject &w)
        : menu_bar(named<QMenuBar>(w, "MenuBar")), file_menu(named<QMenu>(w, "FileMenu")),
          data_menu(named<QMenu>(w, "DataMenu")), view_menu(named<QMenu>(w, "ViewMenu")),
          user_menu(named<QMenu>(w, "UserMenu")), language_tr_action(named(w, "language_tr_action")),
          language_en_action(named(w, "language_en_action")), light_theme_action(named(w, "light_theme_action")),
          dark_theme_action(named(w, "dark_theme_action")), info_action(named(w, "info_action")),
          exit_action(named(w, "exit_action")), shortcuts_action(named(w, "shortcuts_action")),
          about_action(named(w, "about_action")), select_all_action(named(w, "select_all_action")),
          add_product_btn(named<QPushButton>(w, "AddProductButton")),
          stock_in_btn(named<QPushButton>(w, "StockInButton")),
          stock_out_btn(named<QPushButton>(w, "StockOutButton")),
          refresh_btn(named<QPushButton>(w, "RefreshButton")),
          add_category_btn(named<QPushButton>(w, "AddCategoryButton")),
          category_label(named<QLabel>(w, "CategoryLabel")),
          category_filter_combo(named<QComboBox>(w, "CategoryFilter")),
          search_input(named<QLineEdit>(w, "SearchInput")), product_table(named<QTableView>(w, "ProductTable")),
          model(named<ProductTableModel>(w, "ProductModel")), proxy_model(named<ProductFilterProxy>(w, "ProductFilter")),
          side_panel(named<QFrame>(w, "SidePanel")), image_preview_label(named<QLabel>(w, "ImagePreviewLabel")),
          detail_name_label(named<QLabel>(w, "DetailName")),
          detail_category_label(named<QLabel>(w, "DetailCategory")),
          detail_code_label(named<QLabel>(w, "DetailCode")), detail_stock_label(named<QLabel>(w, "DetailStock")),
          detail_price_label(named<QLabel>(w, "DetailPrice")),
          detail_supplier_label(named<QLabel>(w, "DetailSupplier")),
          detail_customer_label(named<QLabel>(w, "DetailCustomer")),
          detail_invoice_label(named<QLabel>(w, "DetailInvoice")),
          detail_notes_label(named<QLabel>(w, "DetailNotes")), status_bar(named<QStatusBar>(w, "StatusBar")),
          total_products_label(named<QLabel>(w, "TotalProducts")),
          context(named<CommandContext>(w, "CommandContext"))
    {
    }

    QMenuBar *menu_bar;
    QMenu *file_menu, *data_menu, *view_menu, *user_menu;
    QAction *language_tr_action, *language_en_action;
    QAction *light_theme_action, *dark_theme_action;
    QAction *info_action, *exit_action, *shortcuts_action, *about_action, *select_all_action;
    QPushButton *add_product_btn, *stock_in_btn, *stock_out_btn, *refresh_btn, *add_category_btn;
    QLabel *category_label;
    QComboBox *category_filter_combo;
    QLineEdit *search_input;
    QTableView *product_table;
    ProductTableModel *model;
    ProductFilterProxy *proxy_model;
    QFrame *side_panel;
    QLabel *image_preview_label;
    QLabel *detail_name_label, *detail_category_label, *detail_code_label, *detail_stock_label, *detail_price_label,
        *detail_supplier_label, *detail_customer_label, *detail_invoice_label, *detail_notes_label;
    QStatusBar *status_bar;
    QLabel *total_products_label;
    // The signed-in session as the commands see it: user, role, texts.
    CommandContext *context;

    // The signed-in user's role ("admin", "editor", "viewer").
    QString role() const { return context->role(); }
    // The window's language ("TR" or "EN") and its text table.
    QString language() const { return context->texts().code(); }
    const TextTable &texts() const { return context->texts(); }
    // Switches the language through the Language menu.
    void switch_language(const QString &code) const
    {
        (code.toUpper() == QLatin1String("EN") ? language_en_action : language_tr_action)->trigger();
    }
};

// F5 as the user presses it (the refresh button), waiting until the reload it started on
// the worker thread is shown. False when none ended within `timeout_ms`.
inline bool refresh_and_wait(MainWindow &w, int timeout_ms = 20000)
{
    bool ended = false;
    const QMetaObject::Connection watch =
        QObject::connect(&w, &MainWindow::products_reloaded, [&ended] { ended = true; });
    named<QPushButton>(w, "RefreshButton")->click();
    QElapsedTimer clock;
    clock.start();
    // A reload that was already running ends first and the one asked for follows it.
    while (!ended || w.reload_running()) {
        if (clock.elapsed() > timeout_ms)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QObject::disconnect(watch);
    return ended && !w.reload_running();
}

} // namespace tarvik::test
