// FileVersion from the executable's own version resource (the system calls are in
// win32/version_info.cpp).
#include "host/version_info.h"

#include "host/win32/version_info.h"
#include "text/codepage.h"

#include <QString>

namespace qilan {

Text ownFileVersion()
{
    const std::wstring path = win32::ownModulePath();
    if (path.empty()) {
        return Text();
    }
    return fromQString(QString::fromStdWString(win32::fileVersion(path)));
}

} // namespace qilan
