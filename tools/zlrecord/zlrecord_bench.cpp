// zlrecord_bench: the price of a driver call, timed N times through the ZLIO.dll named: the
// simulator's own, or the recording proxy in front of it. The difference of the two figures is what
// the proxy adds to a call (forwarding it and writing its record).
//   zlrecord_bench ZLIO.DLL [CALLS]
// It reads the POST code port (0x80) CALLS times (default 100,000) with GetPortVal and prints
// "CALLS calls of GetPortVal through ZLIO.DLL: NS ns a call" (NS in whole nanoseconds).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using GetPortValEntry = uint32_t(__stdcall *)(uint16_t port, uint32_t *value, uint8_t size);

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zlrecord_bench ZLIO.DLL [CALLS]\n");
        return 1;
    }
    char *end = nullptr;
    const unsigned long long calls = argc == 3 ? std::strtoull(argv[2], &end, 10) : 100000;
    if ((argc == 3 && (end == argv[2] || *end != '\0')) || calls == 0) {
        std::fprintf(stderr, "zlrecord_bench: CALLS is a number of calls above 0, not \"%s\"\n", argv[2]);
        return 1;
    }
    const HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "zlrecord_bench: %s cannot be loaded (Windows error %lu)\n", argv[1],
                     GetLastError());
        return 2;
    }
    const auto getPortVal = reinterpret_cast<GetPortValEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "GetPortVal")));
    if (getPortVal == nullptr) {
        std::fprintf(stderr, "zlrecord_bench: %s has no GetPortVal\n", argv[1]);
        return 2;
    }
    uint32_t value = 0;
    // The first call boots the board (or makes the recording): not a call's price.
    if (getPortVal(0x80, &value, 1) == 0) {
        std::fprintf(stderr, "zlrecord_bench: GetPortVal of port 0x80 failed\n");
        return 2;
    }
    LARGE_INTEGER frequency{}, start{}, stop{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    uint32_t failed = 0;
    for (unsigned long long i = 0; i < calls; i++)
        failed += getPortVal(0x80, &value, 1) == 0 ? 1 : 0;
    QueryPerformanceCounter(&stop);
    if (failed != 0) {
        std::fprintf(stderr, "zlrecord_bench: %lu of the calls failed\n", static_cast<unsigned long>(failed));
        return 2;
    }
    const double seconds = double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::printf("%llu calls of GetPortVal through %s: %.0f ns a call\n", calls, argv[1],
                seconds * 1e9 / double(calls));
    return 0;
}
