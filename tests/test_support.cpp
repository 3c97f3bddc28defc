/*
 * Keeps the tests away from the user's own files, settings and network, and reads and writes whole
 * files for them. Building a TestEnvironment creates the folders, points the environment variables
 * and Qt's paths at them and limits HTTP to the loopback address. It has to exist before the
 * application object and outlive it. Tests reach it through instance().
 */
#include "tests/test_support.h"

#include "update/http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tarvik::test {
namespace {
TestEnvironment *g_instance = nullptr;
}

TestEnvironment::TestEnvironment()
{
    if (!dir_.isValid())
        qFatal("cannot create a temporary folder for the tests");
    QDir(dir_.path()).mkpath(QStringLiteral("appdata"));
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    QDir(dir_.path()).mkpath(QStringLiteral("settings"));
    qputenv("APPDATA", appdata().toLocal8Bit());
    qputenv("HOME", QDir(dir_.path()).filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(dir_.path()).filePath(QStringLiteral("settings")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    const QString settings = QDir(dir_.path()).filePath(QStringLiteral("settings"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    // Nor the network: the built-in update URL points at the real server.
    http::set_test_loopback_only(true);
    // Set last, so instance() gives null until the environment is complete, and null again after
    // its destructor.
    g_instance = this;
}

TestEnvironment::~TestEnvironment() { g_instance = nullptr; }

QString TestEnvironment::appdata() const { return QDir(dir_.path()).filePath(QStringLiteral("appdata")); }

TestEnvironment *TestEnvironment::instance() { return g_instance; }

QByteArray read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write_all(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write() gives -1 on failure and may write less than asked; both differ from the size.
    return f.write(bytes) == bytes.size();
}

} // namespace tarvik::test
