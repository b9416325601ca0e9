// The named mutexes that the hardware tools of Windows hold around their use
// of a shared bus: "Global\Access_ISABUS.HTP.Method" for the Super I/O (its
// configuration ports 0x2E/0x2F, the monitor's banks behind 0x295/0x296 and
// the monitor's I/O window) and "Global\Access_SMBUS.HTP.Method" for the PCH's
// SMBus controller. The plug-in holds them beside the ACPI global lock, always
// taken after it and released before it.
//
// The kernel32 functions are found once with GetProcAddress, as
// GetSystemFirmwareTable is, so that the import table stays as it is; the two
// mutexes are created or opened once (not owned at creation) and kept for
// the process. Where the functions or a mutex cannot be had, the bus is used
// without it, as before.
#pragma once

#include <stdint.h>

enum class BusMutex : uint8_t { IsaBus = 0, Smbus = 1 };
constexpr uint32_t BUS_MUTEX_COUNT = 2;

// The longest wait for a mutex another tool holds. Monitoring and fan tools
// hold these mutexes for one register sequence (well under a millisecond of
// bus time) and wait for them tens to a few hundred milliseconds; 500 ms
// outlasts any such sequence of another tool, even a whole sensor sweep, and
// still lets a host that refreshes its readings every second go on when a
// tool keeps the bus for ever.
constexpr uint32_t BUS_MUTEX_WAIT_MS = 500;

// 1 when the caller may use the bus: the mutex is owned (an abandoned one
// too), or the system has none; 0 when another tool kept it past the wait,
// which callers treat as a failed global lock. Holds nest: an inner acquire
// of a mutex already held only counts, and the mutex is released when the
// outermost hold ends.
uint32_t AcquireBusMutex(BusMutex bus);
void ReleaseBusMutex(BusMutex bus);

// Whether the calling code holds the mutex now (or the system has none).
bool BusMutexHeld(BusMutex bus);

// A hold for one scope: released when it ends, on every path.
class BusMutexHold {
  public:
    explicit BusMutexHold(BusMutex bus) : m_bus(bus), m_held(AcquireBusMutex(bus) != 0) {}
    ~BusMutexHold()
    {
        if (m_held)
            ReleaseBusMutex(m_bus);
    }
    BusMutexHold(const BusMutexHold &) = delete;
    BusMutexHold &operator=(const BusMutexHold &) = delete;
    bool Held() const { return m_held; }

  private:
    BusMutex m_bus;
    bool m_held;
};
