#pragma once
// A loopback port that neither accepts nor refuses: what a server that drops every
// packet looks like to a client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace qilan::test {

// A listening socket whose accept queue is full: the kernel drops further SYNs, so a
// connect neither succeeds nor is refused.
class UnansweredPort {
public:
    UnansweredPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            m_fillers.push_back(filler);
        }
        // The queue is full once the kernel has completed a filler's handshake: wait for
        // that, rather than for a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!aFillerIsConnected() && std::chrono::steady_clock::now() < deadline) {
        }
    }
    ~UnansweredPort()
    {
        for (int fd : m_fillers) {
            ::close(fd);
        }
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    bool aFillerIsConnected() const
    {
        std::vector<pollfd> fds;
        for (int fd : m_fillers) {
            fds.push_back({fd, POLLOUT, 0});
        }
        if (::poll(fds.data(), fds.size(), 10) <= 0) {
            return false;
        }
        for (const pollfd& p : fds) {
            int error = -1;
            socklen_t length = sizeof(error);
            if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                return true;
            }
        }
        return false;
    }

    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace qilan::test
