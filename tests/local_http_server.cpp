/*
 * Answers HTTP requests on the loopback address from a worker thread, while the test thread sets
 * the replies and reads back what was asked. Both sides meet only in State: the mutex guards the
 * routes and the request log, and an atomic counter carries releases. A connection gathers the
 * request head, logs it, copies the matching reply, turns it into a list of timed writes and works
 * through that list from the worker's event loop. The constructors wait for the worker to report
 * its port, so the address can be used once they return.
 */
#include "tests/local_http_server.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace tarvik::test {

// The TLS fields are set before the worker starts and the port is written before it signals ready,
// so these are read without the mutex.
struct LocalHttpServer::State {
    QString cert_path;
    QString key_path;
    bool tls = false;
    quint16 port = 0;

    mutable QMutex mutex;
    QMap<QByteArray, Reply> routes;
    QList<Seen> seen;
    // A count and not a flag: each hold compares it with the value it saw at its own start, so an
    // earlier release does not let a later hold through.
    std::atomic<quint64> releases{0};
};

namespace {

// Ends a hold that no release() ever reaches.
constexpr int HOLD_LIMIT_MS = 10000;
constexpr qsizetype MAX_REQUEST_BYTES = 64 * 1024;

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The size line is hexadecimal: 26 bytes of data start with "1a". Empty data would give the
// zero-size chunk that ends the body, so plan() never passes any.
QByteArray as_chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// One connection, one request, one reply, then close.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, LocalHttpServer::State *state, QObject *parent)
        : QObject(parent), socket_(socket), state_(state)
    {
        // Ties the socket's life to this object instead of the server that created it.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_read(); });
        // Deletion is deferred because the signal comes from the socket, which is a child of this
        // object and still in use at that moment.
        connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // A TLS socket may hold the request already when it is handed over.
        on_read();
    }

private:
    struct Step {
        QByteArray data;
        int delay_ms = 0;
        bool hold = false;
    };

    // Runs once per arrival of data, so a request split over several packets collects in buffer_
    // until its blank line is there. Only the head is awaited; a request body is not interpreted.
    void on_read()
    {
        if (answered_) {
            socket_->readAll();
            return;
        }
        buffer_ += socket_->readAll();
        if (buffer_.size() > MAX_REQUEST_BYTES) {
            socket_->abort();
            return;
        }
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Set before the reply is planned, so that bytes arriving later are dropped and cannot
        // start a second reply.
        answered_ = true;

        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        LocalHttpServer::Seen seen;
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        // "GET /a HTTP/1.1" gives "/a"; a malformed line gives an empty path and no error.
        seen.path = request_line.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                seen.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }

        LocalHttpServer::Reply reply;
        {
            QMutexLocker lock(&state_->mutex);
            // Logged before anything is written, so a client that has its answer can count on the
            // request being in requests().
            state_->seen.append(seen);
            const auto it = state_->routes.constFind(seen.path);
            if (it != state_->routes.constEnd()) {
                reply = *it;
            } else {
                reply.status = 404;
                reply.body = "not found";
            }
        }
        if (reply.silent)
            return;
        plan(reply);
        run_next();
    }

    // Turns the reply into steps: the head, the body pieces and, if chunked, the closing chunk. A
    // hold takes precedence over trickling when the body is cut.
    void plan(const LocalHttpServer::Reply &reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (reply.send_length)
            head += "Content-Length: "
                + (reply.content_length.isEmpty() ? QByteArray::number(reply.body.size()) : reply.content_length) + "\r\n";
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += "Connection: close\r\n\r\n";

        QList<QByteArray> pieces;
        QList<bool> hold_before;
        if (reply.hold_after >= 0) {
            // With hold_after 4, a 10-byte body becomes 4 bytes at once and 6 after the release.
            // With 0, only the head goes out before the wait.
            pieces = {reply.body.left(reply.hold_after), reply.body.mid(reply.hold_after)};
            hold_before = {false, true};
        } else if (reply.trickle_bytes > 0) {
            // A 10-byte body in pieces of 4 gives 4, 4 and 2 bytes; an empty body gives no piece.
            for (qsizetype at = 0; at < reply.body.size(); at += reply.trickle_bytes) {
                pieces.append(reply.body.mid(at, reply.trickle_bytes));
                hold_before.append(false);
            }
        } else {
            pieces = {reply.body};
            hold_before = {false};
        }

        steps_.append({head, 0, false});
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            Step step;
            // An empty piece must not become a chunk, or the client would take it for the end of
            // the body.
            step.data = reply.chunked ? (pieces.at(i).isEmpty() ? QByteArray() : as_chunk(pieces.at(i))) : pieces.at(i);
            step.hold = hold_before.at(i);
            step.delay_ms = reply.trickle_bytes > 0 && i > 0 ? reply.trickle_interval_ms : 0;
            steps_.append(step);
        }
        if (reply.chunked)
            steps_.append({"0\r\n\r\n", 0, false});
    }

    // Writes steps until one has to wait, then returns and is called again by a timer; next_ keeps
    // the place. The timers are bound to this object, so none fires after it is deleted.
    void run_next()
    {
        while (next_ < steps_.size()) {
            Step &step = steps_[next_];
            if (step.hold) {
                if (held_ms_ < 0) {
                    held_ms_ = 0;
                    releases_at_hold_ = state_->releases.load();
                }
                // Polls every 10 ms, as release() only raises the counter and wakes nobody. The
                // limit of 10000 is thus reached after 1000 rounds.
                if (state_->releases.load() == releases_at_hold_ && held_ms_ < HOLD_LIMIT_MS) {
                    held_ms_ += 10;
                    QTimer::singleShot(10, this, [this] { run_next(); });
                    return;
                }
                step.hold = false;
            }
            if (step.delay_ms > 0) {
                const int delay = step.delay_ms;
                // Cleared before the timer starts, otherwise the same step would wait again on
                // each return.
                step.delay_ms = 0;
                QTimer::singleShot(delay, this, [this] { run_next(); });
                return;
            }
            socket_->write(step.data);
            ++next_;
        }
        // Closes only after the pending bytes are written; the disconnected signal then deletes
        // this object.
        socket_->disconnectFromHost();
    }

    QTcpSocket *socket_;
    LocalHttpServer::State *state_;
    QByteArray buffer_;
    bool answered_ = false;
    QList<Step> steps_;
    qsizetype next_ = 0;
    // -1 means that no hold has begun yet.
    int held_ms_ = -1;
    quint64 releases_at_hold_ = 0;
};

} // namespace

class LocalHttpServer::Thread : public QThread {
public:
    explicit Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}
    QSemaphore ready;

protected:
    // The server and its sockets are created here, not in the constructor, so that they belong to
    // this thread and its event loop.
    void run() override
    {
        std::unique_ptr<QTcpServer> server;
        if (state_->tls) {
            auto tls = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            const QList<QSslCertificate> certs = QSslCertificate::fromPath(state_->cert_path);
            QFile key_file(state_->key_path);
            QByteArray key_pem;
            if (key_file.open(QIODevice::ReadOnly))
                key_pem = key_file.readAll();
            // The key type is not known beforehand: a key that does not load as EC comes out null
            // and is tried as RSA.
            QSslKey key(key_pem, QSsl::Ec);
            if (key.isNull())
                key = QSslKey(key_pem, QSsl::Rsa);
            if (!certs.isEmpty())
                config.setLocalCertificate(certs.first());
            config.setPrivateKey(key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(config);
            server = std::move(tls);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // Parent of the connections and context of the signal handlers. Declared after the server,
        // so it is destroyed first.
        QObject hub;
        const auto take_connections = [&] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                new Connection(socket, state_.get(), &hub);
        };
        // A TLS server hands a connection over only after its handshake, which is later
        // than newConnection.
        QObject::connect(server.get(), &QTcpServer::newConnection, &hub, take_connections);
        // Both signals may report the same connection; the second call then finds the queue empty
        // and does nothing.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, &hub, take_connections);
        // Port 0 lets the system choose a free one. If listening fails, the stored port stays 0,
        // which is_listening() reports.
        if (server->listen(QHostAddress::LocalHost, 0))
            state_->port = server->serverPort();
        // Released on failure too, so the constructor does not sit out its 10 seconds.
        ready.release();
        if (state_->port != 0)
            exec();
        // Connections (and their sockets) go before the server.
        qDeleteAll(hub.children());
    }

private:
    std::shared_ptr<State> state_;
};

LocalHttpServer::LocalHttpServer() : state_(std::make_shared<State>())
{
    thread_ = std::make_unique<Thread>(state_);
    thread_->start();
    thread_->ready.tryAcquire(1, 10000);
}

LocalHttpServer::LocalHttpServer(const QString &cert_pem_path, const QString &key_pem_path)
    : state_(std::make_shared<State>())
{
    // These must be in place before start(), since the worker reads them without a lock.
    state_->tls = true;
    state_->cert_path = cert_pem_path;
    state_->key_path = key_pem_path;
    thread_ = std::make_unique<Thread>(state_);
    thread_->start();
    thread_->ready.tryAcquire(1, 10000);
}

// Replies still held or trickling are cut off, as the worker leaves its event loop without
// finishing them.
LocalHttpServer::~LocalHttpServer()
{
    thread_->quit();
    thread_->wait();
}

bool LocalHttpServer::is_listening() const { return state_->port != 0; }

quint16 LocalHttpServer::port() const { return state_->port; }

// The path is appended as it is, so it has to begin with a slash.
QString LocalHttpServer::url(const QByteArray &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(state_->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(state_->port)
        .arg(QString::fromLatin1(path));
}

// Replaces an earlier reply for the path. Requests already being answered keep their own copy.
void LocalHttpServer::set(const QByteArray &path, const Reply &reply)
{
    QMutexLocker lock(&state_->mutex);
    state_->routes.insert(path, reply);
}

QList<LocalHttpServer::Seen> LocalHttpServer::requests() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->seen;
}

// Matches the whole path, query included, and also counts requests that got a 404 or silence.
int LocalHttpServer::count(const QByteArray &path) const
{
    QMutexLocker lock(&state_->mutex);
    int n = 0;
    for (const Seen &s : state_->seen)
        n += s.path == path ? 1 : 0;
    return n;
}

void LocalHttpServer::clear_requests()
{
    QMutexLocker lock(&state_->mutex);
    state_->seen.clear();
}

void LocalHttpServer::release() { state_->releases.fetch_add(1); }

// Gives the first match. A missing header and an empty one look the same here; has_header() tells
// them apart.
QByteArray LocalHttpServer::Seen::header(const QByteArray &lower_case_name) const
{
    for (const auto &[name, value] : headers)
        if (name == lower_case_name)
            return value;
    return {};
}

bool LocalHttpServer::Seen::has_header(const QByteArray &lower_case_name) const
{
    for (const auto &[name, value] : headers)
        if (name == lower_case_name)
            return true;
    return false;
}

// Both paths are filled in before openssl runs, so they are set even when this returns false.
bool make_self_signed_certificate(const QString &dir, QString *cert_pem_path, QString *key_pem_path, QString *error)
{
    *cert_pem_path = dir + QStringLiteral("/cert.pem");
    *key_pem_path = dir + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The key is written without a passphrase, so the server can load it unattended. The address
    // is also a subjectAltName, where TLS clients look for it.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), *key_pem_path, QStringLiteral("-out"), *cert_pem_path,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")});
    if (!openssl.waitForStarted(10000)) {
        *error = QStringLiteral("the openssl tool cannot be started: %1").arg(openssl.errorString());
        return false;
    }
    // The exit code only means something after a normal exit, hence the order of the checks.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: %1").arg(QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

// Lets the system pick a port, notes it and closes the listener again. Returns 0 when listening
// fails.
quint16 unused_local_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace tarvik::test
