/*
 * Builds the shared record on the first call to Plat().
 */
#include "platform/platform.h"

namespace platform {

Platform& Plat() {
  static Platform p{&RealFileSystem(), &SystemClock(), &RealProcessRunner(), &HeadlessDesktop()};
  return p;
}

}  // namespace platform
