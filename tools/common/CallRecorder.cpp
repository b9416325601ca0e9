/*
 * Each driver or host call becomes one JSON record, built and written under the recorder's mutex
 * so that the lines keep one order. Mappings and allocated blocks are remembered by handle and get
 * running numbers, which later records use to name them. Memory contents pass through snapshotOf,
 * which refers back to an earlier line when little has changed. What must be read before a call
 * goes ahead waits in a per-thread Pending entry until the matching call after it. Once close has
 * run, further records are dropped.
 */
#include "tools/common/CallRecorder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "zl/records.h"

namespace Recording {

namespace {

// What a before* left for its on* on the same thread.
struct Pending {
    // beforeSetPortValReg's mailbox buffers.
    Json buffersBefore;
    bool haveBuffers = false;
    // beforeUnmap's mapping and snapshot.
    bool haveUnmap = false;
    // Compared with the handle of the on* call, so that a snapshot left for one handle is not
    // written for another.
    uint64_t unmapHandle = 0;
    Json unmapMapping;
    // False when the handle had no known mapping; the four fields below then hold nothing meant
    // for this call.
    bool haveUnmapBytes = false;
    uint64_t unmapPhys = 0;
    uint32_t unmapLength = 0;
    std::vector<uint8_t> unmapKept;
    // Taken over the mapping's whole length, while unmapKept may hold only the first bytes of it.
    uint32_t unmapCrc = 0;
    // A get's or set's start: the area the host handed in.
    bool haveItemCall = false;
    // Kept for comparison only: the end of the call checks whether the status still points at this
    // same area.
    const void *itemData = nullptr;
    uint32_t itemDataSize = 0;
};

// The table is shared by all recorders of the process, so a recorder's own mutex_ could not guard
// it. Where both are held, mutex_ is taken first.
std::mutex g_pendingMutex;
std::map<std::thread::id, Pending> g_pending;

// The reference outlives the lock: std::map leaves its elements in place when other threads insert
// theirs, and an entry is looked up only under its own thread's id.
Pending &pending()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    return g_pending[std::this_thread::get_id()];
}

// A text the plug-in handed over, read no further than a bound in case its end is missing.
Json text(const char *value)
{
    // A null pointer stays distinct from an empty text: the first is recorded as null, the second
    // as "".
    if (value == nullptr)
        return nullptr;
    constexpr std::size_t kLongest = 4096;
    std::size_t length = 0;
    while (length < kLongest && value[length] != '\0')
        length++;
    return std::string(value, length);
}

// A value the call left, as JSON: the number, or null when `present` is false.
template <typename Value> std::string orNull(bool present, const Value *value)
{
    // The value is dereferenced only when `present` is true, so callers may pass a null pointer as
    // long as they pass false with it.
    return present ? std::to_string(*value) : std::string("null");
}

// Recording must never throw into the program whose call it records.
template <typename Action> void guarded(Action action)
{
    // An exception ends the action where it was thrown: the record may be missing, but state
    // changed before that point stays changed. Locks taken inside the action are released as it
    // unwinds.
    try {
        action();
    } catch (...) {
    }
}

} // namespace

CallRecorder::CallRecorder(std::unique_ptr<File> file, uint32_t mapCap, uint64_t (*clock)())
    : file_(std::move(file)), mapCap_(mapCap), clock_(clock)
{
}

CallRecorder::~CallRecorder()
{
    close();
}

uint64_t CallRecorder::now() const
{
    // Callers ask for the time while holding mutex_, so the times are read in the order in which
    // the records are written.
    return clock_ != nullptr ? clock_() : 0;
}

void CallRecorder::write(const Json &record)
{
    // The caller holds mutex_; the record begins with its time.
    if (closed_ || !file_)
        return;
    file_->write(record);
}

void CallRecorder::writeText(const std::string &line)
{
    // As for write, the caller holds mutex_. The line must be complete JSON and bring its own
    // newline.
    if (closed_ || !file_)
        return;
    file_->writeText(line);
}

const CallRecorder::Mapping *CallRecorder::findMapping(uint64_t handle, const void *linear) const
{
    // One handle can have several live mappings, which is why `linear` is asked for as well. With
    // mappings 1 and 2 under one handle, the address of 2 finds 2; a null or unknown address falls
    // back to 1, the one added first. The pointer is good only until that mapping is erased, so
    // the caller keeps mutex_ held while using it.
    const Mapping *found = nullptr;
    auto [first, last] = mappings_.equal_range(handle);
    for (auto at = first; at != last; ++at) {
        if (linear == nullptr || at->second.linear == linear)
            return &at->second;
        if (found == nullptr)
            found = &at->second;
    }
    return found;
}

Json CallRecorder::mailboxBuffers(const std::array<uint32_t, 7> &registers) const
{
    Json buffers = Json::array();
    // Only these three registers are tried as physical addresses. One that falls in no live
    // mapping adds no entry, so the array may be shorter than three or empty.
    for (int index : {1, 2, 4}) {
        const uint64_t address = registers[index];
        for (const auto &[handle, mapping] : mappings_) {
            // The lower bound is tested first, so the unsigned subtraction cannot wrap, and no end
            // address is computed that could overflow. For a mapping at 0x1000 of length 0x100,
            // address 0x10F0 gives offset 0xF0 and passes, while 0x1100 gives 0x100 and is
            // skipped.
            if (address < mapping.phys || address - mapping.phys >= mapping.length)
                continue;
            const uint64_t offset = address - mapping.phys;
            // Stops at the end of the mapping even below the cap: in the example above, at most 16
            // bytes are read.
            const uint64_t size = std::min<uint64_t>(mapping.length - offset, kBufferCap);
            buffers.push_back(Json{{"register", index},
                                   {"phys", address},
                                   {"mapping", mapping.number},
                                   {"bytes", hexLines(mapping.linear + offset, size)}});
            // Where mappings overlap, the first in handle order is taken, so a register yields at
            // most one buffer.
            break;
        }
    }
    return buffers;
}

Json CallRecorder::snapshotOf(uint64_t phys, uint32_t length, std::vector<uint8_t> kept, uint32_t crc)
{
    // The number of the line the caller is about to write. It holds only if the caller keeps
    // mutex_ and writes nothing else in between; otherwise later references would name the wrong
    // line.
    const uint64_t line = file_ ? file_->lines() + 1 : 0;
    Snapshot &earlier = snapshots_[{phys, length}];
    // A line of 0 marks an entry that operator[] has just made, with no snapshot behind it yet.
    if (earlier.line != 0 && earlier.kept.size() == kept.size()) {
        // The runs of bytes that differ from the earlier snapshot, two runs closer than a line of
        // hex apart taken as one.
        constexpr std::size_t kJoin = 16;
        Json changes = Json::array();
        std::size_t changed = 0;
        // Gives up as soon as more than half of the bytes count as changed, since the whole
        // snapshot is then written anyway.
        for (std::size_t at = 0; at < kept.size() && changed * 2 <= kept.size();) {
            if (kept[at] == earlier.kept[at]) {
                at++;
                continue;
            }
            std::size_t end = at + 1, same = 0;
            // Extends the run until 16 equal bytes in a row follow it. Differences at 0 and 16
            // have 15 equal bytes between them and become one run of 17; differences at 0 and 17
            // become two runs of one byte each.
            for (std::size_t i = end; i < kept.size() && same < kJoin; i++) {
                same = kept[i] == earlier.kept[i] ? same + 1 : 0;
                if (same == 0)
                    end = i + 1;
            }
            changes.push_back(Json{{"at", at}, {"data", hexLines(kept.data() + at, end - at)}});
            // Equal bytes swallowed by a joined run count as changed too, because they are written
            // out with it.
            changed += end - at;
            at = end;
        }
        // Mostly the same bytes: the earlier line's with the changes in place.
        if (changed * 2 <= kept.size()) {
            // The remembered snapshot is left alone here, so references always lead to a line
            // holding the bytes whole and never to another reference. Of 64 bytes, up to 32
            // changed ones end here and 33 do not. The checksum is the new one: it can differ even
            // without changes when bytes beyond the kept part did.
            Json reference = snapshotReference(kept.size(), crc, earlier.line);
            if (!changes.empty())
                reference["changes"] = std::move(changes);
            return reference;
        }
    }
    Json whole{
        {"offset", 0}, {"length", kept.size()}, {"data", hexLines(kept.data(), kept.size())}, {"crc32", crc}};
    // Must follow the building of `whole`, which still reads the bytes that are moved away here.
    earlier = Snapshot{std::move(kept), crc, line};
    return whole;
}

void CallRecorder::onGetPortVal(uint16_t port, uint8_t size, uint32_t result, const uint32_t *value)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        writeText(fmt::format(R"({{"t":{},"call":"GetPortVal","port":{},"size":{},"result":{},"value":{}}})"
                              "\n",
                              now(), port, size, result, orNull(value != nullptr && result != 0, value)));
    });
}

void CallRecorder::onSetPortVal(uint16_t port, uint32_t value, uint8_t size, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        writeText(fmt::format(R"({{"t":{},"call":"SetPortVal","port":{},"value":{},"size":{},"result":{}}})"
                              "\n",
                              now(), port, value, size, result));
    });
}

void CallRecorder::beforeSetPortValReg(const std::array<uint32_t, 7> &registers)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending &waiting = pending();
        // The bytes are turned into hex text now, so what the call does to the memory cannot alter
        // them.
        waiting.buffersBefore = mailboxBuffers(registers);
        waiting.haveBuffers = true;
    });
}

void CallRecorder::onSetPortValReg(uint16_t port, uint32_t value, uint8_t size,
                                   const std::array<uint32_t, 7> &registers, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending &waiting = pending();
        Json before = waiting.haveBuffers ? std::move(waiting.buffersBefore) : Json::array();
        // Used up here, so that a later call on this thread without its before* does not pick up
        // old buffers.
        waiting.haveBuffers = false;
        waiting.buffersBefore = nullptr;
        Json after = mailboxBuffers(registers);
        // Each buffer as it was before the SMI and as the SMI left it; a buffer found only on one
        // side (a mapping made or gone meanwhile) has null on the other.
        Json buffers = Json::array();
        // Buffers are matched by register index and physical address together, as two registers
        // may hold the same address.
        for (auto &entry : after) {
            Json buffer{{"register", entry["register"]},
                        {"phys", entry["phys"]},
                        {"mapping", entry["mapping"]},
                        {"before", nullptr},
                        {"after", entry["bytes"]}};
            for (auto &old : before)
                if (old["register"] == entry["register"] && old["phys"] == entry["phys"])
                    buffer["before"] = old["bytes"];
            buffers.push_back(std::move(buffer));
        }
        for (auto &old : before) {
            bool found = false;
            for (auto &entry : after)
                found = found || (old["register"] == entry["register"] && old["phys"] == entry["phys"]);
            if (!found)
                buffers.push_back(Json{{"register", old["register"]},
                                       {"phys", old["phys"]},
                                       {"mapping", old["mapping"]},
                                       {"before", old["bytes"]},
                                       {"after", nullptr}});
        }
        write(Json{{"t", now()},
                   {"call", "SetPortValReg"},
                   {"port", port},
                   {"value", value},
                   {"size", size},
                   {"registers", registers},
                   {"result", result},
                   {"buffers", std::move(buffers)}});
    });
}

void CallRecorder::onMapPhysToLin(uint64_t phys, uint32_t length, const void *linear, uint64_t handle)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json record{{"t", now()},
                    {"call", "MapPhysToLin"},
                    {"phys", phys},
                    {"length", length},
                    {"result", linear != nullptr}};
        if (linear == nullptr) {
            record["mapping"] = nullptr;
            record["bytes"] = nullptr;
        } else {
            // Numbers start at 1 and are not reused within a recorder, so they tell mappings apart
            // even when a handle comes back.
            const uint32_t number = nextMapping_++;
            const auto *bytes = static_cast<const uint8_t *>(linear);
            mappings_.emplace(handle, Mapping{number, phys, length, bytes});
            record["mapping"] = number;
            // The cap limits the bytes kept, not the checksum: with a cap of 4096, a mapping of
            // 8192 bytes keeps 4096 and has its checksum taken over all 8192.
            const std::size_t kept = std::min<std::size_t>(length, mapCap_);
            record["bytes"] =
                snapshotOf(phys, length, std::vector<uint8_t>(bytes, bytes + kept), crc32(bytes, length));
        }
        write(std::move(record));
    });
}

void CallRecorder::beforeUnmap(uint64_t handle, const void *linear)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending &waiting = pending();
        waiting.haveUnmap = true;
        waiting.unmapHandle = handle;
        const Mapping *mapping = findMapping(handle, linear);
        waiting.unmapMapping = mapping != nullptr ? Json(mapping->number) : Json(nullptr);
        waiting.haveUnmapBytes = mapping != nullptr;
        if (mapping != nullptr) {
            const std::size_t kept = std::min<std::size_t>(mapping->length, mapCap_);
            waiting.unmapPhys = mapping->phys;
            waiting.unmapLength = mapping->length;
            // Copied raw rather than passed to snapshotOf already: another thread may write
            // records before onUnmap does, and snapshotOf needs the number of the line that is
            // written next.
            waiting.unmapKept.assign(mapping->linear, mapping->linear + kept);
            waiting.unmapCrc = crc32(mapping->linear, mapping->length);
        }
    });
}

void CallRecorder::onUnmap(uint64_t handle, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending &waiting = pending();
        Json number = nullptr;
        Json bytes = nullptr;
        if (waiting.haveUnmap && waiting.unmapHandle == handle) {
            number = std::move(waiting.unmapMapping);
            if (waiting.haveUnmapBytes)
                bytes = snapshotOf(waiting.unmapPhys, waiting.unmapLength, std::move(waiting.unmapKept),
                                   waiting.unmapCrc);
        } else if (const Mapping *mapping = findMapping(handle, nullptr)) {
            // No snapshot without the before: the range is gone now.
            number = mapping->number;
        }
        waiting.haveUnmap = false;
        waiting.unmapMapping = nullptr;
        waiting.haveUnmapBytes = false;
        waiting.unmapKept.clear();
        // A failed unmapping keeps its entry, so later calls still find it. After a successful one
        // the entry has to go, or mailboxBuffers would read through an address that is no longer
        // mapped. It is searched by number because the handle alone may stand for several
        // mappings.
        if (result != 0 && !number.is_null()) {
            auto [first, last] = mappings_.equal_range(handle);
            for (auto at = first; at != last; ++at)
                if (at->second.number == number.get<uint32_t>()) {
                    mappings_.erase(at);
                    break;
                }
        }
        write(Json{{"t", now()},
                   {"call", "UnmapPhysicalMemory"},
                   {"mapping", number},
                   {"result", result},
                   {"bytes", bytes}});
    });
}

void CallRecorder::onAllocatePhysMemory(uint32_t size, uint64_t phys, uint64_t handle)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json block = nullptr;
        // A physical address of 0 counts as a failed allocation: the block is null and no number
        // is used up. A handle seen again is given the new block's number.
        if (phys != 0) {
            blocks_[handle] = nextBlock_;
            block = nextBlock_++;
        }
        write(Json{
            {"t", now()}, {"call", "AllocatePhysMemory"}, {"size", size}, {"phys", phys}, {"block", block}});
    });
}

void CallRecorder::onFreePhysMemory(uint64_t handle, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json block = nullptr;
        // The number is forgotten only when the free succeeded, so a retry after a failure still
        // names the block. An unknown handle is recorded with a null block.
        if (auto found = blocks_.find(handle); found != blocks_.end()) {
            block = found->second;
            if (result != 0)
                blocks_.erase(found);
        }
        write(Json{{"t", now()}, {"call", "FreePhysMemory"}, {"block", block}, {"result", result}});
    });
}

void CallRecorder::onReadMsr(uint32_t msr, uint32_t result, const uint64_t *value)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        writeText(fmt::format(R"({{"t":{},"call":"ZLIO_ReadMSR","msr":{},"result":{},"value":{}}})"
                              "\n",
                              now(), msr, result, orNull(value != nullptr && result != 0, value)));
    });
}

void CallRecorder::onWriteMsr(uint32_t msr, const uint64_t *value, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // The value is the caller's input, so it is recorded even when the write failed, unlike
        // the value of a read.
        writeText(fmt::format(R"({{"t":{},"call":"ZLIO_WriteMSR","msr":{},"value":{},"result":{}}})"
                              "\n",
                              now(), msr, orNull(value != nullptr, value), result));
    });
}

void CallRecorder::onCallback(const uint8_t (&record)[17], uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // `record` is a reference to an array, so sizeof gives its 17 bytes and not the size of a
        // pointer.
        write(Json{{"t", now()},
                   {"call", "SEG32_CALLBACK"},
                   {"record", hexLines(record, sizeof record)},
                   {"result", result}});
    });
}

void CallRecorder::onCpuid(uint32_t leaf, uint32_t subleaf, const uint32_t (&registers)[4])
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"t", now()},
                   {"call", "ZlioCpuid"},
                   {"leaf", leaf},
                   {"subleaf", subleaf},
                   {"registers", {registers[0], registers[1], registers[2], registers[3]}}});
    });
}

void CallRecorder::onRegister(uint32_t item, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"t", now()}, {"host", "register"}, {"item", item}, {"result", result}});
    });
}

void CallRecorder::onDescribe(uint32_t item, const void *descriptor)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json fields = nullptr;
        if (descriptor != nullptr) {
            const auto &d = *static_cast<const ItemDescriptor *>(descriptor);
            Json labels = nullptr;
            // No label table is recorded as null, a table with a count of 0 or less as an empty
            // array. With a count of 5000, 4096 labels are listed and "count" still says 5000.
            if (d.optionLabels != nullptr) {
                labels = Json::array();
                // A count beyond any list a host shows is not followed into memory.
                constexpr int32_t kMostLabels = 4096;
                for (int32_t i = 0; i < d.count && i < kMostLabels; i++)
                    labels.push_back(text(d.optionLabels[i]));
            }
            fields = Json{{"id", d.id},
                          {"name", text(d.name)},
                          {"flags", d.flags},
                          {"defaultValue", d.defaultValue},
                          {"base", d.base},
                          {"step", d.step},
                          {"count", d.count},
                          {"optionLabels", labels},
                          {"lowerLimit", d.lowerLimit},
                          {"upperLimit", d.upperLimit}};
        }
        write(Json{{"t", now()}, {"host", "describe"}, {"item", item}, {"descriptor", fields}});
    });
}

void CallRecorder::onItemCall(const char *which, uint32_t item, bool start, const void *status)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json record{{"t", now()}, {"host", which}, {"item", item}, {"phase", start ? "start" : "end"}};
        Pending &waiting = pending();
        if (status == nullptr) {
            // The keys are written as null rather than left out, so records with and without a
            // status have the same fields.
            for (const char *key : {"status", "value", "operation", "dataSize", "data"})
                record[key] = nullptr;
            if (start)
                waiting.haveItemCall = false;
            write(std::move(record));
            return;
        }
        const auto &s = *static_cast<const ItemStatus *>(status);
        uint32_t readable = s.dataSize;
        if (start) {
            waiting.haveItemCall = true;
            waiting.itemData = s.data;
            // Remembered because the item may overwrite dataSize. If the host offers 16 bytes and
            // the item answers 64 for the same area, the end record says 64 but only 16 bytes are
            // read.
            waiting.itemDataSize = s.dataSize;
        } else if (waiting.haveItemCall && s.data == waiting.itemData && s.dataSize > waiting.itemDataSize) {
            // The item answered a size beyond the host's area (the size it needs, with
            // STATUS_DATA_TOO_SMALL): only the host's area is there to read.
            readable = waiting.itemDataSize;
        }
        if (!start)
            waiting.haveItemCall = false;
        record["status"] = s.status;
        record["value"] = s.value;
        record["operation"] = s.operation;
        record["dataSize"] = s.dataSize;
        record["data"] = s.data != nullptr ? hexLines(s.data, readable) : Json(nullptr);
        write(std::move(record));
    });
}

void CallRecorder::onNote(Json note)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json record{{"t", now()}};
        // The time goes in first; a note that has a "t" of its own would replace it.
        for (auto &[key, value] : note.items())
            record[key] = std::move(value);
        write(record);
    });
}

void CallRecorder::close()
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || !file_)
            return;
        // Set before the file is closed, so that nothing more is written even if closing throws.
        // It also makes a second close, such as the destructor's, do nothing.
        closed_ = true;
        file_->close(clock_ != nullptr ? clock_() : 0);
    });
}

} // namespace Recording
