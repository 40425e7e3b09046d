// The /proc reading the benchmarks and the soak share, on a process tree made here: a
// program leading its own group, its child and grandchild, and a helper started through a
// launcher that forks twice and leaves, as the engine's zygote can be, so that the helper
// descends from the program no more and keeps only its process group.
#include "support/process_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace qilan::test {
namespace {

enum Role { Root, Child, Grandchild, Helper, HelperChild, Outsider, kRoles };
constexpr const char* kRoleNames[kRoles] = {"root", "child", "grandchild", "helper", "helper's child", "outsider"};

// Private anonymous memory each member writes to: counted in full by its RSS, PSS and
// anonymous PSS alike. The outsider's is the largest, so that counting it cannot hide.
constexpr long kWrittenMiB[kRoles] = {0, 0, 8, 16, 4, 24};

struct Report {
    int role;
    int pid;
};

// The tree lives until the family is destroyed: every member waits for the end of file
// of the release pipe, so none outlives this process even when a test fails.
class Family {
public:
    Family()
    {
        if (::pipe2(m_report, O_CLOEXEC) != 0 || ::pipe2(m_release, O_CLOEXEC) != 0) {
            return;
        }
        spawn(Root, [this] {
            ::setpgid(0, 0);
            spawn(Child, [this] { spawn(Grandchild, {}); });
            const pid_t launcher = ::fork();
            if (launcher == 0) {
                spawn(Helper, [this] { spawn(HelperChild, [] { ::setpgid(0, 0); }); });
                ::_exit(0);
            }
            ::waitpid(launcher, nullptr, 0);
        });
        // Handed away too, but from this process's group, not the root's.
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            spawn(Outsider, {});
            ::_exit(0);
        }
        ::waitpid(launcher, nullptr, 0);
    }

    ~Family()
    {
        ::close(m_release[1]);
        ::close(m_release[0]);
        ::close(m_report[0]);
        ::close(m_report[1]);
        // Orphans come to this process (the subreaper), so no child left means no member left.
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }

    // Waits until every member has set itself up; the names of those that did not, if any.
    std::string awaitMembers(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pids.size() < kRoles && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_report[0], POLLIN, 0};
            Report report{};
            if (::poll(&p, 1, 50) > 0 && ::read(m_report[0], &report, sizeof report) == sizeof report) {
                m_pids[report.role] = report.pid;
            }
        }
        std::string missing;
        for (int role = 0; role < kRoles; ++role) {
            if (m_pids.count(role) == 0) {
                missing += std::string(missing.empty() ? "" : ", ") + kRoleNames[role];
            }
        }
        return missing;
    }

    int pid(int role) const { return m_pids.at(role); }

    std::set<int> pids(const std::set<Role>& roles) const
    {
        std::set<int> out;
        for (const Role role : roles) {
            out.insert(pid(role));
        }
        return out;
    }

private:
    // Forks a member that runs `setUp`, writes to its memory, reports and then waits.
    pid_t spawn(Role role, const std::function<void()>& setUp)
    {
        const pid_t pid = ::fork();
        if (pid != 0) {
            return pid;
        }
        ::close(m_release[1]); // only the test may hold it, or the end of file never comes
        if (setUp) {
            setUp();
        }
        const std::size_t bytes = static_cast<std::size_t>(kWrittenMiB[role]) << 20;
        if (bytes > 0) {
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) {
                ::_exit(1);
            }
            std::memset(memory, 0x5a, bytes);
        }
        const Report report{role, static_cast<int>(::getpid())};
        if (::write(m_report[1], &report, sizeof report) != sizeof report) {
            ::_exit(1);
        }
        char byte;
        while (::read(m_release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    int m_report[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    std::map<int, int> m_pids;
};

std::set<int> keysOf(const std::map<int, ProcessStat>& tree)
{
    std::set<int> keys;
    for (const auto& [pid, stat] : tree) {
        keys.insert(pid);
    }
    return keys;
}

class ProcessTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Orphans come here rather than to init, which need not reap them: the helper's new
        // parent is then known, outside the root's descent, and it is reaped at the end.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        s_family = std::make_unique<Family>();
        s_missing = s_family->awaitMembers(std::chrono::seconds(10));
    }
    static void TearDownTestSuite() { s_family.reset(); }

    void SetUp() override { ASSERT_EQ(s_missing, "") << "members that never set themselves up"; }

    static int pid(Role role) { return s_family->pid(role); }

    static std::unique_ptr<Family> s_family;
    static std::string s_missing;
};

std::unique_ptr<Family> ProcessTreeTest::s_family;
std::string ProcessTreeTest::s_missing;

TEST_F(ProcessTreeTest, helperHandedAwayKeepsOnlyTheRootsGroup)
{
    // What the family must look like for the other tests to mean anything.
    const std::optional<ProcessStat> helper = readStat(pid(Helper));
    ASSERT_TRUE(helper.has_value());
    EXPECT_EQ(helper->ppid, ::getpid());
    EXPECT_EQ(helper->pgrp, pid(Root));
    const std::optional<ProcessStat> grandchild = readStat(pid(Grandchild));
    ASSERT_TRUE(grandchild.has_value());
    EXPECT_EQ(grandchild->ppid, pid(Child));
    EXPECT_EQ(grandchild->pgrp, pid(Root));
    const std::optional<ProcessStat> helperChild = readStat(pid(HelperChild));
    ASSERT_TRUE(helperChild.has_value());
    EXPECT_EQ(helperChild->ppid, pid(Helper));
    EXPECT_EQ(helperChild->pgrp, pid(HelperChild));
}

TEST_F(ProcessTreeTest, takesTheGroupOnlyOfARootThatLeadsIt)
{
    struct Case {
        Role root;
        std::set<Role> members;
        const char* why;
    };
    const Case cases[] = {
        {Root,
         {Root, Child, Grandchild, Helper, HelperChild},
         "leads its group: the helper handed away counts, and so does what the helper started in a group of "
         "its own; the outsider handed away from another group does not"},
        {Child, {Child, Grandchild}, "shares the root's group without leading it: its descendants alone"},
        {Helper, {Helper, HelperChild}, "its parent is not in its tree"},
        {Outsider, {Outsider}, "no descendants, leads no group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kRoleNames[c.root]) + ": " + c.why);
        const std::map<int, ProcessStat> tree = processTree(pid(c.root));
        EXPECT_EQ(keysOf(tree), s_family->pids(c.members));
        for (const auto& [member, stat] : tree) {
            const std::optional<ProcessStat> direct = readStat(member);
            ASSERT_TRUE(direct.has_value());
            EXPECT_EQ(stat.pid, member);
            EXPECT_EQ(stat.ppid, direct->ppid);
            EXPECT_EQ(stat.pgrp, direct->pgrp);
        }
    }
}

TEST_F(ProcessTreeTest, countsTheMemoryOfEveryMember)
{
    long writtenKiB = 0;
    for (const Role role : {Root, Child, Grandchild, Helper, HelperChild}) {
        SCOPED_TRACE(kRoleNames[role]);
        const Memory m = memoryOf(pid(role));
        EXPECT_GT(m.pssKiB, 0);
        EXPECT_LE(m.pssKiB, m.rssKiB);
        EXPECT_LE(m.anonKiB, m.pssKiB);
        EXPECT_GE(m.anonKiB, kWrittenMiB[role] * 1024);
        writtenKiB += kWrittenMiB[role] * 1024;
    }
    const Memory tree = treeMemory(pid(Root));
    EXPECT_GE(tree.anonKiB, writtenKiB) << "the helper's memory is missing";
    EXPECT_LT(tree.anonKiB, writtenKiB + kWrittenMiB[Outsider] * 1024) << "more than the members wrote";
    EXPECT_LE(tree.anonKiB, tree.pssKiB);
    EXPECT_LE(tree.pssKiB, tree.rssKiB);
}

TEST(GoneProcessTest, hasNoTreeAndNoFigures)
{
    // A process may end between the listing and the reading; it then adds nothing.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    EXPECT_FALSE(readStat(pid).has_value());
    EXPECT_TRUE(processTree(pid).empty());
    const Memory m = memoryOf(pid);
    EXPECT_EQ(m.rssKiB + m.pssKiB + m.anonKiB, 0);
    EXPECT_EQ(executableOf(pid), "");
}

double cpuSecondsOfThisProcess()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(ProcessStatTest, cpuTimeIsUserAndSystemTime)
{
    volatile unsigned long spin = 0;
    while (cpuSecondsOfThisProcess() < 0.1) {
        spin = spin + 1;
    }
    const double before = cpuSecondsOfThisProcess();
    const std::optional<ProcessStat> stat = readStat(static_cast<int>(::getpid()));
    const double after = cpuSecondsOfThisProcess();
    ASSERT_TRUE(stat.has_value());
    // Clock ticks truncate it by up to one tick.
    EXPECT_GE(stat->cpuSeconds, before - 0.03);
    EXPECT_LE(stat->cpuSeconds, after + 0.01);
}

TEST(ExecutableTest, isTheFileTheProcessRuns)
{
    // The soak leaves the simulated site out of its figures by this path.
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    const std::string self = executableOf(static_cast<int>(::getpid()));
    ASSERT_NE(self, "");
    ASSERT_NE(self, sleep);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string seen = executableOf(pid);
    while (seen == self && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // until the exec is done
        seen = executableOf(pid);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(seen, sleep);
}

TEST(PeakRssTest, keepsThePeakUntilReset)
{
    constexpr std::size_t kBytes = std::size_t(32) << 20;
    resetPeakRss();
    const long start = peakRssKiB();
    ASSERT_GT(start, 0);
    void* memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memset(memory, 0x5a, kBytes);
    ::munmap(memory, kBytes);
    const long peak = peakRssKiB();
    EXPECT_GE(peak - start, 28 * 1024) << "the peak did not outlast the memory";
    resetPeakRss();
    EXPECT_LE(peakRssKiB(), peak - 28 * 1024) << "the reset kept the old peak";
}

} // namespace
} // namespace qilan::test
