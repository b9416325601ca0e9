/*
 * Owns one simulated board and hands commands references to its parts, looked up by component
 * name. Failures of the simulator to load or save become ToolError, so a command handles a single
 * kind of error. Edits made through the returned references stay in memory until save() writes
 * them to the profile file, and the references are good only while this object lives.
 */
#include "tools/zlboard/BoardProfile.h"

#include "sim/core/Board.h"
#include "sim/devices/Cmos.h"
#include "sim/devices/FlashChip.h"
#include "sim/devices/PostCodePort.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/VariableStore.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

namespace zlboard {

BoardProfile::BoardProfile(const std::optional<std::string> &path)
{
    try {
        board_ = path ? sim::Board::fromFile(*path) : sim::Board::fromDefault();
    } catch (const sim::BoardError &error) {
        throw ToolError(error.what());
    }
}

// Defined here because the header only declares sim::Board, and unique_ptr needs the complete type
// to delete it.
BoardProfile::~BoardProfile() = default;

// The method is const yet gives a modifiable store, since constness of this object does not extend
// to the board it points to.
sim::VariableStore &BoardProfile::variables() const
{
    return board_->component<sim::VariableStore>(sim::VariableStore::kComponentName);
}

const sim::Cmos &BoardProfile::cmos() const
{
    return board_->component<sim::Cmos>(sim::Cmos::kComponentName);
}

const sim::PostCodePort &BoardProfile::postCodes(uint16_t port) const
{
    // Both ports are served by the same class, so the component name is what tells the two logs
    // apart.
    if (port == sim::PostCodePort::kPort)
        return board_->component<sim::PostCodePort>(sim::PostCodePort::kComponentName);
    if (port == sim::PostCodePort::kFlashRequestPort)
        return board_->component<sim::PostCodePort>(sim::PostCodePort::kFlashRequestComponentName);
    throw ToolError(fmt::format("no code port 0x{:X}: expected 0x80 or 0xE0", port));
}

const sim::FlashChip &BoardProfile::flash() const
{
    // Looked up with find, whose null result marks a part the profile leaves out, so the user gets
    // a message naming the missing section.
    const sim::FlashChip *chip = board_->find<sim::FlashChip>(sim::FlashChip::kComponentName);
    if (chip == nullptr)
        throw ToolError("the board has no BIOS flash: its profile has no \"flash\" section");
    return *chip;
}

sim::SuperIo &BoardProfile::superIo() const
{
    sim::SuperIo *chip = board_->find<sim::SuperIo>(sim::SuperIo::kComponentName);
    if (chip == nullptr)
        throw ToolError("the board has no Super I/O chip: its profile has no \"superIo\" section or "
                        "\"present\": false");
    return *chip;
}

void BoardProfile::save() const
{
    // The default board is compiled into the simulator; an edit to it would be lost with the
    // process, so it is refused rather than reported as done.
    if (board_->profilePath().empty())
        throw ToolError("the built-in default board has no profile file to save the change to: copy "
                        "sim/profiles/default.json and pass the copy with --board FILE");
    try {
        board_->save();
    } catch (const sim::BoardError &error) {
        throw ToolError(error.what());
    }
}

// Empty for the built-in default board, which is how save() recognises it.
const std::string &BoardProfile::path() const
{
    return board_->profilePath();
}

} // namespace zlboard
