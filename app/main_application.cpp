#include "app/main_application.h"

#include "base/logging.h"
#include "app/cli.h"
#include "app/login_window.h"
#include "app/password_change_dialog.h"
#include "base/paths.h"
#include "store/credentials_file.h"
#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/dialogs/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "base/qt_translation.h"
#include "base/texts.h"
#include "ui/screen_fit.h"
#include "ui/dialogs/update_dialog.h"
#include "update/updater.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <cstdlib>

#ifdef Q_OS_WIN
#include "app/platform_win.h"
#endif

namespace tarvik {
namespace {

#ifdef Q_OS_WIN
// Held for the life of the process; the system releases it when the process ends.
void *g_app_mutex = nullptr;
#endif

} // namespace

MainApplication::MainApplication(int &argc, char **argv, StoreConnector::Opener server_opener)
{
    Logger &log = setup_logging();
    _create_app_mutex();

    app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        owned_app_ = std::make_unique<QApplication>(argc, argv);
        app = owned_app_.get();
    }
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));
    // Before the first window, so that even the update offer has Qt's texts in the
    // chosen language.
    QtTranslation::apply(saved_language_table());

    try {
        _check_for_updates(AppConfig::defaults());
    } catch (const std::exception &e) {
        log.warning("Güncelleme kontrolü atlandı: %s", e);
    }

    _apply_global_stylesheet();
    // Dialogs and the sign-in window fit the screen they open on, and open centred.
    ui::ScreenFit::install();

    connector_ = new StoreConnector(std::move(server_opener), this);
    connect(connector_, &StoreConnector::connected, this, &MainApplication::_on_connected);
    connect(connector_, &StoreConnector::failed, this, &MainApplication::_on_connect_failed);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    server_override_ = cli::server_option(arguments);
    if (server_override_ && server_override_->isEmpty()) {
        const TextTable &T = saved_language_table();
        ui::Prompts::current().critical(nullptr, T[u"app.t.db_error"],
                                        T.format(u"cli.missing_value", {QStringLiteral("--server")}));
        startup_exit_code_ = cli::EXIT_USAGE;
        return;
    }
    {
        QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
        location_ = StoreLocation::load(settings);
    }

    // A file that cannot be opened ends the start; a server that cannot be reached is
    // said in the sign-in window, which can try again or change the connection.
    const std::optional<QString> conninfo = server_conninfo();
    if (!conninfo && !_open_store())
        return;

    show_login_window();
    if (conninfo) {
        login_window->set_store_state(LoginWindow::StoreState::Connecting);
        connector_->start(*conninfo);
    }
}

MainApplication::~MainApplication()
{
    // Its workers end first: nothing they open may outlive the application.
    delete connector_;
    delete main_window.data();
    delete login_window.data();
}

int MainApplication::run()
{
    if (startup_exit_code_)
        return *startup_exit_code_;
    return QApplication::exec();
}

void MainApplication::_create_app_mutex()
{
#ifdef Q_OS_WIN
    const unsigned long error = platform::create_named_mutex(APP_MUTEX_NAME, &g_app_mutex);
    if (error != 0)
        get_logger().debug("Mutex oluşturulamadı: %s", QStringLiteral("Windows hata kodu %1").arg(error));
#endif
}

void MainApplication::_apply_global_stylesheet()
{
    const QString path = resource_path(QStringLiteral("styles.qss"));
    if (!QFileInfo::exists(path)) {
        get_logger().warning("styles.qss bulunamadı: %s", path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        get_logger().warning("Stil dosyası yüklenemedi: %s", file.errorString());
        return;
    }
    app->setStyleSheet(QString::fromUtf8(file.readAll()));
}

bool MainApplication::_open_store()
{
    try {
        db = std::make_unique<Database>();
        return true;
    } catch (const ReadOnlyDatabaseError &e) {
        // Said now: a sign-in window would only fail on the first attempt.
        get_logger().error("Veritabanı salt okunur: %s", e.message());
        const TextTable &T = saved_language_table();
        ui::Prompts::current().critical(nullptr, T[u"app.t.db_error"], T.format(u"app.db_read_only", {e.message()}));
        startup_exit_code_ = 1;
        return false;
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        get_logger().error("Veritabanı açılamadı: %s", reason);
        const TextTable &T = saved_language_table();
        ui::Prompts::current().critical(nullptr, T[u"app.t.db_error"], T.format(u"app.db_error", {reason}));
        startup_exit_code_ = 1;
        return false;
    }
}

void MainApplication::_check_for_updates(const AppConfig &config)
{
    if (!config.SELF_UPDATE || !config.UPDATE_CHECK_ON_START || config.UPDATE_MANIFEST_URL.isEmpty())
        return;
    UpdateCheck check;
    check.manifest_url = config.UPDATE_MANIFEST_URL;
    check.deadline = std::chrono::milliseconds(config.UPDATE_CHECK_DEADLINE_MS);
    check.public_key_base64 = config.UPDATE_PUBLIC_KEY;
    // A manifest that is JSON but not an object throws; the caller logs it and goes on.
    const std::optional<UpdateInfo> offer = check_for_update(check);
    if (!offer)
        return;
    get_logger().info("Yeni sürüm bulundu: %s (zorunlu=%s)", offer->version, offer->mandatory);

    int result = QDialog::Rejected;
    {
        // Its download thread has ended once it is gone.
        UpdateDialog dialog(*offer);
        result = dialog.exec();
    }
    if (offer->mandatory && result != QDialog::Accepted) {
        get_logger().warning("Zorunlu güncelleme (%s) yapılmadı, program kapanıyor.", offer->version);
        const TextTable &T = saved_language_table();
        ui::Prompts::current().critical(nullptr, T[u"update.t.required"], T[u"update.required"]);
        // An ordinary end, not a failed check: nothing is open yet (no store, no window,
        // no event loop), so the normal exit path with its handlers is safe, and the
        // start-up's handler for failed checks must not see it.
        std::exit(0);
    }
}

void MainApplication::show_login_window()
{
    login_window = new LoginWindow();
    connect(login_window->login_button, &QPushButton::clicked, this, &MainApplication::handle_login);
    connect(login_window->username_input, &QLineEdit::returnPressed, this, &MainApplication::handle_login);
    connect(login_window->password_input, &QLineEdit::returnPressed, this, &MainApplication::handle_login);
    connect(login_window->connection_button, &QPushButton::clicked, this, &MainApplication::show_connection_dialog);
    connect(login_window->retry_button, &QPushButton::clicked, this, &MainApplication::retry_store);
    connect(login_window->cancel_button, &QPushButton::clicked, this, &MainApplication::cancel_connecting);
    _show_location();
    login_window->show();
}

std::optional<QString> MainApplication::server_conninfo() const
{
    if (server_override_)
        return server_override_;
    if (location_.kind == StoreLocation::Kind::Server)
        return location_.server.conninfo();
    return std::nullopt;
}

void MainApplication::_show_location()
{
    if (!login_window)
        return;
    // A store's first start leaves its first administrator's temporary password in a file
    // on this PC; whoever signs in first needs to know where.
    login_window->set_credentials_file(db ? credentials_file(db->db_file()) : QString());
    if (db) {
        login_window->set_location(db->is_server(), db->location());
        return;
    }
    if (const std::optional<QString> conninfo = server_conninfo()) {
        const QString where = server_location_text(*conninfo);
        login_window->set_location(true, where.isEmpty() ? saved_language_table()[u"login.where.given_server"] : where);
        return;
    }
    login_window->set_location(false, QDir::toNativeSeparators(database_path()));
}

void MainApplication::show_connection_dialog()
{
    if (!login_window || main_window)
        return;
    ui::run_guarded(login_window, saved_language_table(), "show_connection_dialog", [this] { _choose_connection(); });
}

void MainApplication::_choose_connection()
{
    int result = QDialog::Rejected;
    StoreLocation chosen;
    {
        ConnectionDialog dialog(location_, QDir::toNativeSeparators(database_path()), saved_language_table(),
                                login_window);
        result = dialog.exec();
        chosen = dialog.chosen();
    }
    if (result != QDialog::Accepted || !login_window || main_window)
        return;
    location_ = chosen;
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    location_.save(settings);
    // The choice made here replaces the one of the command line.
    server_override_.reset();
    get_logger().info("Bağlantı seçildi: %s",
                      location_.kind == StoreLocation::Kind::Server ? server_location_text(location_.server.conninfo())
                                                                    : QStringLiteral("yerel dosya"));
    _reopen_store();
}

void MainApplication::retry_store()
{
    if (login_window)
        ui::run_guarded(login_window, saved_language_table(), "retry_store", [this] { _reopen_store(); });
}

void MainApplication::cancel_connecting()
{
    if (!connector_->connecting())
        return;
    connector_->cancel();
    get_logger().info("Sunucuya bağlanma iptal edildi.");
    if (login_window)
        login_window->set_store_state(LoginWindow::StoreState::Failed, QStringLiteral("login.cancelled"));
}

void MainApplication::_reopen_store()
{
    // Only from the sign-in window: a main window works on the store open now.
    if (!login_window || main_window)
        return;
    connector_->cancel();
    // Nothing of the old store stays in use, whatever becomes of the new one: signing in
    // waits for it and never falls back to another.
    db.reset();
    _show_location();
    if (const std::optional<QString> conninfo = server_conninfo()) {
        login_window->set_store_state(LoginWindow::StoreState::Connecting);
        connector_->start(*conninfo);
        return;
    }
    try {
        db = std::make_unique<Database>();
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        get_logger().error("Veritabanı açılamadı: %s", reason);
        login_window->set_store_state(LoginWindow::StoreState::Failed);
        const TextTable &T = saved_language_table();
        ui::Prompts::current().warning(login_window, T[u"app.t.db_error"], T.format(u"login.open_failed", {reason}));
        return;
    }
    login_window->set_store_state(LoginWindow::StoreState::Ready);
    _show_location();
}

void MainApplication::_on_connected()
{
    std::unique_ptr<Database> store = connector_->take_store();
    if (!store || !login_window || main_window)
        return;
    db = std::move(store);
    get_logger().info("Sunucuya bağlanıldı: %s", db->location());
    login_window->set_store_state(LoginWindow::StoreState::Ready);
    _show_location();
}

void MainApplication::_on_connect_failed(const QString &message)
{
    const QString where = server_location_text(server_conninfo().value_or(QString()));
    get_logger().warning("Sunucuya bağlanılamadı (%s): %s", where, message);
    if (!login_window)
        return;
    login_window->set_store_state(LoginWindow::StoreState::Failed);
    const TextTable &T = saved_language_table();
    ui::Prompts::current().warning(
        login_window, T[u"login.t.connect_failed"],
        T.format(u"login.connect_failed", {where.isEmpty() ? T[u"login.where.given_server"] : where, message}));
}

void MainApplication::handle_login()
{
    // A second Return queued while the password was being checked arrives after the
    // sign-in window has gone: someone is signed in already.
    if (!login_window || !db || main_window)
        return;
    const QString username = login_window->username_input->text().trimmed();
    const QString password = login_window->password_input->text();
    if (username.isEmpty() || password.isEmpty())
        return;

    // A store that fails (locked, full, read-only or damaged) ends this attempt with the
    // error box; the sign-in window stays and nobody is signed in.
    const bool done = ui::run_guarded(login_window, saved_language_table(), "handle_login",
                                      [&] { _sign_in(username, password); });
    if (!done) {
        current_user.reset();
        if (login_window && !main_window)
            login_window->show();
    }
}

void MainApplication::_sign_in(const QString &username, const QString &password)
{
    const TextTable &T = saved_language_table();
    // Names without an account are counted here, in memory, so that they lock out like
    // real accounts and the answers do not tell which names exist.
    LockStatus lock = db->is_locked_out(username);
    if (!lock.locked)
        lock = unknown_names_.status(username, db->now());
    if (lock.locked) {
        _warn(T[u"login.t.blocked"], T.format(u"login.locked", {QString::number(lock.remaining_seconds)}));
        return;
    }

    if (!db->verify_user(username, password)) {
        if (db->_get_user_row(username)) {
            db->record_login_failure(username);
        } else if (unknown_names_.record_failure(username, db->now())) {
            db->log_event(username, QStringLiteral("account_locked"),
                          QStringLiteral("%1 hatalı deneme").arg(unknown_names_.failures(username)));
        }
        db->log_event(username, QStringLiteral("login_failure"), QString());
        get_logger().warning("Hatalı giriş denemesi: %s", username);
        _warn(T[u"login.t.error"], T[u"login.bad"]);
        login_window->password_input->clear();
        return;
    }

    db->record_login_success(username);
    db->log_event(username, QStringLiteral("login_success"), QString());
    get_logger().info("Giriş başarılı: %s", username);
    current_user = username;

    if (db->needs_password_change(username) && !_force_password_change(username, password)) {
        // Cancelled: back to the sign-in window; the account must still change its password.
        current_user.reset();
        login_window->password_input->clear();
        return;
    }

    // The main window first: if it cannot be built, the sign-in window is still there.
    show_main_window();
    login_window->hide();
}

bool MainApplication::_force_password_change(const QString &username, const QString &current_password)
{
    for (;;) {
        PasswordChangeDialog dialog(username, login_window, current_password);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The change writes its own audit row.
        if (db->change_password(username, current_password, dialog.new_password()))
            return true;
        const TextTable &T = saved_language_table();
        _warn(T[u"pwchange.t.failed"], T[u"pwchange.save_failed"]);
    }
}

void MainApplication::show_main_window()
{
    main_window = new MainWindow(*db, *current_user);
    main_window->setAttribute(Qt::WA_DeleteOnClose);
    connect(main_window, &MainWindow::switch_user_requested, this, &MainApplication::_on_switch_user);
    connect(main_window, &MainWindow::data_restored, this, &MainApplication::_on_data_restored);
    main_window->show();
    // The day's copy starts once the window is up, on a worker of its own: a large file
    // never holds the start, and the window's status bar is there to tell a failure.
    main_window->start_automatic_backup();
}

void MainApplication::_on_switch_user()
{
    // The sign-in window is visible again before the main window closes, so the
    // application does not take that close for its last window going away.
    main_window = nullptr;
    current_user.reset();
    if (login_window) {
        // The language may have been switched in the main window meanwhile.
        login_window->retranslate_ui(saved_language_table());
        login_window->password_input->clear();
        login_window->show();
    }
}

void MainApplication::_on_data_restored()
{
    // Whoever was signed in may not even exist in the restored data: everyone signs in
    // again, against the restored users.
    QPointer<MainWindow> window = main_window;
    _on_switch_user();
    if (window)
        window->close();
}

void MainApplication::_warn(const QString &title, const QString &text)
{
    ui::Prompts::current().warning(nullptr, title, text);
}

} // namespace tarvik
