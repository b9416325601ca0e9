#include "sim/devices/FlashChip.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "sim/core/AtomicFile.h"
#include "sim/core/BoardError.h"
#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"
#include "sim/core/ProfileError.h"
#include "sim/firmware/DefaultRom.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr const char *kImageKey = "image";
constexpr const char *kStuckBlocksKey = "stuckBlocks";
constexpr const char *kAlways = "always";
constexpr const char *kUpdateHistoryKey = "updateHistory";

// The path is made absolute first because a bare file name such as "a.json" has no parent folder
// of its own.
fs::path folderOf(const std::string &profilePath)
{
    if (profilePath.empty())
        return fs::current_path();
    return fs::absolute(fs::path(profilePath)).parent_path();
}

// weakly_canonical accepts paths whose last parts do not exist yet, which a profile about to be
// saved for the first time may not.
bool samePath(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

bool sameFile(const std::string &a, const std::string &b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return samePath(fs::absolute(a), fs::absolute(b));
}

// The image file a profile of its own gets: PROFILE-STEM.flash.bin beside it.
fs::path besideProfile(const std::string &profilePath)
{
    // "boards/a.json" gives "boards/a.flash.bin"; an empty profile path gives "board.flash.bin" in
    // the current folder.
    std::string stem = fs::path(profilePath).stem().string();
    return folderOf(profilePath) / ((stem.empty() ? std::string("board") : stem) + FlashChip::kImageSuffix);
}

// The image a profile reads and saves its flash to, for the image `named` (found at `path`) that
// its section names. A profile copied together with its image, as the two are meant to be copied
// (b.json and b.flash.bin from a.json and a.flash.bin), still names the original's saved image
// a.flash.bin: it is the copy's own b.flash.bin, so that an update of the copy never changes the
// original's flash. A copy whose own image is not there is refused, naming both, rather than left
// to share the original's. However the image is named (a bare name, ./a.flash.bin, an absolute
// path), the profile it is the image of is the one beside the image. An image named for a profile
// that is not beside it (a profile renamed with its image left as it was) stays the profile's own,
// as does any other name.
fs::path ownCopy(const fs::path &path, const std::string &named, const std::string &profilePath,
                 const ProfileNode &image)
{
    const std::string suffix = FlashChip::kImageSuffix;
    const std::string file = path.filename().string();
    if (profilePath.empty() || !file.ends_with(suffix) || file.size() == suffix.size())
        return path;
    const fs::path profile(profilePath);
    const fs::path own = besideProfile(profilePath);
    if (samePath(own, path))
        return path;
    // The profile the image is named for: its stem, with this profile's extension, beside the image.
    const fs::path original =
        path.parent_path() / (file.substr(0, file.size() - suffix.size()) + profile.extension().string());
    std::error_code error;
    if (!fs::is_regular_file(original, error) || sameFile(original.string(), profilePath))
        return path;
    if (fs::symlink_status(own, error).type() != fs::file_type::not_found)
        return own;
    image.failAt(image.key(), "\"" + named + "\"",
                 fmt::format("the profile's own flash image {}, which is missing: {} is the image of the "
                             "profile {} beside it, which two boards never share (copy it as {} with the "
                             "profile)",
                             own.string(), named,
                             samePath(original.parent_path(), folderOf(profilePath))
                                 ? original.filename().string()
                                 : original.string(),
                             own.filename().string()));
}

} // namespace

// Both buffers get their full size here and keep it, since the range checks elsewhere compare
// against kSize and not against the vectors.
FlashChip::FlashChip() : contents_(kSize, kErased), window_(kSize, kErased) {}

FlashChip::FlashChip(const ProfileNode &section, const std::string &profilePath) : FlashChip()
{
    originProfile_ = profilePath;
    if (section.has(kImageKey)) {
        ProfileNode image = section[kImageKey];
        if (!image.json().is_string() || image.string().empty())
            image.fail("\"default\" or the path of a 16 MiB image file");
        const std::string imageText = image.string();
        if (imageText == kDefaultImage) {
            std::vector<uint8_t> factory = buildDefaultRomImage();
            if (factory.size() != kSize)
                image.failAt(image.key(), fmt::format("a default image of 0x{:X} bytes", factory.size()),
                             fmt::format("an image of exactly 0x{:X} bytes (16 MiB)", kSize));
            contents_ = factory;
            window_ = std::move(factory);
            readStuckBlocks(section);
            readUpdateHistory(section);
            return;
        }
        fs::path path = fs::path(imageText);
        if (path.is_relative())
            path = folderOf(profilePath) / path;
        path = ownCopy(path, imageText, profilePath, image);
        // The profile names the file its flash was saved to (PROFILE-STEM.flash.bin beside it, once a
        // save wrote the cells): without it the flash is lost, so say which file was looked for.
        std::error_code error;
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
            image.failAt(
                image.key(), "\"" + imageText + "\"",
                fmt::format("the flash image {}, which is missing (a relative image path is found "
                            "beside the profile: copy the profile's{} image with it)",
                            fs::absolute(path).lexically_normal().string(),
                            imageText.ends_with(kImageSuffix) ? " " + std::string(kImageSuffix) : ""));
        // Read within the 16 MiB an image has, so that a device or a file of gigabytes (whose length
        // a 32-bit size_t would wrap) is refused rather than read.
        std::vector<uint8_t> bytes;
        try {
            bytes = readBoundedFile(path, kSize, "a flash image");
        } catch (const FileError &e) {
            image.failAt(image.key(), "\"" + imageText + "\"",
                         fmt::format("a readable image file ({})", e.what()));
        }
        if (bytes.size() != kSize)
            image.failAt(image.key(), fmt::format("\"{}\" of 0x{:X} bytes", imageText, bytes.size()),
                         fmt::format("an image of exactly 0x{:X} bytes (16 MiB)", kSize));
        contents_ = bytes;
        window_ = std::move(bytes);
        imageFile_ = fs::absolute(path).lexically_normal().string();
    }
    readStuckBlocks(section);
    readUpdateHistory(section);
}

void FlashChip::readUpdateHistory(const ProfileNode &section)
{
    if (!section.has(kUpdateHistoryKey))
        return;
    for (const ProfileNode &entry : section[kUpdateHistoryKey].elements()) {
        if (!entry.json().is_object())
            entry.fail("an update record: {\"time\", \"capsule\", \"sha256\", \"result\", ...}");
        auto text = [&](const char *key) {
            ProfileNode node = entry[key];
            if (!node.json().is_string())
                node.fail("a string");
            return node.string();
        };
        UpdateRecord record;
        record.time = text("time");
        record.capsule = text("capsule");
        record.sha256 = text("sha256");
        if (record.sha256.size() != 64 ||
            !std::all_of(record.sha256.begin(), record.sha256.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            entry["sha256"].fail("a SHA-256 digest: 64 lowercase hex digits");
        if (entry.has("version"))
            record.version = text("version");
        if (entry.has("date"))
            record.date = text("date");
        record.callerId = uint32_t(entry["callerId"].number(UINT32_MAX));
        record.flags = uint32_t(entry["flags"].number(UINT32_MAX));
        record.result = uint32_t(entry["result"].number(UINT32_MAX));
        record.eraseCount = entry["eraseCount"].number();
        record.writeCount = entry["writeCount"].number();
        record.skipCount = entry["skipCount"].number();
        record.failedCount = entry["failedCount"].number();
        history_.push_back(std::move(record));
    }
}

void FlashChip::readStuckBlocks(const ProfileNode &section)
{
    if (!section.has(kStuckBlocksKey))
        return;
    const std::string expected =
        fmt::format("{{\"offset\": a 4 KiB block's flash offset below 0x{:X}, \"failures\": a number or "
                    "\"always\"}}",
                    kSize);
    ProfileNode list = section[kStuckBlocksKey];
    for (const ProfileNode &entry : list.elements()) {
        if (!entry.json().is_object() || !entry.has("offset") || !entry.has("failures"))
            entry.fail(expected);
        uint64_t offset = entry["offset"].number(kSize - 1);
        if (offset % kBlockSize != 0)
            entry["offset"].fail("the flash offset of a 4 KiB block (a multiple of 0x1000)");
        if (stuck_.count(uint32_t(offset)) != 0)
            entry["offset"].fail("a block no other stuckBlocks entry names");
        // A number may go up to kForever - 1 only, so that no finite count can be mistaken for
        // "always".
        ProfileNode failures = entry["failures"];
        uint32_t count = 0;
        if (failures.json().is_string() && failures.string() == kAlways)
            count = kForever;
        else
            count = uint32_t(failures.number(kForever - 1));
        // The map never holds a zero: program would decrement it to UINT32_MAX, which is kForever,
        // and the block would stay stuck for good.
        if (count != 0)
            stuck_[uint32_t(offset)] = count;
    }
}

void FlashChip::settle(uint64_t offset, uint64_t length)
{
    if (offset >= kSize || length == 0)
        return;
    // The length is clipped in 64 bits before it is narrowed: 0x20 bytes at 0xFFFFF0 refresh only
    // the last 0x10.
    refreshWindow(uint32_t(offset), uint32_t(std::min<uint64_t>(length, kSize - offset)));
}

void FlashChip::refreshWindow(uint32_t offset, uint32_t length)
{
    std::memcpy(window_.data() + offset, contents_.data() + offset, length);
}

bool FlashChip::erase(uint32_t offset, uint32_t length)
{
    // Comparing length with kSize - offset avoids a 32-bit overflow of offset + length; it relies
    // on offset >= kSize having been ruled out just before.
    if (offset % kBlockSize != 0 || length % kBlockSize != 0 || offset >= kSize || length > kSize - offset)
        throw BoardError(fmt::format("flash erase of 0x{:X} bytes at 0x{:X} is not whole 4 KiB blocks of the "
                                     "chip",
                                     length, offset));
    if (!powered_)
        return false;
    auto first = contents_.begin() + std::ptrdiff_t(offset);
    auto last = first + std::ptrdiff_t(length);
    // Erasing blocks that are already blank leaves the flag alone, so it does not cause an image
    // to be written on save.
    if (std::any_of(first, last, [](uint8_t b) { return b != kErased; }))
        changed_ = true;
    std::fill(first, last, kErased);
    refreshWindow(offset, length);
    return true;
}

FlashChip::ProgramResult FlashChip::program(uint32_t offset, std::span<const uint8_t> data)
{
    if (offset >= kSize || data.size() > kSize - offset)
        throw BoardError(
            fmt::format("flash program of 0x{:X} bytes at 0x{:X} runs past the chip", data.size(), offset));
    // Returning before the loop means an unpowered attempt uses up none of a stuck block's
    // failures.
    if (!powered_)
        return ProgramResult::Unpowered;
    if (data.empty())
        return ProgramResult::Programmed;

    uint32_t end = offset + uint32_t(data.size());
    // Walks the range one block at a time, because being stuck is decided per block. Four bytes at
    // 0xFFE end at 0x1002: block 0 takes 0xFFE-0xFFF and block 0x1000 takes 0x1000-0x1001.
    for (uint32_t block = offset & ~(kBlockSize - 1); block < end; block += kBlockSize) {
        uint32_t first = std::max(block, offset);
        uint32_t last = std::min(block + kBlockSize, end);
        auto stuck = stuck_.find(block);
        if (stuck != stuck_.end()) {
            // This attempt is one of the block's failures: none of its cells take the data.
            if (stuck->second != kForever && --stuck->second == 0)
                stuck_.erase(stuck);
            // With 3 failures left, three attempts end here, the third also removing the entry,
            // and the fourth programs the cells. Other blocks in the same call are still
            // programmed.
            continue;
        }
        for (uint32_t at = first; at < last; at++) {
            // Bits can only go from 1 to 0: 0xF0 programmed with 0x3C becomes 0x30, which the
            // comparison below reports as a mismatch.
            uint8_t cell = uint8_t(contents_[at] & data[at - offset]);
            if (cell != contents_[at]) {
                contents_[at] = cell;
                changed_ = true;
            }
        }
    }
    refreshWindow(offset, uint32_t(data.size()));
    // The result depends on what the cells hold, not on which blocks were skipped: a stuck block
    // that already contains the data still counts as programmed.
    bool same = std::equal(data.begin(), data.end(), contents_.begin() + std::ptrdiff_t(offset));
    return same ? ProgramResult::Programmed : ProgramResult::Mismatch;
}

std::vector<uint8_t> FlashChip::read(uint32_t offset, uint32_t length) const
{
    if (offset > kSize || length > kSize - offset)
        throw BoardError(
            fmt::format("flash read of 0x{:X} bytes at 0x{:X} runs past the chip", length, offset));
    auto first = contents_.begin() + std::ptrdiff_t(offset);
    return std::vector<uint8_t>(first, first + std::ptrdiff_t(length));
}

void FlashChip::load(std::span<const uint8_t> image)
{
    if (image.size() != kSize)
        throw BoardError(
            fmt::format("flash image of 0x{:X} bytes loaded into a chip of 0x{:X}", image.size(), kSize));
    // Copying in place keeps the vector's storage, so spans handed out earlier by contents() and
    // bytes() stay valid. Power is not consulted, and the stuck blocks are kept.
    std::copy(image.begin(), image.end(), contents_.begin());
    refreshWindow(0, kSize);
    changed_ = true;
}

void FlashChip::setStuckBlock(uint32_t offset, uint32_t failures)
{
    if (offset % kBlockSize != 0 || offset >= kSize)
        throw BoardError(fmt::format("stuck block at 0x{:X} is not a 4 KiB block of the chip", offset));
    if (failures == 0)
        stuck_.erase(offset);
    else
        stuck_[offset] = failures;
}

uint32_t FlashChip::stuckFailuresLeft(uint32_t offset) const
{
    // Keys are block starts, so an offset inside a stuck block finds nothing and yields 0.
    auto it = stuck_.find(offset);
    return it == stuck_.end() ? 0 : it->second;
}

void FlashChip::save(Json &profile) const
{
    if (!history_.empty()) {
        Json list = Json::array();
        for (const UpdateRecord &r : history_) {
            Json entry = {{"time", r.time}, {"capsule", r.capsule}, {"sha256", r.sha256}};
            if (!r.version.empty())
                entry["version"] = r.version;
            if (!r.date.empty())
                entry["date"] = r.date;
            entry["callerId"] = fmt::format("0x{:X}", r.callerId);
            entry["flags"] = fmt::format("0x{:X}", r.flags);
            entry["result"] = fmt::format("0x{:08X}", r.result);
            entry["eraseCount"] = r.eraseCount;
            entry["writeCount"] = r.writeCount;
            entry["skipCount"] = r.skipCount;
            entry["failedCount"] = r.failedCount;
            list.push_back(std::move(entry));
        }
        profile[kSection][kUpdateHistoryKey] = std::move(list);
    }
    // A profile that never named stuck blocks keeps its shape while none are left.
    bool named = profile.contains(kSection) && profile[kSection].contains(kStuckBlocksKey);
    if (!named && stuck_.empty())
        return;
    Json list = Json::array();
    for (const auto &[offset, failures] : stuck_) {
        list.push_back(Json{{"offset", fmt::format("0x{:X}", offset)},
                            {"failures", failures == kForever ? Json(kAlways) : Json(failures)}});
    }
    profile[kSection][kStuckBlocksKey] = std::move(list);
}

fs::path FlashChip::imageTarget(const std::string &profilePath) const
{
    // Saved as another profile, the board's own image file is left for its own profile.
    if (!sameFile(profilePath, originProfile_) || imageFile_.empty())
        return besideProfile(profilePath);
    return imageFile_;
}

void FlashChip::checkFiles(const std::string &profilePath, bool beforeChanges) const
{
    if (changed_ || beforeChanges || (!imageFile_.empty() && !sameFile(profilePath, originProfile_)))
        checkReplaceable(imageTarget(profilePath), "flash image");
}

void FlashChip::saveFiles(const std::string &profilePath, Json &profile) const
{
    fs::path folder = folderOf(profilePath);
    // Beside the profile the file goes by its name, so that the two can be copied together.
    auto name = [&](const fs::path &file) {
        return samePath(file.parent_path(), folder) ? file.filename().string() : file.string();
    };

    if (!sameFile(profilePath, originProfile_)) {
        // Saved as another profile, the board is a board of its own: its flash goes to an image of
        // its own too, rather than naming the file the board it came from writes.
        if (changed_ || !imageFile_.empty()) {
            fs::path target = imageTarget(profilePath);
            replaceFile(target, contents_, "flash image");
            profile[kSection][kImageKey] = name(target);
        }
        return;
    }
    if (changed_) {
        fs::path target = imageTarget(profilePath);
        replaceFile(target, contents_, "flash image");
        imageFile_ = fs::absolute(target).lexically_normal().string();
        changed_ = false;
    }
    if (!imageFile_.empty())
        profile[kSection][kImageKey] = name(imageFile_);
}

} // namespace sim
