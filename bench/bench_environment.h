#pragma once

// What every window benchmark sets up before its QApplication: the offscreen platform
// (unless one was asked for), and an APPDATA and settings folder of its own, so that no
// run touches the user's real data or settings.

#include "base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace tarvik::bench {

class Environment {
public:
    Environment()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("APPDATA", home_.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path());
    }

    // Once the application exists: the style sheets of the build, as the program finds them.
    static void use_build_resources()
    {
        set_base_dir_override(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
    }

    // The temporary home: APPDATA and the settings live there.
    QString home() const { return home_.path(); }

private:
    QTemporaryDir home_;
};

// Runs the event loop until `done` answers true or `ms` milliseconds have passed.
inline void wait_until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The process's peak resident memory in KiB (Linux), or -1 where that cannot be read.
inline long peak_rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace tarvik::bench
