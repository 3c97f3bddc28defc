#pragma once

#include "base/config.h"
#include "app/store_connector.h"
#include "app/unknown_name_lockout.h"
#include "store/server_settings.h"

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
    // (tests create their own). "--server CONNINFO" among the arguments names the store
    // for this run instead of the saved choice. `server_opener` opens server stores
    // (Database::open_server when not given).
    MainApplication(int &argc, char **argv, StoreConnector::Opener server_opener = {});
    ~MainApplication() override;

    // Runs the event loop and returns its exit code; returns the start-up failure's code
    // at once when start-up could not open the store.
    int run();

    void show_login_window();
    void handle_login();
    void show_main_window();
    void _warn(const QString &title, const QString &text);
    void _check_for_updates(const AppConfig &config);

    // The sign-in window's Connection entry: asks where the data is, saves the choice and
    // opens that store in place of the one open now.
    void show_connection_dialog();
    // Opens the chosen store again (Try Again), or gives up connecting (Cancel).
    void retry_store();
    void cancel_connecting();
    // The store being opened now or last: a server's connection text, or none for the file.
    std::optional<QString> server_conninfo() const;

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
    void _choose_connection();
    void _reopen_store();
    void _show_location();
    void _on_connected();
    void _on_connect_failed(const QString &message);
    void _sign_in(const QString &username, const QString &password);
    bool _force_password_change(const QString &username, const QString &current_password);
    void _on_switch_user();
    void _on_data_restored();

    std::unique_ptr<QApplication> owned_app_;
    std::optional<int> startup_exit_code_;
    StoreLocation location_;                  // the saved choice
    std::optional<QString> server_override_;  // --server: this run only, never saved
    StoreConnector *connector_ = nullptr;
    UnknownNameLockout unknown_names_;
};

} // namespace tarvik
