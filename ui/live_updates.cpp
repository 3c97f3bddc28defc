#include "ui/live_updates.h"

#include "base/logging.h"
#include "store/engine/postgres_listener.h"

#include <QThread>

#include <algorithm>
#include <exception>

namespace tarvik {

LiveProductUpdates::LiveProductUpdates(const QString &conninfo, Window window, QObject *parent)
    : QObject(parent), window_(std::move(window))
{
    retry_.setSingleShot(true);
    retry_.setInterval(100);
    connect(&retry_, &QTimer::timeout, this, &LiveProductUpdates::apply);

    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("product-changes"));
    listener_ = new pg::ProductChangeListener(conninfo);
    listener_->moveToThread(thread_);
    connect(thread_, &QThread::finished, listener_, &QObject::deleteLater);
    // Queued: the listener's signals come from its own thread.
    connect(listener_, &pg::ProductChangeListener::products_changed, this, &LiveProductUpdates::take);
    connect(listener_, &pg::ProductChangeListener::missed_changes, this, &LiveProductUpdates::take_everything);
    connect(listener_, &pg::ProductChangeListener::listening, this, &LiveProductUpdates::listening);
    connect(listener_, &pg::ProductChangeListener::link_failed, this, [this](const QString &why) {
        get_logger(QStringLiteral("ui")).warning("Sunucudaki değişiklikler dinlenemiyor: %s", why);
        Q_EMIT link_failed(why);
    });
    thread_->start();
    QMetaObject::invokeMethod(listener_, &pg::ProductChangeListener::start, Qt::QueuedConnection);
}

LiveProductUpdates::~LiveProductUpdates()
{
    // The listener goes with its thread's end (deleteLater above runs on it).
    thread_->quit();
    thread_->wait();
}

void LiveProductUpdates::take(const QList<qint64> &ids)
{
    for (const qint64 id : ids) {
        if (std::find(pending_.begin(), pending_.end(), id) == pending_.end())
            pending_.push_back(id);
        // Past the limit the whole table is read again, whatever else the list holds:
        // an import's hundred thousand ids are not looked through one by one.
        if (pending_.size() > std::size_t(MAX_SINGLE_REFRESHES)) {
            take_everything();
            return;
        }
    }
    apply();
}

void LiveProductUpdates::take_everything()
{
    reload_all_ = true;
    pending_.clear();
    apply();
}

void LiveProductUpdates::apply()
{
    if (!reload_all_ && pending_.empty())
        return;
    if (window_.busy && window_.busy()) {
        retry_.start();
        return;
    }
    if (std::exchange(reload_all_, false)) {
        pending_.clear();
        window_.reload_all();
        return;
    }
    const std::vector<std::int64_t> ids = std::exchange(pending_, {});
    try {
        for (const std::int64_t id : ids)
            window_.refresh_product(id);
    } catch (const std::exception &e) {
        // Nobody asked for this: the rows stay as they were until the next change or
        // the user's next command, which reports the failure.
        get_logger(QStringLiteral("ui")).warning("Sunucudaki değişiklik gösterilemedi: %s", QString::fromUtf8(e.what()));
    }
}

} // namespace tarvik
