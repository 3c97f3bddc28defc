#pragma once

// The Data menu's "Move to Server...": the admin's copy of the window's file into an empty
// server database, through ServerMigrationDialog. MainWindow creates this, puts `action()`
// in its Data menu and enables it by role.

#include "base/texts.h"

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace tarvik {

class Database;
class ServerMigrationDialog;

class ServerMigrationCommands : public QObject {
    Q_OBJECT
public:
    // `texts` is the window's table, followed as the window switches language.
    ServerMigrationCommands(QWidget *window, Database &db, const TextTable &texts);

    QAction *action() const { return action_; }

    // Admins may copy a file; a store that is on a server already has nothing to move.
    void set_allowed(bool admin);
    void retranslate();
    // The dialog while it is open.
    ServerMigrationDialog *dialog() const;

public Q_SLOTS:
    // Opens the dialog (window-modal), or brings the open one to the front.
    void open();

private:
    QWidget *window_;
    Database &db_;
    QAction *action_ = nullptr;
    const TextTable &T;
    QPointer<ServerMigrationDialog> dialog_;
};

} // namespace tarvik
