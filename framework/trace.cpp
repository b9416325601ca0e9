#include "framework/trace.h"

#include <stdarg.h>

namespace {

char g_traceBuffer[TRACE_BUFFER_SIZE];
uint32_t g_traceLength;

// One byte is always kept for the terminating NUL; what does not fit is
// dropped, so no trace can run past the buffer.
void Append(char c)
{
    if (g_traceLength < TRACE_BUFFER_SIZE - 1)
        g_traceBuffer[g_traceLength++] = c;
}

void AppendNumber(uint32_t magnitude, uint32_t radix, bool negative, bool zeroPad, uint32_t width)
{
    char digits[10];
    uint32_t count = 0;
    do {
        uint32_t digit = magnitude % radix;
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
        magnitude /= radix;
    } while (magnitude != 0);

    // The sign goes before the fill and does not count towards the width.
    if (negative)
        Append('-');
    for (uint32_t fill = count; fill < width; fill++)
        Append(zeroPad ? '0' : ' ');
    while (count != 0)
        Append(digits[--count]);
}

bool IsWordAligned(const void *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

} // namespace

const char *format_trace(const char *format, ...)
{
    if (format == nullptr)
        return "Null";

    va_list args;
    va_start(args, format);
    g_traceLength = 0;

    for (const char *p = format; *p != '\0'; p++) {
        char c = *p;
        if (c == '\n') {
            Append('\r');
            Append('\n');
            continue;
        }
        if (c == '\r')
            continue;
        if (c != '%') {
            Append(c);
            continue;
        }

        bool zeroPad = false;
        uint32_t width = 0;
        p++;
        while (*p == '0') {
            zeroPad = true;
            p++;
        }
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + static_cast<uint32_t>(*p - '0');
            p++;
        }

        switch (*p) {
        case 'd': {
            int32_t n = static_cast<int32_t>(va_arg(args, uint32_t));
            uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
            AppendNumber(magnitude, 10, n < 0, zeroPad, width);
            break;
        }
        case 'u':
            AppendNumber(va_arg(args, uint32_t), 10, false, zeroPad, width);
            break;
        case 'x':
        case 'X':
            AppendNumber(va_arg(args, uint32_t), 16, false, zeroPad, width);
            break;
        case 'c':
            Append(static_cast<char>(va_arg(args, uint32_t) & 0xFF));
            break;
        case 's': {
            const char *text = va_arg(args, const char *);
            if (text != nullptr) {
                while (*text != '\0')
                    Append(*text++);
            }
            break;
        }
        case '%':
            Append('%');
            break;
        case '\0':
            // The format ends inside a conversion: the output so far is the result.
            va_end(args);
            g_traceBuffer[g_traceLength] = '\0';
            return g_traceBuffer;
        default:
            // Length modifiers and unknown conversions are dropped unconsumed.
            break;
        }
    }

    va_end(args);
    g_traceBuffer[g_traceLength] = '\0';
    return g_traceBuffer;
}

uint32_t WideLength(const char16_t *text)
{
    uint32_t n = 0;
    while (text[n] != 0)
        n++;
    return n;
}

int32_t FindWidePattern(const uint8_t *buffer, uint32_t length, const char16_t *pattern)
{
    uint32_t m = WideLength(pattern);
    if (m > length)
        return -1;
    for (uint32_t i = 0; i <= length - m; i++) {
        uint32_t j = 0;
        while (j < m && buffer[i + j] == static_cast<uint8_t>(pattern[j]))
            j++;
        if (j == m)
            return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

// The byte routines work on 16-byte vectors, four at a time: the firmware
// update library compares and copies whole 16 MiB images with them. The
// vectors are loaded and stored unaligned, so any address will do.
typedef uint8_t Vector __attribute__((vector_size(16), aligned(1), may_alias));
constexpr uint32_t VECTOR = sizeof(Vector);
constexpr uint32_t BLOCK = 4 * VECTOR;

ZL_VECTOR_ROUTINE inline Vector Load(const uint8_t *p)
{
    return *reinterpret_cast<const Vector *>(p);
}

ZL_VECTOR_ROUTINE inline void Store(uint8_t *p, Vector v)
{
    *reinterpret_cast<Vector *>(p) = v;
}

// Whether the 64 bytes at x and y are equal.
ZL_VECTOR_ROUTINE inline bool BlockEqual(const uint8_t *x, const uint8_t *y)
{
    Vector d = (Load(x) ^ Load(y)) | (Load(x + 16) ^ Load(y + 16)) | (Load(x + 32) ^ Load(y + 32)) |
               (Load(x + 48) ^ Load(y + 48));
    typedef uint64_t Halves __attribute__((vector_size(16)));
    Halves h = (Halves)d;
    return (h[0] | h[1]) == 0;
}

// The copy order the routine promises is from the last element to the
// first; where the two ranges overlap with the destination below the
// source, that order shows in the result, and the copy goes element by
// element as it always has.
void CopyElements(uint8_t *d, const uint8_t *s, uint32_t n)
{
    if (IsWordAligned(d) && IsWordAligned(s) && (n & 3) == 0) {
        uint32_t *wd = reinterpret_cast<uint32_t *>(d);
        const uint32_t *ws = reinterpret_cast<const uint32_t *>(s);
        for (uint32_t i = n / 4; i != 0; i--)
            wd[i - 1] = ws[i - 1];
        return;
    }
    for (uint32_t i = n; i != 0; i--)
        d[i - 1] = s[i - 1];
}

} // namespace

ZL_VECTOR_ROUTINE uint32_t CompareBytes(const void *a, const void *b, uint32_t n)
{
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    uint32_t i = 0;
    // Whole blocks while they are equal; the first difference is then found
    // byte by byte from the start of its block.
    while (n - i >= BLOCK && BlockEqual(x + i, y + i))
        i += BLOCK;
    for (; i < n; i++) {
        if (x[i] != y[i])
            return i + 1;
    }
    return 0;
}

ZL_VECTOR_ROUTINE void CopyBytes(void *destination, const void *source, uint32_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    if (d < s && static_cast<uintptr_t>(s - d) < n) {
        CopyElements(d, s, n);
        return;
    }
    // Blocks from the end: each block is loaded whole before it is stored,
    // and a destination above an overlapping source is only written where
    // the source has already been read.
    uint32_t i = n;
    while (i >= BLOCK) {
        i -= BLOCK;
        Vector v0 = Load(s + i), v1 = Load(s + i + 16), v2 = Load(s + i + 32), v3 = Load(s + i + 48);
        Store(d + i + 48, v3);
        Store(d + i + 32, v2);
        Store(d + i + 16, v1);
        Store(d + i, v0);
    }
    for (; i != 0; i--)
        d[i - 1] = s[i - 1];
}

ZL_VECTOR_ROUTINE uint32_t FindByte(const void *p, uint8_t value, uint32_t n)
{
    const uint8_t *x = static_cast<const uint8_t *>(p);
    Vector wanted = {};
    wanted += value;
    uint32_t i = 0;
    // Whole vectors while none holds the byte; the one that does is then
    // searched byte by byte.
    typedef uint64_t Halves __attribute__((vector_size(16)));
    for (; n - i >= VECTOR; i += VECTOR) {
        Halves h = (Halves)(Load(x + i) == wanted);
        if ((h[0] | h[1]) != 0)
            break;
    }
    for (; i < n; i++) {
        if (x[i] == value)
            return i;
    }
    return n;
}

ZL_VECTOR_ROUTINE void *FillBytes(void *destination, uint8_t value, uint32_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    Vector v = {};
    v += value;
    uint32_t i = n;
    while (i >= BLOCK) {
        i -= BLOCK;
        Store(d + i + 48, v);
        Store(d + i + 32, v);
        Store(d + i + 16, v);
        Store(d + i, v);
    }
    for (; i != 0; i--)
        d[i - 1] = value;
    return destination;
}
