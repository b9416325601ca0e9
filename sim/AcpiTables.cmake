# The board's DSDT: sim/firmware/dsdt.asl compiled with iasl (Debian's acpica-tools) when the
# simulator is built, and its AML embedded into the simulator byte for byte, so that the tables in
# simulated memory hold what a real ACPI compiler emits. Sets ZL_SIM_DSDT_SOURCE (the generated C++
# file behind sim::dsdtAml()) and ZL_IASL (also used by the tests that disassemble the tables).
find_program(ZL_IASL iasl)
if(NOT ZL_IASL)
    message(FATAL_ERROR "iasl is missing (Debian package acpica-tools): run ./zl setup")
endif()

set(ZL_SIM_DSDT_ASL ${CMAKE_CURRENT_SOURCE_DIR}/firmware/dsdt.asl)
set(ZL_SIM_DSDT_AML ${CMAKE_CURRENT_BINARY_DIR}/dsdt.aml)
set(ZL_SIM_DSDT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/AcpiDsdtAml.cpp)

# iasl -p names the output (it appends .aml); it writes no AML when the source has errors.
add_custom_command(OUTPUT ${ZL_SIM_DSDT_AML}
    COMMAND ${CMAKE_COMMAND} -E remove -f ${ZL_SIM_DSDT_AML}
    COMMAND ${ZL_IASL} -p ${CMAKE_CURRENT_BINARY_DIR}/dsdt ${ZL_SIM_DSDT_ASL}
    DEPENDS ${ZL_SIM_DSDT_ASL}
    COMMENT "Compiling the board's DSDT with iasl"
    VERBATIM)
add_custom_command(OUTPUT ${ZL_SIM_DSDT_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ZL_SIM_DSDT_AML} -DOUTPUT=${ZL_SIM_DSDT_SOURCE}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/AcpiEmbedAml.cmake
    DEPENDS ${ZL_SIM_DSDT_AML} ${CMAKE_CURRENT_SOURCE_DIR}/AcpiEmbedAml.cmake
    COMMENT "Embedding the board's DSDT"
    VERBATIM)
