#pragma once
// Dropping one client connection from inside its handler, before any reply byte,
// so that the client sees a site that closes on it.
#include <string>

namespace qilan::sim {

// Shuts down the accepted socket whose peer is remoteAddr:remotePort on localPort.
// False when no such socket is found.
bool abortConnection(const std::string& remoteAddr, int remotePort, int localPort);

} // namespace qilan::sim
