/*
 * Declares the accessor that hands out the main window's description as a read-only reference.
 */
#pragma once
#include "toolkit/window_description.h"

namespace qilan {

const WindowDescription& mainWindowDescription();

} // namespace qilan
