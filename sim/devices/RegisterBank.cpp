/*
 * Applies the table's masks to accesses of one bank, and for several banks passes each access to
 * the one the select register picks at that moment. Bus accesses take read and write, where
 * readers, masks and the observer act; stored and set reach the value directly. A missing register
 * or bank gives nullopt or false, so the caller decides what the bus shows.
 */
#include "sim/devices/RegisterBank.h"

namespace sim {

RegisterBank::RegisterBank(std::span<const RegisterSpec> table)
{
    for (const RegisterSpec &spec : table)
        registers_.emplace(spec.index, Register{spec, spec.reset, nullptr});
}

std::optional<uint8_t> RegisterBank::read(uint8_t index)
{
    auto it = registers_.find(index);
    if (it == registers_.end())
        return std::nullopt;
    const Register &r = it->second;
    // The reader's result is not stored, so changedFromReset still compares the stored value.
    return r.reader ? r.reader(r.value) : r.value;
}

bool RegisterBank::write(uint8_t index, uint8_t value)
{
    auto it = registers_.find(index);
    if (it == registers_.end())
        return false;
    Register &r = it->second;
    uint8_t before = r.value;
    // With 0x0F stored, writable 0xF0 and a write of 0xA5, this gives 0xAF; if bit 0 is
    // write-one-to-clear, the next step makes it 0xAE.
    uint8_t after = uint8_t((before & ~r.spec.writable) | (value & r.spec.writable));
    after = uint8_t(after & ~(value & r.spec.writeOneToClear));
    r.value = after;
    // The value is stored first, so an observer can replace it through set. It is also called when
    // the write changed nothing.
    if (observer_)
        observer_(index, before, after);
    return true;
}

std::optional<uint8_t> RegisterBank::stored(uint8_t index) const
{
    auto it = registers_.find(index);
    if (it == registers_.end())
        return std::nullopt;
    return it->second.value;
}

bool RegisterBank::set(uint8_t index, uint8_t value)
{
    auto it = registers_.find(index);
    if (it == registers_.end())
        return false;
    it->second.value = value;
    return true;
}

void RegisterBank::setReader(uint8_t index, Reader reader)
{
    auto it = registers_.find(index);
    if (it != registers_.end())
        it->second.reader = std::move(reader);
}

void RegisterBank::reset()
{
    for (auto &[index, r] : registers_)
        r.value = r.spec.reset;
}

std::vector<std::pair<uint8_t, uint8_t>> RegisterBank::changedFromReset() const
{
    std::vector<std::pair<uint8_t, uint8_t>> changed;
    for (const auto &[index, r] : registers_) {
        if (r.value != r.spec.reset)
            changed.emplace_back(index, r.value);
    }
    return changed;
}

BankedRegisters::BankedRegisters(uint8_t selectIndex, uint8_t selectReset, uint8_t bankMask)
    : selectIndex_(selectIndex), selectReset_(selectReset), bankMask_(bankMask), select_(selectReset)
{
}

RegisterBank &BankedRegisters::addBank(uint8_t number, std::span<const RegisterSpec> table)
{
    // Replacing a bank assigns into the same map entry: references handed out earlier stay valid,
    // but the old readers and observer are gone.
    return banks_.insert_or_assign(number, RegisterBank(table)).first->second;
}

RegisterBank *BankedRegisters::bank(uint8_t number)
{
    auto it = banks_.find(number);
    return it == banks_.end() ? nullptr : &it->second;
}

const RegisterBank *BankedRegisters::bank(uint8_t number) const
{
    auto it = banks_.find(number);
    return it == banks_.end() ? nullptr : &it->second;
}

std::optional<uint8_t> BankedRegisters::read(uint8_t index)
{
    // Tested before the bank, so the select register hides a bank register listed at the same
    // index.
    if (index == selectIndex_)
        return select_;
    RegisterBank *selected = bank(selectedBank());
    return selected != nullptr ? selected->read(index) : std::nullopt;
}

bool BankedRegisters::write(uint8_t index, uint8_t value)
{
    if (index == selectIndex_) {
        select_ = value;
        return true;
    }
    RegisterBank *selected = bank(selectedBank());
    return selected != nullptr && selected->write(index, value);
}

void BankedRegisters::reset()
{
    select_ = selectReset_;
    for (auto &[number, b] : banks_)
        b.reset();
}

} // namespace sim
