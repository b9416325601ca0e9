// A value of a profile together with its key path ("memory.ram[1].base"), so that every reader of a
// section reports a bad value the same way: "<profile>: key memory.ram[1].base: got "0x1G" but expected
// a number or a "0x..." string".
//
// The nodes of one load share a ProfileKeys, which records every member a reader asked about, so that
// the loader can refuse, once the board is built, a key that no reader knows: a misspelt key would
// otherwise read as absent and leave its setting at the default.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/Json.h"

namespace sim {

class ProfileKeys {
  public:
    void asked(const Json &object, const std::string &name) { asked_[&object].insert(name); }
    // ProfileError naming the first object member of `profile` (in document order, depth first) that
    // no reader asked about, with the known key it most likely stands for.
    void checkAllKnown(const Json &profile, const std::string &source) const;

  private:
    std::map<const Json *, std::set<std::string>> asked_;
};

class ProfileNode {
  public:
    // `keys` (optional) records the members asked about through this node and those made from it.
    ProfileNode(const Json &value, std::string key, const std::string &source, ProfileKeys *keys = nullptr)
        : value_(&value), key_(std::move(key)), source_(&source), keys_(keys)
    {
    }

    const Json &json() const { return *value_; }
    const std::string &key() const { return key_; }
    const std::string &source() const { return *source_; }
    ProfileKeys *keys() const { return keys_; }

    bool has(const std::string &name) const;
    // Members no reader reads but a profile may carry, such as the board's descriptive ones.
    void declareKnown(std::initializer_list<const char *> names) const;
    // Every member below this node, at any depth, counts as known: for a section the board leaves
    // unused (a chip the profile says is absent keeps its settings for when it is present again).
    void acceptAll() const;
    // The member `name`, which must be present (the node must be an object).
    ProfileNode operator[](const std::string &name) const;
    ProfileNode at(std::size_t index) const;

    // Members and elements in order; the node must be an object or an array. members() counts every
    // member as asked about: it is for sections whose keys are data (MSR numbers, pad numbers).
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
    ProfileNode child(const Json &value, std::string key) const
    {
        return {value, std::move(key), *source_, keys_};
    }
    void asked(const std::string &name) const;

    const Json *value_;
    std::string key_;
    const std::string *source_;
    ProfileKeys *keys_;
};

// "0x1A0" or "416" as a number; false when the text is neither or does not fit 64 bits.
bool parseProfileNumber(const std::string &text, uint64_t &out);

} // namespace sim
