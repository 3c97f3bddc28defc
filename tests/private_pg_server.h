#pragma once

// A PostgreSQL server of one program's own (a benchmark's, or a test's that shuts it down
// under the program): a private cluster in a temporary folder, started and stopped by
// scripts/pg_test_server.sh as the tests' shared server is (TARVIK_PG_SERVER_SCRIPT names
// the script).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvik::test {

class PrivateServer {
public:
    PrivateServer()
    {
        if (!run(QStringLiteral("start")))
            return;
        started_ = true;
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("conninfo")));
        if (file.open(QIODevice::ReadOnly))
            conninfo_ = QString::fromUtf8(file.readAll()).trimmed();
    }
    ~PrivateServer()
    {
        if (started_)
            run(QStringLiteral("stop"));
    }
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // Empty when the server did not start.
    const QString &conninfo() const { return conninfo_; }
    // A temporary folder of the caller's, gone with the server.
    QString folder() const { return dir_.path(); }

    // Shuts the server down as an administrator would (its sessions end), keeping its
    // data; resume() starts it again where it was. Each returns whether it worked.
    bool halt() { return started_ && run(QStringLiteral("halt")); }
    bool resume() { return started_ && run(QStringLiteral("resume")); }

private:
    bool run(const QString &action)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), {QStringLiteral(TARVIK_PG_SERVER_SCRIPT), action, dir_.path()});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QString conninfo_;
    bool started_ = false;
};

} // namespace tarvik::test
