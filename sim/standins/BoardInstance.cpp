#include "sim/standins/BoardInstance.h"

#include <memory>

namespace sim {

namespace {

// The host calls the libraries one entry at a time on one thread, so the board is not guarded.
std::unique_ptr<Board> &instance()
{
    static std::unique_ptr<Board> board;
    return board;
}

} // namespace

Board &board()
{
    if (!instance())
        instance() = Board::fromDefault();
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
