// Turns the arguments into Options. Options of the tool may stand before or
// after the command; commands joined by a "+" word form one run.
#pragma once

#include "tools/zlhub/Options.h"

#include <string>

namespace zlhub {

class CommandLine {
  public:
    // The marker with which the tool starts itself as the debuggee on Windows.
    static constexpr const char *childMarker = "--zlhub-child";

    enum class Outcome { Run, Help, Error };

    // Parses argv into options; on Help, `text` holds the usage text (or the version), on Error
    // the one-line message.
    Outcome parse(int argc, char **argv);

    Options &options() { return options_; }
    const std::string &text() const { return text_; }

  private:
    struct ToolOptions;
    struct Globals;

    // One command's part of the line, with the tool options it carries.
    Outcome parseStep(int argc, char **argv, Globals &globals);
    std::string keep(const ToolOptions &tool, Globals &globals);
    std::string checkSystem(bool boardGiven) const;

    Options options_;
    std::string text_;
};

} // namespace zlhub
