#include "sim/core/ProfileNode.h"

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

std::string maxText(uint64_t max)
{
    return max == UINT64_MAX ? std::string() : fmt::format(" not above 0x{:X}", max);
}

} // namespace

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

bool ProfileNode::has(const std::string &name) const
{
    return value_->is_object() && value_->contains(name);
}

ProfileNode ProfileNode::operator[](const std::string &name) const
{
    if (!value_->is_object())
        fail("an object");
    auto it = value_->find(name);
    if (it == value_->end())
        failAt(memberKey(name), "nothing", "a value (the key is missing)");
    return ProfileNode(*it, memberKey(name), *source_);
}

ProfileNode ProfileNode::at(std::size_t index) const
{
    if (!value_->is_array())
        fail("an array");
    if (index >= value_->size())
        failAt(fmt::format("{}[{}]", key_, index), "nothing", "an element");
    return ProfileNode((*value_)[index], fmt::format("{}[{}]", key_, index), *source_);
}

std::vector<std::pair<std::string, ProfileNode>> ProfileNode::members() const
{
    if (!value_->is_object())
        fail("an object");
    std::vector<std::pair<std::string, ProfileNode>> out;
    for (auto it = value_->begin(); it != value_->end(); ++it)
        out.emplace_back(it.key(), ProfileNode(it.value(), memberKey(it.key()), *source_));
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
    if (!parseProfileNumber(name, value) || value > max)
        failAt(memberKey(name), fmt::format("the key \"{}\"", name),
               "a key that is a number or a \"0x...\" string" + maxText(max));
    return value;
}

} // namespace sim
