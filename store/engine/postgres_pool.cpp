/*
 * Idle connections wait in one mutex-guarded list of pairs, connection text first, newest last.
 * take() moves an entry out, so a borrowed connection belongs to its caller alone until put_back()
 * appends it again. The lock covers the list, not connecting or closing.
 */
#include "store/engine/postgres_pool.h"

#include <algorithm>

namespace tarvik::pg {

ConnectionPool::ConnectionPool(std::size_t kept_per_server) : kept_per_server_(kept_per_server) {}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool &ConnectionPool::readers()
{
    static ConnectionPool pool(1);
    return pool;
}

std::unique_ptr<Connection> ConnectionPool::take(const QString &conninfo)
{
    for (;;) {
        std::unique_ptr<Connection> kept;
        {
            const std::lock_guard lock(mutex_);
            const auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                            [&conninfo](const auto &entry) { return entry.first == conninfo; });
            if (found == idle_.rend())
                break;
            kept = std::move(found->second);
            // A reverse iterator's base() points one past its element, hence the std::next: for
            // the last of three entries this erases index 2, not end().
            idle_.erase(std::next(found).base());
        }
        // Outside the lock: a kept connection that is gone is closed here, and closing
        // talks to the network.
        if (kept->read_idle_input())
            return kept;
    }
    return std::make_unique<Connection>(conninfo);
}

void ConnectionPool::put_back(const QString &conninfo, std::unique_ptr<Connection> connection)
{
    if (!connection || !connection->is_idle())
        return;
    const std::lock_guard lock(mutex_);
    const auto same = std::count_if(idle_.begin(), idle_.end(),
                                    [&conninfo](const auto &entry) { return entry.first == conninfo; });
    // With a limit of 1, a second connection for the same text is not stored and closes with the
    // parameter.
    if (std::size_t(same) < kept_per_server_)
        idle_.emplace_back(conninfo, std::move(connection));
}

void ConnectionPool::clear()
{
    // Declared outside the locked block, so the connections close after the mutex is released.
    std::vector<std::pair<QString, std::unique_ptr<Connection>>> closing;
    {
        const std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
}

std::size_t ConnectionPool::idle_count() const
{
    const std::lock_guard lock(mutex_);
    return idle_.size();
}

} // namespace tarvik::pg
