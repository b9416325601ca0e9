// Items whose value is stored outside the plug-in: a cached value item, and
// its specialisation for a field of a UEFI variable, with one class per
// variable the catalogue uses.
#pragma once

#include "framework/items.h"
#include "platform/mailbox.h"

// Answers from a cache that ReadValue fills on first use; a stored value of
// all ones counts as unread and is read again. A set that asks to store
// answers failure when WriteValue could not store the value, and the cache
// then keeps what it held, so that a get still reports the stored setting.
class ITEM_PACKED C_VALUE_ITEM : public C_ITEM {
  public:
    explicit C_VALUE_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor), m_cache(-1) {}

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
    virtual void ReadValue(uint32_t *destination);
    // True when the value reached its backing store.
    virtual bool WriteValue(uint32_t value);

  protected:
    int32_t m_cache;
};

// A field of a UEFI variable, read and written through the BIOS mailbox.
class ITEM_PACKED C_VARIABLE_ITEM : public C_VALUE_ITEM {
  public:
    C_VARIABLE_ITEM(const ItemDescriptor &descriptor, const char16_t *name, const VariableGuid *guid,
                    uint32_t size, uint32_t offset)
        : C_VALUE_ITEM(descriptor), m_guid(guid), m_name(name), m_offset(offset), m_size(size)
    {
    }

    // A stored value keeps in the cache only what its field holds (the low
    // byte of a 1-byte field, the low 16 bits of a 2-byte one), as a read
    // of the field gives it, so that later gets report what the firmware has.
    void SetItem(ItemStatus *status) override;
    void ReadValue(uint32_t *destination) override;
    bool WriteValue(uint32_t value) override;

  protected:
    // The bits of a value the field holds.
    uint32_t FieldBits(uint32_t value) const;

    const VariableGuid *m_guid;
    const char16_t *m_name;
    uint32_t m_offset;
    uint32_t m_size;
};

extern const VariableGuid SETUP_VARIABLE_GUID; // EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
extern const VariableGuid OCMR_VARIABLE_GUID;  // A3A3B874-7636-4182-BA1E-F52C584494E3
extern const char16_t SETUP_VARIABLE_NAME[];
extern const char16_t VEXFAN_SETUP_VARIABLE_NAME[];
extern const char16_t OCMR_VARIABLE_NAME[];
extern const char16_t OCMR_AP_VARIABLE_NAME[];

class ITEM_PACKED C_SETUP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_SETUP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, SETUP_VARIABLE_NAME, &SETUP_VARIABLE_GUID, size, offset)
    {
    }
};

class ITEM_PACKED C_VEXFAN_SETUP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_VEXFAN_SETUP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, VEXFAN_SETUP_VARIABLE_NAME, &SETUP_VARIABLE_GUID, size, offset)
    {
    }
};

class ITEM_PACKED C_OCMR_ITEM : public C_VARIABLE_ITEM {
  public:
    C_OCMR_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, OCMR_VARIABLE_NAME, &OCMR_VARIABLE_GUID, size, offset)
    {
    }
};

class ITEM_PACKED C_OCMR_AP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_OCMR_AP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, OCMR_AP_VARIABLE_NAME, &OCMR_VARIABLE_GUID, size, offset)
    {
    }
};

// The BCLK item's backing object: answers success and touches nothing.
class ITEM_PACKED C_OCMR_ITEM_BCLK : public C_OCMR_ITEM {
  public:
    C_OCMR_ITEM_BCLK(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};
