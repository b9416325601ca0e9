// The temperature each fan header follows: the per-fan source lists the host
// chooses, the monitor's source registers they are programmed into, and the
// temperatures the host feeds in itself.
#pragma once

#include "framework/items.h"

constexpr ItemId SIO_FAN_SOURCE_ITEM = 0x04060022;
constexpr ItemId FAN_MULTI_SOURCE_ITEM = 0x040D002B;
constexpr ItemId GPU_TEMPERATURE_ITEM = 0x0406002C;
constexpr ItemId DRAM_TEMPERATURE_ITEM = 0x0406002D;
constexpr ItemId FAN_SOURCE_SLOT_FIRST = 0x04070080;

constexpr uint32_t FAN_SOURCE_SLOTS = 16;
constexpr uint32_t FAN_SOURCES_PER_SLOT = 16;
constexpr uint32_t FAN_SOURCE_END = 0xFFFFFFFF;

// The temperature sources a fan may follow, by the items that read them.
constexpr ItemId CPU_TEMPERATURE_SOURCE = 0x06030012;
constexpr ItemId MOTHERBOARD_TEMPERATURE_SOURCE = 0x06030020;
constexpr ItemId VRM_TEMPERATURE_SOURCE = 0x06030021;

// Monitor source codes.
constexpr uint8_t SOURCE_CODE_NONE = 0xFF; // no code: a source the monitor does not know

// The source code of a temperature item for a fan; the host temperatures
// select the fan's host-temperature register, whose code differs in bank
// 0x0B.
uint8_t MapTemperatureSource(uint32_t source, bool inBank0B);

// Programs fan FanId's source registers under the ACPI global lock (1000
// tries) inside the programming window: Source -1 follows SourceA, SourceB
// and, when non-zero, SourceC; any other Source follows that one alone. A
// single source the monitor does not know leaves the registers as they are.
// False when the lock or the chip's bus mutex could not be had, so nothing
// was programmed.
bool VexfanMultiSourceSelection(uint32_t Source, uint8_t FanId, uint32_t SourceA, uint32_t SourceB,
                                uint32_t SourceC);

// One fan's list of chosen sources, kept for the host to read back.
class ITEM_PACKED C_FAN_SOURCE_SLOT : public C_ITEM {
  public:
    explicit C_FAN_SOURCE_SLOT(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override; // status 1
    void SetItem(ItemStatus *status) override; // status 1

    // A count of 16 or more is ignored; a source at or past the count is not
    // stored, and reads as -1.
    void SetSourceCnt(uint8_t count);
    void SetSource(uint8_t i, uint32_t source);
    uint8_t GetSourceCnt();
    uint32_t GetSource(uint8_t i);

  private:
    uint8_t m_count;
    uint32_t m_sources[FAN_SOURCES_PER_SLOT];
};

// The slot of a fan index below 16.
C_FAN_SOURCE_SLOT *FanSourceSlot(uint32_t fanIndex);

// Takes pairs of fan index and temperature (whole degrees) and makes each
// fan follow that temperature through its host-temperature register.
class ITEM_PACKED C_SIO_FAN_SOURCE_ITEM : public C_ITEM {
  public:
    explicit C_SIO_FAN_SOURCE_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}

    void SetItem(ItemStatus *status) override;
};

// GetItem answers the source list of fan `value`; SetItem takes the fan
// index and its sources and programs the fan from the first one to three.
class ITEM_PACKED C_FAN_MULTI_SOURCE_ITEM : public C_ITEM {
  public:
    explicit C_FAN_MULTI_SOURCE_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// A temperature the host reports (a graphics card's, a memory module's) and
// reads back; -1 until it is first written.
class ITEM_PACKED C_HOST_TEMPERATURE_ITEM : public C_ITEM {
  public:
    explicit C_HOST_TEMPERATURE_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor), m_value(-1) {}

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    int32_t m_value;
};
