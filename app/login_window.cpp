#include "app/login_window.h"

#include "app/paths.h"
#include "ui/texts.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

LoginWindow::LoginWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    setFixedSize(400, 550);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(50, 50, 50, 50);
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

    setCentralWidget(central);
    retranslate_ui(saved_language_table());
}

void LoginWindow::retranslate_ui(const TextTable &T)
{
    setWindowTitle(T[u"login.t.window"]);
    title_label->setText(T[u"login.title"]);
    username_input->setPlaceholderText(T[u"login.ph.username"]);
    password_input->setPlaceholderText(T[u"login.ph.password"]);
    login_button->setText(T[u"login.btn"]);
}

} // namespace tarvik
