#pragma once

// Changes that other PCs make to products, as the server announces them: a connection of
// the listener's own LISTENs on the store's channel, and the ids that changed are handed
// over from the event loop of the thread the listener lives in. Connecting waits on the
// network (up to the connect time-out), so a window keeps its listener on a thread of its
// own and takes the signals queued. A lost link is taken up again every few seconds; what
// was announced meanwhile cannot be had, which missed_changes() says once it is back.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace tarvik::pg {

class Connection;

class ProductChangeListener : public QObject {
    Q_OBJECT
public:
    // `conninfo` as for Connection; the channel is that of the connection's first schema.
    explicit ProductChangeListener(QString conninfo, QObject *parent = nullptr);
    ~ProductChangeListener() override;

    // How long to wait before taking up a lost link again.
    void set_retry_interval(int ms) { retry_.setInterval(ms); }

public Q_SLOTS:
    // Connects and starts listening, on the listener's thread; a failure is reported by
    // link_failed and retried like a lost link.
    void start();

Q_SIGNALS:
    // Ids of products that changed since the last signal, each once, in the order the
    // server sent them (a product added, changed, booked or deleted).
    void products_changed(const QList<qint64> &ids);
    // Listening again after a lost link: changes in between may have gone unannounced.
    void missed_changes();
    void link_failed(const QString &why);
    // Listening (first start, or after a lost link).
    void listening();

private:
    void connect_and_listen();
    void read();
    void lost(const QString &why);

    QString conninfo_;
    std::unique_ptr<Connection> conn_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer retry_;
    bool was_listening_ = false;
};

} // namespace tarvik::pg
