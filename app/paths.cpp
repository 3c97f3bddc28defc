/*
 * Works out where the program's own files and the user's data lie. resource_path() resolves a
 * relative name against base_dir(), while user_path(), logs_dir() and database_path() build on
 * user_data_dir(). Asking for a user path therefore touches the disk and can throw, since the data
 * directory is created on the way.
 */
#include "app/paths.h"

#include "app/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvik {
namespace {

QString g_base_dir_override;

fs::path to_fs(const QString &s) { return fs::path(s.toStdU16String()); }
QString from_fs(const fs::path &p) { return QString::fromStdU16String(p.generic_u16string()); }

// An existing directory is no error for create_directories, so repeated calls succeed.
QString make_dir(const QString &dir)
{
    std::error_code ec;
    fs::create_directories(to_fs(dir), ec);
    if (ec) {
        throw Error(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(ec.message().c_str()),
                                                 QDir::toNativeSeparators(dir)));
    }
    return dir;
}

} // namespace

// For /usr/bin the second place tried is /usr/share/tarvik. With styles.qss in neither, exe_dir is
// still the answer.
QString resource_dir_for(const QString &exe_dir)
{
    const QString marker = QStringLiteral("styles.qss");
    if (QFileInfo(QDir(exe_dir).filePath(marker)).isFile())
        return exe_dir;
    // The Linux package installs the program as bin/tarvik and these files under
    // share/tarvik of the same prefix (see the install rules in CMakeLists.txt).
    const QString shared = QDir::cleanPath(QDir(exe_dir).filePath(QStringLiteral("../share/tarvik")));
    if (QFileInfo(QDir(shared).filePath(marker)).isFile())
        return shared;
    return exe_dir;
}

QString base_dir()
{
    if (!g_base_dir_override.isEmpty())
        return g_base_dir_override;
    // applicationDirPath() needs an application object; before one exists the current directory is
    // used.
    if (QCoreApplication::instance())
        return resource_dir_for(QCoreApplication::applicationDirPath());
    return QDir::currentPath();
}

void set_base_dir_override(const QString &dir) { g_base_dir_override = dir; }

QString resource_path(const QString &relative)
{
    fs::path p = to_fs(relative);
    if (!p.is_absolute())
        p = to_fs(base_dir()) / p;
    std::error_code ec;
    // Resolves the part of the path that exists and accepts a missing tail; on an error the path
    // is tidied by its text alone.
    fs::path normal = fs::weakly_canonical(p, ec);
    if (ec)
        normal = p.lexically_normal();
    return QDir::toNativeSeparators(from_fs(normal));
}

QString user_data_dir()
{
    QString root = qEnvironmentVariable("APPDATA");
    if (root.isEmpty())
        root = QDir(QDir::homePath()).filePath(QStringLiteral("AppData/Roaming"));
    return make_dir(QDir::toNativeSeparators(QDir(root).filePath(QLatin1String(APP_NAME))));
}

// Creates the data directory but none of the parts below it.
QString user_path(const QStringList &parts)
{
    QString path = user_data_dir();
    for (const QString &part : parts)
        path = QDir(path).filePath(part);
    return QDir::toNativeSeparators(path);
}

QString logs_dir() { return make_dir(user_path(QStringLiteral("logs"))); }

QString database_path() { return user_path(QLatin1String(DATABASE_FILE_NAME)); }

} // namespace tarvik
