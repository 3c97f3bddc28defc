#include "app/password_change_dialog.h"

#include "store/accounts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

PasswordChangeDialog::PasswordChangeDialog(const QString &username, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordChangeDialog"));
    setWindowTitle(QStringLiteral("Şifre Değiştirme Zorunlu"));
    setModal(true);
    setMinimumWidth(380);

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(
        QStringLiteral("<b>%1</b> hesabı için yeni bir şifre belirlemeniz gerekiyor.<br>"
                       "Şifre en az %2 karakter olmalı, en az bir harf ve bir rakam içermelidir.")
            // One arg() call: a "%2" in the user name stays as typed.
            .arg(username.toHtmlEscaped(), QString::number(MIN_PASSWORD_LENGTH)),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout();
    new_password_input = new QLineEdit(this);
    new_password_input->setEchoMode(QLineEdit::Password);
    repeat_input = new QLineEdit(this);
    repeat_input->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Yeni şifre:"), new_password_input);
    form->addRow(QStringLiteral("Yeni şifre (tekrar):"), repeat_input);
    layout->addLayout(form);

    error_label = new QLabel(this);
    error_label->setObjectName(QStringLiteral("PasswordErrorLabel"));
    error_label->setStyleSheet(QStringLiteral("color: #c62828;"));
    error_label->setWordWrap(true);
    error_label->hide();
    layout->addWidget(error_label);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_button = buttons->button(QDialogButtonBox::Ok);
    ok_button->setText(QStringLiteral("Kaydet"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("İptal"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordChangeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordChangeDialog::reject);
    layout->addWidget(buttons);
}

QString PasswordChangeDialog::new_password() const { return new_password_input->text(); }

void PasswordChangeDialog::accept()
{
    QString problem;
    if (new_password_input->text() != repeat_input->text()) {
        problem = QStringLiteral("Girilen şifreler eşleşmiyor.");
    } else {
        const PolicyResult policy = validate_password_policy(new_password_input->text());
        if (!policy.accepted)
            problem = policy.message;
    }
    if (!problem.isEmpty()) {
        error_label->setText(problem);
        error_label->show();
        repeat_input->clear();
        new_password_input->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace tarvik
