/*
 * Opens a store on a worker thread and hands it over on the connector's own thread. start() shares
 * an Attempt with the worker; once the thread finishes, _finish() drops it if it is no longer
 * current_, or else moves its store to store_ and emits connected(), after which take_store()
 * hands it out. cancel() only sets a flag and does not wait.
 */
#include "app/store_connector.h"

#include "store/database.h"
#include "store/engine/postgres.h"

#include <QThread>

#include <algorithm>

namespace tarvik {

// store and error need no lock: _finish() reads them after the worker has ended. cancel is touched
// by both threads meanwhile, so it is atomic.
struct StoreConnector::Attempt {
    std::atomic_bool cancel{false};
    std::unique_ptr<Database> store;
    QString error;
};

StoreConnector::StoreConnector(Opener opener, QObject *parent)
    : QObject(parent), opener_(opener ? std::move(opener) : Opener(&Database::open_server))
{
}

StoreConnector::~StoreConnector()
{
    cancel();
    for (QThread *thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void StoreConnector::start(const QString &conninfo)
{
    cancel();
    store_.reset();
    auto attempt = std::make_shared<Attempt>();
    current_ = attempt;
    QThread *thread = QThread::create([opener = opener_, conninfo, attempt] {
        try {
            attempt->store = opener(conninfo, &attempt->cancel);
        } catch (const Error &e) {
            attempt->error = e.message();
        } catch (const std::exception &e) {
            attempt->error = QString::fromLocal8Bit(e.what());
        }
        // A store nobody waits for any more is closed here, by the thread that made it.
        if (attempt->cancel)
            attempt->store.reset();
    });
    threads_.push_back(thread);
    // Connected before the thread starts so that a quick finish is not missed.
    connect(thread, &QThread::finished, this, [this, attempt, thread] { _finish(attempt, thread); });
    thread->start();
}

void StoreConnector::cancel()
{
    if (current_) {
        current_->cancel = true;
        current_.reset();
    }
}

void StoreConnector::_finish(const std::shared_ptr<Attempt> &attempt, QThread *thread)
{
    // Taken off the list first, or the destructor could delete a thread that deleteLater() also
    // deletes.
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
    thread->deleteLater();
    if (attempt != current_)
        return; // given up: whatever it opened goes with it
    // Cleared before the signals, so a slot sees connecting() as false and can call start() again.
    current_.reset();
    if (attempt->store) {
        store_ = std::move(attempt->store);
        Q_EMIT connected();
        return;
    }
    Q_EMIT failed(attempt->error.isEmpty() ? QStringLiteral("no store was opened") : attempt->error);
}

std::unique_ptr<Database> StoreConnector::take_store() { return std::move(store_); }

QString server_location_text(const QString &conninfo)
{
    QString host, port, database, service;
    try {
        // Other keywords, such as a password, are dropped. A non-empty host wins over hostaddr in
        // either order.
        for (const auto &[keyword, value] : pg::connection_settings(conninfo)) {
            if (keyword == u"host" || (keyword == u"hostaddr" && host.isEmpty()))
                host = value;
            else if (keyword == u"port")
                port = value;
            else if (keyword == u"dbname")
                database = value;
            else if (keyword == u"service")
                service = value;
        }
    } catch (const std::exception &) {
        return {};
    }
    QString text = QStringLiteral("postgresql://") + host;
    if (!port.isEmpty())
        text += u':' + port;
    text += u'/' + database;
    if (!service.isEmpty())
        text += QStringLiteral("?service=") + service;
    return text;
}

} // namespace tarvik
