/*
 * Maps one poll() call on a single descriptor to a SocketWait, without retrying after a signal.
 */
#include "store/engine/socket_wait.h"

#include <cerrno>
#include <cstring>

#include <poll.h>

namespace tarvik::pg {

SocketWait wait_for_socket(int fd, bool for_reading, int timeout_ms, std::string &error)
{
    pollfd p{fd, short(for_reading ? POLLIN : POLLOUT), 0};
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0) {
        if (errno == EINTR)
            return SocketWait::Interrupted;
        error = std::strerror(errno);
        return SocketWait::Failed;
    }
    // A hang-up or socket error also counts as Ready, as poll() reports those unasked.
    return rc > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

} // namespace tarvik::pg
