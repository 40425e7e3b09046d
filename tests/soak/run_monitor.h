#pragma once
// Two watchers that run beside the program on threads of their own: one asks the GUI
// thread to answer a queued ping and gives up on the program when no answer comes within
// the bound; the other samples the memory of the process and of its engine helpers.
#include "support/process_memory.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qilan::soak {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

class GuiWatchdog {
public:
    // onStuck runs on the watchdog's thread with how long the ping has gone unanswered.
    GuiWatchdog(Milliseconds bound, std::function<void(Milliseconds)> onStuck)
        : m_bound(bound), m_onStuck(std::move(onStuck))
    {
    }
    ~GuiWatchdog() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    Milliseconds longestAnswer() const { return Milliseconds(m_longestMs.load()); }
    long answered() const { return m_answered.load(); }

    struct SlowAnswer {
        Clock::time_point sent;
        Milliseconds took;
    };
    // Pings that waited a second or more, oldest first.
    std::vector<SlowAnswer> slowAnswers() const
    {
        std::lock_guard lock(m_mutex);
        return m_slow;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_outstanding) {
                m_outstanding = true;
                const Clock::time_point sent = Clock::now();
                m_sentAt = sent;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [this, sent] { answer(sent); }, Qt::QueuedConnection);
            } else if (const auto waited = std::chrono::duration_cast<Milliseconds>(Clock::now() - m_sentAt);
                       waited > m_bound) {
                m_onStuck(waited);
                return;
            }
            m_wake.wait_for(lock, Milliseconds(100));
        }
    }

    void answer(Clock::time_point sent)
    {
        const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - sent).count();
        long long longest = m_longestMs.load();
        while (took > longest && !m_longestMs.compare_exchange_weak(longest, took)) {
        }
        ++m_answered;
        std::lock_guard lock(m_mutex);
        if (took >= 1000) {
            m_slow.push_back({sent, Milliseconds(took)});
        }
        m_outstanding = false;
    }

    Milliseconds m_bound;
    std::function<void(Milliseconds)> m_onStuck;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_outstanding = false;
    std::vector<SlowAnswer> m_slow;
    Clock::time_point m_sentAt;
    std::atomic<long long> m_longestMs{0};
    std::atomic<long> m_answered{0};
};

struct MemorySample {
    double minutes = 0; // since the sampler started
    long processRssKiB = 0;
    long treePssKiB = 0; // this process and the engine's helpers
    int treeProcesses = 0;
};

class MemorySampler {
public:
    // Processes whose executable is `excluded` (the simulated site) are left out of the tree.
    MemorySampler(Milliseconds interval, std::string excluded) : m_interval(interval), m_excluded(std::move(excluded))
    {
    }
    ~MemorySampler() { stop(); }

    void start()
    {
        m_start = Clock::now();
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::vector<MemorySample> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    // Processes of the tree besides this one, at the last look: the site is among them.
    std::vector<int> children() const
    {
        std::lock_guard lock(m_mutex);
        return m_children;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            const MemorySample sample = take();
            lock.lock();
            m_samples.push_back(sample);
            m_wake.wait_for(lock, m_interval, [this] { return m_stopping; });
        }
    }

    MemorySample take()
    {
        MemorySample sample;
        sample.minutes = std::chrono::duration<double, std::ratio<60>>(Clock::now() - m_start).count();
        const int self = static_cast<int>(::getpid());
        std::vector<int> children;
        for (const auto& [pid, stat] : test::processTree(self)) {
            if (pid != self) {
                children.push_back(pid);
                if (!m_excluded.empty() && test::executableOf(pid) == m_excluded) {
                    continue;
                }
            }
            const test::Memory memory = test::memoryOf(pid);
            if (pid == self) {
                sample.processRssKiB = memory.rssKiB;
            }
            sample.treePssKiB += memory.pssKiB;
            ++sample.treeProcesses;
        }
        std::lock_guard lock(m_mutex);
        m_children = children;
        return sample;
    }

    Milliseconds m_interval;
    std::string m_excluded;
    Clock::time_point m_start;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<MemorySample> m_samples;
    std::vector<int> m_children;
};

} // namespace qilan::soak
