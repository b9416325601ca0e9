// Banks of 8-bit registers as the simple chips on the LPC bus keep them: a constant table gives each
// register its power-on value, the bits a write stores and the bits a write of one clears (status
// bits), the way the Linux hwmon drivers and superiotool list a chip's registers. A register the
// table does not list does not exist: it reads as the floating bus (0xFF) and a write to it goes
// nowhere.
//
// Three pieces, each usable alone:
//
//   RegisterBank      one bank from its table: read, write, reset; the hardware side may set any
//                     bit (set()), compute a register's value at every read (setReader(): a sensor
//                     reading, a GPIO data register that shows its input pins) and watch every
//                     write that reached a register (setWriteObserver(): a write the model acts on).
//   BankedRegisters   several banks behind one bank-select register, which answers in every bank;
//                     the select register's low bits (its mask) pick the bank, the others are
//                     stored as written. A selected bank that does not exist has no registers.
//   IndexDataPair     an index port and a data port in front of either: the index port latches a
//                     register number, the data port reads or writes that register.
//
// Nothing here logs or fails: which accesses break a protocol is the model's to say.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sim {

struct RegisterSpec {
    uint8_t index;
    uint8_t reset;           // the power-on value
    uint8_t writable;        // bits a write stores; the others keep their value
    uint8_t writeOneToClear; // bits a write of one clears and a write of zero leaves alone
};

// What an index/data pair stands in front of. nullopt / false: no register at that index.
class RegisterSpace {
  public:
    virtual ~RegisterSpace() = default;
    virtual std::optional<uint8_t> read(uint8_t index) = 0;
    virtual bool write(uint8_t index, uint8_t value) = 0;
};

class RegisterBank : public RegisterSpace {
  public:
    static constexpr uint8_t kFloatingBus = 0xFF;

    // The value a read returns, given the value stored.
    using Reader = std::function<uint8_t(uint8_t stored)>;
    // Called after a write reached a register: its index, the stored value before and after.
    using WriteObserver = std::function<void(uint8_t index, uint8_t before, uint8_t after)>;

    RegisterBank() = default;
    // Every register of `table` at its reset value; an index listed twice keeps its first row.
    explicit RegisterBank(std::span<const RegisterSpec> table);

    bool has(uint8_t index) const { return registers_.count(index) != 0; }

    // Through the reader when the register has one.
    std::optional<uint8_t> read(uint8_t index) override;
    // As the table's masks allow; observed when the register exists.
    bool write(uint8_t index, uint8_t value) override;

    // The value stored, without the reader; nullopt for an unknown register.
    std::optional<uint8_t> stored(uint8_t index) const;
    // The hardware's side: any bit, no mask, no observer. False for an unknown register.
    bool set(uint8_t index, uint8_t value);

    void setReader(uint8_t index, Reader reader);
    void setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

    // Every register back to its reset value (readers and the observer stay).
    void reset();
    // The registers whose stored value differs from their reset value, by index.
    std::vector<std::pair<uint8_t, uint8_t>> changedFromReset() const;

  private:
    struct Register {
        RegisterSpec spec;
        uint8_t value;
        Reader reader;
    };

    std::map<uint8_t, Register> registers_;
    WriteObserver observer_;
};

class BankedRegisters : public RegisterSpace {
  public:
    // The bank-select register at `selectIndex`, `bankMask` its bank-number bits.
    BankedRegisters(uint8_t selectIndex, uint8_t selectReset, uint8_t bankMask);

    // A bank number added twice replaces the first. The bank lives as long as this object.
    RegisterBank &addBank(uint8_t number, std::span<const RegisterSpec> table);
    RegisterBank *bank(uint8_t number);
    const RegisterBank *bank(uint8_t number) const;

    uint8_t select() const { return select_; }
    uint8_t selectedBank() const { return uint8_t(select_ & bankMask_); }
    uint8_t selectIndex() const { return selectIndex_; }
    void setSelect(uint8_t value) { select_ = value; }

    std::optional<uint8_t> read(uint8_t index) override;
    bool write(uint8_t index, uint8_t value) override;

    // The select register and every bank back to reset.
    void reset();
    const std::map<uint8_t, RegisterBank> &banks() const { return banks_; }

  private:
    uint8_t selectIndex_;
    uint8_t selectReset_;
    uint8_t bankMask_;
    uint8_t select_;
    std::map<uint8_t, RegisterBank> banks_;
};

class IndexDataPair {
  public:
    explicit IndexDataPair(RegisterSpace &space) : space_(&space) {}

    uint8_t index() const { return index_; }
    void writeIndex(uint8_t index) { index_ = index; }
    // The floating bus for an index with no register.
    uint8_t readData() { return space_->read(index_).value_or(RegisterBank::kFloatingBus); }
    void writeData(uint8_t value) { space_->write(index_, value); }

    void reset() { index_ = 0; }

  private:
    RegisterSpace *space_;
    uint8_t index_ = 0;
};

} // namespace sim
