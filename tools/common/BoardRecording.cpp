#include "tools/common/BoardRecording.h"

#include "tools/common/Files.h"
#include "tools/common/ToolError.h"

#include "tools/common/SimulatorHooks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

namespace BoardRecording {

namespace {

using Recording::CallRecorder;

CallRecorder &to(void *context)
{
    return *static_cast<CallRecorder *>(context);
}

std::array<uint32_t, 7> words(const uint32_t registers[7])
{
    std::array<uint32_t, 7> copy{};
    std::memcpy(copy.data(), registers, sizeof(uint32_t) * copy.size());
    return copy;
}

// The board's clock, which a recording on the simulator keeps for its times.
uint64_t boardClock()
{
    return SimulatorHooks::clockMicroseconds();
}

// The driver stand-in's observer: each export's call, handed on to the recorder.
ZlsimCallObserver observerFor(CallRecorder &recorder)
{
    ZlsimCallObserver observer{};
    observer.context = &recorder;
    observer.getPortVal = [](void *c, uint16_t port, uint8_t size, uint32_t result, const uint32_t *value) {
        to(c).onGetPortVal(port, size, result, value);
    };
    observer.setPortVal = [](void *c, uint16_t port, uint32_t value, uint8_t size, uint32_t result) {
        to(c).onSetPortVal(port, value, size, result);
    };
    observer.beforeSetPortValReg = [](void *c, const uint32_t registers[7]) {
        to(c).beforeSetPortValReg(words(registers));
    };
    observer.setPortValReg = [](void *c, uint16_t port, uint32_t value, uint8_t size,
                                const uint32_t registers[7], uint32_t result) {
        to(c).onSetPortValReg(port, value, size, words(registers), result);
    };
    observer.mapPhysToLin = [](void *c, uint64_t phys, uint32_t length, const void *linear, uint64_t handle) {
        to(c).onMapPhysToLin(phys, length, linear, handle);
    };
    observer.beforeUnmap = [](void *c, uint64_t handle, const void *linear) {
        to(c).beforeUnmap(handle, linear);
    };
    observer.unmap = [](void *c, uint64_t handle, uint32_t result) { to(c).onUnmap(handle, result); };
    observer.allocatePhysMemory = [](void *c, uint32_t size, uint64_t phys, uint64_t handle) {
        to(c).onAllocatePhysMemory(size, phys, handle);
    };
    observer.freePhysMemory = [](void *c, uint64_t handle, uint32_t result) {
        to(c).onFreePhysMemory(handle, result);
    };
    observer.readMsr = [](void *c, uint32_t msr, uint32_t result, const uint64_t *value) {
        to(c).onReadMsr(msr, result, value);
    };
    observer.writeMsr = [](void *c, uint32_t msr, const uint64_t *value, uint32_t result) {
        to(c).onWriteMsr(msr, value, result);
    };
    observer.callback = [](void *c, const uint8_t record[17], uint32_t result) {
        to(c).onCallback(*reinterpret_cast<const uint8_t(*)[17]>(record), result);
    };
    observer.cpuid = [](void *c, uint32_t leaf, uint32_t subleaf, const uint32_t registers[4]) {
        to(c).onCpuid(leaf, subleaf, *reinterpret_cast<const uint32_t(*)[4]>(registers));
    };
    return observer;
}

} // namespace

std::unique_ptr<Session> Session::start(const std::string &path, const std::string &program,
                                        std::optional<uint32_t> mapCap)
{
    if (path.empty())
        throw ToolError("the recording's path is empty");
    // The simulator's hooks first (ToolError where the driver library is not the simulator's), so
    // that nothing is made for a recording that cannot be.
    SimulatorHooks::clockMicroseconds();
    // The recording replaces its file as the tools replace every file: not one its owner made
    // read-only, nor anything that is not a regular file (a device such as /dev/null, a FIFO), and
    // through a link, the file the link names.
    Files::checkWritable(path);
    std::error_code linked;
    const std::string target = std::filesystem::is_symlink(path, linked)
                                   ? std::filesystem::weakly_canonical(path, linked).string()
                                   : path;
    std::random_device random;
    const std::string partial = fmt::format("{}.{:08x}.partial", target, random());
    const uint32_t cap =
        mapCap ? std::min(*mapCap, Recording::kMaxMapCap) : Recording::mapCapFromEnvironment();
    std::string error;
    std::unique_ptr<Recording::File> file =
        Recording::File::create(partial, Recording::header("simulator", program, cap), error);
    if (!file)
        throw ToolError("the recording " + error);
    auto recorder = std::make_unique<CallRecorder>(std::move(file), cap, &boardClock);
    return std::unique_ptr<Session>(new Session(std::move(recorder), target, partial));
}

Session::Session(std::unique_ptr<CallRecorder> recorder, std::string path, std::string partial)
    : recorder_(std::move(recorder)), path_(std::move(path)), partial_(std::move(partial))
{
    const ZlsimCallObserver observer = observerFor(*recorder_);
    SimulatorHooks::setCallObserver(&observer);
}

void Session::close()
{
    if (closed_)
        return;
    closed_ = true;
    SimulatorHooks::setCallObserver(nullptr);
    recorder_->close();
    // The file is let go before it is moved: Windows moves no file that is still open.
    recorder_.reset();
}

void Session::keep()
{
    close();
    if (partial_.empty())
        return;
    // Again just before the rename: the file may have been made read-only, or replaced by a
    // device, while the run went on.
    try {
        Files::checkWritable(path_);
    } catch (const ToolError &) {
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
        partial_.clear();
        throw;
    }
    std::error_code error;
    std::filesystem::rename(partial_, path_, error);
    if (error) {
        std::filesystem::remove(partial_, error);
        partial_.clear();
        throw ToolError(
            fmt::format("the recording could not be put in place of {}: {}", path_, error.message()));
    }
    partial_.clear();
}

Session::~Session()
{
    close();
    if (!partial_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
    }
}

} // namespace BoardRecording
