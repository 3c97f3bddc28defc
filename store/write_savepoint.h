#pragma once

// A write that may fail inside a transaction the caller goes on with. SQLite undoes a
// failed statement alone and the transaction carries on; PostgreSQL aborts the whole
// transaction at its first failed statement, so there the write runs under a savepoint
// and a failure rolls back to it. Outside a transaction, and on a file, nothing is added.

#include "store/sql.h"

namespace tarvik::store_detail {

class WriteSavepoint {
public:
    explicit WriteSavepoint(sql::Connection &c) : c_(c), active_(c.is_server() && c.in_transaction())
    {
        if (active_)
            c_.exec("SAVEPOINT tarvik_write");
    }
    ~WriteSavepoint()
    {
        if (!active_)
            return;
        try {
            c_.exec("ROLLBACK TO SAVEPOINT tarvik_write");
            c_.exec("RELEASE SAVEPOINT tarvik_write");
        } catch (...) {
            // The connection is gone; the caller's transaction fails on its own.
        }
    }
    WriteSavepoint(const WriteSavepoint &) = delete;
    WriteSavepoint &operator=(const WriteSavepoint &) = delete;

    // The write went through: it stays part of the caller's transaction.
    void release()
    {
        if (!active_)
            return;
        active_ = false;
        c_.exec("RELEASE SAVEPOINT tarvik_write");
    }

private:
    sql::Connection &c_;
    bool active_;
};

} // namespace tarvik::store_detail
