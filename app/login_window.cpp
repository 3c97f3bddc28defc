/*
 * Lays out the sign-in window and redraws it from a few remembered values: the text table, the
 * store state with its reason, the location and the credentials file path. Each setter stores its
 * value and then runs the shared redraw, so the setters may be called in any order and a change of
 * language reaches the status and location lines too. The credentials line is refreshed separately
 * as well, because its file can vanish without a call to this class.
 */
#include "app/login_window.h"

#include "base/paths.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

LoginWindow::LoginWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    setFixedSize(400, 550);

    // Qt's parent chain owns everything here: the widgets belong to this one and it belongs to the
    // window, so none is deleted by hand.
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(50, 50, 50, 24);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);

    title_label = new QLabel(central);
    title_label->setObjectName(QStringLiteral("TitleLabel"));
    title_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_label);
    layout->addStretch();

    username_input = new QLineEdit(central);
    username_input->setObjectName(QStringLiteral("InputField"));
    username_input->setFixedHeight(50);
    layout->addWidget(username_input);

    password_input = new QLineEdit(central);
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setObjectName(QStringLiteral("InputField"));
    password_input->setFixedHeight(50);
    layout->addWidget(password_input);

    layout->addStretch();

    login_button = new QPushButton(central);
    login_button->setObjectName(QStringLiteral("LoginButton"));
    login_button->setFixedHeight(50);
    login_button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(login_button);
    // Made after the button, so that Tab goes from the password straight to it.
    first_sign_in_label = new QLabel(central);
    first_sign_in_label->setObjectName(QStringLiteral("FirstSignInLabel"));
    first_sign_in_label->setWordWrap(true);
    first_sign_in_label->setTextFormat(Qt::PlainText);
    first_sign_in_label->setAlignment(Qt::AlignCenter);
    // Light on the window's dark gradient, in the amber of the other notices there.
    first_sign_in_label->setStyleSheet(QStringLiteral("color: #fde68a; background: transparent; font-size: 12px;"));
    first_sign_in_label->hide();
    // Layout position and Tab order are separate: inserting at the index after the password field
    // shows the label above the button although it was created later.
    layout->insertWidget(layout->indexOf(password_input) + 1, first_sign_in_label);

    // Shown while there is no store to sign in to: connecting, or why not.
    auto *status_row = new QHBoxLayout();
    status_label = new QLabel(central);
    status_label->setObjectName(QStringLiteral("StoreStatusLabel"));
    status_label->setWordWrap(true);
    // The stretch gives the message all the width the buttons leave; Cancel and Retry belong to
    // different states and are not shown together.
    status_row->addWidget(status_label, 1);
    cancel_button = new QPushButton(central);
    cancel_button->setObjectName(QStringLiteral("CancelConnectButton"));
    status_row->addWidget(cancel_button);
    retry_button = new QPushButton(central);
    retry_button->setObjectName(QStringLiteral("RetryConnectButton"));
    status_row->addWidget(retry_button);
    layout->addLayout(status_row);

    location_label = new QLabel(central);
    location_label->setObjectName(QStringLiteral("StoreLocationLabel"));
    location_label->setWordWrap(true);
    location_label->setTextFormat(Qt::PlainText);
    location_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(location_label);
    connection_button = new QPushButton(central);
    connection_button->setObjectName(QStringLiteral("ConnectionButton"));
    connection_button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(connection_button, 0, Qt::AlignHCenter);

    // Must come before the texts are set: the redraw takes the side margins from the central
    // widget's layout, and without one it would count them as zero.
    setCentralWidget(central);
    retranslate_ui(saved_language_table());
}

// Keeps a copy of the table, because later state changes and window events look up texts without
// being handed one. What was typed in the fields is left alone.
void LoginWindow::retranslate_ui(const TextTable &T)
{
    T_ = T;
    setWindowTitle(T[u"login.t.window"]);
    title_label->setText(T[u"login.title"]);
    username_input->setPlaceholderText(T[u"login.ph.username"]);
    password_input->setPlaceholderText(T[u"login.ph.password"]);
    login_button->setText(T[u"login.btn"]);
    cancel_button->setText(T[u"login.btn.cancel"]);
    retry_button->setText(T[u"login.btn.retry"]);
    connection_button->setText(T[u"login.btn.connection"]);
    _show_state();
}

// The key is replaced on each call, so a reason from an earlier failure does not linger; it is
// read only in the Failed state.
void LoginWindow::set_store_state(StoreState state, const QString &status_key)
{
    state_ = state;
    status_key_ = status_key;
    _show_state();
}

void LoginWindow::set_location(bool server, const QString &place)
{
    server_ = server;
    place_ = place;
    _show_state();
}

void LoginWindow::set_credentials_file(const QString &path)
{
    // The path is kept rather than the result of one look, so that later events can test for the
    // file again.
    credentials_file_ = path;
    _show_first_sign_in();
}

// The file may be read and deleted while the window waits: looked at again whenever the
// window comes up or back into use.
void LoginWindow::showEvent(QShowEvent *event)
{
    _show_first_sign_in();
    QMainWindow::showEvent(event);
}

void LoginWindow::changeEvent(QEvent *event)
{
    // This event comes on losing activation as well as on gaining it; only the gain calls for
    // another look at the disk.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        _show_first_sign_in();
    QMainWindow::changeEvent(event);
}

void LoginWindow::_show_first_sign_in()
{
    const bool shown = !credentials_file_.isEmpty() && QFileInfo::exists(credentials_file_);
    first_sign_in_label->setVisible(shown);
    if (!shown) {
        first_sign_in_label->clear();
        first_sign_in_label->setToolTip(QString());
        return;
    }
    // The whole path, so that it can be found; a path has no spaces to wrap at, so it may
    // break after each folder (a zero-width space there).
    const QString path = QDir::toNativeSeparators(credentials_file_);
    // For example, /home/data/x.txt may then wrap after /, home/ or data/. The tip below gets the
    // path without these invisible characters.
    QString breakable;
    for (const QChar c : path) {
        breakable += c;
        if (c == u'\\' || c == u'/')
            breakable += QChar(0x200B);
    }
    first_sign_in_label->setText(T_.format(u"login.first_sign_in", {breakable}));
    first_sign_in_label->setToolTip(path);
}

void LoginWindow::_show_state()
{
    const bool ready = state_ == StoreState::Ready;
    // Only the button is disabled: the fields stay open for typing, and Return in them still
    // reaches the application's handler, which does nothing while there is no store.
    login_button->setEnabled(ready);
    status_label->setVisible(!ready);
    cancel_button->setVisible(state_ == StoreState::Connecting);
    retry_button->setVisible(state_ == StoreState::Failed);
    // Ready sets no text, since the label is hidden then and gets a new one before it is shown
    // again.
    if (state_ == StoreState::Connecting)
        status_label->setText(T_[u"login.connecting"]);
    else if (state_ == StoreState::Failed)
        status_label->setText(T_[status_key_.isEmpty() ? QStringLiteral("login.not_connected") : status_key_]);
    // A path has no spaces to wrap at: its middle gives way, and the tip shows it whole.
    const QMargins margins = centralWidget() ? centralWidget()->layout()->contentsMargins() : QMargins();
    // At the constructor's width of 400 with margins of 50 on each side, this gives 300 pixels.
    // Only the place is shortened to fit, not the sentence around it, which can wrap; the floor of
    // 80 keeps something readable in a very narrow window.
    const int room = width() - margins.left() - margins.right();
    const QString place = location_label->fontMetrics().elidedText(place_, Qt::ElideMiddle, std::max(room, 80));
    location_label->setText(
        place_.isEmpty() ? QString() : T_.format(server_ ? u"login.where.server" : u"login.where.file", {place}));
    location_label->setToolTip(place_);
    _show_first_sign_in();
}

} // namespace tarvik
