#pragma once

// The one exception type both engines' layers throw for a failure of the engine itself,
// so that the store's code can tell a refused write from a lost server without knowing
// which engine runs.

#include "base/errors.h"

#include <QString>

namespace tarvik::sql {

class DatabaseError : public tarvik::Error {
public:
    enum class Kind {
        Other,
        Constraint,      // a unique, foreign key, not-null or check constraint refused a write
        Retryable,       // a serialization failure or deadlock: run the transaction again
        Busy,            // another connection held a lock too long, or the statement time-out ran out
        ConnectionLost,  // no connection to the server (never made, dropped, or ended by it)
        Refused,         // the connection text was refused before anything was sent
    };

    // A SQLite failure: its primary and extended result codes.
    DatabaseError(const QString &message, int code, int extended_code);
    // A PostgreSQL failure: the five-character SQLSTATE (empty when it never reached a
    // server) and what it means for the caller.
    DatabaseError(const QString &message, const QString &sqlstate, Kind kind)
        : Error(message), sqlstate_(sqlstate), kind_(kind) {}

    // The kind a PostgreSQL failure with this SQLSTATE has while the connection stays up.
    static Kind kind_of(const QString &sqlstate);

    Kind kind() const { return kind_; }
    int code() const { return code_; }                    // SQLite's primary result code; 0 otherwise
    int extended_code() const { return extended_code_; }  // SQLite's extended result code; 0 otherwise
    const QString &sqlstate() const { return sqlstate_; } // PostgreSQL's SQLSTATE; empty otherwise
    bool is_constraint() const { return kind_ == Kind::Constraint; }
    bool is_busy() const { return kind_ == Kind::Busy; }
    bool is_retryable() const { return kind_ == Kind::Retryable; }
    bool is_connection_lost() const { return kind_ == Kind::ConnectionLost; }

private:
    int code_ = 0;
    int extended_code_ = 0;
    QString sqlstate_;
    Kind kind_ = Kind::Other;
};

} // namespace tarvik::sql
