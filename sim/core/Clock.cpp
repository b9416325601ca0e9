#include "sim/core/Clock.h"

namespace sim {

uint32_t Clock::tickCountQuery()
{
    uint32_t ms = uint32_t(micros_ / 1000);
    micros_ += tickQueryCost_;
    return ms;
}

} // namespace sim
