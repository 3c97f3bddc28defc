#pragma once

#include "store/server_settings.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarvik {

// Where the program keeps its data: the file on this PC or a PostgreSQL server (address,
// port, database, role, TLS mode). It only asks; whoever opened it saves the choice and
// reopens the store. No password is asked for: libpq reads it from its password file.
class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    // `local_file`: the data file's path, shown beside the local choice.
    ConnectionDialog(const StoreLocation &current, const QString &local_file, const TextTable &T,
                     QWidget *parent = nullptr);

    // What the form holds now (values trimmed).
    StoreLocation chosen() const;
    // Why the form cannot be taken as it is, in the dialog's language; empty when it can.
    QString problem_text() const;

    // Takes the form unless it has a problem, which it then shows.
    void accept() override;

    QRadioButton *local_choice = nullptr;
    QRadioButton *server_choice = nullptr;
    QLineEdit *host_input = nullptr;
    QSpinBox *port_input = nullptr;
    QLineEdit *database_input = nullptr;
    QLineEdit *user_input = nullptr;
    QComboBox *tls_input = nullptr;
    QLabel *password_note = nullptr;
    QLabel *error_label = nullptr;
    QPushButton *ok_button = nullptr;

private:
    void _follow_choice();

    TextTable T_;
    QWidget *server_fields_ = nullptr;
};

// Where libpq looks for passwords on this system: PGPASSFILE when set, else
// %APPDATA%\postgresql\pgpass.conf on Windows and ~/.pgpass elsewhere.
QString pgpass_file_path();

} // namespace tarvik
