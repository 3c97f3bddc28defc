/*
 * Builds the password form and, on Save, compares the two new entries, applies the password policy
 * and then compares the new password with the present one as typed. The first failed check warns
 * and returns; submitted() goes out only after all three.
 */
#include "ui/dialogs/change_password_dialog.h"

#include "store/accounts.h"
#include "ui/dialogs/account_form.h"
#include "ui/prompts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

// The text table is held by reference and read again on every refusal, so it must outlive the
// dialog.
ChangePasswordDialog::ChangePasswordDialog(const TextTable &texts, QWidget *parent) : QDialog(parent), T(texts)
{
    using account_form::add_row;
    setObjectName(QStringLiteral("ChangePasswordDialog"));
    setWindowTitle(T[u"dlg.t.change_password"]);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    old_password_ = account_form::password_field(this, "OldPasswordInput");
    new_password_ = account_form::password_field(this, "NewPasswordInput");
    new_password_again_ = account_form::password_field(this, "NewPasswordRepeatInput");
    add_row(form, T[u"dlg.l.old_password"], old_password_);
    add_row(form, T[u"dlg.l.new_password"], new_password_);
    add_row(form, T[u"dlg.l.new_password2"], new_password_again_);
    layout->addLayout(form);
    QPushButton *save = nullptr;
    layout->addLayout(account_form::button_row(*this, T, save));
    connect(save, &QPushButton::clicked, this, &ChangePasswordDialog::_save);
}

// Passwords are returned untrimmed, exactly as the checks compare them.
QString ChangePasswordDialog::old_password() const { return old_password_->text(); }
QString ChangePasswordDialog::new_password() const { return new_password_->text(); }

void ChangePasswordDialog::_save()
{
    ui::Prompts &prompts = ui::Prompts::current();
    // Over the window, like the store's answer that may follow.
    QWidget *over = parentWidget();
    if (new_password_->text() != new_password_again_->text()) {
        prompts.warning(over, T[u"title.error"], T[u"msg.password_mismatch"]);
        return;
    }
    if (!validate_password_policy(new_password_->text()).accepted) {
        prompts.warning(over, T[u"title.error"], T[u"msg.password_weak"]);
        return;
    }
    // Compares only what was typed in this form. Whether the present password is correct is not
    // checked here, so that remains for whoever handles submitted().
    if (new_password_->text() == old_password_->text()) {
        prompts.warning(over, T[u"title.error"], T[u"msg.password_same"]);
        return;
    }
    Q_EMIT submitted();
}

} // namespace tarvik
