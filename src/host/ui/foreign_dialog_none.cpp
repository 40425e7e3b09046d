// Outside Windows other programs' boxes share no dialog class that a search could
// name, so only the program's own boxes are answered.
#include "host/dialog_finder.h"

namespace qilan {

bool pressForeignDialogButton(const Text& /*title*/, const Text& /*caption*/, QPoint /*point*/)
{
    return false;
}

} // namespace qilan
