#pragma once
// What /proc says about the memory of this process and of the browser engine's helper
// processes it started, and the trend of a series of such samples.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qilan::soak {

// A "Key:   1234 kB" line of a /proc status-like file, in KiB; 0 when missing.
inline long procKiB(const std::string& file, const char* key)
{
    std::ifstream in(file);
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

inline long rssKiB(int pid)
{
    return procKiB("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// The peak resident size of this process since the last resetPeakRss().
inline long peakRssKiB()
{
    return procKiB("/proc/self/status", "VmHWM");
}

inline void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Proportional set size: pages shared between the processes count once, split among them.
inline long pssKiB(int pid)
{
    return procKiB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
}

inline int parentOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name may hold spaces and parentheses; the fields start after its last ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    return ppid;
}

inline std::string executableOf(int pid)
{
    char path[4096];
    const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// root and every process descended from it.
inline std::vector<int> processTree(int root)
{
    std::map<int, int> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            if (const int pid = std::atoi(entry->d_name); pid > 0) {
                parents[pid] = parentOf(pid);
            }
        }
        ::closedir(proc);
    }
    std::vector<int> tree{root};
    std::set<int> inTree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parents) {
            if (inTree.count(ppid) != 0 && inTree.insert(pid).second) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    return tree;
}

// Least-squares slope of y over x; 0 with fewer than two distinct x.
inline double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return 0;
    }
    double mx = 0;
    double my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0;
    double sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

} // namespace qilan::soak
