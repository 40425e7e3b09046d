// The Windows backend of runCommandLine (the system calls are in win32/process_start.cpp).
#include "host/process_launcher.h"

#include "host/win32/process_start.h"

namespace qilan {

bool startDetachedProcess(const QString& program, const QStringList& args)
{
    return win32::startProcess(windowsCommandLine(program, args).toStdWString());
}

} // namespace qilan
