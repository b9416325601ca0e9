// The board's 16 MiB NOR flash, which holds the BIOS image, as the chipset decodes it: read-only at
// the top of the 4 GiB space (0xFF000000-0xFFFFFFFF, so that window offset and flash offset
// coincide). Software reads the installed image through the window; only the firmware's flash
// driver erases and programs it (FlashSmi), with the part's rules:
//   - an erase works on whole 4 KiB blocks and leaves every byte 0xFF;
//   - programming can only clear bits: a byte becomes old & new, so data written over bytes that
//     were not erased reads back wrong;
//   - a stuck block programs none of its bits for a number of write attempts, or for ever (a worn
//     block whose cells no longer take a charge); erasing it still works.
// A store through a mapping of the window reaches the bytes a mapping points at but not the cells:
// settle() puts the cells' contents back, as a read of the real part would show.
//
// The cells are non-volatile. The "flash" section of the profile names where they come from and go:
//   "image": absent = a blank chip, all 0xFF; "default" = the board's factory firmware image
//            (DefaultRom.h); "PATH" = a file of exactly 16 MiB, relative to the profile file's folder.
//   "stuckBlocks": [{"offset": "0x6A0000", "failures": 3}, {"offset": ..., "failures": "always"}]
//            4 KiB blocks that fail that many write attempts (the count left goes back on save).
//   "updateHistory": [{"time": ..., "capsule": ..., "sha256": ..., ...}] the updates flashing tools
//            made on the board, oldest first (UpdateRecord); the board keeps them and reads nothing
//            from them.
// When the board saves its profile and the cells changed since they were loaded, the image goes back
// to its file, replaced in one step; a chip that had no file (blank or "default") gets one beside the
// profile ("<profile name>.flash.bin"), which the saved profile then names. A board saved as another
// profile writes its image beside that one, so that the two never share a flash. A profile named
// b.json whose image is "a.flash.bin", a copy of the profile a.json beside it, reads and saves
// b.flash.bin, the image copied with it, or is refused when that is missing.
//
// A power cut (powerCut()) freezes the cells: later erases and programs change nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/core/MmioDevice.h"
#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"

namespace sim {

// One update a flashing tool made on the board, as the tool recorded it.
struct UpdateRecord {
    std::string time;    // UTC, "2027-01-04T09:30:00Z"
    std::string capsule; // the capsule file as the tool was given it
    std::string sha256;  // of the capsule file, 64 lowercase hex digits
    std::string version; // the capsule's BIOS version and date; "" when it has no version block
    std::string date;
    uint32_t callerId = 0;
    uint32_t flags = 0;
    uint32_t result = 0; // of the run's last call
    uint64_t eraseCount = 0;
    uint64_t writeCount = 0;
    uint64_t skipCount = 0;
    uint64_t failedCount = 0;
};

class FlashChip : public MmioDevice, public Persistent {
  public:
    static constexpr const char *kSection = "flash";
    // The board component: board.component<FlashChip>(FlashChip::kComponentName).
    static constexpr const char *kComponentName = "flash";
    static constexpr uint64_t kWindowBase = 0xFF000000;
    static constexpr uint32_t kSize = 0x1000000;
    static constexpr uint32_t kBlockSize = 0x1000;
    static constexpr uint8_t kErased = 0xFF;
    static constexpr uint32_t kForever = UINT32_MAX;
    static constexpr const char *kDefaultImage = "default";
    static constexpr const char *kImageSuffix = ".flash.bin";

    enum class ProgramResult {
        Programmed, // the cells now hold the data
        Mismatch,   // the cells read back different: bits that were 0 already, or a stuck block
        Unpowered,  // nothing changed
    };

    // A blank chip: every byte 0xFF, no stuck block, no image file.
    FlashChip();
    // From the "flash" section; `profilePath` is the profile file a relative image path is found
    // beside ("" = the current folder). ProfileError when the image cannot be read or is not 16 MiB,
    // or a stuck block is malformed.
    FlashChip(const ProfileNode &section, const std::string &profilePath);

    std::span<uint8_t> bytes() override { return window_; }
    void settle(uint64_t offset, uint64_t length) override;

    // The whole 4 KiB blocks [offset, offset + length); BoardError unless both are multiples of the
    // block size and the range lies inside the chip. False (and nothing erased) without power.
    bool erase(uint32_t offset, uint32_t length);
    // Programs data at offset; BoardError when the range does not lie inside the chip. Each 4 KiB
    // block the range touches counts one write attempt for a stuck block.
    ProgramResult program(uint32_t offset, std::span<const uint8_t> data);

    // What the cells hold (not what a mapping may have scribbled over).
    std::span<const uint8_t> contents() const { return contents_; }
    std::vector<uint8_t> read(uint32_t offset, uint32_t length) const;
    // Replaces the whole contents, as a programmer clipped onto the part would (tests, tools).
    // BoardError unless the image is 16 MiB.
    void load(std::span<const uint8_t> image);

    // The 4 KiB block at `offset` fails the next `failures` write attempts (kForever: all of them;
    // 0: none). BoardError when the offset is not a block's.
    void setStuckBlock(uint32_t offset, uint32_t failures);
    uint32_t stuckFailuresLeft(uint32_t offset) const;

    void powerCut() { powered_ = false; }
    bool powered() const { return powered_; }

    // True while the cells differ from what was loaded or last saved.
    bool changed() const { return changed_; }
    // The absolute path of the image file; "" while the chip has none.
    const std::string &imageFile() const { return imageFile_; }

    // The updates recorded on the board, oldest first; a record goes into the profile on save.
    const std::vector<UpdateRecord> &updateHistory() const { return history_; }
    void recordUpdate(UpdateRecord record) { history_.push_back(std::move(record)); }

    void save(Json &profile) const override;
    void saveFiles(const std::string &profilePath, Json &profile) const override;
    void checkFiles(const std::string &profilePath, bool beforeChanges) const override;

  private:
    void refreshWindow(uint32_t offset, uint32_t length);
    // The file a save to `profilePath` writes the image to when the cells changed.
    std::filesystem::path imageTarget(const std::string &profilePath) const;
    void readStuckBlocks(const ProfileNode &section);
    void readUpdateHistory(const ProfileNode &section);

    std::vector<uint8_t> contents_;
    std::vector<uint8_t> window_;
    std::map<uint32_t, uint32_t> stuck_; // block offset -> failures left
    std::vector<UpdateRecord> history_;
    bool powered_ = true;
    // Where the image lives; updated by the save that writes it.
    mutable bool changed_ = false;
    mutable std::string imageFile_;
    std::string originProfile_; // the profile file the chip was built from; "" = none
};

} // namespace sim
