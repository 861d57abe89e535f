// Network start and stop as engine start-up sees them (sockets and HTTP
// arrive with the network work).
#pragma once

namespace qv {

void ResetNetworkTable();
void EndNetwork();

}  // namespace qv
