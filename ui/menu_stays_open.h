#pragma once

#include <QObject>

class QMenu;

namespace tarvik::ui {

// Keeps a menu open when one of its check entries is toggled, by mouse or by Return and
// Space, so that several can be set in one go (the columns of a table, say). Other
// entries close the menu as usual.
class MenuStaysOpen : public QObject {
    Q_OBJECT
public:
    // Watches `menu`, which owns the watcher.
    static void install(QMenu *menu);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MenuStaysOpen(QMenu *menu);
};

} // namespace tarvik::ui
