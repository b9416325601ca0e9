// The progress callback the tool hands to the library's update call, and what it shows: on a
// terminal a bar of the blocks left (the library's ZLFX_block_count) with the rate, redrawn in
// place; otherwise a plain line at every tenth of the way and one at the end. Both go to stderr, so
// that stdout carries only the report.
//
// Each notification is also kept, with the number of flash requests served by then, so that the
// blocks the library skipped (found already holding the new data) can be told apart from those it
// erased and wrote (skippedBlocks()).
#pragma once

#include "zl/zlio.h"

#include "tools/zlflash/FlashRequestLog.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zlflash {

class Progress {
  public:
    struct Notification {
        ProgressRecord record;
        uint32_t blocksLeft;
        std::size_t requestsServed;
    };

    // `blockCount` is the library's ZLFX_block_count; `terminal` chooses the bar over plain lines; a
    // null `out` shows nothing.
    Progress(const volatile uint32_t *blockCount, bool terminal, std::FILE *out);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The value to pass as the library's callback argument. The library calls it through the
    // driver's SEG32_CALLBACK, one call at a time.
    uintptr_t callback() const;

    // Around the update call: the blocks left at its start, and the closing line or bar.
    void start();
    void finish();

    const std::vector<Notification> &notifications() const { return notifications_; }

    // The blocks the update counted down without a write request of their own. A notification
    // belongs to a request when a begin, erase, write or end request of the log, served right
    // before or right after it, carries its code (and, for erase and write, its offset and
    // length); every other notification is for skipped data, and counts as one skipped block when
    // ZLFX_block_count went down since the notification before it (a region skipped as a whole
    // notifies once more than it has blocks).
    uint64_t skippedBlocks(const std::vector<FlashRequest> &requests) const;
    // The same blocks by where they fall in the request log: element r counts those skipped once r
    // requests had been served (requests.size() + 1 elements).
    std::vector<uint64_t> skippedByPosition(const std::vector<FlashRequest> &requests) const;

  private:
    static void CDECL notify(ProgressRecord record);
    void onNotification(const ProgressRecord &record);
    void show(bool last);
    double rate() const;

    const volatile uint32_t *blockCount_;
    bool terminal_;
    std::FILE *out_;
    uint32_t startBlocks_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point shown_;
    unsigned lastTenth_ = 0;
    bool drawn_ = false;
    std::vector<Notification> notifications_;
};

} // namespace zlflash
