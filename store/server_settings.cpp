/*
 * Validates the fields of a server connection, turns them into libpq's connection text, and keeps
 * them in one settings group together with the choice of store. conninfo() checks nothing itself,
 * so problem() has to return None before its text is of use; load() applies that test when it
 * picks the store. load() and save() must agree on the group and key names.
 */
#include "store/server_settings.h"

#include <QSettings>

namespace tarvik {
namespace {

const QString kGroup = QStringLiteral("connection");

// A value as libpq reads it between single quotes: backslash and quote escaped.
QString quoted(const QString &value)
{
    QString out;
    // Room for the two outer quotes; each escaped character makes the string one longer.
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : value) {
        // it's becomes 'it\'s'. Left bare, the inner quote would end the value early.
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

} // namespace

const QStringList &ServerSettings::tls_modes()
{
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                      QStringLiteral("prefer"),  QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

ServerSettings::Problem ServerSettings::problem() const
{
    if (host.trimmed().isEmpty())
        return Problem::NoHost;
    // load() reads the port with toInt(), which gives 0 for text that is no number, so such a
    // setting ends up here.
    if (port < 1 || port > 65535)
        return Problem::BadPort;
    if (database.trimmed().isEmpty())
        return Problem::NoDatabase;
    // An exact, case-sensitive match: "Require" is refused.
    if (!tls_modes().contains(tls_mode))
        return Problem::BadTlsMode;
    return Problem::None;
}

QString ServerSettings::conninfo() const
{
    // Host " db1 " with no user and the defaults gives host='db1' port='5432' dbname='tarvik'
    // sslmode='prefer'.
    QStringList parts = {QStringLiteral("host=") + quoted(host.trimmed()),
                         QStringLiteral("port=") + quoted(QString::number(port)),
                         QStringLiteral("dbname=") + quoted(database.trimmed())};
    if (!user.trimmed().isEmpty())
        parts << QStringLiteral("user=") + quoted(user.trimmed());
    parts << QStringLiteral("sslmode=") + quoted(tls_mode);
    return parts.join(QLatin1Char(' '));
}

StoreLocation StoreLocation::load(QSettings &settings)
{
    StoreLocation location;
    settings.beginGroup(kGroup);
    ServerSettings &s = location.server;
    // A missing key falls back to the member's own default.
    s.host = settings.value(QStringLiteral("host"), s.host).toString();
    s.port = settings.value(QStringLiteral("port"), s.port).toInt();
    s.database = settings.value(QStringLiteral("database"), s.database).toString();
    s.user = settings.value(QStringLiteral("user"), s.user).toString();
    s.tls_mode = settings.value(QStringLiteral("tls_mode"), s.tls_mode).toString();
    // A missing kind reads as an empty string, hence the local file.
    const bool server = settings.value(QStringLiteral("kind")).toString() == QLatin1String("server");
    settings.endGroup();
    // Settings that cannot make a connection are kept for the form to show, but the
    // program opens its file.
    location.kind = server && s.problem() == ServerSettings::Problem::None ? Kind::Server : Kind::LocalFile;
    return location;
}

void StoreLocation::save(QSettings &settings) const
{
    settings.beginGroup(kGroup);
    // The server's fields are written even when the file is chosen, so they survive a switch there
    // and back.
    settings.setValue(QStringLiteral("kind"), kind == Kind::Server ? QStringLiteral("server") : QStringLiteral("file"));
    settings.setValue(QStringLiteral("host"), server.host);
    settings.setValue(QStringLiteral("port"), server.port);
    settings.setValue(QStringLiteral("database"), server.database);
    settings.setValue(QStringLiteral("user"), server.user);
    settings.setValue(QStringLiteral("tls_mode"), server.tls_mode);
    settings.endGroup();
}

} // namespace tarvik
