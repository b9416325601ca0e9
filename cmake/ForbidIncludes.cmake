# Fails when one of the given sources includes a header under one of the forbidden folders:
#   cmake -DROOT=source-root -DSOURCES=a;b -DFORBIDDEN=items/;sim/ -DSTAMP=file -P ForbidIncludes.cmake
# Run by zl_check_includes (cmake/Layout.cmake) as a build step, so that a folder's dependency on
# another shows up as a failed build where the include is written.
#
# An include names the file the compiler would take: a quoted name that exists beside the including
# file is that file, any other name is taken from the source root (the libraries' include path).
# So "../../sim/core/Board.h" is refused as well as "sim/core/Board.h".
if(NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "ForbidIncludes.cmake: ROOT must name the source root")
endif()
set(found "")
foreach(source IN LISTS SOURCES)
    get_filename_component(folder_of_source "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\2" name "${line}")
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<]).*" "\\1" quote "${line}")
        if(quote STREQUAL "\"" AND EXISTS "${folder_of_source}/${name}")
            set(base "${folder_of_source}")
        else()
            set(base "${ROOT}")
        endif()
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE included)
        cmake_path(RELATIVE_PATH included BASE_DIRECTORY "${ROOT}" OUTPUT_VARIABLE included)
        foreach(folder IN LISTS FORBIDDEN)
            string(FIND "${included}" "${folder}" at)
            if(at EQUAL 0)
                string(STRIP "${line}" line)
                string(APPEND found "\n  ${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "these sources include headers of folders they must not depend on (${FORBIDDEN}):${found}")
endif()
file(TOUCH "${STAMP}")
