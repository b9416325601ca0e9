#include "tools/zlflash/FlashRequestLog.h"

#include "sim/firmware/FlashSmi.h"
#include "sim/standins/BoardInstance.h"

namespace zlflash {

namespace FlashRequestLog {

namespace {

// A board whose profile has no flash has no flash service, and so no requests.
sim::FlashSmi *service()
{
    return sim::board().find<sim::FlashSmi>(sim::FlashSmi::kComponentName);
}

} // namespace

void clear()
{
    if (sim::FlashSmi *smi = service())
        smi->clearRequests();
}

std::size_t size()
{
    sim::FlashSmi *smi = service();
    return smi != nullptr ? smi->requests().size() : 0;
}

std::vector<FlashRequest> requests()
{
    std::vector<FlashRequest> out;
    if (sim::FlashSmi *smi = service()) {
        for (const sim::FlashSmi::Request &request : smi->requests())
            out.push_back({request.code, request.offset, request.length,
                           request.answered && request.status == sim::FlashSmi::Status::Done});
    }
    return out;
}

} // namespace FlashRequestLog

} // namespace zlflash
