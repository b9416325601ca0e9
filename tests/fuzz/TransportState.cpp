// The flash library's transport compiled here, for ForgetSecureFlash.
#include "flash/transport.cpp"

#include "tests/fuzz/DiscoveryState.h"

void ForgetSecureFlash()
{
    ReleaseSecureFlash();
    FillBytes(&g_secure, 0, sizeof g_secure);
    g_secureQueried = false;
    g_secureOffered = false;
}
