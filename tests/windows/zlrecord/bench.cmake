# zlrecord_bench over the simulator's ZLIO.dll alone and behind the recording proxy: both run their
# calls, the proxy's recording holds every one of them, and the figures are printed (a few calls
# here, to keep the benchmark working; the figures that count come from a run of 100,000 or more).
#   cmake -DWINE_RUN_SCRIPT=... -DWINE_PREFIX=... -DBIN=.../bin -DPROXIES=.../bin/zlrecord
#         -DBENCH=.../zlrecord_bench.exe -DCALLS=N -P bench.cmake
cmake_minimum_required(VERSION 3.25)
set(work ${CMAKE_CURRENT_BINARY_DIR}/zlrecord-bench)
file(REMOVE_RECURSE ${work})
set(plain ${work}/plain)
set(proxied ${work}/proxied)
file(MAKE_DIRECTORY ${plain} ${proxied})
file(COPY ${BENCH} ${BIN}/ZLIO.dll DESTINATION ${plain})
file(COPY ${BENCH} ${PROXIES}/ZLIO.dll ${PROXIES}/zlrecord.dll DESTINATION ${proxied})
file(COPY_FILE ${BIN}/ZLIO.dll ${proxied}/ZLIO.real.dll)
get_filename_component(bench ${BENCH} NAME)

set(ENV{ZL_RECORD} ${work}/bench.jsonl)
foreach(side plain proxied)
    execute_process(COMMAND ${WINE_RUN_SCRIPT} ${WINE_PREFIX} ${${side}}/${bench} ZLIO.dll ${CALLS}
        WORKING_DIRECTORY ${${side}} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "${side}: exit ${code}: ${out}${err}")
    if(NOT code EQUAL 0 OR NOT out MATCHES "^${CALLS} calls of GetPortVal through ZLIO.dll: ([0-9]+) ns a call")
        message(FATAL_ERROR "the ${side} run did not make its calls")
    endif()
    set(${side}Ns ${CMAKE_MATCH_1})
    if(side STREQUAL "plain" AND EXISTS ${work}/bench.jsonl)
        message(FATAL_ERROR "a recording was made without the proxy")
    endif()
endforeach()
unset(ENV{ZL_RECORD})

# The first call and the timed ones, each a record.
file(STRINGS ${work}/bench.jsonl records REGEX "\"call\":\"GetPortVal\",\"port\":128")
list(LENGTH records count)
math(EXPR expected "${CALLS} + 1")
if(NOT count EQUAL expected)
    message(FATAL_ERROR "the recording holds ${count} GetPortVal records, not ${expected}")
endif()
math(EXPR added "${proxiedNs} - ${plainNs}")
message(STATUS "a call: ${plainNs} ns without the proxy, ${proxiedNs} ns with it; the proxy adds ${added} ns")
