// Little-endian loads and stores, and alignment. Every multi-byte field the board and its tools
// exchange is little-endian: the ACPI tables, the firmware volumes and capsules, the SMI request
// blocks and the item data areas. These read and write such fields from bytes, whatever the host's
// own byte order or the field's alignment, so that no unit keeps a copy of its own.
//
// The pointer forms are for bytes whose extent the caller has already checked (a mapped window, a
// fixed-size record). The buffer forms take the field's offset and throw std::out_of_range when
// the field does not lie wholly inside the buffer, as std::vector::at does.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace sim {

constexpr uint16_t readLe16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

constexpr uint32_t readLe32(const uint8_t *p)
{
    return uint32_t(readLe16(p)) | uint32_t(readLe16(p + 2)) << 16;
}

constexpr uint64_t readLe64(const uint8_t *p)
{
    return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32;
}

constexpr void writeLe16(uint8_t *p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

constexpr void writeLe32(uint8_t *p, uint32_t value)
{
    writeLe16(p, uint16_t(value));
    writeLe16(p + 2, uint16_t(value >> 16));
}

constexpr void writeLe64(uint8_t *p, uint64_t value)
{
    writeLe32(p, uint32_t(value));
    writeLe32(p + 4, uint32_t(value >> 32));
}

namespace endian_detail {

// The field of `width` bytes at `at`, refused when it runs past a buffer of `size` bytes.
inline std::size_t checkedField(std::size_t size, std::size_t at, std::size_t width)
{
    if (at > size || width > size - at)
        throw std::out_of_range("little-endian field beyond the end of its buffer");
    return at;
}

} // namespace endian_detail

inline uint16_t readLe16(std::span<const uint8_t> bytes, std::size_t at)
{
    return readLe16(bytes.data() + endian_detail::checkedField(bytes.size(), at, 2));
}

inline uint32_t readLe32(std::span<const uint8_t> bytes, std::size_t at)
{
    return readLe32(bytes.data() + endian_detail::checkedField(bytes.size(), at, 4));
}

inline uint64_t readLe64(std::span<const uint8_t> bytes, std::size_t at)
{
    return readLe64(bytes.data() + endian_detail::checkedField(bytes.size(), at, 8));
}

inline void writeLe16(std::span<uint8_t> bytes, std::size_t at, uint16_t value)
{
    writeLe16(bytes.data() + endian_detail::checkedField(bytes.size(), at, 2), value);
}

inline void writeLe32(std::span<uint8_t> bytes, std::size_t at, uint32_t value)
{
    writeLe32(bytes.data() + endian_detail::checkedField(bytes.size(), at, 4), value);
}

inline void writeLe64(std::span<uint8_t> bytes, std::size_t at, uint64_t value)
{
    writeLe64(bytes.data() + endian_detail::checkedField(bytes.size(), at, 8), value);
}

// Appends the value's bytes, lowest first.
inline void appendLe32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(value >> shift));
}

// The nearest multiple of `alignment` (not 0) at or above `value`, and at or below it. Any alignment
// works, not only powers of two; a value within `alignment` of the type's top wraps, as the sum does.
template <std::unsigned_integral T> constexpr T alignUp(T value, std::type_identity_t<T> alignment)
{
    return T((value + alignment - 1) / alignment * alignment);
}

template <std::unsigned_integral T> constexpr T alignDown(T value, std::type_identity_t<T> alignment)
{
    return T(value / alignment * alignment);
}

} // namespace sim
