// AnswerGap counts a wait of the thread's own in full and leaves out the time the system
// kept it runnable without a core: shown on one core shared with a thread that spins.
#include "support/answer_gap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace qilan::test {
namespace {

using namespace std::chrono_literals;

bool schedStatsKept()
{
    return std::ifstream("/proc/thread-self/schedstat").good();
}

// Busy until the clock has moved on by d: the thread wants a core all along.
void spinFor(std::chrono::milliseconds d)
{
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

bool pinToCore(pthread_t thread, int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

TEST(AnswerGapTest, aWaitOfTheThreadsOwnCountsInFull)
{
    AnswerGap gap;
    gap.start();
    std::this_thread::sleep_for(250ms); // a blocking call on the GUI thread, as a freeze
    gap.tick();
    std::this_thread::sleep_for(20ms);
    gap.tick();
    EXPECT_GE(gap.longestMs(), 240);
    EXPECT_GE(gap.longestRawMs(), gap.longestMs());
}

TEST(AnswerGapTest, timeWithoutACoreIsNotTheThreads)
{
    if (!schedStatsKept()) {
        GTEST_SKIP() << "this kernel keeps no scheduler statistics per thread";
    }
    // This thread and a spinning one share core 0; this one runs at idle priority, so it
    // gets the core only when the other lets it go, while wanting it all along.
    std::thread probe([] {
        ASSERT_TRUE(pinToCore(pthread_self(), 0));
        std::atomic<bool> spinning{true};
        std::thread hog([&] {
            pinToCore(pthread_self(), 0);
            while (spinning) {
            }
        });
        sched_param idle{};
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle), 0);
        std::this_thread::sleep_for(20ms); // the hog has the core
        AnswerGap gap;
        gap.start();
        spinFor(300ms);
        gap.tick();
        spinning = false;
        hog.join();
        EXPECT_GE(gap.longestRawMs(), 290);
        EXPECT_LT(gap.longestMs(), gap.longestRawMs() / 2)
            << "own " << gap.longestMs() << " ms of " << gap.longestRawMs() << " ms by the clock";
    });
    probe.join();
}

} // namespace
} // namespace qilan::test
