// The Data menu's audit log: the action and the one viewer it opens.

#include "ui/main_window.h"

#include "ui/dialogs/audit_log_dialog.h"
#include "ui/resource_icon.h"

#include <QAction>
#include <QPointer>

namespace tarvik {

void MainWindow::_create_audit_log_action()
{
    audit_log_action = new QAction(ui::action_icon("history.png"), T[u"action.audit_log"], this);
    audit_log_action->setObjectName(QStringLiteral("AuditLogAction"));
    audit_log_action->setEnabled(false); // the role decides
    connect(audit_log_action, &QAction::triggered, this, &MainWindow::open_audit_log);
}

void MainWindow::open_audit_log()
{
    // One viewer: another copy would only read the same pages again.
    static QPointer<AuditLogDialog> open_dialog;
    if (open_dialog && open_dialog->parent() == this) {
        open_dialog->raise();
        open_dialog->activateWindow();
        return;
    }
    open_dialog = AuditLogDialog::open_for(db, current_user, T, this);
}

} // namespace tarvik
