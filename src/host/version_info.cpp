// Builds outside Windows carry no version resource; the build stamps the version in.
// Windows reads the resource in version_info_win.cpp.
#include "host/version_info.h"

namespace qilan {

Text ownFileVersion()
{
    return Text(QILAN_VERSION);
}

} // namespace qilan
