/*
 * Follows a library call through its notifications, draws how far it has come and afterwards works
 * out which blocks were counted off without a flash request. notify reaches the object through
 * active, and onNotification stores each record with the block and request counts of that moment
 * before redrawing. start must come before the library call, because it takes the count that
 * progress is measured against; finish draws the closing state. The skipped counts are then made
 * from the stored notifications and the request log.
 */
#include "tools/zlflash/Progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace zlflash {

namespace {

// The notifications go to a plain function: the library passes no context back.
Progress *active = nullptr;

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kBarWidth = 30;

// Erases and writes must agree in offset and length; begin and end match on the code alone, and
// other codes never match.
bool matches(const FlashRequest &request, const ProgressRecord &record)
{
    if (request.code != record.code)
        return false;
    if (record.code == FlashRequestLog::kErase || record.code == FlashRequestLog::kWrite)
        return request.offset == record.offset && request.length == record.length;
    return record.code == FlashRequestLog::kBegin || record.code == FlashRequestLog::kEnd;
}

} // namespace

Progress::Progress(const volatile uint32_t *blockCount, bool terminal, std::FILE *out)
    : blockCount_(blockCount), terminal_(terminal), out_(out)
{
    active = this;
}

Progress::~Progress()
{
    // A newer object may have taken over active, and must go on receiving notifications when an
    // older one is destroyed.
    if (active == this)
        active = nullptr;
}

uintptr_t Progress::callback() const
{
    return reinterpret_cast<uintptr_t>(&Progress::notify);
}

void CDECL Progress::notify(ProgressRecord record)
{
    if (active != nullptr)
        active->onNotification(record);
}

void Progress::start()
{
    startBlocks_ = *blockCount_;
    started_ = std::chrono::steady_clock::now();
    shown_ = started_;
    lastTenth_ = 0;
    notifications_.clear();
}

void Progress::onNotification(const ProgressRecord &record)
{
    // The request count is also the index the next request will get in the log. skippedByPosition
    // relies on that, so the log must not be cleared between the first notification and that call.
    notifications_.push_back({record, *blockCount_, FlashRequestLog::size()});
    show(false);
}

// The average since start(), not the current speed: 4096 blocks at the start and 3072 left after 2
// seconds give 512 blocks/s. A count above the starting one gives 0 instead of wrapping.
double Progress::rate() const
{
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    uint32_t left = *blockCount_;
    uint32_t done = left <= startBlocks_ ? startBlocks_ - left : 0;
    return seconds > 0 ? done / seconds : 0;
}

void Progress::show(bool last)
{
    if (out_ == nullptr)
        return;
    uint32_t left = *blockCount_;
    // Before a validation has counted the blocks there is no whole to measure against.
    bool measured = startBlocks_ > 0 && left <= startBlocks_;
    double fraction = measured ? double(startBlocks_ - left) / startBlocks_ : 0;
    if (last)
        fraction = 1;
    if (terminal_) {
        auto now = std::chrono::steady_clock::now();
        // drawn_ lets the first bar through at once, and the last one ignores the interval so that
        // the closing state is shown.
        if (!last && drawn_ && now - shown_ < kRedrawInterval)
            return;
        shown_ = now;
        // With 3072 of 4096 blocks left the fraction is 0.25, and 7 of the 30 places are filled.
        // The min keeps the subtraction below from wrapping.
        std::size_t filled = std::min(kBarWidth, std::size_t(fraction * kBarWidth));
        std::string bar = measured || last ? std::string(filled, '#') + std::string(kBarWidth - filled, '.')
                                           : std::string(kBarWidth, '?');
        std::fprintf(out_, "\r[%s] %6u blocks left  %8.0f blocks/s", bar.c_str(), left, rate());
        if (last)
            std::fprintf(out_, "\n");
        std::fflush(out_);
        drawn_ = true;
        return;
    }
    // Apart from the closing line, output waits for a new tenth: 0.25 gives 2, printed as 20%, and
    // nothing appears below 10%.
    unsigned tenth = unsigned(fraction * 10);
    if (!last && (!measured || tenth <= lastTenth_))
        return;
    lastTenth_ = tenth;
    std::string line =
        last ? fmt::format("progress: done, {} notifications, {:.0f} blocks/s\n", notifications_.size(),
                           rate())
             : fmt::format("progress: {}0%, {} blocks left, {:.0f} blocks/s\n", tenth, left, rate());
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

void Progress::finish()
{
    show(true);
}

uint64_t Progress::skippedBlocks(const std::vector<FlashRequest> &requests) const
{
    uint64_t skipped = 0;
    for (uint64_t count : skippedByPosition(requests))
        skipped += count;
    return skipped;
}

std::vector<uint64_t> Progress::skippedByPosition(const std::vector<FlashRequest> &requests) const
{
    std::vector<bool> claimed(requests.size(), false);
    // A request can be claimed once, so two notifications cannot both count the same request as
    // their own.
    auto claim = [&](std::size_t at, const ProgressRecord &record) {
        if (at >= requests.size() || claimed[at] || !matches(requests[at], record))
            return false;
        claimed[at] = true;
        return true;
    };
    // Slot i counts the skipped blocks notified after i requests had been served; the extra slot
    // at the end takes those after the last request.
    std::vector<uint64_t> skipped(requests.size() + 1, 0);
    uint32_t previous = startBlocks_;
    for (const Notification &n : notifications_) {
        // Erase, write and end notify before their SMI, begin after it.
        bool ownRequest = claim(n.requestsServed, n.record) ||
                          (n.requestsServed > 0 && claim(n.requestsServed - 1, n.record));
        // Without a request of its own, a notification counts as a skipped block only if the block
        // count fell: a drop from 10 to 9 with one request served adds one to skipped[1].
        if (!ownRequest && n.blocksLeft < previous)
            skipped[std::min(n.requestsServed, requests.size())]++;
        previous = n.blocksLeft;
    }
    return skipped;
}

} // namespace zlflash
