# The layers of the deliverable libraries, which the build holds them to. The libraries are the
# product and stand on their own: nothing of the simulator, the tools or the tests reaches into
# them. The framework runs the item groups' chains without depending on them (the chain table lives
# in items/, items/startup_chains.cpp), so it includes nothing from items/. The framework's
# value-backed classes use the platform's mailbox, and the platform the framework's trace and byte
# routines: that is their layout, and neither is refused.
#
# ZL_FORBIDDEN_INCLUDES_<folder>: the folders (relative to the source root) whose headers the
# sources under <folder> must not include.
set(ZL_FORBIDDEN_INCLUDES_framework items/ sim/ tools/ tests/)
set(ZL_FORBIDDEN_INCLUDES_platform sim/ tools/ tests/)
set(ZL_FORBIDDEN_INCLUDES_items sim/ tools/ tests/)
set(ZL_FORBIDDEN_INCLUDES_flash sim/ tools/ tests/)

# zl_check_includes(TARGET FOLDER): before TARGET is compiled, checks that no source or header under
# FOLDER (relative to the source root, subfolders included) includes a header under one of the
# folders ZL_FORBIDDEN_INCLUDES_<FOLDER> names, and fails the build naming each such include. It
# runs again whenever one of the folder's files changes or a file is added to it. A folder compiled
# into several targets is checked once, before each of them. The folders checked are kept in the
# global property ZL_CHECKED_INCLUDE_FOLDERS, as FOLDER=FORBIDDEN,... entries.
function(zl_check_includes target folder)
    string(MAKE_C_IDENTIFIER ${folder} name)
    if(NOT TARGET ${name}_includes)
        set(forbidden ${ZL_FORBIDDEN_INCLUDES_${folder}})
        if(NOT forbidden)
            message(FATAL_ERROR "zl_check_includes: no ZL_FORBIDDEN_INCLUDES_${folder} in cmake/Layout.cmake")
        endif()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
        set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} "-DSOURCES=${sources}"
                    "-DFORBIDDEN=${forbidden}" -DSTAMP=${stamp}
                    -P ${CMAKE_SOURCE_DIR}/cmake/ForbidIncludes.cmake
            DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/ForbidIncludes.cmake
            COMMENT "Checking that ${folder}/ includes nothing from ${forbidden}"
            VERBATIM)
        add_custom_target(${name}_includes DEPENDS ${stamp})
        string(REPLACE ";" "," listed "${forbidden}")
        set_property(GLOBAL APPEND PROPERTY ZL_CHECKED_INCLUDE_FOLDERS "${folder}=${listed}")
    endif()
    add_dependencies(${target} ${name}_includes)
endfunction()
