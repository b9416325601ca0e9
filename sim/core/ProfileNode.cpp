/*
 * Reads a board profile through nodes that pair a JSON value with its key path, so a missing or
 * ill-typed value ends in a ProfileError naming that path. Readers step down with operator[],
 * at(), members() and elements(), then convert with number(), string() or boolean(). On the way,
 * the names they look for are recorded per JSON object in a shared ProfileKeys. checkAllKnown()
 * must run after the readers, as it refuses members whose names were not recorded. Nodes and
 * records point into the document, which must stay alive and in place meanwhile.
 */
#include "sim/core/ProfileNode.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sim/core/ProfileError.h"

namespace sim {

namespace {

std::string shown(const Json &value)
{
    std::string text = value.dump();
    if (text.size() > 60)
        text = text.substr(0, 57) + "...";
    return text;
}

// UINT64_MAX stands for no limit, so the message names none; a limit of 255 reads " not above
// 0xFF".
std::string maxText(uint64_t max)
{
    return max == UINT64_MAX ? std::string() : fmt::format(" not above 0x{:X}", max);
}

bool sameIgnoringCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts are needed because std::tolower is undefined for negative chars.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Single-character insertions, deletions, substitutions and swaps of two neighbours that turn `a`
// into `b`, ignoring case.
std::size_t editDistance(const std::string &a, const std::string &b)
{
    auto same = [&](std::size_t i, std::size_t j) {
        return std::tolower(static_cast<unsigned char>(a[i])) ==
               std::tolower(static_cast<unsigned char>(b[j]));
    };
    const std::size_t width = b.size() + 1;
    // Row i, column j holds the distance between the first i characters of `a` and the first j of
    // `b`, so the last cell is the answer.
    std::vector<std::size_t> d((a.size() + 1) * width);
    for (std::size_t i = 0; i <= a.size(); i++) {
        for (std::size_t j = 0; j <= b.size(); j++) {
            std::size_t &cell = d[i * width + j];
            if (i == 0 || j == 0) {
                cell = i + j;
                continue;
            }
            cell = std::min({d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1,
                             d[(i - 1) * width + j - 1] + (same(i - 1, j - 1) ? 0 : 1)});
            // A swap counts one edit from the cell two rows and two columns back. For "bsae" and
            // "base" at i = 3, j = 3 that is d[1][1] + 1 = 1, where the other edits give 2.
            if (i > 1 && j > 1 && same(i - 1, j - 2) && same(i - 2, j - 1))
                cell = std::min(cell, d[(i - 2) * width + j - 2] + 1);
        }
    }
    return d.back();
}

// The known key `name` most likely stands for: the same letters in another case, else the one closest
// to it within one or two edits (and closer than any other); "" when none is plain.
std::string nearestKey(const std::string &name, const std::set<std::string> &known)
{
    for (const std::string &k : known) {
        if (sameIgnoringCase(k, name))
            return k;
    }
    std::string best;
    std::size_t bestDistance = 3;
    bool tie = false;
    for (const std::string &k : known) {
        // Lengths that differ by more than two take more than two edits: no table for them, however
        // long a key the profile brings.
        if (name.size() > k.size() + 2 || k.size() > name.size() + 2)
            continue;
        // Short keys are near to many others: one edit for them, two for longer ones.
        std::size_t d = editDistance(name, k);
        // The shorter of the two names sets the limit: "ram" against "rom" is one edit and passes,
        // against "rtc" it is two and does not.
        if (d > (std::min(name.size(), k.size()) < 6 ? 1u : 2u))
            continue;
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
            tie = false;
        } else if (d == bestDistance) {
            tie = true;
        }
    }
    return tie ? std::string() : best;
}

} // namespace

// Checks all members of an object before entering their values, so an unknown key beside a section
// is reported before one inside it. Records are found by the object's address, so `profile` must
// be the document the nodes were made from, not a copy.
void ProfileKeys::checkAllKnown(const Json &profile, const std::string &source) const
{
    static const std::set<std::string> none;
    // Depth first with a stack of its own, so that deeply nested input cannot exhaust the call stack.
    std::vector<std::pair<const Json *, std::string>> pending{{&profile, ""}};
    while (!pending.empty()) {
        auto [value, key] = std::move(pending.back());
        pending.pop_back();
        std::vector<std::pair<const Json *, std::string>> children;
        if (value->is_object()) {
            auto found = asked_.find(value);
            // An object that no reader asked about has no record, so its first member is refused;
            // an empty one passes.
            const std::set<std::string> &known = found == asked_.end() ? none : found->second;
            for (auto it = value->begin(); it != value->end(); ++it) {
                std::string path = key.empty() ? it.key() : key + "." + it.key();
                if (known.count(it.key()) == 0) {
                    std::string hint = nearestKey(it.key(), known);
                    throw ProfileError(
                        fmt::format("{}: key {} is not a key of a board profile{}", source, path,
                                    hint.empty() ? std::string() : fmt::format(" (did you mean {}?)", hint)));
                }
                children.emplace_back(&it.value(), std::move(path));
            }
        } else if (value->is_array()) {
            for (std::size_t i = 0; i < value->size(); i++)
                children.emplace_back(&(*value)[i], fmt::format("{}[{}]", key, i));
        }
        // Pushed last to first, so that the first member is looked at first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

// Leading zeros do not mean octal: "010" is 10. `out` is written on success alone, so the caller's
// value survives a false return.
bool parseProfileNumber(const std::string &text, uint64_t &out)
{
    std::string digits = text;
    unsigned radix = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        radix = 16;
    }
    if (digits.empty())
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, since a wrapped result could not be told afterwards. With
        // value 0x0FFFFFFFFFFFFFFF and digit F, the bound (UINT64_MAX - 15) / 16 is that same
        // value, so the result, UINT64_MAX, just fits.
        if (value > (UINT64_MAX - d) / radix)
            return false;
        value = value * radix + d;
    }
    out = value;
    return true;
}

std::string ProfileNode::memberKey(const std::string &name) const
{
    return key_.empty() ? name : key_ + "." + name;
}

void ProfileNode::failAt(const std::string &key, const std::string &got, const std::string &expected) const
{
    throw ProfileError(fmt::format("{}: key {}: got {} but expected {}", *source_,
                                   key.empty() ? "(top level)" : key, got, expected));
}

void ProfileNode::fail(const std::string &expected) const
{
    failAt(key_, shown(*value_), expected);
}

void ProfileNode::asked(const std::string &name) const
{
    if (keys_ != nullptr && value_->is_object())
        keys_->asked(*value_, name);
}

// Records the name even when the member is absent, so that it counts as known and can be suggested
// for a misspelt one. A value that is no object gives false, not an error.
bool ProfileNode::has(const std::string &name) const
{
    asked(name);
    return value_->is_object() && value_->contains(name);
}

void ProfileNode::declareKnown(std::initializer_list<const char *> names) const
{
    for (const char *name : names)
        asked(name);
}

void ProfileNode::acceptAll() const
{
    if (keys_ == nullptr)
        return;
    // Its own stack, as the check's walk has: a profile's depth is the user's.
    std::vector<const Json *> pending{value_};
    while (!pending.empty()) {
        const Json *node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                keys_->asked(*node, it.key());
                pending.push_back(&it.value());
            }
        } else if (node->is_array()) {
            for (const Json &element : *node)
                pending.push_back(&element);
        }
    }
}

ProfileNode ProfileNode::operator[](const std::string &name) const
{
    if (!value_->is_object())
        fail("an object");
    asked(name);
    auto it = value_->find(name);
    if (it == value_->end()) {
        // A misspelling of the key reads as its absence: say which member it may be.
        std::string near;
        // nearestKey() is used the other way round here: each member present is tried against the
        // one name wanted, so a search for "base" can point to "bsae".
        for (auto member = value_->begin(); member != value_->end() && near.empty(); ++member) {
            if (!nearestKey(member.key(), {name}).empty())
                near = member.key();
        }
        failAt(memberKey(name), "nothing",
               near.empty() ? std::string("a value (the key is missing)")
                            : fmt::format("a value (the key is missing; is {} meant?)", near));
    }
    // The child points at the member inside the document, so names asked of it are recorded under
    // the address that checkAllKnown() meets.
    return child(*it, memberKey(name));
}

ProfileNode ProfileNode::at(std::size_t index) const
{
    if (!value_->is_array())
        fail("an array");
    if (index >= value_->size())
        failAt(fmt::format("{}[{}]", key_, index), "nothing", "an element");
    return child((*value_)[index], fmt::format("{}[{}]", key_, index));
}

std::vector<std::pair<std::string, ProfileNode>> ProfileNode::members() const
{
    if (!value_->is_object())
        fail("an object");
    std::vector<std::pair<std::string, ProfileNode>> out;
    for (auto it = value_->begin(); it != value_->end(); ++it) {
        // Marks this level alone; members of an object nested in one of these still have to be
        // asked for.
        asked(it.key());
        out.emplace_back(it.key(), child(it.value(), memberKey(it.key())));
    }
    return out;
}

std::vector<ProfileNode> ProfileNode::elements() const
{
    if (!value_->is_array())
        fail("an array");
    std::vector<ProfileNode> out;
    for (std::size_t i = 0; i < value_->size(); i++)
        out.push_back(at(i));
    return out;
}

uint64_t ProfileNode::number(uint64_t max) const
{
    const std::string expected = "a number or a \"0x...\" string" + maxText(max);
    uint64_t value = 0;
    // The JSON library keeps a parsed integer without a minus sign as unsigned; one set from a
    // signed C++ integer takes the next branch. Negative numbers and those with a fraction or an
    // exponent match no branch and fail.
    if (value_->is_number_unsigned())
        value = value_->get<uint64_t>();
    else if (value_->is_number_integer() && value_->get<int64_t>() >= 0)
        value = uint64_t(value_->get<int64_t>());
    else if (value_->is_string()) {
        if (!parseProfileNumber(value_->get<std::string>(), value))
            fail(expected);
    } else
        fail(expected);
    if (value > max)
        fail(expected);
    return value;
}

uint64_t ProfileNode::numberOr(const std::string &name, uint64_t fallback, uint64_t max) const
{
    // The fallback is for an absent member alone: one that is null or of the wrong type still
    // fails in number(). The fallback is not checked against `max`.
    return has(name) ? (*this)[name].number(max) : fallback;
}

std::string ProfileNode::string() const
{
    if (!value_->is_string())
        fail("a string");
    return value_->get<std::string>();
}

bool ProfileNode::boolean() const
{
    if (!value_->is_boolean())
        fail("true or false");
    return value_->get<bool>();
}

bool ProfileNode::booleanOr(const std::string &name, bool fallback) const
{
    return has(name) ? (*this)[name].boolean() : fallback;
}

uint64_t ProfileNode::numberFromKey(const std::string &name, uint64_t max) const
{
    uint64_t value = 0;
    // "0x1A0" gives 416. The path in the message ends in the key itself, as the key is at fault
    // here, not its value.
    if (!parseProfileNumber(name, value) || value > max)
        failAt(memberKey(name), fmt::format("the key \"{}\"", name),
               "a key that is a number or a \"0x...\" string" + maxText(max));
    return value;
}

} // namespace sim
