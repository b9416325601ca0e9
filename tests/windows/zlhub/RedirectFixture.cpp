// A DLL that calls two KERNEL32.dll functions through its import address table.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD fixtureTicks()
{
    return GetTickCount();
}

extern "C" __declspec(dllexport) void fixtureTrace(const char *text)
{
    OutputDebugStringA(text);
}
