// Rewrites the fixture DLL's KERNEL32.dll imports and checks that its calls
// reach the replacements, that unnamed functions keep their binding, and that
// another DLL's imports are left alone.
#include "tools/common/ImportRedirect.h"
#include "tools/common/ToolError.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD fakeTicks = 0x5EED1234;
std::string traced;

DWORD WINAPI replacementTicks()
{
    return fakeTicks;
}

void WINAPI replacementTrace(const char *text)
{
    traced += text;
}

int failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

} // namespace

int main()
{
    HMODULE fixture = LoadLibraryA(REDIRECT_FIXTURE);
    if (fixture == nullptr) {
        std::fprintf(stderr, "FAILED: cannot load %s: error %lu\n", REDIRECT_FIXTURE, GetLastError());
        return 1;
    }
    auto ticks =
        reinterpret_cast<DWORD (*)()>(reinterpret_cast<void *>(GetProcAddress(fixture, "fixtureTicks")));
    auto trace = reinterpret_cast<void (*)(const char *)>(
        reinterpret_cast<void *>(GetProcAddress(fixture, "fixtureTrace")));
    if (ticks == nullptr || trace == nullptr) {
        std::fprintf(stderr, "FAILED: the fixture lacks its exports\n");
        return 1;
    }
    check(ticks() != fakeTicks, "the fixture reads the real clock before redirection");

    try {
        unsigned none = ImportRedirect::redirect(
            fixture, "ZLIO.dll",
            [](const char *) -> void * { return reinterpret_cast<void *>(&replacementTicks); }, "fixture");
        check(none == 0, "a DLL the fixture does not import from has no entries to rewrite");
        check(ticks() != fakeTicks, "redirecting another DLL's imports leaves the clock alone");

        unsigned rewritten = ImportRedirect::redirect(
            fixture, "kernel32.DLL",
            [](const char *name) -> void * {
                if (std::strcmp(name, "GetTickCount") == 0)
                    return reinterpret_cast<void *>(&replacementTicks);
                if (std::strcmp(name, "OutputDebugStringA") == 0)
                    return reinterpret_cast<void *>(&replacementTrace);
                return nullptr;
            },
            "fixture");
        check(rewritten == 2, "exactly the two named functions are rewritten, whatever the DLL name's case");
    } catch (const ToolError &error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        return 1;
    }
    check(ticks() == fakeTicks, "GetTickCount reaches the replacement");
    trace("to initialize item 000600A0\r\n");
    check(traced == "to initialize item 000600A0\r\n", "OutputDebugStringA reaches the replacement");
    if (failures == 0)
        std::printf("import redirection: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
