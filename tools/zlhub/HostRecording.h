// zlhub's recording of a run (--record FILE, and the calls a replay makes): the driver calls, the
// plug-in's Register calls as it made them, and the host's describe, get and set calls around the
// driver calls they caused.
#pragma once

#include "tools/common/BoardRecording.h"
#include "tools/zlhub/HubItem.h"

#include <memory>
#include <string>

namespace zlhub {

class HostRecording : private HostCallObserver {
  public:
    // The program name a recording by zlhub gives in its header.
#if defined(_WIN32)
    static constexpr const char *kProgram = "zlhub.exe";
#else
    static constexpr const char *kProgram = "zlhub";
#endif

    // Starts recording for `path` (ToolError when it cannot be made): call it after the board booted
    // and before the plug-in loads, so that the recording holds the plug-in's registrations.
    static std::unique_ptr<HostRecording> start(const std::string &path);
    // Stops observing; the recording goes unless it was kept, and `path` stays as it was.
    ~HostRecording();

    Recording::CallRecorder &recorder()
    {
        return session_->recorder();
    }
    // Stops observing, ends the recording and puts it at its path (ToolError when it cannot).
    void keep();

  private:
    explicit HostRecording(std::unique_ptr<BoardRecording::Session> session);
    void stopObserving();

    void described(uint32_t registration, const ItemDescriptor &descriptor) override;
    void itemCall(const char *which, uint32_t registration, bool start, const ItemStatus &status) override;

    std::unique_ptr<BoardRecording::Session> session_;
    bool observing_ = true;
};

} // namespace zlhub
