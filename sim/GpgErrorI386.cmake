# libgpg-error's i386 architecture header made from the amd64 one, for a machine that has only the
# native libgpg-error-dev (sim/Gcrypt.cmake says why). Included, it defines the function; run as a
# script it writes one header:
#   cmake -DAMD64_HEADER=/usr/include/x86_64-linux-gnu/gpg-error.h -DOUT=gpg-error.h -P GpgErrorI386.cmake

# zl_replace_once(VARIABLE FROM TO SOURCE): FROM replaced by TO in the text in VARIABLE, which
# must have it once (SOURCE names the text's file in the message when it does not).
function(zl_replace_once variable from to source)
    string(FIND "${${variable}}" "${from}" first)
    string(FIND "${${variable}}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${source} does not have '${from}' once: cannot derive libgpg-error's "
                            "i386 header from it")
    endif()
    string(REPLACE "${from}" "${to}" text "${${variable}}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# zl_gpg_error_i386_from_amd64(AMD64_HEADER OUT): writes the i386 form of libgpg-error's amd64
# architecture header to OUT.
function(zl_gpg_error_i386_from_amd64 amd64_header out)
    file(READ ${amd64_header} text)
    zl_replace_once(text "x86_64-unknown-linux-gnu (x86_64-pc-linux-gnu)"
                    "i686-unknown-linux-gnu (i686-pc-linux-gnu)" ${amd64_header})
    zl_replace_once(text "typedef long gpgrt_off_t;" "#include <stdint.h>\n\ntypedef int64_t gpgrt_off_t;"
                    ${amd64_header})
    zl_replace_once(text "volatile char _priv[40];" "volatile char _priv[24];" ${amd64_header})
    # The lock's initialiser: 40 zero bytes on amd64, 24 on i386 (two lines of eight fewer).
    string(REPEAT " " 36 indent)
    set(zeros "${indent}0,0,0,0,0,0,0,0, \\\n")
    set(first "INITIALIZER {1,{{0,0,0,0,0,0,0,0, \\\n")
    set(last "${indent}0,0,0,0,0,0,0,0}}}")
    zl_replace_once(text "${first}${zeros}${zeros}${zeros}${last}" "${first}${zeros}${last}" ${amd64_header})
    file(WRITE ${out} "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    zl_gpg_error_i386_from_amd64(${AMD64_HEADER} ${OUT})
endif()
