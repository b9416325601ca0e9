// A component with state that outlives the process: the board's non-volatile storage (CMOS, later the
// UEFI variable store and the flash) and what the running board keeps between two tools' runs. A
// component reads its section when the board builder constructs it, and writes it back here when the
// board saves its profile.
#pragma once

#include <string>

#include "sim/core/Json.h"

namespace sim {

class Persistent {
  public:
    virtual ~Persistent() = default;

    // Replaces this component's section(s) of `profile` with the current state; other sections are
    // left as they are.
    virtual void save(Json &profile) const = 0;

    // For state kept in a file of its own beside the profile (the flash image): called with the
    // profile as save() left it when the board saves to the file `profilePath`, before that file is
    // written. The component writes its file and makes its section name it. BoardError when the
    // file cannot be written; the profile is then not written either.
    virtual void saveFiles(const std::string &profilePath, Json &profile) const
    {
        (void)profilePath;
        (void)profile;
    }

    // FileError when a file saveFiles would replace for `profilePath` is read-only
    // (checkReplaceable). With `beforeChanges`, every file a save may replace once the board has
    // run, the state unchanged so far included: a tool asks so before work that a refused save
    // would lose.
    virtual void checkFiles(const std::string &profilePath, bool beforeChanges) const
    {
        (void)profilePath;
        (void)beforeChanges;
    }
};

} // namespace sim
