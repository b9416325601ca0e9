// libgcrypt, initialised once per process before its first use. libgcrypt must be told that its
// set-up is done before any other call; whoever in the process uses it first (the firmware's
// capsule check, zlcapsule's signing) does so here.
#pragma once

namespace sim {

// BoardError when the libgcrypt found at run time is older than the one built against.
void initializeGcrypt();

} // namespace sim
