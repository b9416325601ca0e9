# Libraries the simulator, the tools and the tests use.
#
# CLI11, nlohmann-json and fmt are used header-only, so that one set of
# Debian's headers serves every preset. Their folders are linked into the
# build tree rather than adding /usr/include, which would shadow the mingw
# and multilib system headers.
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
target_compile_definitions(zl_third_party INTERFACE FMT_HEADER_ONLY)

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

# The flags of the simulator and tools.
add_library(zl_hosted INTERFACE)
target_compile_options(zl_hosted INTERFACE -Wall -Wextra -Wno-missing-field-initializers ${ZL_WARNINGS_AS_ERRORS})
target_include_directories(zl_hosted INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(zl_hosted INTERFACE zl_third_party)
