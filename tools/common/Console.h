// How the tools speak to the person running them: the report on stdout, written out at once, and a
// failure as one line "TOOL: message" on stderr.
#pragma once

#include <cstdio>
#include <string>

namespace Console {

inline void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Writes the failure's line and answers the exit code of a failed command, 1.
inline int fail(const char *tool, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

} // namespace Console
