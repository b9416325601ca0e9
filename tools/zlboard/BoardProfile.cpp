#include "tools/zlboard/BoardProfile.h"

#include "sim/core/Board.h"
#include "sim/firmware/VariableStore.h"
#include "tools/zlboard/ToolError.h"

BoardProfile::BoardProfile(const std::optional<std::string> &path)
{
    try {
        board_ = path ? sim::Board::fromFile(*path) : sim::Board::fromDefault();
    } catch (const sim::BoardError &error) {
        throw ToolError(error.what());
    }
}

BoardProfile::~BoardProfile() = default;

sim::VariableStore &BoardProfile::variables() const
{
    return board_->component<sim::VariableStore>(sim::VariableStore::kComponentName);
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

const std::string &BoardProfile::path() const
{
    return board_->profilePath();
}
