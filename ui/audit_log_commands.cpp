/*
 * Ties one menu action to at most one open audit log viewer. The action starts disabled until its
 * owner enables it, and retranslate() refreshes its text from the table held by reference.
 */
#include "ui/audit_log_commands.h"

#include "ui/dialogs/audit_log_dialog.h"
#include "ui/resource_icon.h"

#include <QAction>

namespace tarvik {

AuditLogCommands::AuditLogCommands(QWidget *window, Database &db, const QString &current_user,
                                   const TextTable &texts)
    : QObject(window), window_(window), db_(db), current_user_(current_user), T(texts)
{
    setObjectName(QStringLiteral("AuditLogCommands"));
    action_ = new QAction(ui::action_icon("history.png"), T[u"action.audit_log"], this);
    action_->setObjectName(QStringLiteral("audit_log_action"));
    action_->setEnabled(false); // the role decides
    connect(action_, &QAction::triggered, this, &AuditLogCommands::open);
}

void AuditLogCommands::retranslate()
{
    action_->setText(T[u"action.audit_log"]);
}

AuditLogDialog *AuditLogCommands::dialog() const
{
    return dialog_;
}

void AuditLogCommands::open()
{
    // The guarded pointer turns null when the viewer is destroyed, so the next trigger falls
    // through and opens a new one.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = AuditLogDialog::open_for(db_, current_user_, T, window_);
}

} // namespace tarvik
