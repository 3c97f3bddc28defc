/*
 * Keeps a failure count and a lock deadline per name; both methods must be given times from the
 * same clock, in seconds.
 */
#include "app/unknown_name_lockout.h"

#include <cmath>
#include <cstdint>

namespace tarvik {

LockStatus UnknownNameLockout::status(const QString &name, double now) const
{
    const auto found = entries_.constFind(name);
    if (found == entries_.cend() || found->locked_until == 0)
        return {};
    // A remainder under one second, such as 0.9, truncates to 0 and counts as unlocked.
    const auto remaining = static_cast<std::int64_t>(std::trunc(found->locked_until - now));
    if (remaining > 0)
        return {true, remaining};
    return {};
}

bool UnknownNameLockout::record_failure(const QString &name, double now)
{
    Entry &entry = entries_[name];
    ++entry.failures;
    if (entry.failures < MAX_FAILED_ATTEMPTS)
        return false;
    entry.locked_until = now + LOCKOUT_SECONDS;
    return true;
}

} // namespace tarvik
