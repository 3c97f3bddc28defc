#include "base/paths.h"

#include "base/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace fs = std::filesystem;

namespace tarvik {
namespace {

QString g_base_dir_override;

fs::path to_fs(const QString &s) { return fs::path(s.toStdU16String()); }
QString from_fs(const fs::path &p) { return QString::fromStdU16String(p.generic_u16string()); }

[[noreturn]] void throw_dir_error(const std::error_code &ec, const QString &dir)
{
    throw Error(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(ec.message().c_str()),
                                             QDir::toNativeSeparators(dir)));
}

#ifndef Q_OS_WIN
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#endif

} // namespace

QString make_private_dir(const QString &dir)
{
    std::error_code ec;
#ifdef Q_OS_WIN
    fs::create_directories(to_fs(dir), ec);
    if (ec)
        throw_dir_error(ec, dir);
#else
    // Each missing folder is made here one by one rather than by create_directories, so
    // that none of them is ever open to others, not even for a moment.
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(to_fs(QDir::cleanPath(dir)), ec); !p.empty(); p = p.parent_path()) {
        if (fs::exists(fs::symlink_status(p, ec)) || p == p.parent_path())
            break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            // The umask may have taken bits away; the owner's own are put back.
            ::chmod(it->c_str(), 0700);
        } else if (errno != EEXIST) {
            throw_dir_error(std::error_code(errno, std::generic_category()), dir);
        }
    }
    if (!fs::is_directory(to_fs(dir), ec))
        throw_dir_error(ec ? ec : std::make_error_code(std::errc::not_a_directory), dir);
#endif
    return dir;
}

bool open_private(QFile &file, QIODevice::OpenMode mode)
{
#ifdef Q_OS_WIN
    return file.open(mode);
#else
    const bool existed = QFileInfo::exists(file.fileName()) || QFileInfo(file.fileName()).isSymLink();
    if (!file.open(mode, kOwnerOnly))
        return false;
    // Created with 0600 less the umask; a umask that takes the owner's bits would leave
    // a file its owner cannot use.
    if (!existed)
        file.setPermissions(kOwnerOnly);
    return true;
#endif
}

bool restrict_to_owner([[maybe_unused]] const QString &path)
{
#ifdef Q_OS_WIN
    return true;
#else
    return QFile::setPermissions(path, kOwnerOnly);
#endif
}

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
    return make_private_dir(QDir::toNativeSeparators(QDir(root).filePath(QLatin1String(APP_NAME))));
}

QString user_path(const QStringList &parts)
{
    QString path = user_data_dir();
    for (const QString &part : parts)
        path = QDir(path).filePath(part);
    return QDir::toNativeSeparators(path);
}

QString logs_dir() { return make_private_dir(user_path(QStringLiteral("logs"))); }

QString database_path() { return user_path(QLatin1String(DATABASE_FILE_NAME)); }

} // namespace tarvik
