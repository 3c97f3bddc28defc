#include "app/main_application.h"

#include "app/app_logging.h"
#include "app/login_window.h"
#include "app/paths.h"
#include "store/database.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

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

MainApplication::MainApplication(int &argc, char **argv)
{
    Logger &log = setup_logging();
    _create_app_mutex();

    app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        owned_app_ = std::make_unique<QApplication>(argc, argv);
        app = owned_app_.get();
    }
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("icons/app_icon.ico"))));

    try {
        _check_for_updates(AppConfig::defaults());
    } catch (const std::exception &e) {
        log.warning("Güncelleme kontrolü atlandı: %s", e);
    }

    _apply_global_stylesheet();

    if (!_open_store())
        return;

    show_login_window();
}

MainApplication::~MainApplication()
{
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
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        get_logger().error("Veritabanı açılamadı: %s", reason);
        ui::Prompts::current().critical(
            nullptr, QStringLiteral("Tarvik - Veritabanı Hatası"),
            QStringLiteral("Veritabanı açılamadı, program kapatılacak.\n\n%1").arg(reason));
        startup_exit_code_ = 1;
        return false;
    }
}

void MainApplication::_check_for_updates(const AppConfig &config)
{
    if (!config.UPDATE_CHECK_ON_START || config.UPDATE_MANIFEST_URL.isEmpty())
        return;
    // The manifest check and the update dialog are not part of this build yet.
}

void MainApplication::show_login_window()
{
    login_window = new LoginWindow();
    login_window->show();
}

void MainApplication::show_main_window() {}

void MainApplication::_warn(const QString &title, const QString &text)
{
    ui::Prompts::current().warning(nullptr, title, text);
}

} // namespace tarvik
