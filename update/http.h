#pragma once

// The little HTTP the update code needs, over libcurl. Nothing of curl leaks out of here.

#include "base/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tarvik::http {

struct Request {
    QString url;
    // Sent as written, in this order.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Bounds the connection phase (name look-up, TCP, TLS) and, once connected, every wait
    // for the next bytes from the server.
    int timeout_seconds = 30;
    // When set, the whole transfer (look-up, connection, TLS, redirects and body) ends by
    // this moment whatever the server does. Without it a large installer on a slow line
    // may take as long as it needs while data keeps coming.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Asked several times a second, also while the server sends nothing; true ends the
    // transfer within a fraction of a second with Cancelled.
    std::function<bool()> cancelled;
};

// Thrown when `Request::cancelled` asked to stop.
class Cancelled : public Error {
public:
    Cancelled();
};

// What is known of the final response (after redirects) before its body.
struct ResponseHead {
    long status = 0;
    // The last "Content-Length" value of the response, trimmed, exactly as the server
    // wrote it; no value when the header was absent. Left to the caller to judge.
    std::optional<QByteArray> content_length;
};

// The largest piece of body ever handed to a ChunkHandler.
inline constexpr qsizetype MAX_CHUNK = 65536;

using HeadHandler = std::function<void(const ResponseHead &head)>;
using ChunkHandler = std::function<void(const char *data, qsizetype size)>;

// A GET that follows redirects (http and https only, at most 10; from an https address
// only to https) and verifies server certificates and host names. The body is streamed: `on_head` runs once, before the first
// chunk (also for an empty body), then `on_chunk` for every piece as it arrives.
// A status of 400 or above, a failed connection, a refused certificate or a time-out throws
// tarvik::Error with the client's text; whatever a handler throws stops the transfer and
// leaves this function unchanged.
void get(const Request &request, const HeadHandler &on_head, const ChunkHandler &on_chunk);

// The whole body of a GET; a body that grows past `max_bytes` is a failure.
QByteArray get_body(const Request &request, qsizetype max_bytes);

// For the tests only; the program never calls these.
// Trust the certificates in this PEM file instead of the system's (empty: the system's).
void set_test_ca_file(const QString &path);
// Refuse every address other than this machine's loopback before any look-up, so that no
// test can reach the network by accident (for instance through the built-in update URL).
void set_test_loopback_only(bool on);
bool test_loopback_only();

} // namespace tarvik::http
