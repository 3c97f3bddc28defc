#pragma once

// Pieces shared by the User menu's two forms (new account, own password) and its role
// commands. The forms are plain dialogs: as children of the window they take its theme.

#include "base/texts.h"

#include <QString>
#include <QStringList>

class QDialog;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvik::account_form {

// The roles the User menu hands out, in this order; "user" only comes with old files.
const QStringList &offered_roles();

// A role as the window names it ("Yönetici"); a role it does not know as stored.
QString role_name(const TextTable &T, const QString &role);

// A form row whose label stands level with its field: a form layout gives a label no
// more than its own height and puts it at the top of the row, which leaves it a few
// pixels high beside the taller, themed fields.
void add_row(QFormLayout *form, const QString &text, QWidget *field);

QLineEdit *password_field(QWidget *parent, const char *object_name);

// Save (the default button, which Return in any field clicks) and Cancel, pushed right.
QHBoxLayout *button_row(QDialog &dialog, const TextTable &T, QPushButton *&save);

} // namespace tarvik::account_form
