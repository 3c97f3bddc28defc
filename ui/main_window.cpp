#include "ui/main_window.h"

#include "app/paths.h"
#include "store/database.h"
#include "ui/prompts.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

MainWindow::MainWindow(Database &store, const QString &user, const QString &lang, QWidget *parent)
    : QMainWindow(parent), db(store), current_user(user), current_role(store.get_user_role(user)),
      language(lang.isEmpty() ? QStringLiteral("TR") : lang.toUpper())
{
    setWindowTitle(QStringLiteral("Tarvik - Stok Yönetim Sistemi"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    resize(900, 600);

    // The product table and the commands come in later; this frame already carries the
    // signed-in account and the session commands.
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *info = new QLabel(QStringLiteral("Kullanıcı: %1 (%2)").arg(current_user, current_role), central);
    info->setObjectName(QStringLiteral("UserInfoLabel"));
    layout->addWidget(info);
    layout->addStretch();
    auto *row = new QHBoxLayout();
    auto *switch_button = new QPushButton(QIcon(resource_path(QStringLiteral("icons/switch.png"))),
                                          QStringLiteral("Kullanıcı Değiştir..."), central);
    switch_button->setObjectName(QStringLiteral("SwitchUserButton"));
    auto *exit_button = new QPushButton(QIcon(resource_path(QStringLiteral("icons/exit.png"))),
                                        QStringLiteral("Çıkış"), central);
    exit_button->setObjectName(QStringLiteral("ExitButton"));
    row->addStretch();
    row->addWidget(switch_button);
    row->addWidget(exit_button);
    layout->addLayout(row);
    setCentralWidget(central);

    connect(switch_button, &QPushButton::clicked, this, &MainWindow::_handle_switch_user);
    connect(exit_button, &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::_handle_switch_user()
{
    if (!ui::Prompts::current().question(this, QStringLiteral("Kullanıcı Değiştir..."),
                                         QStringLiteral("Oturumu kapatıp kullanıcı değiştirmek istiyor musunuz?")))
        return;
    Q_EMIT switch_user_requested();
    close();
}

} // namespace tarvik
