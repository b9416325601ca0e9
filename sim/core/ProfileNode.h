// A value of a profile together with its key path ("memory.ram[1].base"), so that every reader of a
// section reports a bad value the same way: "<profile>: key memory.ram[1].base: got "0x1G" but expected
// a number or a "0x..." string".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/Json.h"

namespace sim {

class ProfileNode {
  public:
    ProfileNode(const Json &value, std::string key, const std::string &source)
        : value_(&value), key_(std::move(key)), source_(&source)
    {
    }

    const Json &json() const { return *value_; }
    const std::string &key() const { return key_; }
    const std::string &source() const { return *source_; }

    bool has(const std::string &name) const;
    // The member `name`, which must be present (the node must be an object).
    ProfileNode operator[](const std::string &name) const;
    ProfileNode at(std::size_t index) const;

    // Members and elements in order; the node must be an object or an array.
    std::vector<std::pair<std::string, ProfileNode>> members() const;
    std::vector<ProfileNode> elements() const;

    // A JSON number or a "0x..." (or decimal) string, not above `max`.
    uint64_t number(uint64_t max = UINT64_MAX) const;
    uint64_t numberOr(const std::string &name, uint64_t fallback, uint64_t max = UINT64_MAX) const;
    std::string string() const;
    bool boolean() const;
    bool booleanOr(const std::string &name, bool fallback) const;

    // The key of a member parsed as a number ("0x1A0" in the "msrs" section).
    uint64_t numberFromKey(const std::string &name, uint64_t max) const;

    [[noreturn]] void fail(const std::string &expected) const;
    [[noreturn]] void failAt(const std::string &key, const std::string &got,
                             const std::string &expected) const;

  private:
    std::string memberKey(const std::string &name) const;

    const Json *value_;
    std::string key_;
    const std::string *source_;
};

// "0x1A0" or "416" as a number; false when the text is neither or does not fit 64 bits.
bool parseProfileNumber(const std::string &text, uint64_t &out);

} // namespace sim
