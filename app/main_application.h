#pragma once

#include "app/config.h"
#include "app/unknown_name_lockout.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QApplication;

namespace tarvik {

class Database;
class LoginWindow;
class MainWindow;

inline constexpr wchar_t APP_MUTEX_NAME[] = L"TarvikAppMutex";

// The application object: owns the Qt application, the one store of the process and the
// windows, and runs the start-up sequence in its constructor.
class MainApplication : public QObject {
    Q_OBJECT
public:
    // Creates the QApplication from the arguments; reuses the one that already exists
    // (tests create their own).
    MainApplication(int &argc, char **argv);
    ~MainApplication() override;

    // Runs the event loop and returns its exit code; returns the start-up failure's code
    // at once when start-up could not open the store.
    int run();

    void show_login_window();
    void handle_login();
    void show_main_window();
    void _warn(const QString &title, const QString &text);
    void _check_for_updates(const AppConfig &config);

    // Non-zero when start-up stopped (the store could not be opened).
    std::optional<int> startup_exit_code() const { return startup_exit_code_; }

    QApplication *app = nullptr;
    std::unique_ptr<Database> db;
    QPointer<LoginWindow> login_window;
    QPointer<MainWindow> main_window;
    std::optional<QString> current_user;

private:
    void _create_app_mutex();
    void _apply_global_stylesheet();
    bool _open_store();
    void _sign_in(const QString &username, const QString &password);
    bool _force_password_change(const QString &username, const QString &current_password);
    void _on_switch_user();
    void _on_data_restored();

    std::unique_ptr<QApplication> owned_app_;
    std::optional<int> startup_exit_code_;
    UnknownNameLockout unknown_names_;
};

} // namespace tarvik
