// Network handles: start-up empties the table, engine end closes every
// connection. Sockets and HTTP are added by the network work.
#include "network/network.h"

namespace qv {

void ResetNetworkTable() {}
void EndNetwork() {}

}  // namespace qv
