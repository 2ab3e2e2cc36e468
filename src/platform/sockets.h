// Options of the listening sockets of the tools that serve HTTP.
#pragma once

namespace platform {

// Makes the listening socket `fd` (not yet bound) its address's only
// listener: SO_REUSEADDR, so that a restart binds at once over connections
// still in TIME_WAIT, and never SO_REUSEPORT, so that a second program
// binding the same address and port fails (EADDRINUSE) instead of sharing
// the connections with the first at random.
void ListenAlone(int fd);

}  // namespace platform
