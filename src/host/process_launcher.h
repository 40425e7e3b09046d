#pragma once
// Starting other programs (the system's shutdown command, a second copy of ourselves).
// The program and its arguments are handed over as they are, without any shell.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qilan {

// Starts program with args detached, its window shown normally, and waits up to
// 1000 ms for it to have started (on Windows: to become idle), never for it to end.
// Returns whether the start succeeded.
bool runCommandLine(const QString& program, const QStringList& args = {});

// The launcher runCommandLine hands every start to; an empty one means the system's.
using CommandLineLauncher = std::function<bool(const QString& program, const QStringList& args)>;
// Returns the launcher that was installed before.
CommandLineLauncher setCommandLineLauncher(CommandLineLauncher launcher);

// While it lives, runCommandLine starts nothing and records each call instead, so a
// test can check the shutdown command without shutting the machine down.
class CommandLineRecorder {
public:
    struct Call {
        QString program;
        QStringList args;
    };

    explicit CommandLineRecorder(bool result = true);
    ~CommandLineRecorder();
    CommandLineRecorder(const CommandLineRecorder&) = delete;
    CommandLineRecorder& operator=(const CommandLineRecorder&) = delete;

    const std::vector<Call>& calls() const { return m_calls; }

private:
    std::vector<Call> m_calls;
    CommandLineLauncher m_previous;
};

// The Windows command line for program and args: each part quoted only when it is
// empty or holds a blank or a double quote, with backslashes and quotes escaped so
// that the C runtime's splitting gives the parts back.
QString windowsCommandLine(const QString& program, const QStringList& args);

} // namespace qilan
