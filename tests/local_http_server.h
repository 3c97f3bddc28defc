#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace tarvik::test {

// A small HTTP/1.1 server on 127.0.0.1 for the update tests, plain or over TLS. It runs on
// a thread of its own, so that a client blocking the test's thread can still be answered.
// One request per connection; every reply ends by closing the connection.
class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        // Extra header lines, written in this order (e.g. "Location" of a redirect).
        QList<std::pair<QByteArray, QByteArray>> headers;
        // "Content-Length" is the body's size unless `content_length` gives the value to
        // announce instead; no such header at all when `send_length` is false.
        bool send_length = true;
        QByteArray content_length;
        // The body in chunked transfer encoding (which wins over any Content-Length).
        bool chunked = false;
        // Send this many bytes of the body, then wait for release() (or 10 s) for the rest.
        qint64 hold_after = -1;
        // The body in pieces of this many bytes, one every `trickle_interval_ms`.
        qint64 trickle_bytes = 0;
        int trickle_interval_ms = 0;
        // Read the request and never answer.
        bool silent = false;
    };

    struct Seen {
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray header(const QByteArray &lower_case_name) const;
        bool has_header(const QByteArray &lower_case_name) const;
    };

    // Plain HTTP.
    LocalHttpServer();
    // HTTPS with this PEM certificate and key.
    LocalHttpServer(const QString &cert_pem_path, const QString &key_pem_path);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool is_listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port><path>" (https for a TLS server).
    QString url(const QByteArray &path) const;

    // Unknown paths are answered 404.
    void set(const QByteArray &path, const Reply &reply);
    QList<Seen> requests() const;
    int count(const QByteArray &path) const;
    void clear_requests();
    // Lets every held reply send the rest of its body.
    void release();

    // Shared with the server's thread; opaque to the tests.
    struct State;

private:
    std::shared_ptr<State> state_;
    class Thread;
    std::unique_ptr<Thread> thread_;
};

// Makes a self-signed certificate (CA:TRUE) for the address 127.0.0.1, and its key, with
// the openssl tool. Returns false and says why in `error` when it cannot.
bool make_self_signed_certificate(const QString &dir, QString *cert_pem_path, QString *key_pem_path, QString *error);

// A TCP port on 127.0.0.1 that nothing listens on (it was free a moment ago).
quint16 unused_local_port();

} // namespace tarvik::test
