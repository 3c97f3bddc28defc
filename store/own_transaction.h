#pragma once

// A write's transaction: one of its own, or the caller's when one is open (an import adds
// and books inside its own). commit() commits only a transaction this began; the caller's
// ends with the caller. Leaving without commit() rolls back what this began.

#include "store/sql.h"

#include <optional>

namespace tarvik::store_detail {

class OwnTransaction {
public:
    explicit OwnTransaction(sql::Connection &c)
    {
        if (!c.in_transaction())
            own_.emplace(c);
    }
    void commit()
    {
        if (own_)
            own_->commit();
    }

private:
    std::optional<sql::Transaction> own_;
};

} // namespace tarvik::store_detail
