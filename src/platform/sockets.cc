#include "platform/sockets.h"

#include <sys/socket.h>

namespace platform {

void ListenAlone(int fd) {
  int yes = 1, no = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &no, sizeof no);
}

}  // namespace platform
