#pragma once

// A made-up audit log for the benchmarks and the dialog's picture: a few busy users and
// many quiet ones, mostly stock movements, details with Turkish letters, one row every
// minute and a half up to now. Written in one transaction through one prepared
// statement, without the log's indexes, which the store builds when it opens the file
// next (as it does for a file of an older version).

#include "store/database.h"
#include "store/sql.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <array>

namespace tarvik::bench {

inline const QStringList &audit_users()
{
    static const QStringList users = {
        QStringLiteral("zelvoran"), QStringLiteral("ayşe"),     QStringLiteral("mehmet"),  QStringLiteral("depo1"),
        QStringLiteral("kasa"),     QStringLiteral("IŞIL"),     QStringLiteral("çağrı"),   QStringLiteral("gülşen"),
        QStringLiteral("muhasebe"), QStringLiteral("depo2"),    QStringLiteral("öztürk"),  QStringLiteral("şahin"),
        QStringLiteral("stajyer"),  QStringLiteral("yönetim"),  QStringLiteral("servis"),  QStringLiteral("bayi"),
        QStringLiteral("ilker"),    QStringLiteral("ümran"),    QStringLiteral("kerem"),   QStringLiteral("nazlı"),
    };
    return users;
}

// One of the quietest users: about one row in two hundred.
inline QString rare_audit_user() { return audit_users().last(); }

// Gives the milliseconds that the store took to open the file and build the indexes.
inline double generate_audit_log(const QString &file, int rows, quint32 seed = 7)
{
    {
        Database db(file);
        sql::Connection &c = db.connection();
        for (const char *index : {"idx_audit_user", "idx_audit_action", "idx_audit_ts"})
            c.exec(std::string("DROP INDEX IF EXISTS ") + index);
        QRandomGenerator random(seed);
        const QStringList &users = audit_users();
        static const std::array<const char *, 5> branches = {"Şube İzmir", "Merkez Depo", "Çankaya", "Üsküdar",
                                                             "Kadıköy Iğdır Cd."};
        const QDateTime start = QDateTime::currentDateTime().addSecs(-qint64(rows) * 90);
        sql::Transaction tx(c);
        sql::Statement insert(c, "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
        for (int i = 0; i < rows; ++i) {
            // Busy users first (each about half as busy as the one before), and one row in
            // ten by anybody, so that even the quietest user has one row in two hundred.
            int u = 0;
            if (random.bounded(10u) == 0) {
                u = int(random.bounded(quint32(users.size())));
            } else {
                for (quint32 bits = random.generate(); u < 9 && (bits & 1); bits >>= 1)
                    ++u;
            }
            const QString &user = users[u];
            const quint32 kind = random.bounded(100u);
            QString action;
            std::optional<QString> detail;
            if (kind < 70) {
                action = QStringLiteral("stock_movement");
                const bool out = random.bounded(2u) == 0;
                detail = QStringLiteral("%1 - Ürün #%2 (KBL-%3) %4 adet — %5")
                             .arg(out ? QStringLiteral("Çıkış") : QStringLiteral("Giriş"))
                             .arg(random.bounded(100000u))
                             .arg(random.bounded(10000u), 4, 10, QLatin1Char('0'))
                             .arg(1 + random.bounded(50u))
                             .arg(QString::fromUtf8(branches[random.bounded(quint32(branches.size()))]));
            } else if (kind < 82) {
                action = QStringLiteral("login_success");
            } else if (kind < 86) {
                action = QStringLiteral("login_failure");
            } else if (kind < 90) {
                action = QStringLiteral("product_deleted");
                detail = QStringLiteral("id=%1").arg(random.bounded(100000u));
            } else if (kind < 93) {
                action = QStringLiteral("password_changed");
                detail = user;
            } else if (kind < 95) {
                action = QStringLiteral("user_added");
                detail = QStringLiteral("%1 (editor)").arg(users[int(random.bounded(quint32(users.size())))]);
            } else if (kind < 97) {
                action = QStringLiteral("role_changed");
                detail = QStringLiteral("%1: viewer → editor").arg(users[int(random.bounded(quint32(users.size())))]);
            } else if (kind < 98) {
                action = QStringLiteral("password_reset");
                detail = users[int(random.bounded(quint32(users.size())))];
            } else if (kind < 99) {
                action = QStringLiteral("account_locked");
                detail = QStringLiteral("5 hatalı deneme");
            } else {
                action = QStringLiteral("user_deleted");
                detail = users[int(random.bounded(quint32(users.size())))];
            }
            const QDateTime ts = start.addSecs(qint64(i) * 90 + random.bounded(60u));
            insert.bind_all(ts.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), user, action, detail);
            insert.run();
            insert.reset();
        }
        tx.commit();
    }
    // Opening again builds the indexes, as for a file of the previous version.
    QElapsedTimer t;
    t.start();
    Database reopened(file);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace tarvik::bench
