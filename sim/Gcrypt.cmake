# libgcrypt, which checks capsule signatures in the simulated firmware and makes them in zlcapsule.
# Defines the interface target zl_gcrypt for every preset.
#
# - Windows: the static libgcrypt and libgpg-error of libgcrypt-mingw-w64-dev, from
#   /usr/<triplet>/lib, so that ZLIO.dll needs no DLL beside it.
# - Linux: the preset's own libgcrypt.so.20, linked by its path (the runtime library package,
#   libgcrypt20 or libgcrypt20:i386, which install side by side). Debian 12's libgcrypt20-dev and
#   libgpg-error-dev cannot be installed for i386 and amd64 at once (neither is Multi-Arch: same),
#   so a machine has one of them; ./zl setup installs the native one, which other packages
#   (libxmlsec1-dev) depend on. gcrypt.h is the same file for both. libgpg-error's architecture
#   headers (gpg-error.h and gpgrt.h, one file under two names) differ between i386 and amd64 in
#   three places: gpgrt_off_t (int64_t from <stdint.h> on i386, long on amd64), the size of
#   gpgrt_lock_t's private part (24 bytes on i386, 40 on amd64) with its initialiser, and the
#   host named in a comment. A preset whose own copies are missing gets them in its build tree,
#   in a folder of their own (adding the other architecture's /usr/include/<triplet> would shadow
#   the preset's system headers): the x86-64 preset takes the i386 copies as they are (the width
#   of gpgrt_off_t is the same, and none of the libgcrypt calls here take a lock), the i386 preset
#   takes the amd64 copies with those three places turned into the i386 form, which is then the
#   i386 header byte for byte. A header that does not have them as expected stops the configure.
add_library(zl_gcrypt INTERFACE)

if(ZL_WINDOWS)
    find_library(ZL_GCRYPT_STATIC NAMES libgcrypt.a)
    find_library(ZL_GPG_ERROR_STATIC NAMES libgpg-error.a)
    find_path(ZL_GCRYPT_INCLUDE gcrypt.h)
    if(NOT ZL_GCRYPT_STATIC OR NOT ZL_GPG_ERROR_STATIC OR NOT ZL_GCRYPT_INCLUDE)
        message(FATAL_ERROR "libgcrypt for mingw is missing (Debian package libgcrypt-mingw-w64-dev): "
                            "run ./zl setup")
    endif()
    # libgpg-error's Windows build reaches the system through these.
    target_link_libraries(zl_gcrypt INTERFACE ${ZL_GCRYPT_STATIC} ${ZL_GPG_ERROR_STATIC} ws2_32 advapi32)
    return()
endif()

if(ZL_ARCH STREQUAL "i386")
    set(zl_gcrypt_triplet i386-linux-gnu)
else()
    set(zl_gcrypt_triplet x86_64-linux-gnu)
endif()

set(ZL_GCRYPT_LIBRARY /usr/lib/${zl_gcrypt_triplet}/libgcrypt.so.20)
if(NOT EXISTS ${ZL_GCRYPT_LIBRARY} OR NOT EXISTS /usr/include/gcrypt.h)
    message(FATAL_ERROR "libgcrypt for ${zl_gcrypt_triplet} is missing (${ZL_GCRYPT_LIBRARY}, "
                        "/usr/include/gcrypt.h): run ./zl setup")
endif()
target_link_libraries(zl_gcrypt INTERFACE ${ZL_GCRYPT_LIBRARY})

include(${CMAKE_CURRENT_LIST_DIR}/GpgErrorI386.cmake)

if(NOT EXISTS /usr/include/${zl_gcrypt_triplet}/gpg-error.h)
    set(zl_gcrypt_headers ${CMAKE_BINARY_DIR}/third-party/gpg-error)
    file(MAKE_DIRECTORY ${zl_gcrypt_headers})
    if(ZL_ARCH STREQUAL "i386")
        set(zl_gcrypt_amd64 /usr/include/x86_64-linux-gnu/gpg-error.h)
        if(NOT EXISTS ${zl_gcrypt_amd64})
            message(FATAL_ERROR "libgpg-error's headers are missing (Debian package libgpg-error-dev, "
                                "installed with libgcrypt20-dev): run ./zl setup")
        endif()
        # Written beside and copied in, so that a new configure leaves the headers' times alone.
        zl_gpg_error_i386_from_amd64(${zl_gcrypt_amd64} ${CMAKE_BINARY_DIR}/third-party/gpg-error.h.i386)
        foreach(header gpg-error.h gpgrt.h)
            configure_file(${CMAKE_BINARY_DIR}/third-party/gpg-error.h.i386 ${zl_gcrypt_headers}/${header} COPYONLY)
        endforeach()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zl_gcrypt_amd64})
    else()
        foreach(header gpg-error.h gpgrt.h)
            if(NOT EXISTS /usr/include/i386-linux-gnu/${header})
                message(FATAL_ERROR "libgpg-error's ${header} is missing for both architectures "
                                    "(Debian package libgpg-error-dev): run ./zl setup")
            endif()
            file(COPY /usr/include/i386-linux-gnu/${header} DESTINATION ${zl_gcrypt_headers})
        endforeach()
    endif()
    target_include_directories(zl_gcrypt SYSTEM INTERFACE ${zl_gcrypt_headers})
endif()
