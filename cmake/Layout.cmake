# zl_forbid_includes(TARGET FOLDER FORBIDDEN...): before TARGET is compiled, checks that no source or
# header in FOLDER (relative to the source root) includes a header under one of the FORBIDDEN
# folders (such as items/), and fails the build naming each such include. It runs again whenever
# one of the folder's files changes or a file is added to it.
function(zl_forbid_includes target folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    string(MAKE_C_IDENTIFIER ${folder} name)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} "-DSOURCES=${sources}" "-DFORBIDDEN=${ARGN}" -DSTAMP=${stamp}
                -P ${CMAKE_SOURCE_DIR}/cmake/ForbidIncludes.cmake
        DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/ForbidIncludes.cmake
        COMMENT "Checking that ${folder}/ includes nothing from ${ARGN}"
        VERBATIM)
    add_custom_target(${name}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${name}_includes)
endfunction()
