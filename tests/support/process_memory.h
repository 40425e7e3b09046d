#pragma once
// What /proc says about a program and the helper processes its browser engine starts:
// which processes make up its tree, their CPU time and memory, and the peak resident
// size of this process. The benchmarks watch a program they started; the soak and the
// hostile-peer tests watch themselves.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qilan::test {

namespace detail {

// The value of a "Key:   1234 kB" line of a /proc file, when the line has that key.
inline bool kibField(const std::string& line, std::string_view key, long& value)
{
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') {
        return false;
    }
    value = std::atol(line.c_str() + key.size() + 1);
    return true;
}

inline std::string procFile(int pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

} // namespace detail

struct ProcessStat {
    int pid = 0;
    int ppid = 0;
    int pgrp = 0;
    double cpuSeconds = 0; // utime + stime
};

inline std::optional<ProcessStat> readStat(int pid)
{
    std::ifstream file(detail::procFile(pid, "stat"));
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses; the fields start after its last ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) {
        f.push_back(s);
    }
    if (f.size() < 13) {
        return std::nullopt;
    }
    // f[0] is field 3 (state): ppid 4, pgrp 5, utime 14, stime 15.
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    ProcessStat stat;
    stat.pid = pid;
    stat.ppid = std::atoi(f[1].c_str());
    stat.pgrp = std::atoi(f[2].c_str());
    stat.cpuSeconds = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / ticks;
    return stat;
}

// root and its descendants, and the members of the process group root leads with theirs.
// Parent links alone lose helpers of the engine: a zygote started through a launcher that
// forks twice is handed to init (or to a subreaper) and no longer descends from root, yet
// it keeps root's process group. So a watched program leads a group of its own (the
// benchmarks spawn it so, the soak makes itself one). A root that only shares a group
// (a shell's, ctest's) gets its descendants alone: that group's other members are not its.
inline std::map<int, ProcessStat> processTree(int root)
{
    std::map<int, ProcessStat> all;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) {
                continue;
            }
            if (const std::optional<ProcessStat> stat = readStat(pid)) {
                all[pid] = *stat;
            }
        }
        ::closedir(proc);
    }
    std::map<int, ProcessStat> tree;
    for (const auto& [pid, stat] : all) {
        // The listing is not one snapshot: a parent read after its pid was reused could
        // close a loop, so no walk goes further than there are processes.
        std::size_t steps = 0;
        for (auto p = all.find(pid); p != all.end() && p->first > 1 && steps++ < all.size();
             p = all.find(p->second.ppid)) {
            if (p->first == root || p->second.pgrp == root) {
                tree[pid] = stat;
                break;
            }
        }
    }
    return tree;
}

// The file the process runs, empty when it is gone or not ours to look at.
inline std::string executableOf(int pid)
{
    char path[4096];
    const ssize_t length = ::readlink(detail::procFile(pid, "exe").c_str(), path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// In KiB, from one reading of smaps_rollup. PSS counts a shared page once, split among all
// its users, which may be processes outside the tree (another program on the same
// libraries); its anonymous part (heaps, the engine's caches) is shared, if at all, only
// within the tree.
struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
    long anonKiB = 0;
};

inline Memory memoryOf(int pid)
{
    Memory m;
    std::ifstream file(detail::procFile(pid, "smaps_rollup"));
    for (std::string line; std::getline(file, line);) {
        detail::kibField(line, "Rss", m.rssKiB);
        detail::kibField(line, "Pss", m.pssKiB);
        detail::kibField(line, "Pss_Anon", m.anonKiB);
    }
    return m;
}

inline Memory treeMemory(int root)
{
    Memory sum;
    for (const auto& [pid, stat] : processTree(root)) {
        const Memory m = memoryOf(pid);
        sum.rssKiB += m.rssKiB;
        sum.pssKiB += m.pssKiB;
        sum.anonKiB += m.anonKiB;
    }
    return sum;
}

// The peak resident size of this process since it started or since the last resetPeakRss().
inline long peakRssKiB()
{
    std::ifstream file("/proc/self/status");
    long value = 0;
    for (std::string line; std::getline(file, line);) {
        if (detail::kibField(line, "VmHWM", value)) {
            break;
        }
    }
    return value;
}

inline void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace qilan::test
