#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

// Asks for a new password twice; accepts only two equal entries that pass the password
// rule, and says inline what is wrong otherwise.
class PasswordChangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordChangeDialog(const QString &username, QWidget *parent = nullptr);

    QString new_password() const;

    QLineEdit *new_password_input = nullptr;
    QLineEdit *repeat_input = nullptr;
    QLabel *error_label = nullptr;
    QPushButton *ok_button = nullptr;

public Q_SLOTS:
    void accept() override;
};

} // namespace tarvik
