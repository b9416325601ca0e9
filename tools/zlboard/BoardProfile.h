// The simulated board a command works on: built from a profile file (--board) or from the
// simulator's embedded default profile, and written back to that file after an edit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sim {
class Board;
class Cmos;
class FlashChip;
class PostCodePort;
class SuperIo;
class VariableStore;
} // namespace sim

namespace zlboard {

class BoardProfile {
  public:
    // ToolError with the simulator's message when the file cannot be read or does not describe a
    // board.
    explicit BoardProfile(const std::optional<std::string> &path);
    ~BoardProfile();
    BoardProfile(const BoardProfile &) = delete;
    BoardProfile &operator=(const BoardProfile &) = delete;

    sim::VariableStore &variables() const;
    const sim::Cmos &cmos() const;
    // The code log of port 0x80 or 0xE0; ToolError for another port.
    const sim::PostCodePort &postCodes(uint16_t port) const;
    // ToolError when the profile describes a board without a BIOS flash.
    const sim::FlashChip &flash() const;
    // The board itself, for a command that reads the models of its devices.
    const sim::Board &board() const { return *board_; }
    // ToolError when the profile describes a board without the Super I/O chip.
    sim::SuperIo &superIo() const;

    // Writes the board's non-volatile state back to its profile file, replacing the file in one
    // step. ToolError when the board is the embedded default, which has no file, or when the file
    // cannot be written; the file is then as it was.
    void save() const;
    // The file saved to.
    const std::string &path() const;

  private:
    std::unique_ptr<sim::Board> board_;
};

} // namespace zlboard
