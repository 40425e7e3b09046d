#pragma once
// How long the GUI thread went without answering: the longest gap between the ticks of a
// timer, less the time the system kept the thread waiting for a core meanwhile (its
// run-queue delay, from /proc/thread-self/schedstat). A wait inside the program (a
// blocking read, a nested loop that dispatches nothing) counts in full; a loaded machine
// that hands the thread no core for a while does not, so the bound holds on a busy CI
// machine without hiding a freeze.
//
//   AnswerGap gap;          // on the GUI thread
//   gap.start();
//   ... on each tick of a 20 ms timer: gap.tick();
//   gap.longestMs();        // the program's own; longestRawMs() as the clock saw it
#include <QElapsedTimer>

#include <algorithm>
#include <fstream>

namespace qilan::test {

class AnswerGap {
public:
    void start()
    {
        m_sinceTick.start();
        m_waitedAtTick = runQueueWaitNs();
    }

    void tick()
    {
        const qint64 raw = m_sinceTick.restart();
        const long long waited = runQueueWaitNs();
        const qint64 starvedMs = waited >= 0 && m_waitedAtTick >= 0 ? (waited - m_waitedAtTick) / 1000000 : 0;
        m_waitedAtTick = waited;
        m_longestRaw = std::max(m_longestRaw, raw);
        m_longest = std::max(m_longest, raw - std::min(raw, starvedMs));
    }

    bool started() const { return m_sinceTick.isValid(); }
    qint64 longestMs() const { return m_longest; }
    qint64 longestRawMs() const { return m_longestRaw; }

private:
    // Nanoseconds this thread has spent runnable but not running; -1 where the system does not say.
    static long long runQueueWaitNs()
    {
        std::ifstream stat("/proc/thread-self/schedstat");
        long long running = 0;
        long long waiting = -1;
        stat >> running >> waiting;
        return stat ? waiting : -1;
    }

    QElapsedTimer m_sinceTick;
    long long m_waitedAtTick = -1;
    qint64 m_longest = 0;
    qint64 m_longestRaw = 0;
};

} // namespace qilan::test
