#include "store/engine/socket_wait.h"

#include <winsock2.h>

namespace tarvik::pg {

SocketWait wait_for_socket(int fd, bool for_reading, int timeout_ms, std::string &error)
{
    // libpq hands out its SOCKET as an int (PQsocket); it fits, as Windows keeps socket
    // handles below 2^32.
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = for_reading ? POLLRDNORM : POLLWRNORM;
    const int rc = WSAPoll(&p, 1, timeout_ms);
    if (rc == SOCKET_ERROR) {
        error = "WSAPoll error " + std::to_string(WSAGetLastError());
        return SocketWait::Failed;
    }
    return rc > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

} // namespace tarvik::pg
