/*
 * Recognises a protected value by its prefix alone, without decoding it.
 */
#include "host/data_protection.h"

namespace qilan {

bool isProtectedValue(const Text& value)
{
    return std::string_view(value).starts_with(kProtectedValuePrefix);
}

} // namespace qilan
