/*
 * Keeps one menu action and at most one open dialog: triggering the action runs open(), which
 * raises the dialog on screen or builds a new one for the store's file. The action starts
 * disabled, so set_allowed() must be called before it can be used.
 */
#include "ui/server_migration_commands.h"

#include "store/database.h"
#include "ui/dialogs/server_migration_dialog.h"

#include <QAction>

namespace tarvik {

ServerMigrationCommands::ServerMigrationCommands(QWidget *window, Database &db, const TextTable &texts)
    : QObject(window), window_(window), db_(db), T(texts)
{
    setObjectName(QStringLiteral("ServerMigrationCommands"));
    action_ = new QAction(T[u"action.migrate_to_server"], this);
    action_->setObjectName(QStringLiteral("migrate_to_server_action"));
    action_->setEnabled(false); // the role decides
    connect(action_, &QAction::triggered, this, &ServerMigrationCommands::open);
}

void ServerMigrationCommands::set_allowed(bool admin)
{
    action_->setEnabled(admin && !db_.is_server());
}

void ServerMigrationCommands::retranslate()
{
    action_->setText(T[u"action.migrate_to_server"]);
}

ServerMigrationDialog *ServerMigrationCommands::dialog() const { return dialog_; }

void ServerMigrationCommands::open()
{
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = new ServerMigrationDialog(db_.db_file(), T, window_);
    // Closing deletes the dialog, which empties the QPointer, so the next open() builds a new one.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->open();
}

} // namespace tarvik
