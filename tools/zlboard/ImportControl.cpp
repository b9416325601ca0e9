// The import of a recording as the Windows ZLIO.dll's control function: zlhub.exe replays a
// recording on its own board without a profile named, and the import needs the simulator's classes,
// which under Windows live inside the simulator's driver library alone.
#define ZLSIM_API ZL_EXPORT
#include "zlsim/control.h"

#include "tools/zlboard/ProfileImport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

extern "C" ZL_EXPORT int ZlsimImportRecording(const char *recordingPath, const char *profilePath, char *error,
                                              uint32_t errorSize)
{
    std::string message;
    try {
        if (recordingPath == nullptr || profilePath == nullptr)
            throw std::invalid_argument("the recording and the profile must both be named");
        zlboard::ProfileImport::write(zlboard::Recording::read(recordingPath), profilePath, std::nullopt, {},
                                      "zlhub");
    } catch (const std::exception &e) {
        message = e.what();
        if (message.empty())
            message = "the import failed and gave no reason";
    }
    if (error != nullptr && errorSize != 0) {
        std::replace(message.begin(), message.end(), '\n', ' ');
        const std::size_t n = std::min<std::size_t>(message.size(), errorSize - 1);
        std::memcpy(error, message.data(), n);
        error[n] = 0;
    }
    return message.empty() ? 1 : 0;
}
