#pragma once
// The program's command line: the options it takes, what one run asks for, and the
// texts --help and --version print.
#include <QString>
#include <QStringList>

namespace qilan {

struct CommandLine {
    enum class Action {
        Run,     // the windows
        Probe,   // --probe-site: the site's values, no window
        Help,    // --help
        Version, // --version
        Misuse,  // an option the program does not know, or one without its value
    };
    Action action = Action::Run;
    QString settingsPath; // absolute; empty for the usual places
    QString probeStudentNumber;
    QString error; // what was wrong, for Misuse
    // The arguments after the program, with --settings's path made absolute: a restarted
    // instance finds the same file although it starts in the run directory.
    QStringList restartArguments;
};

// args[0] is the program itself. A relative --settings path means the caller's directory,
// which is the current one only until start-up moves to the run directory: it is resolved
// here, once, against currentDirectory.
CommandLine parseCommandLine(const QStringList& args, const QString& currentDirectory);

// Every option with what it does, for --help and for a misused command line.
QString usageText();
// "qilan-study 1.0.0.0": the name and the version the update check compares.
QString versionText();

} // namespace qilan
