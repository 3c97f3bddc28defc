#pragma once

// Waiting on a connection's socket for up to a given time, in the system's own words:
// poll() here, WSAPoll() on Windows (store/engine/socket_wait_win.cpp). Nothing else of
// the program in this header, so that the Windows side can be compile-checked alone.

#include <string>

namespace tarvik::pg {

enum class SocketWait { Ready, TimedOut, Interrupted, Failed };

// Waits until `fd` can be read (or written) or `timeout_ms` (0: not at all) has passed.
// On Failed, `error` says why.
SocketWait wait_for_socket(int fd, bool for_reading, int timeout_ms, std::string &error);

} // namespace tarvik::pg
