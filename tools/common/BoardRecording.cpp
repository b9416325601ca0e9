#include "tools/common/BoardRecording.h"

#include "tools/common/ToolError.h"

#include "zlsim/observer.h"

#include <array>
#include <cstring>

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
    return ZlsimClockMicroseconds();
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

std::unique_ptr<Session> Session::start(const std::string &path, const std::string &program)
{
    const uint32_t mapCap = Recording::mapCapFromEnvironment();
    std::string error;
    std::unique_ptr<Recording::File> file =
        Recording::File::create(path, Recording::header("simulator", program, mapCap), error);
    if (!file)
        throw ToolError("the recording " + error);
    auto recorder = std::make_unique<CallRecorder>(std::move(file), mapCap, &boardClock);
    return std::unique_ptr<Session>(new Session(std::move(recorder)));
}

Session::Session(std::unique_ptr<CallRecorder> recorder) : recorder_(std::move(recorder))
{
    const ZlsimCallObserver observer = observerFor(*recorder_);
    ZlsimSetCallObserver(&observer);
}

void Session::close()
{
    if (closed_)
        return;
    closed_ = true;
    ZlsimSetCallObserver(nullptr);
    recorder_->close();
}

Session::~Session()
{
    close();
}

} // namespace BoardRecording
