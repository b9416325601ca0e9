#include "sim/standins/BoardInstance.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace sim {

namespace {

// The host calls the libraries one entry at a time on one thread, so the board is not guarded.
std::unique_ptr<Board> &instance()
{
    static std::unique_ptr<Board> board;
    return board;
}

// The board of a process that no tool boots (the libraries loaded by a program that knows nothing
// of the simulator, such as the recording proxy's ZLIO.real.dll): the profile ZLSIM_BOARD names, or
// the embedded default. Nothing saves it. A profile that cannot be loaded ends the process with its
// message: going on with another board would make every answer a wrong one.
std::unique_ptr<Board> firstBoard()
{
    const char *path = std::getenv("ZLSIM_BOARD");
    if (path == nullptr || *path == '\0')
        return Board::fromDefault();
    try {
        return Board::fromFile(path);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ZLIO: cannot boot the board ZLSIM_BOARD names (%s): %s\n", path, error.what());
        std::fflush(stderr);
        std::exit(1);
    }
}

} // namespace

Board &board()
{
    if (!instance())
        instance() = firstBoard();
    return *instance();
}

void boot(const Json &profile, const std::string &source)
{
    instance() = Board::fromProfile(profile, source);
}

void bootFromFile(const std::string &path)
{
    instance() = Board::fromFile(path);
}

void bootDefault()
{
    instance() = Board::fromDefault();
}

} // namespace sim
