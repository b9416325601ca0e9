#include "tools/zlhub/HostRecording.h"

#include "zlsim/observer.h"

namespace zlhub {

namespace {

void CDECL registered(void *context, uint32_t item, uint32_t result)
{
    static_cast<Recording::CallRecorder *>(context)->onRegister(item, result);
}

} // namespace

std::unique_ptr<HostRecording> HostRecording::start(const std::string &path)
{
    return std::unique_ptr<HostRecording>(new HostRecording(BoardRecording::Session::start(path, kProgram)));
}

HostRecording::HostRecording(std::unique_ptr<BoardRecording::Session> session) : session_(std::move(session))
{
    ZlhubSetRegisterObserver(&registered, &session_->recorder());
    setHostCallObserver(this);
}

void HostRecording::close()
{
    if (closed_)
        return;
    closed_ = true;
    setHostCallObserver(nullptr);
    ZlhubSetRegisterObserver(nullptr, nullptr);
    session_->close();
}

HostRecording::~HostRecording()
{
    close();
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
