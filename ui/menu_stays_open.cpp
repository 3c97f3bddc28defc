/*
 * Filters a menu's events so that a left-button release or a confirming key on a usable check
 * entry is handled here and never reaches QMenu, which would close on it.
 */
#include "ui/menu_stays_open.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace tarvik::ui {

MenuStaysOpen::MenuStaysOpen(QMenu *menu) : QObject(menu) {}

void MenuStaysOpen::install(QMenu *menu)
{
    menu->installEventFilter(new MenuStaysOpen(menu));
}

bool MenuStaysOpen::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!menu)
        return false;
    QAction *entry = nullptr;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            entry = menu->actionAt(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            entry = menu->activeAction();
    }
    // Separators, disabled entries and entries that open a submenu go back to QMenu, as does a
    // click that hits no entry.
    if (!entry || !entry->isCheckable() || !entry->isEnabled() || entry->menu() || entry->isSeparator())
        return false;
    // Toggles the entry and emits its signals, since QMenu will not see the event.
    entry->trigger();
    return true;
}

} // namespace tarvik::ui
