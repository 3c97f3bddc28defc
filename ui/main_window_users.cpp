// User menu commands: add and delete accounts, change one's own password, change a role,
// reset another user's password, switch user. Every account change leaves an audit row
// naming the account; the row's user is the one who made the change. The two small forms are plain dialogs built on the spot; as children of
// the window they take its theme.

#include "ui/main_window.h"

#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/dialogs/glass.h"
#include "ui/prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace tarvik {
namespace {

// A user other than the one signed in, picked from a list; no value when there is none
// (after saying so) or the pick is cancelled.
std::optional<QString> pick_other_user(MainWindow &w, const QString &title, const QString &label)
{
    ui::Prompts &prompts = ui::Prompts::current();
    QStringList names = w.db.list_usernames();
    names.removeAll(w.current_user);
    if (names.isEmpty()) {
        prompts.information(&w, w.T[u"title.info"], w.T[u"msg.no_users"]);
        return std::nullopt;
    }
    return prompts.get_item(&w, title, label, names, 0, false);
}

// The roles these commands hand out, in this order; "user" only comes with old files.
const QStringList kOfferedRoles = {QStringLiteral("admin"), QStringLiteral("editor"), QStringLiteral("viewer")};

// A role as the window names it ("Yönetici"); a role it does not know as stored.
QString role_name(const TextTable &T, const QString &role)
{
    return T.get(QStringLiteral("role.") + role, role);
}

// A role with what it may do, for a list to choose from.
QString role_choice(const TextTable &T, const QString &role)
{
    return T.format(u"role.choice", {role_name(T, role), T.get(QStringLiteral("role.%1.tip").arg(role), QString())});
}

// The actions are disabled for other roles already; the check is repeated because a
// disabled action is the only thing standing between a caller and the store otherwise.
bool admin_or_refuse(MainWindow &window)
{
    if (window.may(Permission::ManageUsers))
        return true;
    ui::Prompts::current().warning(&window, window.T[u"title.unauthorized"], window.T[u"msg.role_only_admin"]);
    return false;
}

// A form row whose label stands level with its field: a form layout gives a label no
// more than its own height and puts it at the top of the row, which leaves it a few
// pixels high beside the taller, themed fields.
void add_row(QFormLayout *form, const QString &text, QWidget *field)
{
    auto *label = new QLabel(text, field->parentWidget());
    field->ensurePolished();
    label->setMinimumHeight(field->sizeHint().height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(field);
    form->addRow(label, field);
}

QLineEdit *password_field(QWidget *parent, const char *object_name)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(object_name));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// Save (the default button, which Return in any field clicks) and Cancel, pushed right.
QHBoxLayout *button_row(QDialog &dialog, const TextTable &T, QPushButton *&save)
{
    auto *row = new QHBoxLayout();
    row->addStretch();
    save = new QPushButton(T[u"dlg.btn.save"], &dialog);
    save->setObjectName(QStringLiteral("SaveButton"));
    save->setDefault(true);
    auto *cancel = new QPushButton(T[u"dlg.btn.cancel"], &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(save);
    row->addWidget(cancel);
    return row;
}

} // namespace

void MainWindow::_handle_add_user()
{
    if (!admin_or_refuse(*this))
        return;

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AddUserDialog"));
    dialog.setWindowTitle(T[u"dlg.t.add_user"]);
    dialog.setMinimumWidth(380);
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout();
    auto *username = new QLineEdit(&dialog);
    username->setObjectName(QStringLiteral("UsernameInput"));
    QLineEdit *password = password_field(&dialog, "PasswordInput");
    QLineEdit *password_again = password_field(&dialog, "PasswordRepeatInput");
    auto *role = new QComboBox(&dialog);
    role->setObjectName(QStringLiteral("RoleCombo"));
    for (const QString &code : kOfferedRoles)
        role->addItem(role_name(T, code), code);
    // The least a new account can do; more is a deliberate choice.
    role->setCurrentIndex(role->findData(QStringLiteral("viewer")));
    // What the chosen role may do, in a line under the form.
    auto *role_tip = new QLabel(&dialog);
    role_tip->setObjectName(QStringLiteral("RoleDescription"));
    role_tip->setWordWrap(true);
    const auto show_tip = [&T = T, role, role_tip] {
        role_tip->setText(T.get(QStringLiteral("role.%1.tip").arg(role->currentData().toString()), QString()));
    };
    show_tip();
    connect(role, &QComboBox::currentIndexChanged, role_tip, show_tip);
    auto *must_change = new QCheckBox(T[u"dlg.l.must_change"], &dialog);
    must_change->setObjectName(QStringLiteral("MustChangeCheck"));
    add_row(form, T[u"dlg.l.username"], username);
    add_row(form, T[u"dlg.l.password"], password);
    add_row(form, T[u"dlg.l.password2"], password_again);
    add_row(form, T[u"dlg.l.role"], role);
    form->addRow(role_tip);
    form->addRow(must_change);
    layout->addLayout(form);
    QPushButton *save = nullptr;
    layout->addLayout(button_row(dialog, T, save));

    // Checked before the form closes: a refusal names the field to mend and keeps
    // everything typed.
    connect(save, &QPushButton::clicked, &dialog, [&] {
        ui::Prompts &prompts = ui::Prompts::current();
        for (QLineEdit *field : {username, password, password_again})
            mark_invalid_field(field, false);
        const auto refuse = [&](QLineEdit *field, QStringView key) {
            prompts.warning(&dialog, T[u"title.error"], T[key]);
            mark_invalid_field(field);
        };
        const QString new_password = password->text();
        if (new_password != password_again->text()) {
            refuse(password_again, u"msg.password_mismatch");
            return;
        }
        if (!validate_password_policy(new_password).accepted) {
            refuse(password, u"msg.password_weak");
            return;
        }
        const QString new_username = username->text().trimmed();
        const QString new_role = role->currentData().toString();
        const bool force_change = must_change->isChecked();
        ui::run_command(*this, "_handle_add_user", [&] {
            if (!db.add_user(new_username, new_password, new_role, force_change)) {
                const bool taken = db.list_usernames().contains(new_username);
                refuse(username, taken ? u"form.user_exists" : u"msg.user_add_fail");
                return;
            }
            db.log_event(current_user, QStringLiteral("user_added"),
                         QStringLiteral("%1 (%2)").arg(new_username, new_role));
            prompts.information(this, T[u"title.success"], T[u"msg.user_added_ok"]);
            dialog.accept();
        });
    });

    dialog.exec();
}

void MainWindow::_handle_delete_user()
{
    if (!admin_or_refuse(*this))
        return;
    ui::run_command(*this, "_handle_delete_user", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        // Nobody deletes the account they are signed in with.
        const std::optional<QString> picked =
            pick_other_user(*this, T[u"action.user_delete"], T[u"msg.user_delete_select"]);
        if (!picked)
            return;
        const auto last_admin = [&] { return db.get_user_role(*picked) == QLatin1String("admin") && db.count_admins() <= 1; };
        if (last_admin()) {
            prompts.warning(this, T[u"title.error"], T[u"msg.user_delete_denied"]);
            return;
        }
        if (!prompts.question(this, T[u"action.user_delete"], T.format(u"msg.user_delete_confirm", {*picked})))
            return;
        if (!db.delete_user(*picked)) {
            // The store refuses the last administrator too, should another copy of the
            // program have demoted the others since the check above.
            prompts.warning(this, T[u"title.error"], T[last_admin() ? u"msg.user_delete_denied" : u"msg.user_delete_fail"]);
            return;
        }
        db.log_event(current_user, QStringLiteral("user_deleted"), *picked);
        prompts.information(this, T[u"title.success"], T[u"msg.user_delete_ok"]);
    });
}

void MainWindow::_handle_change_password()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ChangePasswordDialog"));
    dialog.setWindowTitle(T[u"dlg.t.change_password"]);
    dialog.setMinimumWidth(380);
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout();
    QLineEdit *old_password = password_field(&dialog, "OldPasswordInput");
    QLineEdit *new_password = password_field(&dialog, "NewPasswordInput");
    QLineEdit *new_password_again = password_field(&dialog, "NewPasswordRepeatInput");
    add_row(form, T[u"dlg.l.old_password"], old_password);
    add_row(form, T[u"dlg.l.new_password"], new_password);
    add_row(form, T[u"dlg.l.new_password2"], new_password_again);
    layout->addLayout(form);
    QPushButton *save = nullptr;
    layout->addLayout(button_row(dialog, T, save));

    // Refusals keep the form open with what was typed, so a slip is fixed in place.
    connect(save, &QPushButton::clicked, &dialog, [&] {
        ui::Prompts &prompts = ui::Prompts::current();
        if (new_password->text() != new_password_again->text()) {
            prompts.warning(this, T[u"title.error"], T[u"msg.password_mismatch"]);
            return;
        }
        if (!validate_password_policy(new_password->text()).accepted) {
            prompts.warning(this, T[u"title.error"], T[u"msg.password_weak"]);
            return;
        }
        if (new_password->text() == old_password->text()) {
            prompts.warning(this, T[u"title.error"], T[u"msg.password_same"]);
            return;
        }
        ui::run_command(*this, "_handle_change_password", [&] {
            if (!db.change_password(current_user, old_password->text(), new_password->text())) {
                prompts.warning(this, T[u"title.error"], T[u"msg.change_password_fail"]);
                return;
            }
            db.log_event(current_user, QStringLiteral("password_changed"), current_user);
            prompts.information(this, T[u"title.success"], T[u"msg.change_password_ok"]);
            dialog.accept();
        });
    });

    dialog.exec();
}

void MainWindow::_handle_change_role()
{
    if (!admin_or_refuse(*this))
        return;
    ui::run_command(*this, "_handle_change_role", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const QStringList names = db.list_usernames();
        if (names.isEmpty()) {
            prompts.information(this, T[u"title.info"], T[u"msg.no_users"]);
            return;
        }
        const QString title = T[u"action.user_change_role"];
        const std::optional<QString> user = prompts.get_item(this, title, T[u"dlg.l.username"], names, 0, false);
        if (!user)
            return;
        // An account holding a role not offered here ("user") starts at "viewer".
        const qsizetype present = kOfferedRoles.indexOf(db.get_user_role(*user));
        QStringList choices;
        for (const QString &code : kOfferedRoles)
            choices << role_choice(T, code);
        const std::optional<QString> chosen =
            prompts.get_item(this, title, T[u"dlg.l.role"], choices, present >= 0 ? int(present) : 2, false);
        if (!chosen || !choices.contains(*chosen))
            return;
        const std::optional<QString> role = kOfferedRoles.at(choices.indexOf(*chosen));
        const QString old_role = db.get_user_role(*user);
        const auto last_admin = [&] {
            return *role != QLatin1String("admin") && db.get_user_role(*user) == QLatin1String("admin") &&
                   db.count_admins() <= 1;
        };
        if (last_admin()) {
            prompts.warning(this, T[u"title.error"], T[u"msg.role_last_admin"]);
            return;
        }
        if (!db.set_user_role(*user, *role)) {
            // The store checks again under its write lock; another copy of the program
            // may have demoted the other administrators meanwhile.
            prompts.warning(this, T[u"title.error"], T[last_admin() ? u"msg.role_last_admin" : u"msg.role_changed_fail"]);
            return;
        }
        if (old_role != *role)
            db.log_event(current_user, QStringLiteral("role_changed"),
                         QStringLiteral("%1: %2 → %3").arg(*user, old_role, *role));
        prompts.information(this, T[u"title.success"], T.format(u"msg.role_changed_ok", {*user, role_name(T, *role)}));
        if (*user == current_user) {
            // One's own new role takes effect at once; other users get theirs at their
            // next sign-in.
            current_role = *role;
            _apply_role_permissions();
            if (info_action)
                info_action->setText(_user_info_text());
        }
    });
}

void MainWindow::_handle_reset_password()
{
    if (!admin_or_refuse(*this))
        return;
    ui::run_command(*this, "_handle_reset_password", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        // One's own password is changed with the old one, never reset.
        const QString title = T[u"action.user_reset_password"];
        const std::optional<QString> user = pick_other_user(*this, title, T[u"msg.reset_password_select"]);
        if (!user)
            return;
        QString typed;
        QString password;
        for (;;) {
            const std::optional<QString> answer = prompts.get_text(this, title, T[u"msg.reset_password_prompt"], typed);
            if (!answer)
                return;
            typed = *answer;
            if (typed.isEmpty()) {
                password = _generate_strong_password();
                break;
            }
            if (validate_password_policy(typed).accepted) {
                password = typed;
                break;
            }
            prompts.warning(this, T[u"title.error"], T[u"msg.password_weak"]);
        }
        if (!db.set_password_admin(*user, password, true)) {
            prompts.warning(this, T[u"title.error"], T[u"msg.reset_password_fail"]);
            return;
        }
        db.log_event(current_user, QStringLiteral("password_reset"), *user);
        // A generated password is shown this once and nowhere kept.
        if (typed.isEmpty())
            prompts.information(this, T[u"title.success"], T.format(u"msg.reset_password_generated", {*user, password}));
        else
            prompts.information(this, T[u"title.success"], T.format(u"msg.reset_password_ok", {*user}));
    });
}

void MainWindow::_handle_switch_user()
{
    if (!ui::Prompts::current().question(this, T[u"action.user_switch"], T[u"msg.switch_user_confirm"]))
        return;
    save_settings();
    Q_EMIT switch_user_requested();
    close();
}

} // namespace tarvik
