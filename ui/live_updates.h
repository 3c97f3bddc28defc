#pragma once

// The main window's view of what other PCs change on a server store: the server announces
// every product that was added, changed, booked or deleted (pg::ProductChangeListener, on a
// thread of its own, since its connection waits on the network), and the rows of those
// products are read again, one by one, keeping selection, sort and filter. A large batch,
// or changes that went unannounced while the link was down, read everything again.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

class QThread;

namespace tarvik {

namespace pg {
class ProductChangeListener;
}

class LiveProductUpdates : public QObject {
    Q_OBJECT
public:
    struct Window {
        std::function<void(std::int64_t id)> refresh_product; // read one product's row again
        std::function<void()> reload_all;                     // read every row again
        // True while rows must stay put (a command's dialog is open, a reload runs):
        // changes wait until it is over.
        std::function<bool()> busy;
    };

    // More ids than this at once are read as a whole reload: one read of everything is
    // cheaper than that many single reads.
    static constexpr int MAX_SINGLE_REFRESHES = 200;

    LiveProductUpdates(const QString &conninfo, Window window, QObject *parent = nullptr);
    ~LiveProductUpdates() override;

Q_SIGNALS:
    // The listener is listening (again); tests and the status line wait for it.
    void listening();
    // The link to the server is down; it is taken up again by itself.
    void link_failed(const QString &why);

private:
    void take(const QList<qint64> &ids);
    void take_everything();
    void apply();

    Window window_;
    QThread *thread_ = nullptr;
    pg::ProductChangeListener *listener_ = nullptr;
    std::vector<std::int64_t> pending_;
    bool reload_all_ = false;
    QTimer retry_; // while the window is busy
};

} // namespace tarvik
