// Variable names travel as UTF-16 (CHAR16) through firmware interfaces and are kept as UTF-8 text in
// the board profile and the tools. Conversions refuse what is not text: invalid UTF-8, unpaired
// surrogates and the zero unit, which would end a CHAR16 string early.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

class UefiVariableName {
  public:
    static std::optional<std::u16string> toUtf16(std::string_view utf8);
    static std::optional<std::string> toUtf8(std::u16string_view utf16);
};

} // namespace sim
