#pragma once

// A stand-in for Database::open_server in the tests of StoreConnector and the sign-in
// window: it holds its worker until the test releases it (so the test sees the window
// while connecting), then hands back a store on a file of its own or throws.

#include "base/errors.h"
#include "app/store_connector.h"
#include "store/database.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarvik::test {

// An opener that waits until the test releases it, then hands back a store on a file of
// its own or throws. Optionally it gives up as soon as its attempt is cancelled, as the
// real one does.
class GatedOpener {
public:
    explicit GatedOpener(QString db_file) : db_file_(std::move(db_file)) {}

    StoreConnector::Opener opener()
    {
        return [this](const QString &conninfo, const std::atomic_bool *cancel) -> std::unique_ptr<Database> {
            std::unique_lock lock(mutex_);
            asked_ << conninfo;
            while (!released_ && !(honour_cancel && cancel && cancel->load()))
                wakeup_.wait_for(lock, std::chrono::milliseconds(10));
            ++finished;
            if (!released_)
                throw Error(QStringLiteral("cancelled"));
            if (!failure.isEmpty())
                throw Error(failure);
            return std::make_unique<Database>(db_file_);
        };
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        wakeup_.notify_all();
    }
    QStringList asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    QString failure;
    bool honour_cancel = false;
    std::atomic_int finished{0};

private:
    QString db_file_;
    mutable std::mutex mutex_;
    std::condition_variable wakeup_;
    bool released_ = false;
    QStringList asked_;
};

} // namespace tarvik::test
