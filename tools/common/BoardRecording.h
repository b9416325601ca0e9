// A recording of what a library asks of the simulated board (zlhub --record, zlflash --record, and
// the calls zlhub replay makes again): the driver stand-in's calls, fed to a CallRecorder as they
// happen, timed by the board's clock. The host calls and registrations are the host tool's to hand
// to recorder() (zlhub: tools/zlhub/HostRecording).
#pragma once

#include "tools/common/CallRecorder.h"

#include <memory>
#include <string>

namespace BoardRecording {

class Session {
  public:
    // Makes `path` (readable by its owner only) with the header of a simulator recording by
    // `program`, and observes every later driver call of the process. ToolError when the file cannot
    // be made. Start it after the board booted: the board's clock counts from its boot.
    static std::unique_ptr<Session> start(const std::string &path, const std::string &program);
    // Stops observing and ends the file (its "end" note, or the "gap" note of lost lines).
    ~Session();

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Recording::CallRecorder &recorder() { return *recorder_; }
    // Ends the recording now; later calls are not observed.
    void close();

  private:
    explicit Session(std::unique_ptr<Recording::CallRecorder> recorder);

    std::unique_ptr<Recording::CallRecorder> recorder_;
    bool closed_ = false;
};

} // namespace BoardRecording
