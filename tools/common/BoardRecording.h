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
    // Starts a recording for `path` with the header of a simulator recording by `program`, and
    // observes every later driver call of the process. ToolError when the file cannot be made. Start
    // it after the board booted: the board's clock counts from its boot.
    //
    // The recording grows in a file of its own beside `path` (readable by its owner only), which
    // keep() puts in place of `path`; a run that ends without keep() (a mistake stopped it) leaves
    // `path` as it was.
    static std::unique_ptr<Session> start(const std::string &path, const std::string &program);
    // Stops observing, ends the file (its "end" note, or the "gap" note of lost lines) and removes it
    // unless it was kept.
    ~Session();

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Until the recording ends.
    Recording::CallRecorder &recorder() { return *recorder_; }
    // Ends the recording now and puts it in place of the path it was started for; later calls are
    // not observed. ToolError when it cannot be put there.
    void keep();

  private:
    Session(std::unique_ptr<Recording::CallRecorder> recorder, std::string path, std::string partial);
    void close();

    std::unique_ptr<Recording::CallRecorder> recorder_;
    std::string path_;
    std::string partial_; // where it grows until keep()
    bool closed_ = false;
};

} // namespace BoardRecording
