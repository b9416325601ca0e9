// The composition root: builds a board from a profile. Every device and firmware service is
// constructed here from its profile section and attached (ports, memory regions, MSR hooks, SMI
// commands, persistent state); adding a device to the board is a class in its own file and its
// construction here.
#pragma once

#include <memory>
#include <string>

#include "sim/core/Board.h"
#include "sim/core/Json.h"

namespace sim {

class BoardBuilder {
  public:
    // `source` names the profile in messages; `savePath` is where Board::save() writes ("" = nowhere)
    // and where a base file of an overlay is found from (ProfileOverlay.h).
    static std::unique_ptr<Board> build(const Json &document, const std::string &source,
                                        const std::string &savePath);
    static std::unique_ptr<Board> buildFromFile(const std::string &path);
    static std::unique_ptr<Board> buildDefault();

    // ProfileError naming `source` when the text is not JSON or not a profile's (parseProfile).
    static Json parse(const std::string &text, const std::string &source);

  private:
    // The board of a profile that names no base.
    static std::unique_ptr<Board> buildResolved(const Json &profile, const std::string &source,
                                                const std::string &savePath);
};

} // namespace sim
