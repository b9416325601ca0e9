# ccache, where the machine has it, for rebuilds of trees and sources already compiled once (a
# clean clone on a fresh machine finds its cache empty, so it is not installed for that). It runs
# the compiler uncached for the units that use a precompiled header (the test programs').
find_program(ZL_CCACHE ccache)
if(ZL_CCACHE)
    foreach(lang C CXX)
        if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
            set(CMAKE_${lang}_COMPILER_LAUNCHER ${ZL_CCACHE})
        endif()
    endforeach()
endif()

# Libraries the simulator, the tools and the tests use.
#
# CLI11 and nlohmann-json are header-only, and fmt's headers are Debian's
# too, so that one set of headers serves every preset. Their folders are
# linked into the build tree rather than adding /usr/include, which would
# shadow the mingw and multilib system headers.
set(ZL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${ZL_THIRD_PARTY_INCLUDE})
foreach(dir nlohmann CLI fmt)
    if(NOT EXISTS /usr/include/${dir})
        message(FATAL_ERROR "/usr/include/${dir} is missing: run ./zl setup")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${ZL_THIRD_PARTY_INCLUDE}/${dir} SYMBOLIC)
endforeach()

add_library(zl_third_party INTERFACE)
target_include_directories(zl_third_party SYSTEM INTERFACE ${ZL_THIRD_PARTY_INCLUDE})

# fmt compiled once, not header-only: in header-only mode every unit that
# includes fmt compiles its whole implementation again (some five seconds a
# unit). Debian's compiled fmt is an amd64 shared library only; the other
# presets compile fmt's own implementation once, into a static library of
# their own (cmake/fmt/format.cpp, fmt's format.cc).
set(ZL_FMT_SHARED /usr/lib/x86_64-linux-gnu/libfmt.so)
if(NOT ZL_WINDOWS AND ZL_ARCH STREQUAL "x86_64" AND EXISTS ${ZL_FMT_SHARED})
    target_link_libraries(zl_third_party INTERFACE ${ZL_FMT_SHARED})
else()
    add_library(zl_fmt STATIC ${CMAKE_SOURCE_DIR}/cmake/fmt/format.cpp)
    target_include_directories(zl_fmt SYSTEM PUBLIC ${ZL_THIRD_PARTY_INCLUDE})
    # Linked into the simulator's shared libraries too.
    set_target_properties(zl_fmt PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(zl_third_party INTERFACE zl_fmt)
endif()

# GoogleTest from the distribution's sources, built for this preset (the
# installed static libraries are 64-bit Linux only).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest is missing: run ./zl setup")
endif()
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Programs for Windows carry their C and C++ runtime, so that Wine needs no
# DLL beside them but ours.
if(ZL_WINDOWS)
    add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZL_DELIVERABLE>>>:-static>)
endif()

# The flags of the simulator and tools (zl_hosted_flags), and with them the whole source root and the
# interface headers, as the tools and the tests see them (zl_hosted). The simulator's own targets
# take the flags without the root (zl_sim, sim/CMakeLists.txt).
add_library(zl_hosted_flags INTERFACE)
target_compile_options(zl_hosted_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers ${ZL_WARNINGS_AS_ERRORS})
target_link_libraries(zl_hosted_flags INTERFACE zl_third_party)

add_library(zl_hosted INTERFACE)
target_include_directories(zl_hosted INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(zl_hosted INTERFACE zl_hosted_flags zl_interfaces)
