#pragma once

#include "base/texts.h"

#include <QDialog>
#include <QString>

class QLineEdit;

namespace tarvik {

// The User menu's form for changing one's own password: the present one, then the new
// one twice. It refuses a mismatch, a weak password and an unchanged one itself, over
// the window; the store is the caller's, which hears submitted() and accept()s once the
// change is written. Every refusal keeps the form open with what was typed.
//
// Not the sign-in's PasswordChangeDialog: that one follows a forced change before any
// window exists, takes no present password (the sign-in just proved it), speaks the
// saved language and says what is wrong inside itself.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(const TextTable &T, QWidget *parent);

    QString old_password() const;
    QString new_password() const;

Q_SIGNALS:
    // Save was pressed and the new password passed the form's checks.
    void submitted();

private:
    void _save();

    const TextTable &T;
    QLineEdit *old_password_ = nullptr;
    QLineEdit *new_password_ = nullptr;
    QLineEdit *new_password_again_ = nullptr;
};

} // namespace tarvik
