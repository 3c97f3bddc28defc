#include "ui/server_migration_commands.h"

#include "store/database.h"
#include "ui/dialogs/server_migration_dialog.h"

#include <QAction>

namespace tarvik {

ServerMigrationCommands::ServerMigrationCommands(QWidget *window, Database &db, const TextTable &texts)
    : QObject(window), window_(window), db_(db), T(texts)
{
    action = new QAction(T[u"action.migrate_to_server"], this);
    action->setObjectName(QStringLiteral("MigrateToServerAction"));
    action->setEnabled(false); // the role decides
    connect(action, &QAction::triggered, this, &ServerMigrationCommands::open);
}

void ServerMigrationCommands::set_allowed(bool admin)
{
    action->setEnabled(admin && !db_.is_server());
}

void ServerMigrationCommands::retranslate()
{
    action->setText(T[u"action.migrate_to_server"]);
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
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->open();
}

} // namespace tarvik
