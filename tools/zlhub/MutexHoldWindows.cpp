// The system's own named mutex, held by zlhub.exe the way another hardware tool holds it.
#include "tools/zlhub/MutexHold.h"

#include "tools/common/SystemMessage.h"
#include "tools/common/ToolError.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>

namespace zlhub::MutexHold {

namespace {

// A thread of the working process holds the system's mutex, so that the plug-in, on the main thread,
// waits for it as for another program's hold.
class ThreadHold : public RunHold {
  public:
    ThreadHold(HANDLE mutex, uint32_t ms) : mutex_(mutex), ms_(ms) {}

    ~ThreadHold() override
    {
        finish();
        if (held_ != nullptr)
            CloseHandle(held_);
        CloseHandle(mutex_);
    }

    // Starts the thread and waits until it owns the mutex or gave up: the wait result.
    DWORD start()
    {
        held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (held_ == nullptr)
            return WAIT_FAILED;
        thread_ = CreateThread(nullptr, 0, &ThreadHold::body, this, 0, nullptr);
        if (thread_ == nullptr)
            return WAIT_FAILED;
        WaitForSingleObject(held_, INFINITE);
        return result_;
    }

    uint32_t elapsedMs() const override { return GetTickCount() - since_; }

    void finish() override
    {
        if (thread_ == nullptr)
            return;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

  private:
    static DWORD WINAPI body(void *context)
    {
        auto *self = static_cast<ThreadHold *>(context);
        // The wait is bounded by the time asked for: a program that keeps the mutex that long would
        // have outlasted the hold anyway.
        self->result_ = WaitForSingleObject(self->mutex_, self->ms_);
        self->since_ = GetTickCount();
        const bool owned = self->result_ == WAIT_OBJECT_0 || self->result_ == WAIT_ABANDONED;
        SetEvent(self->held_);
        if (owned) {
            Sleep(self->ms_);
            ReleaseMutex(self->mutex_);
        }
        return 0;
    }

    HANDLE mutex_;
    uint32_t ms_;
    HANDLE held_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD result_ = WAIT_FAILED;
    DWORD since_ = 0;
};

HANDLE openMutex(const std::string &name)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        throw ToolError(fmt::format("the mutex {} could not be created or opened: {}", name,
                                    systemMessage(GetLastError())));
    return mutex;
}

std::string keptMessage(const std::string &name, uint32_t ms)
{
    return fmt::format("another program held {} for the whole wait of {} ms; it was not held", name, ms);
}

} // namespace

std::unique_ptr<RunHold> startRunHold(const std::string &name, uint32_t ms, std::string &refusal)
{
    auto hold = std::make_unique<ThreadHold>(openMutex(name), ms);
    DWORD result = hold->start();
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return hold;
    if (result == WAIT_TIMEOUT) {
        refusal = keptMessage(name, ms);
        return nullptr;
    }
    throw ToolError(fmt::format("the wait for the mutex {} failed: {}", name, systemMessage(GetLastError())));
}

Tool::Outcome holdSystemMutex(const std::string &name, uint32_t ms)
{
    HANDLE mutex = openMutex(name);
    // Bounded as a run's hold is (ThreadHold).
    DWORD result = WaitForSingleObject(mutex, ms);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        DWORD error = GetLastError();
        CloseHandle(mutex);
        if (result == WAIT_TIMEOUT)
            return Tool::Outcome::refused(
                "", fmt::format("another program held {} for the whole wait of {} ms; it was not held", name,
                                ms));
        throw ToolError(fmt::format("the wait for the mutex {} failed: {}", name, systemMessage(error)));
    }
    // Each line goes out at once, so that a script can start its work when the mutex is held.
    std::fputs(holdingLine(name, ms).c_str(), stdout);
    std::fflush(stdout);
    Sleep(ms);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    std::fputs(releasedLine(name).c_str(), stdout);
    std::fflush(stdout);
    return Tool::Outcome(std::string());
}

} // namespace zlhub::MutexHold
