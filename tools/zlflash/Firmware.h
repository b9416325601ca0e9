// The firmware the tool reads for itself, beside the library's calls: the installed flash through
// the board's memory-mapped flash window (the window the library reads it through), the ROM image
// of a capsule or a plain ROM file, and the version block in FV_BB of either, found the way the
// library finds it.
#pragma once

#include "tools/zlflash/Report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlflash {

namespace Firmware {

// The flash part, and so a ROM image: offset X in the image is offset X in the flash.
constexpr uint32_t kFlashSize = 0x1000000;

// A copy of the installed 16 MiB, read through the flash window; ToolError when the board's driver
// does not map it.
std::vector<uint8_t> installed();
// The same, or nothing when the window is not mapped.
std::optional<std::vector<uint8_t>> readInstalled();

// The ROM image inside a capsule buffer (Session::capsuleBuffer): the 16 MiB at the header's ROM
// image offset.
std::vector<uint8_t> romOfCapsule(const std::vector<uint8_t> &capsule);

// A file given to compare with the flash: a ROM image (a file of exactly 16 MiB) or a capsule,
// which must be as long as its header says and hold its whole ROM image.
struct ImageFile {
    std::vector<uint8_t> rom;
    bool capsule = false;
    uint32_t romOffset = 0; // in the capsule
};
// ToolError when the file cannot be read or is neither.
ImageFile readImageFile(const std::string &path);

// The version block's fields: the identity the library checks and the version the firmware
// carries.
struct Version {
    uint32_t offset = 0; // of "$BOOTEFI$" in the flash
    std::string model;
    std::string customer;
    std::string projectCode;
    std::string version;
    std::string date;
    bool refusesUpdate = false;
};
// The version block of a 16 MiB image, or nothing when its FV_BB holds none.
std::optional<Version> version(const std::vector<uint8_t> &rom);
// The installed firmware's, or nothing when it has none or the window is not mapped.
std::optional<Version> installedVersion();

// How two version blocks stand: by the BIOS version text, split at its dots into parts, each
// part compared as a number when both are digits ("1.9" before "1.10") and as text otherwise (a
// missing part before any other); with the same version, by the release date ("MM/DD/YYYY", read
// as year, month, day; a date that is not of that form compares as equal). Negative when `a` is
// older than `b`, 0 when it is the same firmware, positive when it is newer.
int compare(const Version &a, const Version &b);
// "1.20 (01/16/2023)": a version as the guard's messages name it, as info and check show it.
std::string versionName(const Version &v);

Report::Json versionJson(const std::optional<Version> &version);
// The fields one a line under a heading line, in one column per version given ("installed",
// "capsule").
std::string versionText(const std::vector<std::pair<const char *, std::optional<Version>>> &columns);

} // namespace Firmware

} // namespace zlflash
