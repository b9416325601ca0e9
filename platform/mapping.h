// A physical range mapped through ZLIO for the duration of one scope: every
// operation that maps memory releases it before it returns.
#pragma once

#include "framework/trace.h"
#include "zl/zlio.h"

class PhysicalMapping {
  public:
    PhysicalMapping(PHYS address, uint32_t length) : m_handle(nullptr)
    {
        m_linear = static_cast<uint8_t *>(MapPhysToLin(address, length, &m_handle));
    }
    ~PhysicalMapping()
    {
        if (m_linear != nullptr)
            UnmapPhysicalMemory(m_handle, m_linear);
    }
    PhysicalMapping(const PhysicalMapping &) = delete;
    PhysicalMapping &operator=(const PhysicalMapping &) = delete;

    bool Ok() const { return m_linear != nullptr; }
    uint8_t *Bytes() const { return m_linear; }
    // A field at any byte of the range (the mapping starts where the
    // address does, aligned or not).
    uint32_t Read32(uint32_t offset) const { return ReadLe32(m_linear + offset); }

  private:
    HANDLE m_handle;
    uint8_t *m_linear;
};
