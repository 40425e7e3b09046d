// Detached start on POSIX systems; Windows has process_launcher_win.cpp.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qilan {

// QProcess reports whether the program could be executed and lets go of it at once;
// the detached child is reaped by init, and nothing of ours waits for it to end.
bool startDetachedProcess(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

} // namespace qilan
