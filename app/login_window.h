#pragma once

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class TextTable;

// The sign-in window. It only lays out its widgets; the application object wires the
// button and the Return key of both fields to the sign-in. It comes up in the language of
// the window settings.
class LoginWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);

    void retranslate_ui(const TextTable &T);

    QLabel *title_label = nullptr;
    QLineEdit *username_input = nullptr;
    QLineEdit *password_input = nullptr;
    QPushButton *login_button = nullptr;
};

} // namespace tarvik
