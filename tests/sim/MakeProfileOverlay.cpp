// make-profile-overlay: writes a board profile as an overlay of the embedded default profile, the
// form the shipped variants of default.json take. Run by hand when default.json or a variant changed
// as a whole copy:
//
//     make-profile-overlay [--against DEFAULT.json] [--in-place] PROFILE.json
//
// PROFILE.json is a whole profile, or an overlay itself (then taken as the profile it makes);
// the overlay, "base": "default" and what differs from the default, goes to the standard output in
// PROFILE.json's form, or replaces PROFILE.json with --in-place. --against diffs against that file
// instead of the default compiled into this program (for a default.json edited since the build).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/core/AtomicFile.h"
#include "sim/core/Board.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/BoardError.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileOverlay.h"

namespace {

bool readText(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

int usage()
{
    std::cerr << "usage: make-profile-overlay [--against DEFAULT.json] [--in-place] PROFILE.json\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string against;
    std::string path;
    bool inPlace = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--against" && i + 1 < argc)
            against = argv[++i];
        else if (arg == "--in-place")
            inPlace = true;
        else if (!arg.empty() && arg[0] != '-' && path.empty())
            path = arg;
        else
            return usage();
    }
    if (path.empty())
        return usage();
    try {
        std::string text;
        if (!readText(path, text)) {
            std::cerr << "make-profile-overlay: cannot read " << path << "\n";
            return 1;
        }
        const sim::Json profile = sim::loadProfile(sim::BoardBuilder::parse(text, path), path, path).profile;
        std::string baseText(sim::defaultProfileText());
        if (!against.empty() && !readText(against, baseText)) {
            std::cerr << "make-profile-overlay: cannot read " << against << "\n";
            return 1;
        }
        const sim::Json base = sim::BoardBuilder::parse(baseText, against.empty() ? "default" : against);
        const sim::Json written = {{"base", sim::kDefaultBase}};
        const std::string out = sim::ProfileForm::of(text).dump(sim::savedOverlay(base, profile, written));
        if (!inPlace) {
            std::cout << out;
            return 0;
        }
        sim::replaceFile(path, std::span(reinterpret_cast<const uint8_t *>(out.data()), out.size()),
                         "profile");
        return 0;
    } catch (const sim::BoardError &e) {
        std::cerr << "make-profile-overlay: " << e.what() << "\n";
        return 2;
    }
}
