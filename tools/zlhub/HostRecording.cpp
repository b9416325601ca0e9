#include "tools/zlhub/HostRecording.h"

#include "tools/common/SimulatorHooks.h"

namespace zlhub {

namespace {

void CDECL registered(void *context, uint32_t item, uint32_t result)
{
    static_cast<Recording::CallRecorder *>(context)->onRegister(item, result);
}

// The host registry's observer of the Register calls: looked up at run time under Windows, as the
// other hooks are.
void setRegisterObserver(ZlhubRegisterObserver observer, void *context)
{
#if defined(_WIN32)
    static const auto set = reinterpret_cast<decltype(&ZlhubSetRegisterObserver)>(
        SimulatorHooks::find("ZLHUB.dll", "ZlhubSetRegisterObserver"));
#else
    const auto set = &ZlhubSetRegisterObserver;
#endif
    set(observer, context);
}

} // namespace

std::unique_ptr<HostRecording> HostRecording::start(const std::string &path)
{
    return std::unique_ptr<HostRecording>(new HostRecording(BoardRecording::Session::start(path, kProgram)));
}

HostRecording::HostRecording(std::unique_ptr<BoardRecording::Session> session) : session_(std::move(session))
{
    setRegisterObserver(&registered, &session_->recorder());
    setHostCallObserver(this);
}

void HostRecording::stopObserving()
{
    if (!observing_)
        return;
    observing_ = false;
    setHostCallObserver(nullptr);
    setRegisterObserver(nullptr, nullptr);
}

void HostRecording::keep()
{
    stopObserving();
    session_->keep();
}

HostRecording::~HostRecording()
{
    stopObserving();
}

void HostRecording::described(uint32_t registration, const ItemDescriptor &descriptor)
{
    recorder().onDescribe(registration, &descriptor);
}

void HostRecording::itemCall(const char *which, uint32_t registration, bool start, const ItemStatus &status)
{
    recorder().onItemCall(which, registration, start, &status);
}

} // namespace zlhub
