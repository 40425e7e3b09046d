#pragma once
// What every benchmark here shares: medians of repeated runs, knobs from the
// environment, and the printed table, in which each figure stands beside a baseline
// measured in the same run and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qilan::bench {

inline int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : fallback;
}

// Repetitions of every timed run: QILAN_BENCH_REPS, 15 unless set.
inline int repetitions()
{
    return envInt("QILAN_BENCH_REPS", 15);
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall time of one run of f in milliseconds.
template <class F> double timeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return secondsSince(start) * 1000.0;
}

// Median wall time of f in milliseconds over `runs` runs, after one run that is not counted.
template <class F> double medianMs(int runs, F&& f)
{
    f();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(timeMs(f));
    }
    return median(times);
}

inline std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

inline std::string ms(double value)
{
    if (value < 0.1) {
        return format("%.1f µs", value * 1000);
    }
    return format(value < 10 ? "%.2f ms" : value < 100 ? "%.1f ms" : "%.0f ms", value);
}

inline std::string ratio(double value, double baseline)
{
    return baseline > 0 ? format("%.2f×", value / baseline) : std::string("–");
}

// A Markdown table, printed when complete so that its columns line up.
class Table {
public:
    Table(std::string title, std::vector<std::string> columns)
        : m_title(std::move(title)), m_columns(std::move(columns))
    {
    }
    void add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    void note(std::string line) { m_notes.push_back(std::move(line)); }

    void print() const
    {
        std::vector<std::size_t> widths;
        for (const std::string& c : m_columns) {
            widths.push_back(displayWidth(c));
        }
        for (const auto& row : m_rows) {
            for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
                widths[i] = std::max(widths[i], displayWidth(row[i]));
            }
        }
        std::printf("\n### %s\n\n", m_title.c_str());
        printRow(m_columns, widths);
        std::string rule = "|";
        for (std::size_t w : widths) {
            rule += std::string(w + 2, '-') + "|";
        }
        std::printf("%s\n", rule.c_str());
        for (const auto& row : m_rows) {
            printRow(row, widths);
        }
        for (const std::string& n : m_notes) {
            std::printf("\n%s\n", n.c_str());
        }
        std::fflush(stdout);
    }

private:
    // Columns are padded by what a terminal shows: a CJK character takes two cells, "×" one.
    static std::size_t displayWidth(const std::string& s)
    {
        std::size_t width = 0;
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            width += len == 3 && c >= 0xE3 ? 2 : 1;
            i += len;
        }
        return width;
    }

    static void printRow(const std::vector<std::string>& row, const std::vector<std::size_t>& widths)
    {
        std::string line = "|";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < row.size() ? row[i] : std::string();
            line += " " + cell + std::string(widths[i] - displayWidth(cell), ' ') + " |";
        }
        std::printf("%s\n", line.c_str());
    }

    std::string m_title;
    std::vector<std::string> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    std::vector<std::string> m_notes;
};

} // namespace qilan::bench
