/*
 * Finds one connection among the process's open descriptors and shuts it down. Each descriptor is
 * resolved to a local and a peer endpoint, and the first whose two ports and peer address match
 * ends the scan. No state is kept between calls.
 */
#include "connection_abort.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace qilan::sim {

namespace {

// Gives the address as numeric text and the port in host byte order. Families other than IPv4 and
// IPv6, such as Unix sockets, return false with both outputs untouched.
bool endpointOf(const sockaddr_storage& addr, std::string& host, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    host = text;
    return true;
}

} // namespace

// The HTTP library keeps the socket to itself, so it is found among the process's
// descriptors by its two endpoints; the library still owns and closes it.
bool abortConnection(const std::string& remoteAddr, int remotePort, int localPort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor the scan itself holds
        // open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // Fails for files and pipes, and getpeername also fails for a listening socket, so only
        // connected sockets go on.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
            continue;
        }
        std::string localHost;
        std::string peerHost;
        int localPortSeen = 0;
        int peerPort = 0;
        if (!endpointOf(local, localHost, localPortSeen) || !endpointOf(peer, peerHost, peerPort)) {
            continue;
        }
        // The address is compared as text, so remoteAddr has to be spelled the way inet_ntop
        // writes it.
        if (localPortSeen == localPort && peerPort == remotePort && peerHost == remoteAddr) {
            const linger hard{1, 0};
            setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            // Unlike close, this keeps the descriptor number allocated, so the owner's later close
            // cannot hit a reused number.
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace qilan::sim
