#pragma once
// A server on a free 127.0.0.1 port that treats every connection it accepts the way a
// test tells it to: silence, noise, endless lines, slow drips. Connections are served one
// after another on the server's own thread; every wait gives way to stop() at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qilan::test {

class PeerConnection {
public:
    using Clock = std::chrono::steady_clock;

    PeerConnection(int fd, const std::atomic<bool>& stopping, std::atomic<std::uint64_t>& sent)
        : m_fd(fd), m_stopping(stopping), m_sent(sent), m_acceptedAt(Clock::now())
    {
    }

    // Sends all of data unless the client goes away or the server stops first.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            if (!waitFor(POLLOUT, std::chrono::milliseconds(100))) {
                if (m_stopping || m_gone) {
                    return false;
                }
                continue;
            }
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    continue;
                }
                m_gone = true;
                return false;
            }
            m_sent += static_cast<std::uint64_t>(n);
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One line from the client (up to LF, which is kept); nothing when the client closes,
    // the server stops or the time runs out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        const auto end = Clock::now() + timeout;
        while (true) {
            if (const auto lf = m_input.find('\n'); lf != std::string::npos) {
                std::string line = m_input.substr(0, lf + 1);
                m_input.erase(0, lf + 1);
                m_lines.push_back({line, Clock::now()});
                return line;
            }
            if (m_stopping || m_gone || Clock::now() >= end) {
                return std::nullopt;
            }
            readSome(std::chrono::milliseconds(50));
        }
    }

    // Reads and keeps whatever the client says until it closes or the server stops.
    void holdUntilClosed()
    {
        while (!m_stopping && !m_gone) {
            readSome(std::chrono::milliseconds(50));
            for (auto lf = m_input.find('\n'); lf != std::string::npos; lf = m_input.find('\n')) {
                m_lines.push_back({m_input.substr(0, lf + 1), Clock::now()});
                m_input.erase(0, lf + 1);
            }
        }
    }

    struct Line {
        std::string text;
        Clock::time_point at;
    };
    const std::vector<Line>& lines() const { return m_lines; }
    Clock::time_point acceptedAt() const { return m_acceptedAt; }

private:
    bool waitFor(short events, std::chrono::milliseconds timeout)
    {
        pollfd p{m_fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLIN) == 0) {
            m_gone = true;
        }
        return ready > 0 && (p.revents & events) != 0;
    }

    // Reads what is there (waiting up to timeout); false when nothing came.
    bool readSome(std::chrono::milliseconds timeout)
    {
        if (!waitFor(POLLIN, timeout)) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_gone = true;
            return false;
        }
        if (n > 0) {
            m_input.append(buffer, static_cast<std::size_t>(n));
        }
        return n > 0;
    }

    int m_fd;
    const std::atomic<bool>& m_stopping;
    std::atomic<std::uint64_t>& m_sent;
    Clock::time_point m_acceptedAt;
    bool m_gone = false;
    std::string m_input;
    std::vector<Line> m_lines;
};

class HostilePeer {
public:
    using Behaviour = std::function<void(PeerConnection&)>;

    explicit HostilePeer(Behaviour behaviour) : m_behaviour(std::move(behaviour))
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listenFd, 8) == 0 &&
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~HostilePeer() { stop(); }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    int port() const { return m_port; }
    std::uint64_t bytesSent() const { return m_sent; }
    int accepted() const { return m_accepted; } // connections taken so far, ended or not

    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
    }

    // What the clients sent, line by line, and when, per connection (after the connection ended).
    std::vector<std::vector<PeerConnection::Line>> conversations()
    {
        std::lock_guard lock(m_mutex);
        return m_conversations;
    }
    std::vector<PeerConnection::Clock::time_point> acceptTimes()
    {
        std::lock_guard lock(m_mutex);
        return m_acceptTimes;
    }

private:
    void run()
    {
        while (!m_stopping) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++m_accepted;
            PeerConnection connection(fd, m_stopping, m_sent);
            m_behaviour(connection);
            ::close(fd);
            std::lock_guard lock(m_mutex);
            m_conversations.push_back(connection.lines());
            m_acceptTimes.push_back(connection.acceptedAt());
        }
    }

    Behaviour m_behaviour;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::vector<PeerConnection::Line>> m_conversations;
    std::vector<PeerConnection::Clock::time_point> m_acceptTimes;
};

} // namespace qilan::test
