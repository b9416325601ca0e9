// The few routines the compiler itself may call (block copies and clears of
// records), since the plug-in links no C runtime.

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZL_RUNTIME extern "C"
#else
// Hidden visibility keeps these names inside this library, so they do not replace the C library's
// routines for other modules.
#define ZL_RUNTIME extern "C" __attribute__((visibility("hidden")))
#endif

ZL_RUNTIME void *memcpy(void *destination, const void *source, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i < n; i++)
        d[i] = s[i];
    return destination;
}

ZL_RUNTIME void *memmove(void *destination, const void *source, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    // The direction protects overlapping ranges: moving 4 bytes from offset 0 to offset 1 must
    // start with the last byte, or byte 0 would be repeated through the whole destination.
    if (d < s) {
        for (size_t i = 0; i < n; i++)
            d[i] = s[i];
    } else {
        for (size_t i = n; i != 0; i--)
            d[i - 1] = s[i - 1];
    }
    return destination;
}

// Only the low byte of value is stored: 0x1FF fills with 0xFF.
ZL_RUNTIME void *memset(void *destination, int value, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    for (size_t i = 0; i < n; i++)
        d[i] = static_cast<uint8_t>(value);
    return destination;
}

ZL_RUNTIME int memcmp(const void *a, const void *b, size_t n)
{
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < n; i++) {
        // Bytes compare as unsigned, so 0x80 ranks above 0x7F.
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}
