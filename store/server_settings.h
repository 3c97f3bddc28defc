#pragma once

// Which store the program opens: the local file (the default) or a PostgreSQL server. The
// server's fields make a libpq connection text; a password is never one of them (libpq's
// password file or a service file holds it). Kept in the OS user's settings beside the
// rest of the program's, in the group "connection".

#include <QString>
#include <QStringList>

class QSettings;

namespace tarvik {

struct ServerSettings {
    QString host;
    int port = 5432;
    QString database = QStringLiteral("tarvik");
    QString user;        // empty: libpq's default (the OS user's name)
    QString tls_mode = QStringLiteral("prefer"); // libpq's sslmode

    // libpq's sslmode values, weakest first.
    static const QStringList &tls_modes();

    enum class Problem { None, NoHost, BadPort, NoDatabase, BadTlsMode };
    Problem problem() const;

    // The connection text: every value quoted, so that no field can add a setting of its
    // own ("db password=x" stays one database name).
    QString conninfo() const;
};

struct StoreLocation {
    enum class Kind { LocalFile, Server };
    Kind kind = Kind::LocalFile;
    ServerSettings server;

    // What `settings` holds; the local file where nothing (or nothing usable) is saved.
    static StoreLocation load(QSettings &settings);
    void save(QSettings &settings) const;
};

} // namespace tarvik
