// The firmware's UEFI variable store: the variables kept in the board's SPI flash NVRAM, found by
// name and vendor GUID. The store is non-volatile: it comes from the profile's "uefiVariables"
// section and goes back there when the board saves its profile.
//
//   "uefiVariables": [
//       { "name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7,
//         "data": ["00 01 02 ... (16 bytes a line)", ...] },
//       ...
//   ]
//
// "attributes" is a number or a "0x..." string; "data" is an array of lines of hex bytes (blanks
// between bytes are optional, a line may hold any whole number of bytes) or one such string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/UefiVariable.h"

namespace sim {

class VariableStore : public Persistent {
  public:
    static constexpr const char *kSection = "uefiVariables";
    // The board component: board.component<VariableStore>(VariableStore::kComponentName).
    static constexpr const char *kComponentName = "uefi-variables";
    static constexpr std::size_t kBytesPerLine = 16;

    VariableStore() = default;
    // ProfileError naming the key of a malformed entry or of a name and GUID given twice.
    explicit VariableStore(const ProfileNode &section);

    // In the order the profile lists them, new ones last.
    const std::vector<UefiVariable> &variables() const { return variables_; }

    UefiVariable *find(std::string_view name, const Guid &guid);
    const UefiVariable *find(std::string_view name, const Guid &guid) const;
    // Every variable of that name, whatever its GUID.
    std::vector<const UefiVariable *> named(std::string_view name) const;

    // Adds the variable, or replaces the one with the same name and GUID.
    UefiVariable &put(UefiVariable variable);
    // Deletes the variable; false when there is none of that name and GUID.
    bool erase(std::string_view name, const Guid &guid);

    void save(Json &profile) const override;

    // The data as profile lines, kBytesPerLine bytes each.
    static Json dataLines(const std::vector<uint8_t> &data);

  private:
    std::vector<UefiVariable> variables_;
};

} // namespace sim
