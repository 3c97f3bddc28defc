#pragma once

// Server connections kept open between one worker's read and the next. Every reload of
// the product table on a worker used to make a connection of its own: a new server
// process, a new handshake (TLS too, beyond the shop's own network), and a server process
// that has not yet touched the table's pages in the server's shared memory. On a busy
// shop's server that costs as much as the read itself. A connection given back idle is
// handed to the next reader instead.
//
// Only connections that are idle (no transaction open, nothing in flight) and still up
// are kept; a kept one that the server closed meanwhile (a restart, an administrator
// ending sessions, an idle time-out) is found out when it is taken, without waiting,
// and a new one is made in its place.

#include "store/engine/postgres.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvik::pg {

class ConnectionPool {
public:
    // Keeps at most `kept_per_server` idle connections for each connection text.
    explicit ConnectionPool(std::size_t kept_per_server);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    // The process's pool for workers that only read (one idle connection per server).
    static ConnectionPool &readers();

    // An idle connection to `conninfo` that is still up, or else a new one (which may
    // wait up to the connect time-out and throws DatabaseError as Connection does).
    std::unique_ptr<Connection> take(const QString &conninfo);
    // Keeps `connection` for the next take() of `conninfo` when it is idle, up and there
    // is room; otherwise closes it.
    void put_back(const QString &conninfo, std::unique_ptr<Connection> connection);
    // Closes every idle connection.
    void clear();
    // Idle connections kept, for all servers.
    std::size_t idle_count() const;

private:
    const std::size_t kept_per_server_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, std::unique_ptr<Connection>>> idle_;
};

} // namespace tarvik::pg
