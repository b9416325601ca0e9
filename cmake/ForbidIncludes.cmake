# Fails when one of the given sources includes a header under one of the forbidden folders:
#   cmake -DSOURCES=a;b -DFORBIDDEN=items/;sim/ -DSTAMP=file -P ForbidIncludes.cmake
# Run by zl_forbid_includes (cmake/Layout.cmake) as a build step, so that a folder's dependency on
# another shows up as a failed build where the include is written.
set(found "")
foreach(source IN LISTS SOURCES)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
        foreach(folder IN LISTS FORBIDDEN)
            if(line MATCHES "#[ \t]*include[ \t]*[\"<]${folder}")
                string(STRIP "${line}" line)
                string(APPEND found "\n  ${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "these sources include headers of folders they must not depend on (${FORBIDDEN}):${found}")
endif()
file(TOUCH ${STAMP})
