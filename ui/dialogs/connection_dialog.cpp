/*
 * Lets the user choose between the local data file and a PostgreSQL server, starting from the
 * current settings. The radio buttons drive _follow_choice(), which enables or disables the server
 * fields as a block. Pressing OK runs accept(), which asks problem_text() about the values
 * chosen() gathers, and the dialog closes only when no problem comes back.
 */
#include "ui/dialogs/connection_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarvik {
namespace {

// The modes offered, weakest first; "allow" is shown only for a saved choice that holds
// it, since it protects nothing that "prefer" does not.
const QStringList kOfferedModes = {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

} // namespace

// An empty PGPASSFILE counts the same as an unset one and falls through to the system's default
// place.
QString pgpass_file_path()
{
    const QString chosen = qEnvironmentVariable("PGPASSFILE");
    if (!chosen.isEmpty())
        return QDir::toNativeSeparators(chosen);
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(qEnvironmentVariable("APPDATA") + QStringLiteral("/postgresql/pgpass.conf"));
#else
    return QDir::home().filePath(QStringLiteral(".pgpass"));
#endif
}

ConnectionDialog::ConnectionDialog(const StoreLocation &current, const QString &local_file, const TextTable &T,
                                   QWidget *parent)
    : QDialog(parent), T_(T)
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(T_[u"conn.t.dialog"]);
    setModal(true);
    setMinimumWidth(460);

    auto *layout = new QVBoxLayout(this);
    local_choice = new QRadioButton(T_[u"conn.local"], this);
    layout->addWidget(local_choice);
    auto *file_label = new QLabel(QDir::toNativeSeparators(local_file), this);
    file_label->setObjectName(QStringLiteral("LocalFileLabel"));
    file_label->setWordWrap(true);
    file_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file_label->setContentsMargins(24, 0, 0, 6);
    layout->addWidget(file_label);

    server_choice = new QRadioButton(T_[u"conn.server"], this);
    layout->addWidget(server_choice);

    // The server's inputs and the password note share this one parent, so a single setEnabled()
    // reaches them all.
    server_fields_ = new QWidget(this);
    auto *form = new QFormLayout(server_fields_);
    form->setContentsMargins(24, 0, 0, 0);
    const ServerSettings &s = current.server;
    host_input = new QLineEdit(s.host, server_fields_);
    host_input->setObjectName(QStringLiteral("HostInput"));
    host_input->setPlaceholderText(QStringLiteral("192.168.1.10"));
    port_input = new QSpinBox(server_fields_);
    port_input->setObjectName(QStringLiteral("PortInput"));
    port_input->setRange(1, 65535);
    // A saved port outside the range becomes 5432. Without the test the spin box would clamp it to
    // the nearest end, turning 0 into 1.
    port_input->setValue(s.port >= 1 && s.port <= 65535 ? s.port : 5432);
    database_input = new QLineEdit(s.database, server_fields_);
    database_input->setObjectName(QStringLiteral("DatabaseInput"));
    user_input = new QLineEdit(s.user, server_fields_);
    user_input->setObjectName(QStringLiteral("UserInput"));
    tls_input = new QComboBox(server_fields_);
    tls_input->setObjectName(QStringLiteral("TlsInput"));
    for (const QString &mode : ServerSettings::tls_modes()) {
        if (kOfferedModes.contains(mode) || mode == s.tls_mode)
            tls_input->addItem(T_[QStringLiteral("conn.tls.") + mode], mode);
    }
    // A saved mode that is not in the list gives -1, and "prefer" is selected instead; an index of
    // -1 would leave the box with no mode at all.
    const int tls_index = tls_input->findData(s.tls_mode);
    tls_input->setCurrentIndex(tls_index >= 0 ? tls_index : tls_input->findData(QStringLiteral("prefer")));
    form->addRow(T_[u"conn.l.host"], host_input);
    form->addRow(T_[u"conn.l.port"], port_input);
    form->addRow(T_[u"conn.l.database"], database_input);
    form->addRow(T_[u"conn.l.user"], user_input);
    form->addRow(T_[u"conn.l.tls"], tls_input);
    password_note = new QLabel(T_.format(u"conn.password_note", {pgpass_file_path()}), server_fields_);
    password_note->setObjectName(QStringLiteral("PasswordNote"));
    password_note->setWordWrap(true);
    password_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(password_note);
    layout->addWidget(server_fields_);

    error_label = new QLabel(this);
    error_label->setObjectName(QStringLiteral("ConnectionErrorLabel"));
    error_label->setStyleSheet(QStringLiteral("color: #c62828;"));
    error_label->setWordWrap(true);
    error_label->hide();
    layout->addWidget(error_label);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_button = buttons->button(QDialogButtonBox::Ok);
    ok_button->setText(T_[u"dlg.btn.save"]);
    buttons->button(QDialogButtonBox::Cancel)->setText(T_[u"dlg.btn.cancel"]);
    // OK goes through the override below, so it can keep the form open; Cancel goes straight to
    // reject() with no checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    (current.kind == StoreLocation::Kind::Server ? server_choice : local_choice)->setChecked(true);
    // Watching one button is enough: radio buttons with the same parent exclude each other, so
    // choosing the local file switches this one off. The call that follows sets the starting
    // state, as the first choice was made before the connection.
    connect(server_choice, &QRadioButton::toggled, this, &ConnectionDialog::_follow_choice);
    _follow_choice();
}

// An error on show belongs to the choice made before, so switching hides it.
void ConnectionDialog::_follow_choice()
{
    server_fields_->setEnabled(server_choice->isChecked());
    error_label->hide();
}

// Reads the widgets at the moment of the call, so it can be used after the dialog has closed but
// not after it is deleted.
StoreLocation ConnectionDialog::chosen() const
{
    StoreLocation location;
    location.kind = server_choice->isChecked() ? StoreLocation::Kind::Server : StoreLocation::Kind::LocalFile;
    // The server's fields are kept even for the local file, so that switching back later
    // finds them filled in.
    location.server.host = host_input->text().trimmed();
    location.server.port = port_input->value();
    location.server.database = database_input->text().trimmed();
    location.server.user = user_input->text().trimmed();
    location.server.tls_mode = tls_input->currentData().toString();
    return location;
}

// Reports one problem at a time, the server settings' own before the missing user name.
QString ConnectionDialog::problem_text() const
{
    const StoreLocation location = chosen();
    // The local file needs nothing from the server fields, so gaps in them do not keep the form
    // from being accepted.
    if (location.kind == StoreLocation::Kind::LocalFile)
        return {};
    switch (location.server.problem()) {
    case ServerSettings::Problem::NoHost:
        return T_[u"conn.err.host"];
    case ServerSettings::Problem::BadPort:
        return T_[u"conn.err.port"];
    case ServerSettings::Problem::NoDatabase:
        return T_[u"conn.err.database"];
    case ServerSettings::Problem::BadTlsMode:
        return T_[u"conn.err.tls"];
    // Not yet a pass: the user name is still to be checked below.
    case ServerSettings::Problem::None:
        break;
    }
    // libpq would take the OS account's name, which is seldom a role on the shop's server.
    if (location.server.user.isEmpty())
        return T_[u"conn.err.user"];
    return {};
}

// Overrides QDialog's slot, so code that calls accept() directly passes the same check as the OK
// button. On a problem the base class is not called, and the dialog stays open with its values.
void ConnectionDialog::accept()
{
    const QString problem = problem_text();
    if (!problem.isEmpty()) {
        error_label->setText(problem);
        error_label->show();
        return;
    }
    QDialog::accept();
}

} // namespace tarvik
