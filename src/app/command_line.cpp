/*
 * Reads the argument list in one pass into a CommandLine: values are stored as they are met, while
 * help, version and probe are only noted as flags. The action is chosen after the loop, once the
 * whole list is known. Misuse is the exception and returns from inside the loop with its error
 * text. The same pass builds restartArguments, so a restarted instance is asked for the same
 * thing.
 */
#include "app/command_line.h"

#include "host/version_info.h"
#include "text/codepage.h"

#include <QDir>

namespace qilan {

namespace {

const QLatin1String kSettings("--settings");
const QLatin1String kProbeSite("--probe-site");
const QLatin1String kHelp("--help");
const QLatin1String kVersion("--version");

} // namespace

CommandLine parseCommandLine(const QStringList& args, const QString& currentDirectory)
{
    CommandLine line;
    bool help = false;
    bool version = false;
    bool probe = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Tested before anything is consumed, which keeps both args[++i] below in range. For
        // {program, "--settings"}, i is 1 and the size 2, so this is Misuse. The value itself is
        // not inspected: "--settings --help" takes "--help" as the path.
        if ((arg == kSettings || arg == kProbeSite) && !hasValue) {
            line.action = CommandLine::Action::Misuse;
            line.error = arg + QStringLiteral(" needs a value");
            return line;
        }
        line.restartArguments << arg;
        if (arg == kSettings) {
            const QString& path = args[++i];
            // An empty path has to stay empty, as that means the usual places; resolving it would
            // yield the directory instead. When the option is repeated, the last path wins.
            line.settingsPath = path.isEmpty() ? path : QDir(currentDirectory).absoluteFilePath(path);
            line.restartArguments << line.settingsPath;
        } else if (arg == kProbeSite) {
            probe = true;
            line.probeStudentNumber = args[++i];
            line.restartArguments << line.probeStudentNumber;
        } else if (arg == kHelp) {
            help = true;
        } else if (arg == kVersion) {
            version = true;
        } else {
            // Qt's own options (-platform, -style) are refused too: the program is started
            // from its desktop entry or a script, never with toolkit options.
            line.action = CommandLine::Action::Misuse;
            line.error = QStringLiteral("unknown option ") + arg;
            return line;
        }
    }
    // Help wins over version and version over probe, in whatever order they were given. With none
    // of them the action keeps its default, Run.
    if (help) {
        line.action = CommandLine::Action::Help;
    } else if (version) {
        line.action = CommandLine::Action::Version;
    } else if (probe) {
        line.action = CommandLine::Action::Probe;
    }
    return line;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: qilan-study [--settings PATH]\n"
        "       qilan-study --probe-site STUDENT_NUMBER [--settings PATH]\n"
        "       qilan-study --help | --version\n"
        "\n"
        "Studies the selected courses of the civil-servant online college in an embedded browser.\n"
        "\n"
        "Options:\n"
        "  --settings PATH              read the deployment settings from PATH instead of settings.ini\n"
        "                               beside the program (or in ~/.config/qilan-study/)\n"
        "  --probe-site STUDENT_NUMBER  without a window: send the site's kick request for the student\n"
        "                               number, print every value the windows would read from the site\n"
        "                               (one \"key: value\" line each) and exit\n"
        "  --help                       print this help and exit\n"
        "  --version                    print the program's name and version and exit\n");
}

QString versionText()
{
    return QStringLiteral("qilan-study ") + toQString(ownFileVersion());
}

} // namespace qilan
