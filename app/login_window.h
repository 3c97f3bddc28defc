#pragma once

#include "base/texts.h"

#include <QMainWindow>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

// The sign-in window. It only lays out its widgets; the application object wires the
// button and the Return key of both fields to the sign-in, and the connection buttons to
// the store. It comes up in the language of the window settings.
class LoginWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);

    void retranslate_ui(const TextTable &T);

    // Whether there is a store to sign in to: Ready; Connecting (with Cancel); Failed
    // (with Try Again and a line saying why, given as a text key).
    enum class StoreState { Ready, Connecting, Failed };
    void set_store_state(StoreState state, const QString &status_key = QString());
    StoreState store_state() const { return state_; }
    // Where signing in goes: the data file's path, or the server's location.
    void set_location(bool server, const QString &place);
    // The store's first-administrator credentials file (empty: none). A line under the
    // fields names it, with its full path, for as long as the file exists.
    void set_credentials_file(const QString &path);

    QLabel *title_label = nullptr;
    QLineEdit *username_input = nullptr;
    QLineEdit *password_input = nullptr;
    QLabel *first_sign_in_label = nullptr;
    QPushButton *login_button = nullptr;
    QLabel *status_label = nullptr;
    QPushButton *cancel_button = nullptr;
    QPushButton *retry_button = nullptr;
    QLabel *location_label = nullptr;
    QPushButton *connection_button = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _show_state();
    void _show_first_sign_in();

    TextTable T_ = TR;
    StoreState state_ = StoreState::Ready;
    QString status_key_;
    bool server_ = false;
    QString place_;
    QString credentials_file_;
};

} // namespace tarvik
