/*
 * Runs a second copy of this executable as a debuggee and collects the debug strings it writes.
 * The child gets the same command line with a marker added, and one loop handles its debug events
 * until it exits. Strings count as traces only once the child has sent the begin marker; its exit
 * code is returned, or thrown as an error when it is an exception status. Windows delivers debug
 * events only to the thread that created the process, so creation and loop must stay on one
 * thread.
 */
#include "tools/zlhub/DebuggeeRunner.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace zlhub {

namespace {

// NTSTATUS error codes: a process that ends with one of these died of an exception.
constexpr DWORD exceptionExitCodes = 0xC0000000;
// A debug string longer than this is cut; the plug-in's trace buffer is far shorter.
constexpr DWORD longestDebugString = 0x10000;

// The command line of this process with the marker inserted right after the
// program name, so that it stays ahead of any "--" the person typed.
std::wstring childCommandLine(const std::string &marker)
{
    std::wstring line = GetCommandLineW();
    size_t end = 0;
    // A quoted name ends after its closing quote, so spaces in the path do not split it: "C:\a
    // b\zlhub.exe" list gets the marker between the quote and list. Without a closing quote the
    // whole line counts as the name.
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos)
            end = line.size();
    }
    // Widening char by char is right only for an ASCII marker.
    return line.substr(0, end) + L" " + std::wstring(marker.begin(), marker.end()) + line.substr(end);
}

std::wstring modulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw ToolError(fmt::format("cannot find the zlhub executable: error {}", GetLastError()));
        // A truncated path returns the full buffer size, so only a smaller length proves the path
        // complete. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The string lies in the child's address space, hence the copy through ReadProcessMemory. An empty
// or unreadable string yields an empty text instead of an error.
std::string readDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO &info)
{
    DWORD characters = std::min<DWORD>(info.nDebugStringLength, longestDebugString);
    SIZE_T width = info.fUnicode ? sizeof(wchar_t) : 1;
    std::string bytes(characters * width, '\0');
    SIZE_T read = 0;
    if (characters == 0 ||
        !ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read))
        return {};
    bytes.resize(read);
    if (info.fUnicode) {
        std::wstring wide(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / sizeof(wchar_t));
        wide.resize(std::wcslen(wide.c_str()));
        // The first call only measures. The length is passed explicitly, so no NUL is counted, and
        // an empty text gives 0 and an empty result.
        int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
        std::string narrow(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), length,
                            nullptr, nullptr);
        return narrow;
    }
    // nDebugStringLength counts the terminating NUL.
    bytes.resize(std::strlen(bytes.c_str()));
    return bytes;
}

} // namespace

DebuggeeRunner::Outcome DebuggeeRunner::run(const std::string &childMarker)
{
    std::wstring application = modulePath();
    std::wstring commandLine = childCommandLine(childMarker);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it needs the string's own mutable buffer.
    // Handles are inherited, and processes the child starts are not debugged.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process))
        throw ToolError(fmt::format("cannot start the zlhub working process: error {}", GetLastError()));

    Outcome outcome{0, {}};
    bool pastMarker = false;
    bool initialBreakpointSeen = false;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) {
            // Saved first, because TerminateProcess may replace the last error.
            DWORD error = GetLastError();
            TerminateProcess(process.hProcess, 1);
            throw ToolError(
                fmt::format("lost the zlhub working process: WaitForDebugEvent failed with error {}", error));
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The file handle in this event and in the DLL event belongs to the debugger, which
            // would otherwise gather one per loaded module.
            if (event.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            std::string text = readDebugString(process.hProcess, event.u.DebugString);
            // Strings before the marker are dropped, and so is the marker itself.
            if (pastMarker)
                outcome.traces.push_back(std::move(text));
            else if (text == tracesBeginMarker)
                pastMarker = true;
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint that announces the debuggee is the debugger's
            // to handle; every other exception is the debuggee's own.
            if (!initialBreakpointSeen &&
                event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                initialBreakpointSeen = true;
            else
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            outcome.exitCode = event.u.ExitProcess.dwExitCode;
            // The child cannot finish exiting until this event is continued, so waiting before it
            // would block forever.
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            // An exit code of 3 is returned, while 0xC0000005, an access violation, is thrown.
            // Both handles are closed by then.
            if (outcome.exitCode >= exceptionExitCodes)
                throw ToolError(
                    fmt::format("the zlhub working process ended with exception 0x{:08X}", outcome.exitCode));
            return outcome;
        default:
            break;
        }
        // The child stays suspended until its event is continued, so every case that does not
        // leave the function must reach this call.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
}

} // namespace zlhub
