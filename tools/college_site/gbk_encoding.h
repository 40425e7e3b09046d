#pragma once
// The publisher's notice pages are GBK; the site itself writes UTF-8.
#include <string>

namespace qilan::sim {

// GBK bytes of a UTF-8 text; a character without a GBK form becomes "?".
std::string utf8ToGbkBytes(const std::string& utf8);

} // namespace qilan::sim
