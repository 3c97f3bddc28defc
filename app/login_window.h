#pragma once

#include <QMainWindow>

class QLineEdit;
class QPushButton;

namespace tarvik {

// The sign-in window. It only lays out its widgets; the application object wires the
// button and the Return key of both fields to the sign-in.
class LoginWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);

    QLineEdit *username_input = nullptr;
    QLineEdit *password_input = nullptr;
    QPushButton *login_button = nullptr;
};

} // namespace tarvik
