#pragma once
// The program's own file version, compared with the version the notice page announces.
#include "text/text.h"

namespace qilan {

// The FileVersion of the executable's version resource ("1.0.0.0"); the empty text
// when it has none or it cannot be read. Elsewhere the version the build stamps in.
Text ownFileVersion();

} // namespace qilan
