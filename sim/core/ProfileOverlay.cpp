/*
 * Builds a board profile from one written as changes over a base, and works such changes out again
 * for saving. load() follows the bases down by recursion and applies the overlays on the way back
 * up, so the outermost has the last word. overlayDiff() goes the other way, and savedOverlay()
 * puts its result in the order of the overlay as written. Both directions identify a UEFI variable
 * by variableKey(), and diffVariables() checks its patch by running mergeVariables() on it.
 */
#include "sim/core/ProfileOverlay.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "sim/core/BoundedFile.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/FileError.h"
#include "sim/core/ProfileError.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr const char *kBaseKey = "base";
constexpr const char *kVariables = "uefiVariables";

[[noreturn]] void fail(const std::string &source, const std::string &key, const std::string &got,
                       const std::string &expected)
{
    throw ProfileError(fmt::format("{}: key {}: got {} but expected {}", source, key, got, expected));
}

// "NAME:GUID", the GUID in capitals: a variable's key in the keyed form of the list. The GUID holds
// no colon, so the last one ends the name.
std::string variableKey(const std::string &name, std::string guid)
{
    // A GUID written in either case names the same variable, while the name keeps its case:
    // "Setup" and "setup" are two variables.
    std::transform(guid.begin(), guid.end(), guid.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name + ":" + guid;
}

std::optional<std::string> keyOf(const Json &entry)
{
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("guid") ||
        !entry["name"].is_string() || !entry["guid"].is_string())
        return std::nullopt;
    return variableKey(entry["name"].get<std::string>(), entry["guid"].get<std::string>());
}

// The index of every variable of `list` by its key; nullopt when `list` is not a list of variables
// with a name and a GUID each, held once.
std::optional<std::map<std::string, std::size_t>> indexVariables(const Json &list)
{
    if (!list.is_array())
        return std::nullopt;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < list.size(); i++) {
        std::optional<std::string> key = keyOf(list[i]);
        // emplace() refuses a key already present. A list holding a variable twice cannot be
        // patched by key, since the key would not say which one is meant.
        if (!key || !index.emplace(*key, i).second)
            return std::nullopt;
    }
    return index;
}

// The keyed form `patch` of the variable list applied to `list`.
Json mergeVariables(const Json &list, const Json &patch, const std::string &source)
{
    const std::string section = kVariables;
    std::optional<std::map<std::string, std::size_t>> index = indexVariables(list);
    if (!index)
        fail(source, section, "variables by \"NAME:GUID\"",
             "an array: the base's list is not one of variables each with its own name and GUID");
    Json out = list;
    // Removals are only marked here: erasing an element at once would shift those behind it and
    // make the positions in `index` wrong.
    std::vector<bool> removed(list.size(), false);
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const std::string path = section + "." + it.key();
        // "A:B:GUID" splits into the name "A:B" and the GUID. An empty name or GUID is refused, as
        // in ":GUID" or "Setup:".
        std::size_t colon = it.key().rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == it.key().size())
            fail(source, path, "a member named \"" + it.key() + "\"",
                 "members named \"NAME:GUID\" for the variable they patch");
        const Json &value = it.value();
        if (!value.is_null() && !value.is_object())
            fail(source, path, value.dump(), "an object patching the variable, or null to remove it");
        // A patch that changed these would give the variable another identity than the key it is
        // indexed under.
        for (const char *own : {"name", "guid"}) {
            if (value.is_object() && value.contains(own))
                fail(source, path + "." + own, value[own].dump(),
                     "no such member: the member's key names the variable");
        }
        const std::string name = it.key().substr(0, colon);
        const std::string guid = it.key().substr(colon + 1);
        auto found = index->find(variableKey(name, guid));
        if (found == index->end()) {
            if (value.is_null())
                continue;
            Json entry = {{"name", name}, {"guid", guid}};
            entry.merge_patch(value);
            // `index`, `out` and `removed` grow together, so a later member naming the same
            // variable, say with its GUID in the other case, patches this entry and adds no second
            // one.
            index->emplace(variableKey(name, guid), out.size());
            out.push_back(std::move(entry));
            removed.push_back(false);
        } else if (value.is_null()) {
            removed[found->second] = true;
        } else {
            out[found->second].merge_patch(value);
        }
    }
    Json kept = Json::array();
    for (std::size_t i = 0; i < out.size(); i++) {
        if (!removed[i])
            kept.push_back(std::move(out[i]));
    }
    return kept;
}

// Recurses only where both sides are objects; any other changed value, an array included, is taken
// whole from `target`. From {"a":1,"b":2} to {"a":1,"c":3} it gives {"c":3,"b":null}: equal
// members are left out, and the null makes merge_patch remove "b".
Json diffValue(const Json &base, const Json &target)
{
    if (!base.is_object() || !target.is_object())
        return target;
    Json out = Json::object();
    for (auto it = target.begin(); it != target.end(); ++it) {
        auto was = base.find(it.key());
        if (was == base.end())
            out[it.key()] = it.value();
        else if (*was != it.value())
            out[it.key()] = diffValue(*was, it.value());
    }
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (!target.contains(it.key()))
            out[it.key()] = nullptr;
    }
    return out;
}

// The keyed form of the change from `base`'s variable list to `target`'s, when both are lists of
// variables by name and GUID and the keyed form gives `target`'s list in its order.
std::optional<Json> diffVariables(const Json &base, const Json &target)
{
    std::optional<std::map<std::string, std::size_t>> was = indexVariables(base);
    std::optional<std::map<std::string, std::size_t>> now = indexVariables(target);
    if (!was || !now)
        return std::nullopt;
    Json patch = Json::object();
    for (const Json &entry : target) {
        const std::string key =
            variableKey(entry["name"].get<std::string>(), entry["guid"].get<std::string>());
        auto found = was->find(key);
        // A new variable is compared with an empty object, so all its members land in the change.
        // Name and GUID are then erased, because the patch's key carries them and mergeVariables()
        // refuses them inside a member.
        Json change = diffValue(found == was->end() ? Json::object() : base[found->second], entry);
        change.erase("name");
        change.erase("guid");
        if (!change.empty())
            patch[entry["name"].get<std::string>() + ":" + entry["guid"].get<std::string>()] =
                std::move(change);
    }
    for (const Json &entry : base) {
        if (now->count(variableKey(entry["name"].get<std::string>(), entry["guid"].get<std::string>())) == 0)
            patch[entry["name"].get<std::string>() + ":" + entry["guid"].get<std::string>()] = nullptr;
    }
    // A variable added anywhere but at the end, or a list put in another order, needs the list whole.
    try {
        // The comparison also catches what the keyed form cannot express, such as a GUID that
        // changed only in letter case: its change is empty, so the merge gives back the old
        // spelling.
        if (mergeVariables(base, patch, "") != target)
            return std::nullopt;
    } catch (const ProfileError &) {
        return std::nullopt;
    }
    return patch;
}

// `value` with its object members in the order `like` gives them, the others after them as they are.
Json orderedLike(const Json &value, const Json &like)
{
    if (!value.is_object() || !like.is_object())
        return value;
    Json out = Json::object();
    for (auto it = like.begin(); it != like.end(); ++it) {
        if (auto found = value.find(it.key()); found != value.end())
            out[it.key()] = orderedLike(*found, it.value());
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!out.contains(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

// The top-level member of `patch` that holds a value nested deeper than kMaxOverlayNesting, "" when
// none does. Walked with a stack of its own: merging a patch recurses once a level, so a hostile
// overlay nested thousands deep must be refused before it is merged.
std::string tooDeep(const Json &patch)
{
    constexpr std::size_t kMaxOverlayNesting = kMaxProfileNesting;
    for (auto member = patch.begin(); member != patch.end(); ++member) {
        // The member's own value is level 1 and each step down adds one, scalars included, so
        // something at level 65 is refused.
        std::vector<std::pair<const Json *, std::size_t>> pending{{&member.value(), 1}};
        while (!pending.empty()) {
            auto [value, depth] = pending.back();
            pending.pop_back();
            if (depth > kMaxOverlayNesting)
                return member.key();
            if (value->is_structured()) {
                for (const Json &child : *value)
                    pending.emplace_back(&child, depth + 1);
            }
        }
    }
    return {};
}

// Returns a document without "base" as it is, which ends the recursion. For the others, `chain`
// holds the identities of the files being loaded, from the outermost to this one, and serves both
// the depth limit and the search for cycles.
LoadedProfile load(const Json &document, const std::string &source, const fs::path &file,
                   std::vector<fs::path> &chain)
{
    LoadedProfile out;
    if (!document.is_object() || !document.contains(kBaseKey)) {
        out.profile = document;
        return out;
    }
    const Json &named = document[kBaseKey];
    const std::string expected = "\"default\" or the path of a profile file relative to this one";
    if (!named.is_string() || named.get<std::string>().empty())
        fail(source, kBaseKey, named.dump(), expected);
    const std::string baseName = named.get<std::string>();
    Json base;
    if (baseName == kDefaultBase) {
        base = parseProfile(std::string(defaultProfileText()), kDefaultProfileSource);
    } else {
        if (file.empty())
            fail(source, kBaseKey, named.dump(),
                 "\"default\": a profile read from no file has no folder for a base file");
        // The chain holds the loaded file and the bases above this one. After eight bases it has
        // nine entries, and 9 > 8 refuses a ninth; the "default" base is not counted.
        if (chain.size() > std::size_t(kMaxBaseDepth))
            fail(source, kBaseKey, named.dump(),
                 fmt::format("a base at most {} profiles below the one loaded", kMaxBaseDepth));
        // Resolved from the folder of the overlay that names it, not the working directory, so
        // each overlay in a chain finds its base from its own place.
        const fs::path path = (file.parent_path() / fs::path(baseName)).lexically_normal();
        std::error_code error;
        // Resolves symbolic links, so that one file reached under two names counts as the same in
        // the search below. If that fails, the absolute path has to do.
        fs::path identity = fs::weakly_canonical(path, error);
        if (error)
            identity = fs::absolute(path, error).lexically_normal();
        if (std::find(chain.begin(), chain.end(), identity) != chain.end())
            fail(source, kBaseKey, named.dump(),
                 fmt::format("a profile that is not its own base ({} leads back to {})", baseName,
                             path.string()));
        std::vector<uint8_t> bytes;
        try {
            bytes = readBoundedFile(path, kProfileFileLimit, "a board profile");
        } catch (const FileError &e) {
            throw ProfileError(fmt::format("{}: key base: {}", source, e.what()));
        }
        // On the chain only while its own bases load. An exception skips the pop, but it also ends
        // loadProfile(), which owns the chain.
        chain.push_back(identity);
        base = load(parseProfile(std::string(bytes.begin(), bytes.end()), path.string()), path.string(), path,
                    chain)
                   .profile;
        chain.pop_back();
        if (!base.is_object())
            fail(path.string(), "(top level)", base.dump().substr(0, 60), "an object describing the board");
    }
    Json patch = document;
    // "base" steers the loading and is no setting of the board, so it must not be merged into the
    // built profile.
    patch.erase(kBaseKey);
    if (std::string key = tooDeep(patch); !key.empty())
        fail(source, key, "a value nested more than 64 levels deep", "the few levels a board profile has");
    out.profile = applyOverlay(base, patch, source);
    out.overlay = true;
    out.base = std::move(base);
    out.written = document;
    if (patch.contains(kVariables) && patch[kVariables].is_object()) {
        const Json &list = out.profile[kVariables];
        // Relies on applyOverlay() having refused member names without a colon, so rfind() finds
        // one here. A removed variable matches nothing in the built list and gets no path.
        for (auto it = patch[kVariables].begin(); it != patch[kVariables].end(); ++it) {
            std::size_t colon = it.key().rfind(':');
            const std::string key = variableKey(it.key().substr(0, colon), it.key().substr(colon + 1));
            for (std::size_t i = 0; i < list.size(); i++) {
                if (keyOf(list[i]) == key)
                    out.writtenPaths.emplace_back(fmt::format("{}[{}]", kVariables, i),
                                                  std::string(kVariables) + "." + it.key());
            }
        }
    }
    return out;
}

} // namespace

Json parseProfile(const std::string &text, const std::string &source)
{
    // The objects and arrays the parser is inside, each with the member or element it reads now.
    struct Open {
        bool object;
        std::string key;
        std::size_t index = 0;
        std::set<std::string> keys;
    };
    std::vector<Open> open;
    // The key of what the first `levels` open values are reading: "memory.ram[1].base".
    auto keyPath = [&](std::size_t levels) {
        std::string path;
        // Joins one entry fewer than `levels`. With four open values reading memory, ram, [1] and
        // base, 5 gives "memory.ram[1].base" and 2 gives "memory".
        for (std::size_t level = 1; level < levels; ++level) {
            const Open &at = open[level - 1];
            path += at.object ? (path.empty() ? "" : ".") + at.key : fmt::format("[{}]", at.index);
        }
        return path.empty() ? std::string("(top level)") : path;
    };
    // Called when a value is complete, so until then the index names the element being read. For
    // an object or array it must follow the pop, when the parent is on top.
    auto elementRead = [&] {
        if (!open.empty() && !open.back().object)
            open.back().index++;
    };
    using Event = Json::parse_event_t;
    const Json::parser_callback_t check = [&](int, Event event, Json &parsed) {
        switch (event) {
        // Tested on opening, before the parser goes deeper. A start with 64 values open is the
        // 64th level inside the top-level one and passes; with 65 open it is refused.
        case Event::object_start:
        case Event::array_start:
            // The top-level object is level 0 of the nesting.
            if (open.size() > kMaxProfileNesting)
                fail(source, keyPath(2),
                     fmt::format("a value nested more than {} levels deep", kMaxProfileNesting),
                     "the few levels a board profile has");
            open.push_back({event == Event::object_start, {}, 0, {}});
            break;
        case Event::key:
            // Stored before the test, so that the path in the message ends in the repeated name.
            // The set belongs to one object, so two objects may use the same name.
            open.back().key = parsed.get<std::string>();
            if (!open.back().keys.insert(open.back().key).second)
                fail(source, keyPath(open.size() + 1), "a second member of that name in one object",
                     "each key once (the parser would keep one of the two unseen)");
            break;
        case Event::object_end:
        case Event::array_end:
            open.pop_back();
            elementRead();
            break;
        case Event::value:
            elementRead();
            break;
        }
        return true;
    };
    try {
        return Json::parse(text, check);
    } catch (const Json::exception &e) {
        throw ProfileError(source + ": not valid JSON: " + e.what());
    }
}

std::string LoadedProfile::asWritten(const std::string &message) const
{
    for (const auto &[built, written] : writtenPaths) {
        const std::string needle = "key " + built;
        for (std::size_t at = message.find(needle); at != std::string::npos;
             at = message.find(needle, at + 1)) {
            std::size_t end = at + needle.size();
            // The path must end or go on with a member here, or the match is skipped. "key
            // uefiVariables[3].data: got" becomes "key uefiVariables.Setup:GUID.data: got" when
            // that variable was written as "Setup:GUID". Only the first match is replaced.
            if (end == message.size() || message[end] == '.' || message[end] == ':' || message[end] == ' ')
                return message.substr(0, at) + "key " + written + message.substr(end);
        }
    }
    return message;
}

LoadedProfile loadProfile(const Json &document, const std::string &source, const fs::path &file)
{
    std::vector<fs::path> chain;
    if (!file.empty()) {
        std::error_code error;
        fs::path identity = fs::weakly_canonical(file, error);
        // The loaded file goes in first, so that a base leading back to it is caught like any
        // other cycle.
        chain.push_back(error ? fs::absolute(file, error).lexically_normal() : identity);
    }
    return load(document, source, file, chain);
}

Json applyOverlay(const Json &base, const Json &patch, const std::string &source)
{
    Json out = base;
    if (!patch.is_object() || !patch.contains(kVariables) || !patch[kVariables].is_object()) {
        out.merge_patch(patch);
        return out;
    }
    Json rest = patch;
    // An ordinary merge patch would replace the base's array with the object, so the keyed form is
    // taken out and left to mergeVariables().
    rest.erase(kVariables);
    out.merge_patch(rest);
    const Json none = Json::array();
    out[kVariables] = mergeVariables(out.is_object() && out.contains(kVariables) ? out[kVariables] : none,
                                     patch[kVariables], source);
    return out;
}

Json overlayDiff(const Json &base, const Json &target)
{
    Json out = diffValue(base, target);
    // diffValue() gives a changed list whole. It is swapped for the keyed form where both sides
    // have a list and that form rebuilds `target`; the null for a removed list stays.
    if (out.is_object() && out.contains(kVariables) && !out[kVariables].is_null() &&
        base.contains(kVariables)) {
        if (std::optional<Json> keyed = diffVariables(base[kVariables], target[kVariables]))
            out[kVariables] = std::move(*keyed);
    }
    return out;
}

Json savedOverlay(const Json &base, const Json &state, const Json &written)
{
    Json out = Json::object();
    // at() throws when there is no "base", so `written` must be an overlay. Its other values are
    // not carried over: a member it set that now equals the base's is dropped, and only the order
    // comes from it.
    out[kBaseKey] = written.at(kBaseKey);
    const Json diff = overlayDiff(base, state);
    for (auto it = diff.begin(); it != diff.end(); ++it)
        out[it.key()] = it.value();
    return orderedLike(out, written);
}

} // namespace sim
