#pragma once

// The User menu's commands: add and delete accounts, change one's own password, change
// a role, reset another user's password, switch user. Every account change leaves an
// audit row naming the account; the row's user is the one who made the change.
// MainWindow creates this and puts the actions in its User menu.

#include <QObject>

class QAction;

namespace tarvik {

class CommandContext;

class AccountCommands : public QObject {
    Q_OBJECT
public:
    AccountCommands(CommandContext &context, QObject *parent);

    QAction *add_action() const { return add_; }
    QAction *delete_action() const { return delete_; }
    QAction *change_password_action() const { return change_password_; }
    QAction *change_role_action() const { return change_role_; }
    QAction *reset_password_action() const { return reset_password_; }
    QAction *switch_action() const { return switch_; }

public Q_SLOTS:
    void add_user();
    void delete_user();
    void change_password();
    void change_role();
    void reset_password();
    // Asks first; a yes is announced by switch_user_requested().
    void switch_user();

Q_SIGNALS:
    // The user confirmed signing out for another: the window saves and closes, and the
    // sign-in window comes back.
    void switch_user_requested();

private:
    void _retranslate();
    void _apply_role();
    // The actions are disabled for other roles already; the check is repeated because a
    // disabled action is the only thing standing between a caller and the store otherwise.
    bool _admin_or_refuse() const;

    CommandContext &context_;
    QAction *add_ = nullptr;
    QAction *delete_ = nullptr;
    QAction *change_password_ = nullptr;
    QAction *change_role_ = nullptr;
    QAction *reset_password_ = nullptr;
    QAction *switch_ = nullptr;
};

} // namespace tarvik
