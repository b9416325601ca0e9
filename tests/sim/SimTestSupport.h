// Fixtures shared by the simulator's tests: the board as it ships, a small board profile and a
// profile file that removes itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/core/DefaultProfile.h"
#include "sim/core/Json.h"

#if defined(_WIN32)
#include <process.h>
// The process id keeps temporary file names apart when several test programs run at once.
#define ZL_TEST_PID _getpid()
#else
#include <unistd.h>
#define ZL_TEST_PID getpid()
#endif

namespace simtest {

// GBL_STS in the PM1 status register (ACPI "PM1 Event Grouping"): raised when the firmware releases
// a global lock whose pending bit the OS set.
inline constexpr uint16_t kGblSts = 0x0020;

// The GUID of the firmware's Setup variable and of the board vendor's setup variables beside it.
inline constexpr const char *kSetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

// The profile of the board as it ships, as the library boots it without a profile file.
inline sim::Json defaultProfile()
{
    return sim::Json::parse(std::string(sim::defaultProfileText()));
}

// Two RAM regions with a gap between them, a 64 KiB allocation window, a few MSRs and leaves.
inline sim::Json smallProfile()
{
    // RAM covers 0x0 to 0xFFFFF and 0x7FD00000 to 0x7FDFFFFF. The window's last address is
    // inclusive. Tests add their own device sections.
    return sim::Json::parse(R"({
        "board": { "name": "test board" },
        "memory": {
            "ram": [
                { "name": "low", "base": "0x0", "length": "0x100000" },
                { "name": "reserved", "base": "0x7FD00000", "length": "0x100000" }
            ],
            "allocationWindow": { "base": "0x10000000", "last": "0x1000FFFF" }
        },
        "msrs": { "0x1A0": "0x0000000000850089", "0x1AD": "0x393939393A3A3C3C" },
        "cpuid": {
            "0x0": ["0x20", "0x756E6547", "0x6C65746E", "0x49656E69"],
            "0x7/0": [1, 2, 3, 4],
            "0x7/1": [5, 6, 7, 8]
        }
    })");
}

class TempProfile {
  public:
    explicit TempProfile(const std::string &text) { create(text); }
    // Without this overload a string literal would convert equally well to std::string and to
    // Json, and the call would be ambiguous.
    explicit TempProfile(const char *text) { create(text); }
    explicit TempProfile(const sim::Json &profile) { create(profile.dump(2)); }
    ~TempProfile()
    {
        // The error_code form does not throw if the file is already gone.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would delete the file while the original still uses it.
    TempProfile(const TempProfile &) = delete;
    TempProfile &operator=(const TempProfile &) = delete;

    const std::string &path() const { return path_; }

  private:
    void create(const std::string &text)
    {
        // Atomic, so each object in the process gets its own number, even across threads.
        static std::atomic<unsigned> serial;
        path_ = (std::filesystem::temp_directory_path() /
                 ("zlsim-" + std::to_string(ZL_TEST_PID) + "-" + std::to_string(serial++) + ".json"))
                    .string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is used.
        std::ofstream(path_, std::ios::binary) << text;
    }

    std::string path_;
};

} // namespace simtest
