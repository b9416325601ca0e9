# The fuzz tree: every object instrumented for libFuzzer's coverage and built
# with AddressSanitizer and UndefinedBehaviorSanitizer, any report fatal.

# gcc's way of keeping loops from becoming memset and memcpy calls; clang
# has no such flag, and the fuzz programs have a C library anyway.
list(REMOVE_ITEM ZL_FREESTANDING_FLAGS -fno-tree-loop-distribute-patterns)

set(ZL_SANITIZERS address,undefined)
add_compile_options(-fsanitize=${ZL_SANITIZERS},fuzzer-no-link -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${ZL_SANITIZERS})

set(ZL_FUZZ_RUN ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzzer)
set(ZL_FUZZ_CTEST_SECONDS 5 CACHE STRING "How long each fuzz target runs as a test")

# zl_add_fuzzer(NAME SOURCES... [LIBS ...] [DICT FILE]): the program NAME from
# libFuzzer's main and the target's sources, and its test: a short run over a
# fresh copy of the seeds in tests/fuzz/seeds/NAME, started anew each time.
function(zl_add_fuzzer name)
    cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name})
    set(dict "")
    if(ARG_DICT)
        set(dict ${CMAKE_SOURCE_DIR}/tests/fuzz/${ARG_DICT})
    endif()
    add_test(NAME fuzz.${name}
        COMMAND ${ZL_FUZZ_RUN} --fresh $<TARGET_FILE:${name}> ${seeds}
                ${CMAKE_BINARY_DIR}/fuzz-test/${name} ${ZL_FUZZ_CTEST_SECONDS} ${dict})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# The byte routines (framework/trace.cpp) copy and compare the flash's 16 MiB
# a word or a byte at a time; libFuzzer's tracing of every comparison in
# their loops made an update run a hundred times slower and tells it nothing
# (the dictionaries give it the signatures). They keep their coverage and
# the sanitizers. Called once every target that compiles them exists.
function(zl_fuzz_plain_byte_routines)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/framework/trace.cpp
        DIRECTORY ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/flash ${CMAKE_SOURCE_DIR}/tests/fuzz
        PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endfunction()
