# libgcrypt, which checks capsule signatures in the simulated firmware and makes them in zlcapsule.
# Defines the interface target zl_gcrypt for every preset.
#
# - Windows: the static libgcrypt and libgpg-error of libgcrypt-mingw-w64-dev, from
#   /usr/<triplet>/lib, so that ZLIO.dll needs no DLL beside it.
# - Linux: the preset's own libgcrypt.so.20. Debian 12's libgcrypt20-dev and libgpg-error-dev
#   cannot be installed for i386 and amd64 at once (neither is Multi-Arch: same), so ./zl setup
#   installs the i386 ones, for the -m32 preset, and only the runtime library for amd64. gcrypt.h
#   is the same file for both; of the two architecture headers of libgpg-error (gpg-error.h and
#   gpgrt.h) the i386 copies differ from the amd64 ones only in how gpgrt_off_t is spelled
#   (int64_t, which is long on x86-64) and in the size of gpgrt_lock_t, which none of the
#   libgcrypt calls here use. So the x86-64 preset, when its own copies are missing, gets the i386
#   ones in its build tree, in a folder of their own (adding /usr/include/i386-linux-gnu would
#   shadow the preset's system headers). The i386 preset needs its own: the amd64 gpgrt_off_t
#   (long) would be 32 bits wide there.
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

if(NOT EXISTS /usr/include/${zl_gcrypt_triplet}/gpg-error.h)
    if(ZL_ARCH STREQUAL "i386")
        message(FATAL_ERROR "libgpg-error's headers for i386 are missing (Debian package "
                            "libgpg-error-dev:i386, installed with libgcrypt20-dev:i386): run ./zl setup")
    endif()
    set(zl_gcrypt_headers ${CMAKE_BINARY_DIR}/third-party/gpg-error)
    foreach(header gpg-error.h gpgrt.h)
        if(NOT EXISTS /usr/include/i386-linux-gnu/${header})
            message(FATAL_ERROR "libgpg-error's ${header} is missing for both architectures "
                                "(Debian package libgpg-error-dev:i386): run ./zl setup")
        endif()
        file(COPY /usr/include/i386-linux-gnu/${header} DESTINATION ${zl_gcrypt_headers})
    endforeach()
    target_include_directories(zl_gcrypt SYSTEM INTERFACE ${zl_gcrypt_headers})
endif()
