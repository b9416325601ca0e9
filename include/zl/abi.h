// Calling conventions and widths shared by the libraries and the peers they
// meet (the host framework, the hardware-access driver, kernel32).
#pragma once

#include <stdint.h>

// windows.h defines CDECL too (as the same convention); ours steps aside.
#if defined(__i386__)
#define STDCALL __attribute__((stdcall))
#ifndef CDECL
#define CDECL __attribute__((cdecl))
#endif
#else
#define STDCALL
#ifndef CDECL
#define CDECL
#endif
#endif

// Physical addresses are as wide as the build.
typedef uintptr_t PHYS;
typedef void *HANDLE;

#if defined(_WIN32)
#define ZL_IMPORT __declspec(dllimport)
#define ZL_EXPORT __declspec(dllexport)
#else
#define ZL_IMPORT
#define ZL_EXPORT __attribute__((visibility("default")))
#endif
