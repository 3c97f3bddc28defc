/*
 * Supplies the fixed role list and the small builders from which the account dialogs assemble
 * their rows, password fields and buttons.
 */
#include "ui/dialogs/account_form.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik::account_form {

const QStringList &offered_roles()
{
    static const QStringList roles = {QStringLiteral("admin"), QStringLiteral("editor"), QStringLiteral("viewer")};
    return roles;
}

// "admin" is looked up as "role.admin".
QString role_name(const TextTable &T, const QString &role)
{
    return T.get(QStringLiteral("role.") + role, role);
}

void add_row(QFormLayout *form, const QString &text, QWidget *field)
{
    auto *label = new QLabel(text, field->parentWidget());
    // Applies the theme's style before the size is asked for; otherwise the label could get the
    // height of an unstyled field.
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

// Cancel is wired to reject here; Save is only handed back through `save`, and connecting it is up
// to the caller.
QHBoxLayout *button_row(QDialog &dialog, const TextTable &T, QPushButton *&save)
{
    auto *row = new QHBoxLayout();
    row->addStretch();
    save = new QPushButton(T[u"dlg.btn.save"], &dialog);
    save->setObjectName(QStringLiteral("SaveButton"));
    save->setDefault(true);
    auto *cancel = new QPushButton(T[u"dlg.btn.cancel"], &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Otherwise Cancel would become the default button while it has the focus, and Return would
    // click it instead of Save.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(save);
    row->addWidget(cancel);
    return row;
}

} // namespace tarvik::account_form
