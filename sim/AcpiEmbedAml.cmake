# cmake -DINPUT=dsdt.aml -DOUTPUT=file.cpp [-DFUNCTION=name] -P AcpiEmbedAml.cmake
# Writes the AML's bytes as a C++ array behind sim::dsdtAml() (or sim::FUNCTION()).
if(NOT DEFINED FUNCTION)
    set(FUNCTION dsdtAml)
endif()
if(NOT EXISTS ${INPUT})
    message(FATAL_ERROR "${INPUT} is missing: iasl wrote no AML")
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
if(size LESS 36)
    message(FATAL_ERROR "${INPUT} holds ${size} bytes, less than an ACPI table header (36)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from sim/firmware/dsdt.asl by iasl at build time; do not edit.
#include \"sim/firmware/AcpiDsdtAml.h\"

namespace sim {

namespace {

const uint8_t kAml[] = {
${bytes}
};

}  // namespace

std::span<const uint8_t> ${FUNCTION}()
{
    return std::span<const uint8_t>(kAml, ${size});
}

}  // namespace sim
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
