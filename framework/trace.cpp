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

uint32_t CompareBytes(const void *a, const void *b, uint32_t n)
{
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    uint32_t i = 0;

    if (IsWordAligned(a) && IsWordAligned(b) && (n & 3) == 0) {
        const uint32_t *wx = static_cast<const uint32_t *>(a);
        const uint32_t *wy = static_cast<const uint32_t *>(b);
        while (i < n && wx[i / 4] == wy[i / 4])
            i += 4;
    }
    for (; i < n; i++) {
        if (x[i] != y[i])
            return i + 1;
    }
    return 0;
}

void CopyBytes(void *destination, const void *source, uint32_t n)
{
    if (IsWordAligned(destination) && IsWordAligned(source) && (n & 3) == 0) {
        uint32_t *d = static_cast<uint32_t *>(destination);
        const uint32_t *s = static_cast<const uint32_t *>(source);
        for (uint32_t i = n / 4; i != 0; i--)
            d[i - 1] = s[i - 1];
        return;
    }
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    for (uint32_t i = n; i != 0; i--)
        d[i - 1] = s[i - 1];
}

void *FillBytes(void *destination, uint8_t value, uint32_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    for (uint32_t i = n; i != 0; i--)
        d[i - 1] = value;
    return destination;
}
