# The deliverable libraries carry no C or C++ runtime: no exceptions, no RTTI,
# no global constructors, and their own byte routines and formatter.

set(ZL_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-strict-aliasing -fno-tree-loop-distribute-patterns
    -fvisibility=hidden -fvisibility-inlines-hidden
    -Wall -Wextra -Wno-non-virtual-dtor -Wno-missing-field-initializers ${ZL_WARNINGS_AS_ERRORS})

# Compile options for code that goes into a deliverable (also when the same
# objects are linked into a unit test).
function(zl_freestanding target)
    target_compile_options(${target} PRIVATE ${ZL_FREESTANDING_FLAGS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE zl_interfaces)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Windows import libraries for ZLIO.dll and ZLHUB.dll, made from the .def
# files of platform/: the objects call the decorated stdcall names and the
# DLLs export them undecorated (dlltool -k). On x86-64 there is no decoration.
function(zl_import_library name def)
    set(out ${CMAKE_BINARY_DIR}/lib/lib${name}_import.a)
    set(src ${CMAKE_SOURCE_DIR}/${def})
    if(ZL_ARCH STREQUAL "x86_64")
        file(READ ${src} text)
        string(REGEX REPLACE "@[0-9]+" "" text "${text}")
        set(src ${CMAKE_BINARY_DIR}/lib/${name}.def)
        file(WRITE ${src} "${text}")
    endif()
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_DLLTOOL} -d ${src} -l ${out} -k
        DEPENDS ${src} VERBATIM)
    add_custom_target(${name}_import_lib DEPENDS ${out})
    add_library(${name}_import STATIC IMPORTED GLOBAL)
    set_target_properties(${name}_import PROPERTIES IMPORTED_LOCATION ${out})
    add_dependencies(${name}_import ${name}_import_lib)
endfunction()

# Links a deliverable shared library without any runtime library.
#   entry: the DLL entry symbol on Windows
#   def:   the .def file naming its exports on Windows
function(zl_deliverable_link target entry def)
    set_target_properties(${target} PROPERTIES ZL_DELIVERABLE ON LINKER_LANGUAGE CXX)
    target_link_options(${target} PRIVATE -nostdlib)
    if(ZL_WINDOWS)
        set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
        target_link_options(${target} PRIVATE -Wl,-e,${entry} -Wl,--enable-stdcall-fixup
            ${CMAKE_SOURCE_DIR}/${def})
        target_link_libraries(${target} PRIVATE kernel32 gcc)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/${def})
    else()
        target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
        # The sanitizer build names its runtimes, which -nostdlib leaves out (cmake/Sanitize.cmake).
        target_link_libraries(${target} PRIVATE ${ZL_SANITIZER_RUNTIMES} gcc)
    endif()
endfunction()
