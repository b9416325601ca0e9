#include "sim/firmware/GcryptLibrary.h"

#include <mutex>
#include <string>

#include <gcrypt.h>

#include "sim/core/BoardError.h"

namespace sim {

void initializeGcrypt()
{
    static std::once_flag once;
    static const char *found = nullptr;
    std::call_once(once, [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            found = gcry_check_version(nullptr);
            return;
        }
        found = gcry_check_version(GCRYPT_VERSION);
        if (found == nullptr)
            return;
        // Only public keys and digests pass through the firmware; zlcapsule's private key lives in
        // a file the user keeps, so libgcrypt's locked secure memory buys nothing here.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
    if (found == nullptr)
        throw BoardError(std::string("libgcrypt is older than ") + GCRYPT_VERSION +
                         ", which the simulator was built with");
}

} // namespace sim
