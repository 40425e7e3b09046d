#pragma once
// A measured program started in a process group of its own, so that it and the
// helper processes its browser engine starts can be watched (support/process_memory.h
// finds them by that group) and ended together.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qilan::bench {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its output goes nowhere unless QILAN_BENCH_VERBOSE is set; with readLines,
    // its standard output comes to waitForLine instead.
    bool start(const std::vector<std::string>& args, bool readLines = false)
    {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const bool verbose = std::getenv("QILAN_BENCH_VERBOSE") != nullptr;
        int out[2] = {-1, -1};
        if (readLines && ::pipe(out) == 0) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, out[0]);
            posix_spawn_file_actions_addclose(&actions, out[1]);
        } else if (!verbose) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (!verbose) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (out[1] >= 0) {
            ::close(out[1]);
            m_out = out[0];
        }
        if (rc != 0) {
            m_pid = 0;
            return false;
        }
        return true;
    }

    int pid() const { return m_pid; }

    // Reads its standard output until a line equal to `line`; false on time-out or end of output.
    bool waitForLine(const std::string& line, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (std::string got; readLine(&got, deadline);) {
            if (got == line) {
                return true;
            }
        }
        return false;
    }

    // The next line of its standard output; false on time-out or end of output.
    bool readLine(std::string* line, std::chrono::steady_clock::time_point deadline)
    {
        while (std::chrono::steady_clock::now() < deadline) {
            if (const std::size_t eol = m_buffer.find('\n'); eol != std::string::npos) {
                *line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return true;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(m_out, chunk, sizeof chunk);
                if (n <= 0) {
                    return false;
                }
                m_buffer.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    // SIGTERM to the whole group, SIGKILL to what is left after three seconds.
    void stop()
    {
        if (m_pid <= 0) {
            return;
        }
        ::kill(-m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        bool reaped = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!reaped && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                reaped = true;
            }
            if (reaped && ::kill(-m_pid, 0) != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-m_pid, SIGKILL);
        if (!reaped) {
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    std::string m_buffer;
};

} // namespace qilan::bench
