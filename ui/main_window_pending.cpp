// Commands whose dialogs are still being built; each is replaced by its own file.

#include "ui/main_window.h"

#include "ui/prompts.h"

namespace tarvik {

// Switching users is the command here that acts: it asks first, and on a yes it saves the
// settings, announces the request and closes the window. The commands with empty bodies return at
// once and leave the store and the table as they are.
void MainWindow::open_add_product_dialog() {}
void MainWindow::modify_product(const QString &) {}
void MainWindow::duplicate_product(const QString &) {}
void MainWindow::delete_product(const QString &) {}
void MainWindow::open_table_context_menu(const QPoint &) {}
void MainWindow::copy_to_clipboard(int, int) {}
void MainWindow::show_product_image(const QString &) {}
void MainWindow::open_stock_movement_dialog(const QString &) {}
void MainWindow::show_movement_history(const QString &) {}
void MainWindow::add_new_category() {}
void MainWindow::rename_category() {}
void MainWindow::delete_category() {}
void MainWindow::reassign_products_between_categories() {}
void MainWindow::_handle_add_user() {}
void MainWindow::_handle_delete_user() {}
void MainWindow::_handle_change_password() {}
void MainWindow::_handle_change_role() {}
void MainWindow::export_to_excel() {}

void MainWindow::_handle_switch_user()
{
    if (!ui::Prompts::current().question(this, T[u"action.user_switch"], T[u"msg.switch_user_confirm"]))
        return;
    // Saved while the window is still open, so the geometry, table header and theme written are
    // those the user last saw.
    save_settings();
    Q_EMIT switch_user_requested();
    close();
}

} // namespace tarvik
