// Windows: a system error code as the tools show it, "error 126 (The specified module could not be
// found.)".
#pragma once

#include <windows.h>

#include <fmt/format.h>

#include <string>

inline std::string systemMessage(DWORD code)
{
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = '\0';
    return length > 0 ? fmt::format("error {} ({})", code, text) : fmt::format("error {}", code);
}
