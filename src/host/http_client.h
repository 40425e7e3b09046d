#pragma once
// The page fetch every site and notice read goes through. A fetch made on the GUI thread
// waits there while dispatching events, like the program's other waits: the window keeps
// painting and its timers and buttons keep working, so a handler that fetches must expect
// other handlers to run inside it.
#include <chrono>
#include <cstddef>
#include <string>

namespace qilan {

// A hanging or endless site must not hold a handler for good.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds stallTimeout; // no body byte for this long ends the fetch
    std::size_t maxBodyBytes;
    // The whole fetch, however the site trickles its bytes.
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(40);
};
FetchLimits defaultFetchLimits();
FetchLimits currentFetchLimits();
void setFetchLimits(const FetchLimits& limits); // tests shorten them

// GET of the address; the whole body whatever the status, empty bytes on any failure
// (a read failing inside the body yields what was read). On the thread that runs the
// application's event loop the transfer runs on a worker thread while this one dispatches
// events; anywhere else it runs in the caller. When the program ends during the wait, the
// transfer is abandoned and the fetch yields what had arrived.
std::string fetchPage(const std::string& address);

} // namespace qilan
