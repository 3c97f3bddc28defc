#include "store/engine/postgres_listener.h"

#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"

#include <libpq-fe.h>

#include <QSet>
#include <QSocketNotifier>

#include <exception>
#include <utility>

namespace tarvik::pg {

ProductChangeListener::ProductChangeListener(QString conninfo, QObject *parent)
    : QObject(parent), conninfo_(std::move(conninfo))
{
    // A child, so that it moves along when the listener is moved to a thread of its own:
    // a timer left on the thread that made it could not be started from the listener's.
    retry_.setParent(this);
    retry_.setSingleShot(true);
    retry_.setInterval(3000);
    connect(&retry_, &QTimer::timeout, this, &ProductChangeListener::connect_and_listen);
}

ProductChangeListener::~ProductChangeListener() = default;

void ProductChangeListener::start() { connect_and_listen(); }

void ProductChangeListener::connect_and_listen()
{
    delete notifier_;
    notifier_ = nullptr;
    try {
        conn_.reset();
        conn_ = std::make_unique<Connection>(conninfo_);
        Statement channel(*conn_, "SELECT quote_ident(?1)");
        Statement schema(*conn_, "SELECT current_schema()");
        if (!schema.step() || schema.is_null(0))
            throw Error(QStringLiteral("The connection has no schema to listen on."));
        channel.bind(1, product_channel(schema.text(0)));
        if (!channel.step())
            throw Error(QStringLiteral("The server did not quote the channel name."));
        // An identifier the server quoted itself: the only text this SQL is built from.
        conn_->exec(("LISTEN " + channel.text(0)).toStdString());
    } catch (const std::exception &e) {
        lost(QString::fromUtf8(e.what()));
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(PQsocket(conn_->handle())), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProductChangeListener::read);
    const bool again = std::exchange(was_listening_, true);
    Q_EMIT listening();
    if (again)
        Q_EMIT missed_changes();
    // Notices that came between LISTEN and the notifier are waiting already.
    read();
}

void ProductChangeListener::read()
{
    pg_conn *c = conn_ ? conn_->handle() : nullptr;
    if (!c)
        return;
    if (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK) {
        lost(QString::fromUtf8(PQerrorMessage(c)).trimmed());
        return;
    }
    QList<qint64> ids;
    QSet<qint64> seen; // an import announces every product it touched
    while (PGnotify *notice = PQnotifies(c)) {
        bool ok = false;
        const qint64 id = QByteArray(notice->extra).toLongLong(&ok);
        if (ok && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
        PQfreemem(notice);
    }
    if (!ids.isEmpty())
        Q_EMIT products_changed(ids);
}

void ProductChangeListener::lost(const QString &why)
{
    delete notifier_;
    notifier_ = nullptr;
    Q_EMIT link_failed(why);
    retry_.start();
}

} // namespace tarvik::pg
