#include "app/login_window.h"

#include "app/paths.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

LoginWindow::LoginWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QStringLiteral("Tarvik - Giriş"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    setFixedSize(400, 550);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(50, 50, 50, 50);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(QStringLiteral("GİRİŞ YAP"), central);
    title->setObjectName(QStringLiteral("TitleLabel"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addStretch();

    username_input = new QLineEdit(central);
    username_input->setPlaceholderText(QStringLiteral("Kullanıcı Adı"));
    username_input->setObjectName(QStringLiteral("InputField"));
    username_input->setFixedHeight(50);
    layout->addWidget(username_input);

    password_input = new QLineEdit(central);
    password_input->setPlaceholderText(QStringLiteral("Şifre"));
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setObjectName(QStringLiteral("InputField"));
    password_input->setFixedHeight(50);
    layout->addWidget(password_input);
    layout->addStretch();

    login_button = new QPushButton(QStringLiteral("GİRİŞ"), central);
    login_button->setObjectName(QStringLiteral("LoginButton"));
    login_button->setFixedHeight(50);
    login_button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(login_button);

    setCentralWidget(central);
}

} // namespace tarvik
