#pragma once
// The blocking page fetch every site and notice read goes through.
#include <chrono>
#include <cstddef>
#include <string>

namespace qilan {

// A hanging or endless site must not freeze the window for good.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds stallTimeout; // no body byte for this long ends the fetch
    std::size_t maxBodyBytes;
};
FetchLimits defaultFetchLimits();
FetchLimits currentFetchLimits();
void setFetchLimits(const FetchLimits& limits); // tests shorten them

// GET of the address; the whole body whatever the status, empty bytes on any failure
// (a read failing inside the body yields what was read).
std::string fetchPage(const std::string& address);

} // namespace qilan
