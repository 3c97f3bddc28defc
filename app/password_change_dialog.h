#pragma once

#include "base/texts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

struct PolicyResult;

// The refusal of the password rule in the language of `T`; a refusal the table does not
// know is shown as the rule gave it.
QString password_policy_text(const TextTable &T, const PolicyResult &result);

// Asks for a new password twice; accepts only two equal entries that pass the password
// rule and differ from `current_password`, and says inline what is wrong otherwise. Its texts follow the window settings'
// language.
class PasswordChangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordChangeDialog(const QString &username, QWidget *parent = nullptr,
                                  const QString &current_password = QString());

    QString new_password() const;

    QLineEdit *new_password_input = nullptr;
    QLineEdit *repeat_input = nullptr;
    QLabel *error_label = nullptr;
    QPushButton *ok_button = nullptr;
    TextTable T;

private:
    QString current_password_;

public Q_SLOTS:
    void accept() override;
};

} // namespace tarvik
