# The sanitizer build (preset linux-i386-sanitize): every object of the preset, the simulator, the
# tools, the tests and the deliverables' own objects, compiled with AddressSanitizer and
# UndefinedBehaviorSanitizer. Undefined behaviour stops the program like a memory error does
# (-fno-sanitize-recover), so a test that reaches it fails.
#
# The deliverables are linked from the same instrumented objects as the unit tests, so that the
# tool tests run the instrumented plug-in and flash library the way the host and the flashing tool
# load them. Their link takes no runtime (-nostdlib), so here it names the two sanitizer runtimes;
# the built libraries then need those runtimes and carry the sanitizers' constructors, and the
# checks of what a deliverable imports and exports are left to the linux-i386 preset, which builds
# the same sources without sanitizers.
option(ZL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NOT ZL_SANITIZE)
    return()
endif()
if(ZL_WINDOWS)
    message(FATAL_ERROR "the sanitizer build is a Linux build (preset linux-i386-sanitize)")
endif()

# The frame pointers give the runtime's fast unwinder whole stacks on 32-bit x86.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
set(ZL_SANITIZER_RUNTIMES asan ubsan)

# The runtimes' settings for every program of the preset (cmake/SanitizerOptions.cpp), so that the
# tests, the programs they start and a program run by hand behave alike.
add_library(zl_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/cmake/SanitizerOptions.cpp)

# Links the settings into every program defined in DIR and the folders below it.
function(zl_sanitize_programs_in dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE zl_sanitizer_options)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        zl_sanitize_programs_in(${subdirectory})
    endforeach()
endfunction()

# Called once every target is defined.
#
# UBSan's dynamic type check (vptr) is left out of the code that the plug-in's test programs share
# with the rest: GoogleTest and the simulator's libraries. Those programs are compiled without type
# information (-fno-rtti, like the plug-in's classes their test items derive from), so the vtables
# they emit for the C++ library's and GoogleTest's classes (a shared_ptr's control block, a test
# suite's registration) carry none, and the dynamic linker makes every library of the process use
# the program's copies. The check reads the type information from the vtable and so would stop those
# programs on correct code. The tools, the other tests and the deliverables keep it as they are
# (the deliverables have no type information, and so no such check, in any build).
function(zl_sanitize_finish)
    zl_sanitize_programs_in(${CMAKE_SOURCE_DIR})
    foreach(target gtest gtest_main gmock gmock_main zlio zlhub kernel32)
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endforeach()
endfunction()
