#pragma once

#include "store/accounts.h"

#include <QHash>
#include <QString>

namespace tarvik {

// Failed sign-ins for names that have no account, counted the way the store counts them
// for real accounts, so that the sign-in window answers alike for both and does not tell
// which names exist. Kept in memory only: no users rows for names nobody owns; a restart
// forgets the counts.
class UnknownNameLockout {
public:
    // Same shape as Database::is_locked_out: whole seconds left, truncated.
    LockStatus status(const QString &name, double now) const;

    // Counts one failure; true when it locks the name. As for an account, the count is
    // only reset by a success, which never comes here: from the fifth failure on, every
    // failure locks again.
    bool record_failure(const QString &name, double now);

    int failures(const QString &name) const { return entries_.value(name).failures; }

private:
    struct Entry {
        int failures = 0;
        double locked_until = 0;
    };
    QHash<QString, Entry> entries_;
};

} // namespace tarvik
