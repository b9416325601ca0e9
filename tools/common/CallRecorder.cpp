#include "tools/common/CallRecorder.h"

#include <cstring>
#include <thread>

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
    uint64_t unmapHandle = 0;
    Json unmapMapping;
    Json unmapBytes;
    // A get's or set's start: the area the host handed in.
    bool haveItemCall = false;
    const void *itemData = nullptr;
    uint32_t itemDataSize = 0;
};

std::mutex g_pendingMutex;
std::map<std::thread::id, Pending> g_pending;

Pending &pending()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    return g_pending[std::this_thread::get_id()];
}

// A text the plug-in handed over, read no further than a bound in case its end is missing.
Json text(const char *value)
{
    if (value == nullptr)
        return nullptr;
    constexpr std::size_t kLongest = 4096;
    std::size_t length = 0;
    while (length < kLongest && value[length] != '\0')
        length++;
    return std::string(value, length);
}

// Recording must never throw into the program whose call it records.
template <typename Action> void guarded(Action action)
{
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

void CallRecorder::write(Json record)
{
    // The caller holds mutex_.
    if (closed_ || !file_)
        return;
    Json line = Json::object();
    line["t"] = clock_ != nullptr ? clock_() : 0;
    for (auto &[key, value] : record.items())
        line[key] = std::move(value);
    file_->write(line);
}

const CallRecorder::Mapping *CallRecorder::findMapping(uint64_t handle, const void *linear) const
{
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
    for (int index : {1, 2, 4}) {
        const uint64_t address = registers[index];
        for (const auto &[handle, mapping] : mappings_) {
            if (address < mapping.phys || address - mapping.phys >= mapping.length)
                continue;
            const uint64_t offset = address - mapping.phys;
            const uint64_t size = std::min<uint64_t>(mapping.length - offset, kBufferCap);
            buffers.push_back(Json{{"register", index},
                                   {"phys", address},
                                   {"mapping", mapping.number},
                                   {"bytes", hexLines(mapping.linear + offset, size)}});
            break;
        }
    }
    return buffers;
}

void CallRecorder::onGetPortVal(uint16_t port, uint8_t size, uint32_t result, const uint32_t *value)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"call", "GetPortVal"},
                   {"port", port},
                   {"size", size},
                   {"result", result},
                   {"value", value != nullptr && result != 0 ? Json(*value) : Json(nullptr)}});
    });
}

void CallRecorder::onSetPortVal(uint16_t port, uint32_t value, uint8_t size, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{
            {"call", "SetPortVal"}, {"port", port}, {"value", value}, {"size", size}, {"result", result}});
    });
}

void CallRecorder::beforeSetPortValReg(const std::array<uint32_t, 7> &registers)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending &waiting = pending();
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
        waiting.haveBuffers = false;
        waiting.buffersBefore = nullptr;
        Json after = mailboxBuffers(registers);
        // Each buffer as it was before the SMI and as the SMI left it; a buffer found only on one
        // side (a mapping made or gone meanwhile) has null on the other.
        Json buffers = Json::array();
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
        write(Json{{"call", "SetPortValReg"},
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
        Json record{
            {"call", "MapPhysToLin"}, {"phys", phys}, {"length", length}, {"result", linear != nullptr}};
        if (linear == nullptr) {
            record["mapping"] = nullptr;
            record["bytes"] = nullptr;
        } else {
            const uint32_t number = nextMapping_++;
            const auto *bytes = static_cast<const uint8_t *>(linear);
            mappings_.emplace(handle, Mapping{number, phys, length, bytes});
            record["mapping"] = number;
            record["bytes"] = snapshot(bytes, length, mapCap_);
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
        waiting.unmapBytes =
            mapping != nullptr ? snapshot(mapping->linear, mapping->length, mapCap_) : Json(nullptr);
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
            bytes = std::move(waiting.unmapBytes);
        } else if (const Mapping *mapping = findMapping(handle, nullptr)) {
            // No snapshot without the before: the range is gone now.
            number = mapping->number;
        }
        waiting.haveUnmap = false;
        waiting.unmapMapping = nullptr;
        waiting.unmapBytes = nullptr;
        if (result != 0 && !number.is_null()) {
            auto [first, last] = mappings_.equal_range(handle);
            for (auto at = first; at != last; ++at)
                if (at->second.number == number.get<uint32_t>()) {
                    mappings_.erase(at);
                    break;
                }
        }
        write(
            Json{{"call", "UnmapPhysicalMemory"}, {"mapping", number}, {"result", result}, {"bytes", bytes}});
    });
}

void CallRecorder::onAllocatePhysMemory(uint32_t size, uint64_t phys, uint64_t handle)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json block = nullptr;
        if (phys != 0) {
            blocks_[handle] = nextBlock_;
            block = nextBlock_++;
        }
        write(Json{{"call", "AllocatePhysMemory"}, {"size", size}, {"phys", phys}, {"block", block}});
    });
}

void CallRecorder::onFreePhysMemory(uint64_t handle, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json block = nullptr;
        if (auto found = blocks_.find(handle); found != blocks_.end()) {
            block = found->second;
            if (result != 0)
                blocks_.erase(found);
        }
        write(Json{{"call", "FreePhysMemory"}, {"block", block}, {"result", result}});
    });
}

void CallRecorder::onReadMsr(uint32_t msr, uint32_t result, const uint64_t *value)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"call", "ZLIO_ReadMSR"},
                   {"msr", msr},
                   {"result", result},
                   {"value", value != nullptr && result != 0 ? Json(*value) : Json(nullptr)}});
    });
}

void CallRecorder::onWriteMsr(uint32_t msr, const uint64_t *value, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"call", "ZLIO_WriteMSR"},
                   {"msr", msr},
                   {"value", value != nullptr ? Json(*value) : Json(nullptr)},
                   {"result", result}});
    });
}

void CallRecorder::onCallback(const uint8_t (&record)[17], uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{
            {"call", "SEG32_CALLBACK"}, {"record", hexLines(record, sizeof record)}, {"result", result}});
    });
}

void CallRecorder::onCpuid(uint32_t leaf, uint32_t subleaf, const uint32_t (&registers)[4])
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"call", "ZlioCpuid"},
                   {"leaf", leaf},
                   {"subleaf", subleaf},
                   {"registers", {registers[0], registers[1], registers[2], registers[3]}}});
    });
}

void CallRecorder::onRegister(uint32_t item, uint32_t result)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        write(Json{{"host", "register"}, {"item", item}, {"result", result}});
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
        write(Json{{"host", "describe"}, {"item", item}, {"descriptor", fields}});
    });
}

void CallRecorder::onItemCall(const char *which, uint32_t item, bool start, const void *status)
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        Json record{{"host", which}, {"item", item}, {"phase", start ? "start" : "end"}};
        Pending &waiting = pending();
        if (status == nullptr) {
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
        write(std::move(note));
    });
}

void CallRecorder::close()
{
    guarded([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || !file_)
            return;
        closed_ = true;
        file_->close(clock_ != nullptr ? clock_() : 0);
    });
}

} // namespace Recording
