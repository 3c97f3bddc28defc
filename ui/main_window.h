#pragma once

#include <QMainWindow>
#include <QString>

namespace tarvik {

class Database;

// The signed-in user's window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database &db, const QString &current_user, const QString &language = QStringLiteral("TR"),
               QWidget *parent = nullptr);

    Database &db;
    QString current_user;
    QString current_role;
    QString language;

public Q_SLOTS:
    void _handle_switch_user();

Q_SIGNALS:
    // Emitted right before the window closes for a confirmed switch of user, so the
    // application can bring the sign-in window back instead of ending.
    void switch_user_requested();
};

} // namespace tarvik
