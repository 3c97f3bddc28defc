#pragma once

// Where the first administrator's temporary password is written when a store gets its
// first account: beside the data file; for a server, on this PC, in the folder the file
// would have had. The file goes once that account has a password of its own.

#include <QString>

namespace tarvik {

// The credentials file of the store at `db_file` (empty: a server's store).
QString credentials_file(const QString &db_file);

} // namespace tarvik
