// Board profiles written as overlays: a profile with a top-level "base" holds only what differs from
// that base, as a JSON merge patch over it (RFC 7386: a member replaces the base's, an object merges
// into the base's, null removes the base's member, an array replaces the base's whole).
//
// "base": "default" is the simulator's embedded default profile, so a copy of such an overlay works
// wherever it is put; any other value is the path of a profile file relative to the overlay's
// folder, which may itself be an overlay (at most kMaxBaseDepth bases deep, and never its own base).
//
// The variable list is the one array merged by its elements' keys: an overlay's "uefiVariables" may
// be an object whose members are named "NAME:GUID", each a merge patch of that variable (its
// "attributes" and "data"; null removes it, a name the base lacks adds it at the end of the list). An
// "uefiVariables" array still replaces the list whole.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/Json.h"

namespace sim {

inline constexpr int kMaxBaseDepth = 8;
inline constexpr const char *kDefaultBase = "default";

// A profile as the board builder reads it.
struct LoadedProfile {
    // What the board is built from: the profile with every base applied.
    Json profile;
    // For an overlay: the profile its base describes, and the overlay as written.
    bool overlay = false;
    Json base;
    Json written;
    // Key paths of the built profile that the overlay wrote otherwise ("uefiVariables[3]" written as
    // "uefiVariables.Setup:EC87D643-..."), for messages to name the key as the author wrote it.
    std::vector<std::pair<std::string, std::string>> writtenPaths;

    // `message` with a key path of the built profile named as the overlay wrote it.
    std::string asWritten(const std::string &message) const;
};

// The most levels a value of a profile may be nested within the top-level object: far more than any
// board key has, and few enough that copying, merging or writing the value never runs out of stack.
inline constexpr std::size_t kMaxProfileNesting = 64;

// The profile text `text` read from `source` as JSON. ProfileError naming `source` when it is not
// JSON, when an object holds a key twice (one of the two would be dropped unseen) and when a value is
// nested deeper than kMaxProfileNesting; both name the key as the board's messages do.
Json parseProfile(const std::string &text, const std::string &source);

// The profile `document` read from `source`. `file` is the profile's file, beside which a base file
// is looked for; "" for a profile that is no file, which may have only the "default" base.
// ProfileError naming the file and the key for a base that is not a string, cannot be read or parsed,
// leads back to a profile of the chain or lies deeper than kMaxBaseDepth, and for an overlay that
// cannot be applied to its base.
LoadedProfile loadProfile(const Json &document, const std::string &source, const std::filesystem::path &file);

// `patch` (an overlay without its "base") applied to `base`. ProfileError naming `source` when a
// keyed variable member cannot be applied.
Json applyOverlay(const Json &base, const Json &patch, const std::string &source);

// The overlay, without its "base", that turns `base` into `target`: the members that differ, a
// removed member as null, arrays whole, the variable list by variable where `base`'s list allows it.
Json overlayDiff(const Json &base, const Json &target);

// What saving `state` to the overlay `written` writes: `written`'s "base" and overlayDiff(base, state),
// with the members in `written`'s order where it has them.
Json savedOverlay(const Json &base, const Json &state, const Json &written);

} // namespace sim
