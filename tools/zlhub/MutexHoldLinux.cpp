// Linux: the kernel32 stand-in's mutexes live in the board, so the board's other tool holds one, on
// the board's clock.
#include "tools/zlhub/MutexHold.h"

#include "tools/common/Board.h"

namespace zlhub::MutexHold {

namespace {

class BoardHold : public RunHold {
  public:
    BoardHold(uint32_t ms) : ms_(ms), since_(Board::tickCount()) {}

    uint32_t elapsedMs() const override { return Board::tickCount() - since_; }

    // A hold that the commands after it did not outlast runs out on the board's clock, as the other
    // tool would have kept the mutex that long, so that the run leaves the mutex free.
    void finish() override
    {
        uint32_t elapsed = elapsedMs();
        if (elapsed < ms_)
            Board::sleep(ms_ - elapsed);
    }

  private:
    uint32_t ms_;
    uint32_t since_;
};

} // namespace

std::unique_ptr<RunHold> startRunHold(const std::string &name, uint32_t ms, std::string &)
{
    Board::holdMutex(name, ms);
    return std::make_unique<BoardHold>(ms);
}

} // namespace zlhub::MutexHold
