// Suggestions for a mistyped word: the known names closest to it by edit distance, for "did you
// mean ...?" in the tools' messages (a command, an item's name).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DidYouMean {

inline char folded(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether two names are equal but for the case of their letters.
inline bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// The Levenshtein distance of the two texts with case ignored: insertions, deletions and
// substitutions of one character each count 1.
inline size_t distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t substitution = previous[j - 1] + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The candidates nearest `word`, each once, in the order given, at most three: those at the least
// distance, if that is at most a third of the word's length (at least 2), so that a word unlike
// every name gets no suggestion.
inline std::vector<std::string> closest(std::string_view word, const std::vector<std::string> &candidates)
{
    size_t bound = std::max<size_t>(2, word.size() / 3);
    size_t best = bound + 1;
    std::vector<std::string> nearest;
    for (const std::string &candidate : candidates) {
        size_t d = distance(word, candidate);
        if (d > bound)
            continue;
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (d == best && std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
            nearest.push_back(candidate);
    }
    if (nearest.size() > 3)
        nearest.resize(3);
    return nearest;
}

// " (did you mean list?)", " (did you mean \"CPU Fan\" or \"SYS Fan\"?)" with `quote`, or empty when
// nothing is near.
inline std::string suggestion(std::string_view word, const std::vector<std::string> &candidates,
                              bool quote = false)
{
    std::vector<std::string> nearest = closest(word, candidates);
    if (nearest.empty())
        return {};
    std::string text = " (did you mean ";
    for (size_t i = 0; i < nearest.size(); ++i) {
        text += i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ";
        text += quote ? "\"" + nearest[i] + "\"" : nearest[i];
    }
    return text + "?)";
}

} // namespace DidYouMean
