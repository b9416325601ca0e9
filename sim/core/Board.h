// The simulated board: its clock, buses, memory, processor registers, firmware dispatch, logs and
// the devices and firmware services built from its profile. Boards are built by BoardBuilder, the
// one place that knows which device comes from which profile section.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/AccessLog.h"
#include "sim/core/BoardAccess.h"
#include "sim/core/BoardError.h"
#include "sim/core/Clock.h"
#include "sim/core/Cpuid.h"
#include "sim/core/FaultInjector.h"
#include "sim/core/FirmwareTables.h"
#include "sim/core/IoSpace.h"
#include "sim/core/Json.h"
#include "sim/core/MsrFile.h"
#include "sim/core/Persistent.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/SmiDispatcher.h"
#include "sim/core/TraceLog.h"

namespace sim {

// How a profile file is laid out, so that a board saved back to it keeps its author's form: the
// indent unit (spaces or a tab), the line ends and whether the text ends with one. Key order is kept
// by the ordered Json.
struct ProfileForm {
    char indentChar = ' ';
    int indentWidth = 4; // as the shipped profiles are written
    bool crlf = false;
    bool finalNewline = true;
    // The UTF-8 byte order mark some Windows editors start a file with; JSON readers skip it.
    bool byteOrderMark = false;

    // The form of a profile's text: its indent unit is the smallest indentation of a line (a tab
    // when a line starts with one); a text without indented lines keeps the default unit.
    static ProfileForm of(std::string_view text);
    std::string dump(const Json &profile) const;
};

class Board {
  public:
    Board();
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Shorthands for BoardBuilder; all throw ProfileError with a message naming the profile.
    static std::unique_ptr<Board> fromProfile(const Json &profile, const std::string &source = "profile");
    static std::unique_ptr<Board> fromFile(const std::string &path);
    static std::unique_ptr<Board> fromDefault();

    const std::string &name() const { return name_; }
    Clock &clock() { return clock_; }
    IoSpace &io() { return io_; }
    PhysicalMemory &memory() { return memory_; }
    MsrFile &msrs() { return msrs_; }
    Cpuid &cpuid() { return cpuid_; }
    SmiDispatcher &smi() { return smi_; }
    TraceLog &trace() { return trace_; }
    AccessLog &accessLog() { return accessLog_; }
    FaultInjector &faults() { return faults_; }
    FirmwareTables &firmwareTables() { return firmwareTables_; }

    // What the driver front end calls: fault injector, then access log, then the models.
    DriverAccess &driver() { return faults_; }

    // Devices and firmware services, owned by the board and found by name.
    template <class T, class... Args> T &emplace(const std::string &name, Args &&...args)
    {
        if (findComponent(name) != nullptr)
            throw BoardError("two board components are named " + name);
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        T &ref = *object;
        components_.push_back({name, std::move(object), &typeTag<T>});
        return ref;
    }

    template <class T> T *find(const std::string &name) const
    {
        const Component *c = findComponent(name);
        return c != nullptr && c->type == &typeTag<T> ? static_cast<T *>(c->object.get()) : nullptr;
    }

    template <class T> T &component(const std::string &name) const
    {
        T *object = find<T>(name);
        if (object == nullptr)
            throw BoardError("the board has no component " + name + " of the requested type");
        return *object;
    }

    // State that goes back into the profile on save.
    void addPersistent(const Persistent &component) { persistent_.push_back(&component); }

    // A platform reset, as the Super I/O's watchdog asserts it: the board counts it and runs what
    // its components registered with onReset(), in that order. The process that drives the board
    // goes on: the reset shows in the count and in the state of the parts it reset. Nothing else
    // of the board is reset (the flash, the UEFI variables, CMOS, MSRs and regulators keep theirs).
    void reset();
    void onReset(std::function<void()> handler) { resetHandlers_.push_back(std::move(handler)); }
    // Resets since the board was first built; kept in the profile's "board" section as "resets".
    uint64_t resetCount() const { return resetCount_; }
    void setResetCount(uint64_t count) { resetCount_ = count; }

    // The profile the board was built from, with every persistent component's current state.
    Json profile() const;
    // Writes profile() to `path` in the board's form() (replacing the file at once); a board built
    // from an overlay writes an overlay again, of the same base, holding what differs from it. BoardError
    // when it cannot; FileError, before any file is replaced, when the profile or a component's file is
    // read-only.
    void saveProfile(const std::string &path) const;
    // Saves back to the file the board was built from; nothing to do for the embedded default.
    void save() const;
    // FileError when save() could not replace the profile or a file a component may save beside it
    // (the flash image) because it is read-only; for a tool to ask before it changes the board.
    void checkSave() const;
    const std::string &profilePath() const { return profilePath_; }

    // Set by BoardBuilder.
    void setOrigin(Json profile, std::string name, std::string profilePath);
    void setForm(const ProfileForm &form) { form_ = form; }
    // For a board built from an overlay: the profile its base describes, the overlay as written and
    // the file that named the base (where a base file's path starts from).
    void setOverlay(Json base, Json written, std::string file);
    bool fromOverlay() const { return overlay_; }
    const ProfileForm &form() const { return form_; }

  private:
    // One object per component type, whose address tells the types apart without RTTI: the
    // plug-in's tests build without it and still look components up.
    template <class T> static inline const char typeTag = 0;

    struct Component {
        std::string name;
        std::shared_ptr<void> object;
        const char *type;
    };

    const Component *findComponent(const std::string &name) const;

    Clock clock_;
    AccessLog accessLog_;
    TraceLog trace_;
    IoSpace io_;
    PhysicalMemory memory_;
    MsrFile msrs_;
    Cpuid cpuid_;
    SmiDispatcher smi_;
    FirmwareTables firmwareTables_;
    BoardAccess access_;
    FaultInjector faults_;
    std::vector<Component> components_;
    std::vector<const Persistent *> persistent_;
    std::vector<std::function<void()>> resetHandlers_;
    uint64_t resetCount_ = 0;
    Json profile_ = Json::object();
    std::string name_;
    std::string profilePath_;
    ProfileForm form_;
    bool overlay_ = false;
    Json overlayBase_;
    Json overlayWritten_;
    std::string overlayFile_;
};

} // namespace sim
