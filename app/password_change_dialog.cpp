/*
 * Keeps the dialog open on OK until both entries pass. The constructor builds the form with a
 * hidden error label and wires OK to the overridden accept(), which compares the entries and then
 * asks the password rule. A refusal by the rule goes through password_policy_text() to the label;
 * success closes the dialog, and new_password() still reads the entry afterwards.
 */
#include "app/password_change_dialog.h"

#include "store/accounts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

// A refusal is recognised by its exact wording, so the rule and the Turkish table must change
// together; otherwise the rule's own sentence is shown in whatever language.
QString password_policy_text(const TextTable &T, const PolicyResult &result)
{
    // The rule words its refusals in Turkish; the Turkish table holds the same words.
    const QString length = TR.format(u"pw.policy.length", {QString::number(MIN_PASSWORD_LENGTH)});
    if (result.message == length)
        return T.format(u"pw.policy.length", {QString::number(MIN_PASSWORD_LENGTH)});
    for (const QStringView key : {QStringView(u"pw.policy.letter"), QStringView(u"pw.policy.digit")}) {
        if (result.message == TR[key])
            return T[key];
    }
    return result.message;
}

PasswordChangeDialog::PasswordChangeDialog(const QString &username, QWidget *parent,
                                           const QString &current_password)
    : QDialog(parent), T(saved_language_table()), current_password_(current_password)
{
    setObjectName(QStringLiteral("PasswordChangeDialog"));
    setWindowTitle(T[u"pwchange.t"]);
    setModal(true);
    setMinimumWidth(380);

    auto *layout = new QVBoxLayout(this);
    // QLabel may read its text as rich text, where an angle bracket in the user name would count
    // as markup, hence the escaping.
    auto *intro = new QLabel(
        T.format(u"pwchange.intro", {username.toHtmlEscaped(), QString::number(MIN_PASSWORD_LENGTH)}), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout();
    new_password_input = new QLineEdit(this);
    new_password_input->setEchoMode(QLineEdit::Password);
    repeat_input = new QLineEdit(this);
    repeat_input->setEchoMode(QLineEdit::Password);
    form->addRow(T[u"pwchange.l.new"], new_password_input);
    form->addRow(T[u"pwchange.l.repeat"], repeat_input);
    layout->addLayout(form);

    error_label = new QLabel(this);
    error_label->setObjectName(QStringLiteral("PasswordErrorLabel"));
    error_label->setStyleSheet(QStringLiteral("color: #c62828;"));
    error_label->setWordWrap(true);
    error_label->hide();
    layout->addWidget(error_label);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_button = buttons->button(QDialogButtonBox::Ok);
    ok_button->setText(T[u"dlg.btn.save"]);
    buttons->button(QDialogButtonBox::Cancel)->setText(T[u"pwchange.btn.cancel"]);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordChangeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordChangeDialog::reject);
    layout->addWidget(buttons);
}

QString PasswordChangeDialog::new_password() const { return new_password_input->text(); }

// Reports one problem at a time: entries abc1 and abc2 stop at the mismatch, before the rule is
// asked. An empty current_password_ skips the comparison with the old password.
void PasswordChangeDialog::accept()
{
    QString problem;
    if (new_password_input->text() != repeat_input->text()) {
        problem = T[u"msg.password_mismatch"];
    } else if (!current_password_.isEmpty() && new_password_input->text() == current_password_) {
        problem = T[u"msg.password_same"];
    } else {
        const PolicyResult policy = validate_password_policy(new_password_input->text());
        if (!policy.accepted)
            problem = password_policy_text(T, policy);
    }
    if (!problem.isEmpty()) {
        error_label->setText(problem);
        error_label->show();
        // The first entry stays for correction; only the repeat must be typed again.
        repeat_input->clear();
        new_password_input->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace tarvik
