/*
 * Offers the account commands as actions and carries each one out as a conversation with the user
 * that leads to at most one change in the store. The signed-in user, permissions, texts, store and
 * parent window all come from the shared CommandContext, whose signals keep the actions' texts and
 * enabled state current. Commands that manage accounts check the permission again before they
 * start, while changing one's own password and switching user are open to everyone. Work on the
 * store runs inside context_.run() under the command's name, and results are reported through the
 * current Prompts. Switching user changes nothing here and only emits a request.
 */
#include "ui/account_commands.h"

#include "store/accounts.h"
#include "store/database.h"
#include "ui/command_context.h"
#include "ui/dialogs/account_form.h"
#include "ui/dialogs/add_user_dialog.h"
#include "ui/dialogs/change_password_dialog.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"

#include <QAction>

#include <optional>

namespace tarvik {
namespace {

using account_form::offered_roles;
using account_form::role_name;

// A user other than the one signed in, picked from a list; no value when there is none
// (after saying so) or the pick is cancelled.
std::optional<QString> pick_other_user(CommandContext &context, const QString &title, const QString &label)
{
    ui::Prompts &prompts = ui::Prompts::current();
    const TextTable &T = context.texts();
    QStringList names = context.db().list_usernames();
    // The signed-in user is taken out before the check for an empty list, so a store with just
    // that one account counts as having nobody to pick.
    names.removeAll(context.user());
    if (names.isEmpty()) {
        prompts.information(context.window(), T[u"title.info"], T[u"msg.no_users"]);
        return std::nullopt;
    }
    return prompts.get_item(context.window(), title, label, names, 0, false);
}

// A role with what it may do, for a list to choose from.
QString role_choice(const TextTable &T, const QString &role)
{
    // change_role() finds the chosen role by the position of this text in its list, so the texts
    // of two roles must differ.
    return T.format(u"role.choice", {role_name(T, role), T.get(QStringLiteral("role.%1.tip").arg(role), QString())});
}

} // namespace

AccountCommands::AccountCommands(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("AccountCommands"));
    // Each action is a child of this object and is deleted with it. It starts without a text,
    // which _retranslate() supplies.
    const auto make = [this](const char *icon_name, const char *object_name) {
        auto *action = new QAction(ui::action_icon(icon_name), QString(), this);
        action->setObjectName(QLatin1String(object_name));
        return action;
    };
    add_ = make("user_add.png", "user_add_action");
    delete_ = make("user_delete.png", "user_delete_action");
    change_password_ = make("lock.png", "user_change_password_action");
    change_role_ = make("role.png", "user_change_role_action");
    reset_password_ = make("lock.png", "user_reset_password_action");
    switch_ = make("switch.png", "user_switch_action");
    // The signals connected below report later changes only, so the first texts and enabled states
    // are set here. Both calls use the action pointers and must come after the last make().
    _retranslate();
    _apply_role();

    connect(add_, &QAction::triggered, this, &AccountCommands::add_user);
    connect(delete_, &QAction::triggered, this, &AccountCommands::delete_user);
    connect(change_password_, &QAction::triggered, this, &AccountCommands::change_password);
    connect(change_role_, &QAction::triggered, this, &AccountCommands::change_role);
    connect(reset_password_, &QAction::triggered, this, &AccountCommands::reset_password);
    connect(switch_, &QAction::triggered, this, &AccountCommands::switch_user);
    connect(&context_, &CommandContext::language_changed, this, &AccountCommands::_retranslate);
    connect(&context_, &CommandContext::role_changed, this, &AccountCommands::_apply_role);
}

// A new action needs a line here as well, or it stays blank in every language.
void AccountCommands::_retranslate()
{
    const TextTable &T = context_.texts();
    add_->setText(T[u"action.user_add"]);
    delete_->setText(T[u"action.user_delete"]);
    change_password_->setText(T[u"action.user_change_password"]);
    change_role_->setText(T[u"action.user_change_role"]);
    reset_password_->setText(T[u"action.user_reset_password"]);
    switch_->setText(T[u"action.user_switch"]);
}

void AccountCommands::_apply_role()
{
    // One's own password and switching user are everyone's.
    for (QAction *a : {add_, delete_, change_role_, reset_password_})
        a->setEnabled(context_.may(Permission::ManageUsers));
}

// Disabled actions alone do not protect the commands, which are methods that can also be called
// directly. On false the user has already been told, so the caller just returns.
bool AccountCommands::_admin_or_refuse() const
{
    if (context_.may(Permission::ManageUsers))
        return true;
    const TextTable &T = context_.texts();
    ui::Prompts::current().warning(context_.window(), T[u"title.unauthorized"], T[u"msg.role_only_admin"]);
    return false;
}

void AccountCommands::add_user()
{
    if (!_admin_or_refuse())
        return;
    const TextTable &T = context_.texts();
    AddUserDialog dialog(T, context_.window());
    // The lambda captures locals by reference. That works because exec() below blocks until the
    // dialog closes, and the connection ends with the dialog.
    connect(&dialog, &AddUserDialog::submitted, &dialog, [&] {
        Database &db = context_.db();
        const QString name = dialog.username();
        const QString role = dialog.role();
        context_.run("add_user", [&] {
            if (!db.add_user(name, dialog.password(), role, dialog.must_change_password(), context_.user())) {
                // The failed call does not say why, so the user list is read to choose the
                // message: a name found there is taken, anything else gets the general text. The
                // dialog stays open for another try.
                const bool taken = db.list_usernames().contains(name);
                dialog.refuse_username(taken ? u"form.user_exists" : u"msg.user_add_fail");
                return;
            }
            ui::Prompts::current().information(context_.window(), T[u"title.success"], T[u"msg.user_added_ok"]);
            dialog.accept();
        });
    });
    dialog.exec();
}

void AccountCommands::delete_user()
{
    if (!_admin_or_refuse())
        return;
    context_.run("delete_user", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const TextTable &T = context_.texts();
        Database &db = context_.db();
        QWidget *window = context_.window();
        // Nobody deletes the account they are signed in with.
        const std::optional<QString> picked =
            pick_other_user(context_, T[u"action.user_delete"], T[u"msg.user_delete_select"]);
        if (!picked)
            return;
        // Kept as a lambda because it is asked twice, before the confirmation and again after a
        // refused deletion, and the answer may differ. With one administrator left, picking that
        // account gives 1 <= 1 and is denied; with two, 2 <= 1 lets it through.
        const auto last_admin = [&] {
            return db.get_user_role(*picked) == QLatin1String("admin") && db.count_admins() <= 1;
        };
        if (last_admin()) {
            prompts.warning(window, T[u"title.error"], T[u"msg.user_delete_denied"]);
            return;
        }
        // Asked before the store is touched, so declining leaves everything as it was.
        if (!prompts.question(window, T[u"action.user_delete"], T.format(u"msg.user_delete_confirm", {*picked})))
            return;
        if (!db.delete_user(*picked, context_.user())) {
            // The store refuses the last administrator too, should another copy of the
            // program have demoted the others since the check above.
            prompts.warning(window, T[u"title.error"],
                            T[last_admin() ? u"msg.user_delete_denied" : u"msg.user_delete_fail"]);
            return;
        }
        prompts.information(window, T[u"title.success"], T[u"msg.user_delete_ok"]);
    });
}

// Needs no permission check, since it only concerns the signed-in user and hands the old password
// to the store along with the new one.
void AccountCommands::change_password()
{
    const TextTable &T = context_.texts();
    ChangePasswordDialog dialog(T, context_.window());
    connect(&dialog, &ChangePasswordDialog::submitted, &dialog, [&] {
        ui::Prompts &prompts = ui::Prompts::current();
        Database &db = context_.db();
        const QString &user = context_.user();
        context_.run("change_password", [&] {
            // A refusal leaves the dialog open so that the user can correct the entry; only
            // success accepts it.
            if (!db.change_password(user, dialog.old_password(), dialog.new_password())) {
                prompts.warning(context_.window(), T[u"title.error"], T[u"msg.change_password_fail"]);
                return;
            }
            prompts.information(context_.window(), T[u"title.success"], T[u"msg.change_password_ok"]);
            dialog.accept();
        });
    });
    dialog.exec();
}

void AccountCommands::change_role()
{
    if (!_admin_or_refuse())
        return;
    context_.run("change_role", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const TextTable &T = context_.texts();
        Database &db = context_.db();
        QWidget *window = context_.window();
        // Unlike deleting and resetting, this list includes the signed-in user, which is why the
        // session's own role may need updating at the end.
        const QStringList names = db.list_usernames();
        if (names.isEmpty()) {
            prompts.information(window, T[u"title.info"], T[u"msg.no_users"]);
            return;
        }
        const QString title = T[u"action.user_change_role"];
        const std::optional<QString> user = prompts.get_item(window, title, T[u"dlg.l.username"], names, 0, false);
        if (!user)
            return;
        // An account holding a role not offered here ("user") starts at "viewer".
        const qsizetype present = offered_roles().indexOf(db.get_user_role(*user));
        // Filled in the order of offered_roles(), so a position in one list is valid in the other.
        QStringList choices;
        for (const QString &code : offered_roles())
            choices << role_choice(T, code);
        // A role that is not offered has position -1 and falls back to 2. That number is a
        // position in offered_roles(), so reordering the roles changes which one is preselected.
        const std::optional<QString> chosen =
            prompts.get_item(window, title, T[u"dlg.l.role"], choices, present >= 0 ? int(present) : 2, false);
        // The membership check keeps indexOf() below from returning -1, which at() must not be
        // given.
        if (!chosen || !choices.contains(*chosen))
            return;
        const QString role = offered_roles().at(choices.indexOf(*chosen));
        // Only taking the role away counts: the sole administrator set to "editor" is stopped,
        // while choosing "admin" again passes.
        const auto last_admin = [&] {
            return role != QLatin1String("admin") && db.get_user_role(*user) == QLatin1String("admin") &&
                   db.count_admins() <= 1;
        };
        if (last_admin()) {
            prompts.warning(window, T[u"title.error"], T[u"msg.role_last_admin"]);
            return;
        }
        // After a refusal last_admin() reads the store afresh, so the message fits the state that
        // caused it and not the one seen earlier.
        if (!db.set_user_role(*user, role, context_.user())) {
            // The store checks again under its write lock; another copy of the program
            // may have demoted the other administrators meanwhile.
            prompts.warning(window, T[u"title.error"],
                            T[last_admin() ? u"msg.role_last_admin" : u"msg.role_changed_fail"]);
            return;
        }
        prompts.information(window, T[u"title.success"], T.format(u"msg.role_changed_ok", {*user, role_name(T, role)}));
        // One's own new role takes effect at once; other users get theirs at their next
        // sign-in.
        if (*user == context_.user())
            context_.set_role(role);
    });
}

void AccountCommands::reset_password()
{
    if (!_admin_or_refuse())
        return;
    context_.run("reset_password", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const TextTable &T = context_.texts();
        Database &db = context_.db();
        QWidget *window = context_.window();
        // One's own password is changed with the old one, never reset.
        const QString title = T[u"action.user_reset_password"];
        const std::optional<QString> user = pick_other_user(context_, title, T[u"msg.reset_password_select"]);
        if (!user)
            return;
        // Declared outside the loop for two reasons: a rejected entry is offered again for
        // editing, and after the write an empty value tells that the password was generated.
        // Storing the generated password here would keep it from being shown.
        QString typed;
        QString password;
        // Ends in one of three ways: cancelling leaves the command without a change, an empty
        // answer generates a password, and an entry that meets the policy is used as typed.
        for (;;) {
            const std::optional<QString> answer = prompts.get_text(window, title, T[u"msg.reset_password_prompt"], typed);
            if (!answer)
                return;
            typed = *answer;
            // Must come before the policy check, because an empty answer is a request for a
            // generated password and not a weak one.
            if (typed.isEmpty()) {
                password = _generate_strong_password();
                break;
            }
            if (validate_password_policy(typed).accepted) {
                password = typed;
                break;
            }
            prompts.warning(window, T[u"title.error"], T[u"msg.password_weak"]);
        }
        if (!db.set_password_admin(*user, password, true, context_.user())) {
            // Returning here also discards a generated password unseen, so the user is never given
            // one that was not stored.
            prompts.warning(window, T[u"title.error"], T[u"msg.reset_password_fail"]);
            return;
        }
        // A generated password is shown this once and nowhere kept.
        if (typed.isEmpty())
            prompts.information(window, T[u"title.success"], T.format(u"msg.reset_password_generated", {*user, password}));
        else
            prompts.information(window, T[u"title.success"], T.format(u"msg.reset_password_ok", {*user}));
    });
}

// Only asks and emits; ending the session is left to whoever is connected to the signal. Declining
// emits nothing.
void AccountCommands::switch_user()
{
    const TextTable &T = context_.texts();
    if (!ui::Prompts::current().question(context_.window(), T[u"action.user_switch"], T[u"msg.switch_user_confirm"]))
        return;
    Q_EMIT switch_user_requested();
}

} // namespace tarvik
