/*
 * Builds the new-account form and runs its checks when Save is pressed. The checks go in a fixed
 * order: the name's text rules, then the repeated password, then the password policy. The first
 * failure warns, marks one field and ends the run, so submitted() goes out only when all three
 * pass. Its listener reads the values through the accessors and can send a refused name back
 * through the same marking.
 */
#include "ui/dialogs/add_user_dialog.h"

#include "store/accounts.h"
#include "store/text_rules.h"
#include "ui/dialogs/account_form.h"
#include "ui/dialogs/glass.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

// The text table is kept by reference and read again for role tips and refusals, so it must
// outlive the dialog.
AddUserDialog::AddUserDialog(const TextTable &texts, QWidget *parent) : QDialog(parent), T(texts)
{
    using account_form::add_row;
    setObjectName(QStringLiteral("AddUserDialog"));
    setWindowTitle(T[u"dlg.t.add_user"]);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    username_ = new QLineEdit(this);
    username_->setObjectName(QStringLiteral("UsernameInput"));
    password_ = account_form::password_field(this, "PasswordInput");
    password_again_ = account_form::password_field(this, "PasswordRepeatInput");
    role_ = new QComboBox(this);
    role_->setObjectName(QStringLiteral("RoleCombo"));
    // Each item shows the translated name and carries the role code as its data, which is what
    // role() returns.
    for (const QString &code : account_form::offered_roles())
        role_->addItem(account_form::role_name(T, code), code);
    // The least a new account can do; more is a deliberate choice.
    role_->setCurrentIndex(role_->findData(QStringLiteral("viewer")));
    // What the chosen role may do, in a line under the form.
    role_tip_ = new QLabel(this);
    role_tip_->setObjectName(QStringLiteral("RoleDescription"));
    role_tip_->setWordWrap(true);
    // The key is built from the role code: "viewer" asks for "role.viewer.tip".
    const auto show_tip = [this] {
        role_tip_->setText(T.get(QStringLiteral("role.%1.tip").arg(role()), QString()));
    };
    // Called once by hand, because the first role is chosen before the signal is connected.
    show_tip();
    connect(role_, &QComboBox::currentIndexChanged, role_tip_, show_tip);
    must_change_ = new QCheckBox(T[u"dlg.l.must_change"], this);
    must_change_->setObjectName(QStringLiteral("MustChangeCheck"));
    add_row(form, T[u"dlg.l.username"], username_);
    add_row(form, T[u"dlg.l.password"], password_);
    add_row(form, T[u"dlg.l.password2"], password_again_);
    add_row(form, T[u"dlg.l.role"], role_);
    form->addRow(role_tip_);
    form->addRow(must_change_);
    layout->addLayout(form);
    QPushButton *save = nullptr;
    layout->addLayout(account_form::button_row(*this, T, save));
    connect(save, &QPushButton::clicked, this, &AddUserDialog::_save);
}

// Trimmed here, so _save() checks exactly the name a caller will read; passwords keep their
// spaces.
QString AddUserDialog::username() const { return username_->text().trimmed(); }
QString AddUserDialog::password() const { return password_->text(); }
QString AddUserDialog::role() const { return role_->currentData().toString(); }
bool AddUserDialog::must_change_password() const { return must_change_->isChecked(); }

void AddUserDialog::refuse_username(QStringView key) { _refuse(username_, key); }

void AddUserDialog::_refuse(QLineEdit *field, QStringView key)
{
    ui::Prompts::current().warning(this, T[u"title.error"], T[key]);
    mark_invalid_field(field);
}

void AddUserDialog::_save()
{
    // An earlier refusal's mark goes; the checks below set it again where still due.
    for (QLineEdit *field : {username_, password_, password_again_})
        mark_invalid_field(field, false);
    // Told here: the store would only refuse the account.
    if (const TextFault fault = text_fault(username(), TextKind::Key); fault != TextFault::None) {
        // _refuse() takes only a text key, while this message is composed from the fault and the
        // field's label.
        ui::Prompts::current().warning(this, T[u"title.error"],
                                       text_fault_message(T, fault, TextKind::Key, T[u"dlg.l.username"]));
        mark_invalid_field(username_);
        return;
    }
    // Compared before the policy, so two different weak passwords are reported as a mismatch, with
    // the repeat field marked.
    if (password_->text() != password_again_->text()) {
        _refuse(password_again_, u"msg.password_mismatch");
        return;
    }
    if (!validate_password_policy(password_->text()).accepted) {
        _refuse(password_, u"msg.password_weak");
        return;
    }
    Q_EMIT submitted();
}

} // namespace tarvik
