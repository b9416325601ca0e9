# The board's DSDT: sim/firmware/dsdt.asl compiled with iasl (Debian's acpica-tools) when the
# simulator is built, and its AML embedded into the simulator byte for byte, so that the tables in
# simulated memory hold what a real ACPI compiler emits. The same source is compiled a second time
# with ZL_DSDT_WITHOUT_FLASH_DESCRIPTORS defined (no KFLH and KNVB), for the profiles that ask for
# it. Sets ZL_SIM_DSDT_SOURCE (the generated C++ files behind sim::dsdtAml() and
# sim::dsdtAmlWithoutFlashDescriptors()) and ZL_IASL (also used by the tests that disassemble the
# tables).
find_program(ZL_IASL iasl)
if(NOT ZL_IASL)
    message(FATAL_ERROR "iasl is missing (Debian package acpica-tools): run ./zl setup")
endif()

set(ZL_SIM_DSDT_ASL ${CMAKE_CURRENT_SOURCE_DIR}/firmware/dsdt.asl)
set(ZL_SIM_DSDT_AML ${CMAKE_CURRENT_BINARY_DIR}/dsdt.aml)
set(ZL_SIM_DSDT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/AcpiDsdtAml.cpp)
set(ZL_SIM_DSDT_BARE_AML ${CMAKE_CURRENT_BINARY_DIR}/dsdt-without-flash-descriptors.aml)
set(ZL_SIM_DSDT_BARE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/AcpiDsdtAmlWithoutFlashDescriptors.cpp)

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

add_custom_command(OUTPUT ${ZL_SIM_DSDT_BARE_AML}
    COMMAND ${CMAKE_COMMAND} -E remove -f ${ZL_SIM_DSDT_BARE_AML}
    COMMAND ${ZL_IASL} -D ZL_DSDT_WITHOUT_FLASH_DESCRIPTORS
            -p ${CMAKE_CURRENT_BINARY_DIR}/dsdt-without-flash-descriptors ${ZL_SIM_DSDT_ASL}
    DEPENDS ${ZL_SIM_DSDT_ASL}
    COMMENT "Compiling the board's DSDT without KFLH and KNVB with iasl"
    VERBATIM)
add_custom_command(OUTPUT ${ZL_SIM_DSDT_BARE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ZL_SIM_DSDT_BARE_AML} -DOUTPUT=${ZL_SIM_DSDT_BARE_SOURCE}
            -DFUNCTION=dsdtAmlWithoutFlashDescriptors -P ${CMAKE_CURRENT_SOURCE_DIR}/AcpiEmbedAml.cmake
    DEPENDS ${ZL_SIM_DSDT_BARE_AML} ${CMAKE_CURRENT_SOURCE_DIR}/AcpiEmbedAml.cmake
    COMMENT "Embedding the board's DSDT without KFLH and KNVB"
    VERBATIM)
list(APPEND ZL_SIM_DSDT_SOURCE ${ZL_SIM_DSDT_BARE_SOURCE})
