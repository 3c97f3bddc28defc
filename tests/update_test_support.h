#pragma once

// What the update suites share: reading back the log, replies of the local server, bytes
// to download.

#include "tests/local_http_server.h"
#include "tests/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tarvik::test {

inline QString log_path()
{
    return TestEnvironment::instance()->appdata() + QStringLiteral("/Tarvik/logs/tarvik.log");
}

// The log lines written after it was made.
class LogWatch {
public:
    LogWatch() : start_(QFileInfo(log_path()).size()) {}
    QStringList lines() const
    {
        QFile f(log_path());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(start_))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The messages of lines from `logger` at `level`, without time stamp and prefix.
    QStringList messages(const QString &level, const QString &logger = QStringLiteral("tarvik.updater")) const
    {
        const QString marker = QStringLiteral("[%1] %2: ").arg(level, logger);
        QStringList found;
        for (const QString &line : lines()) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                found << line.mid(at + marker.size()).trimmed();
        }
        return found;
    }
    int updater_lines() const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(QLatin1String(" tarvik.updater: ")) ? 1 : 0;
        return n;
    }

private:
    qint64 start_;
};

// Bytes without runs or repeats, so that a shifted or dropped piece changes the digest.
inline QByteArray pattern_bytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    quint32 x = 0x2545F491u;
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xff);
    }
    return bytes;
}

inline QString sha256_hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QByteArray manifest(const QByteArray &members) { return "{" + members + "}"; }

inline LocalHttpServer::Reply ok(const QByteArray &body)
{
    LocalHttpServer::Reply r;
    r.body = body;
    return r;
}

inline LocalHttpServer::Reply redirect_to(const QByteArray &location)
{
    LocalHttpServer::Reply r;
    r.status = 302;
    r.headers = {{"Location", location}};
    return r;
}

} // namespace tarvik::test
