# cmake -DINPUT=profile.json -DOUTPUT=file.cpp -P EmbedProfile.cmake
# Writes the profile's bytes as a C++ array behind sim::defaultProfileText().
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from sim/profiles/default.json at build time; do not edit.
#include \"sim/core/DefaultProfile.h\"

namespace sim {

namespace {

const unsigned char kProfile[] = {
${bytes}
0};

}  // namespace

std::string_view defaultProfileText()
{
    return std::string_view(reinterpret_cast<const char *>(kProfile), ${size});
}

}  // namespace sim
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
