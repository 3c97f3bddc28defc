#pragma once

// Opens a server store without holding up the window: the connect (which may wait on the
// network for the whole connect time-out) runs on a worker thread, and the opened store
// is handed to the thread that owns this object. An attempt given up with cancel() ends
// unseen: nothing it opens is ever handed over.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace tarvik {

class Database;

class StoreConnector : public QObject {
    Q_OBJECT
public:
    // Opens the store a connection text names; `cancel`, set from another thread, asks it
    // to give up. Throws on failure. Runs on the worker thread.
    using Opener = std::function<std::unique_ptr<Database>(const QString &conninfo, const std::atomic_bool *cancel)>;

    // Without an opener, Database::open_server.
    explicit StoreConnector(Opener opener = {}, QObject *parent = nullptr);
    // Gives up every attempt and waits for their workers.
    ~StoreConnector() override;

    // Starts connecting; an attempt under way is given up first.
    void start(const QString &conninfo);
    void cancel();
    bool connecting() const { return current_ != nullptr; }

    // The store of the last connected(); empty once taken.
    std::unique_ptr<Database> take_store();

Q_SIGNALS:
    void connected();
    // `message` says why, in the engine's words.
    void failed(const QString &message);

private:
    struct Attempt;
    void _finish(const std::shared_ptr<Attempt> &attempt, QThread *thread);

    Opener opener_;
    std::shared_ptr<Attempt> current_;
    std::vector<QThread *> threads_;
    std::unique_ptr<Database> store_;
};

// "postgresql://host:port/database" for a connection text, for the sign-in window to
// show where it connects; the text itself may say more than should be shown. Parts the
// text does not give are left out; an unreadable text gives an empty string.
QString server_location_text(const QString &conninfo);

} // namespace tarvik
