#pragma once

#include "base/texts.h"

#include <QDialog>
#include <QString>
#include <QStringView>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

// The User menu's form for a new account: name, password twice, role (with what it may
// do) and whether the first sign-in must change the password. It checks the passwords
// itself; the store is the caller's, which hears submitted() and then either accept()s
// or refuse_username()s. A refusal names the field to mend and keeps everything typed.
class AddUserDialog : public QDialog {
    Q_OBJECT
public:
    AddUserDialog(const TextTable &T, QWidget *parent);

    QString username() const; // without surrounding spaces
    QString password() const;
    QString role() const;
    bool must_change_password() const;

    // The store would not take the name: says why (a text key) over the form and marks it.
    void refuse_username(QStringView key);

Q_SIGNALS:
    // Save was pressed and the passwords passed the form's checks.
    void submitted();

private:
    void _save();
    void _refuse(QLineEdit *field, QStringView key);

    const TextTable &T;
    QLineEdit *username_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *password_again_ = nullptr;
    QComboBox *role_ = nullptr;
    QLabel *role_tip_ = nullptr;
    QCheckBox *must_change_ = nullptr;
};

} // namespace tarvik
