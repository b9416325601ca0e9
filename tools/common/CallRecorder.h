// Turns the driver calls and host calls a program makes into a recording's records
// (docs/recording-format.md): the ZLIO recording proxy, the ZLHUB recording proxy and the tools'
// --record on the simulated board all feed one of these, so that their recordings compare line
// by line. Each on* is called after the call returned (a host call's start before it), with what
// the program passed and what came back; nothing here changes a call, and nothing here throws.
// Calls from several threads are written one after another; a before* and its on* pair up by
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tools/common/RecordingFile.h"

namespace Recording {

class CallRecorder {
  public:
    // `clock` answers the microseconds since the recording started (the proxies: the host's
    // monotonic clock; the simulator: the board's clock).
    CallRecorder(std::unique_ptr<File> file, uint32_t mapCap, uint64_t (*clock)());
    ~CallRecorder();

    // The driver's exports.
    void onGetPortVal(uint16_t port, uint8_t size, uint32_t result, const uint32_t *value);
    void onSetPortVal(uint16_t port, uint32_t value, uint8_t size, uint32_t result);
    // Called twice around the SMI: before (with `result` unset) to keep the mailbox buffers as
    // they were, and after with the result.
    void beforeSetPortValReg(const std::array<uint32_t, 7> &registers);
    void onSetPortValReg(uint16_t port, uint32_t value, uint8_t size,
                         const std::array<uint32_t, 7> &registers, uint32_t result);
    // `linear` is what the call returned (null: failed), `handle` what it left in *handle.
    void onMapPhysToLin(uint64_t phys, uint32_t length, const void *linear, uint64_t handle);
    // Called before the unmapping is forwarded (the range is still mapped), then after.
    void beforeUnmap(uint64_t handle, const void *linear);
    void onUnmap(uint64_t handle, uint32_t result);
    void onAllocatePhysMemory(uint32_t size, uint64_t phys, uint64_t handle);
    void onFreePhysMemory(uint64_t handle, uint32_t result);
    void onReadMsr(uint32_t msr, uint32_t result, const uint64_t *value);
    void onWriteMsr(uint32_t msr, const uint64_t *value, uint32_t result);
    void onCallback(const uint8_t (&record)[17], uint32_t result);
    void onCpuid(uint32_t leaf, uint32_t subleaf, const uint32_t (&registers)[4]);

    // The host framework's side. `descriptor` is the 40-byte record the plug-in filled in; the
    // status record and data area as the host handed them in (start) and as the item left them
    // (end).
    void onRegister(uint32_t item, uint32_t result);
    void onDescribe(uint32_t item, const void *descriptor);
    void onItemCall(const char *which, uint32_t item, bool start, const void *status);

    // A note of the recorder's own ({"note": ..., ...}), with the time added.
    void onNote(Json note);

    // Ends the file (an "end" or "gap" note).
    void close();

  private:
    struct Mapping {
        uint32_t number;
        uint64_t phys;
        uint32_t length;
        const uint8_t *linear;
    };

    uint64_t now() const;
    void write(const Json &record);
    void writeText(const std::string &line);
    // The live mapping of `handle` (and `linear`, when given), or null.
    const Mapping *findMapping(uint64_t handle, const void *linear) const;
    // The mailbox buffers the registers point into, as {register, phys, mapping, bytes} records.
    Json mailboxBuffers(const std::array<uint32_t, 7> &registers) const;
    // The snapshot of the `length` bytes mapped at `phys`, of which `kept` were kept, for the record
    // written next: a reference to the earlier line whose snapshot of the same range is equal, or
    // the bytes, then remembered for the snapshots after it.
    Json snapshotOf(uint64_t phys, uint32_t length, std::vector<uint8_t> kept, uint32_t crc);

    // The latest snapshot written out whole of each range (physical address, length).
    struct Snapshot {
        std::vector<uint8_t> kept;
        uint32_t crc = 0;
        uint64_t line = 0;
    };
    std::map<std::pair<uint64_t, uint32_t>, Snapshot> snapshots_;

    std::unique_ptr<File> file_;
    uint32_t mapCap_;
    uint64_t (*clock_)();
    std::mutex mutex_;
    std::multimap<uint64_t, Mapping> mappings_; // by handle
    std::map<uint64_t, uint32_t> blocks_;       // by handle
    uint32_t nextMapping_ = 1;
    uint32_t nextBlock_ = 1;
    bool closed_ = false;
};

} // namespace Recording
