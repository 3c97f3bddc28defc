#pragma once

// The Data menu's audit log: the admin's action and the one viewer it opens. MainWindow
// creates this, puts `action()` in its Data menu and enables it by role.

#include "base/texts.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace tarvik {

class AuditLogDialog;
class Database;

class AuditLogCommands : public QObject {
    Q_OBJECT
public:
    // `texts` is the window's table, followed as the window switches language.
    AuditLogCommands(QWidget *window, Database &db, const QString &current_user, const TextTable &texts);

    QAction *action() const { return action_; }

    void retranslate();
    // The viewer while it is open.
    AuditLogDialog *dialog() const;

public Q_SLOTS:
    // Opens the viewer, or brings the open one to the front: another copy would only read
    // the same pages again.
    void open();

private:
    QWidget *window_;
    Database &db_;
    QAction *action_ = nullptr;
    QString current_user_;
    const TextTable &T;
    QPointer<AuditLogDialog> dialog_;
};

} // namespace tarvik
