// The plug-in's debug-trace formatter and its byte routines. The flash
// library compiles this same source as its own copy.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t TRACE_BUFFER_SIZE = 128;

// Routines that work on 16-byte vectors. SSE2, which the 32-bit builds do not
// assume by default, is there on every processor this board takes; the stack
// is realigned on entry, since a 32-bit Windows caller only keeps it 4-byte
// aligned.
#if defined(__i386__)
#define ZL_VECTOR_ROUTINE __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define ZL_VECTOR_ROUTINE
#endif

// Formats into one static 128-byte buffer shared by all calls and returns it
// (the static text "Null" for a null format). Arguments are 32-bit values
// (pointers for %s). Conversions: %d %u %x %X %c %s %%, an optional run of
// '0' (zero padding) and a decimal width; any other conversion character is
// dropped without consuming an argument. A newline becomes "\r\n" and a
// carriage return in the format is dropped. Output that would not fit the
// buffer is cut off; the text is always NUL-terminated.
const char *format_trace(const char *format, ...);

// Number of 16-bit units before the first zero unit.
uint32_t WideLength(const char16_t *text);

// First offset at which buffer holds the pattern's units as bytes (the
// pattern is ASCII written as UTF-16, e.g. u"RSD PTR"), or -1.
int32_t FindWidePattern(const uint8_t *buffer, uint32_t length, const char16_t *pattern);

// 0 when the first n bytes are equal, else 1 + the offset of the first
// difference.
uint32_t CompareBytes(const void *a, const void *b, uint32_t n);

// Copies from the last element to the first, 64 bytes at a time. Where the
// ranges overlap with the destination below the source that order shows in
// the result, and the copy goes by words when both addresses and n are
// multiples of 4, else by bytes.
void CopyBytes(void *destination, const void *source, uint32_t n);

// Offset of the first byte of [p, p + n) that equals value, or n.
uint32_t FindByte(const void *p, uint8_t value, uint32_t n);

// Stores value n times, from the last byte to the first; returns destination.
void *FillBytes(void *destination, uint8_t value, uint32_t n);

// Little-endian fields at any byte address: the records of the firmware, the
// ACPI tables and the mailboxes are laid out so, and their fields need not be
// aligned.
inline uint16_t ReadLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t ReadLe32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void WriteLe16(uint8_t *p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
