# A real board in the loop, end to end: the recording proxies in front of the simulator's own
# ZLIO.dll and ZLHUB.dll stand for a real board that differs from the default (four memory modules,
# other Super I/O readings and fans, other MSRs), booted through ZLSIM_BOARD. zlhub.exe lists, sets
# and reads the sensors there through the proxies; zlboard imports the recording over the default;
# the imported board lists as the recorded board and replays the recording identically (as zlhub.exe
# replays it on its own import, without --board), and a board that differs from the import in one
# register makes the replay exit 3 at the call that reads it.
#   cmake -DWINE_RUN_SCRIPT=... -DWINE_PREFIX=... -DBIN=.../bin -DPROXIES=.../bin/zlrecord
#         -DZLHUB=.../zlhub.exe -DPROFILES=.../sim/profiles -DSOURCE=... -P real-board.cmake
cmake_minimum_required(VERSION 3.25)

# zlboard is a Linux program (it links the simulator's classes): the import is made by the one of a
# Linux tree of the same source.
set(zlboard "")
foreach(tree linux-i386 linux-x86_64)
    if(EXISTS ${SOURCE}/build/${tree}/bin/zlboard)
        set(zlboard ${SOURCE}/build/${tree}/bin/zlboard)
        break()
    endif()
endforeach()
if(NOT zlboard)
    message(STATUS "SKIPPED: no zlboard in ${SOURCE}/build/linux-i386 or linux-x86_64 (build a Linux tree first)")
    return()
endif()

set(work ${CMAKE_CURRENT_BINARY_DIR}/zlrecord-real-board)
file(REMOVE_RECURSE ${work})
# The "real board": the simulator's libraries behind the proxies. The simulated one: zlhub.exe over
# the simulator's libraries as they are.
set(real ${work}/real)
set(sim ${work}/sim)
file(MAKE_DIRECTORY ${real} ${sim})
foreach(folder ${real} ${sim})
    file(COPY ${ZLHUB} ${BIN}/zlbios32.dll DESTINATION ${folder})
endforeach()
file(COPY_FILE ${BIN}/ZLIO.dll ${real}/ZLIO.real.dll)
file(COPY_FILE ${BIN}/ZLHUB.dll ${real}/ZLHUB.real.dll)
file(COPY ${PROXIES}/ZLIO.dll ${PROXIES}/ZLHUB.dll ${PROXIES}/zlrecord.dll DESTINATION ${real})
file(COPY ${BIN}/ZLIO.dll ${BIN}/ZLHUB.dll DESTINATION ${sim})

file(COPY_FILE ${PROFILES}/four-modules.json ${work}/four.json)
file(WRITE ${work}/recorded.json [=[{
    "base": "four.json",
    "superIo": {
        "temperatures": {"cpu": 61, "vrm": {"fault": "0xC2"}},
        "voltages": {"vcore": 1180, "12v": 11904},
        "fans": {"aioPump": 2400, "chassis3": 950}
    },
    "msrs": {"0x1A0": "0x0000000000850088", "0x1AD": "0x3A3A3A3A3B3B3D3D"}
}
]=])

# PROGRAM ARGN in FOLDER: code, out, err.
function(run_in folder)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE ";" " " shown "${ARGN}")
    message(STATUS "${shown}: exit ${code}\n--- stdout\n${out}--- stderr\n${err}---")
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()
function(wine_in folder)
    run_in(${folder} ${WINE_RUN_SCRIPT} ${WINE_PREFIX} ${folder}/zlhub.exe ${ARGN})
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect_exit expected what)
    if(NOT code STREQUAL "${expected}")
        message(FATAL_ERROR "${what}: exit ${code}, expected ${expected}")
    endif()
endfunction()

# Recorded through the proxies on the "real board": the list, a fan's mode set, the sensors.
set(recording ${work}/board.jsonl)
set(ENV{ZLSIM_BOARD} ${work}/recorded.json)
set(ENV{ZLSIM_KERNEL32} ZLIO.real.dll)
set(ENV{ZL_RECORD} ${recording})
wine_in(${real} --system --allow-writes list + set 0x04070010 1 --operation 1 + sensors)
expect_exit(0 "the recorded run")
set(recordedRun "${out}")
unset(ENV{ZLSIM_BOARD})
unset(ENV{ZLSIM_KERNEL32})
unset(ENV{ZL_RECORD})
file(STRINGS ${recording} lines LIMIT_COUNT 1)
string(JSON source GET "${lines}" source)
if(NOT source STREQUAL "proxy")
    message(FATAL_ERROR "${recording}: header ${lines}")
endif()

# The recorded board's list, as our host lists it on the simulated board (a copy: a --board run
# saves the board).
file(COPY_FILE ${work}/recorded.json ${sim}/recorded.json)
file(COPY_FILE ${work}/four.json ${sim}/four.json)
wine_in(${sim} --board ${sim}/recorded.json list)
expect_exit(0 "the recorded board's list")
set(recordedList "${out}")
string(FIND "${recordedRun}" "${recordedList}" at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "the run through the proxies did not list as the recorded board lists")
endif()
wine_in(${sim} list)
if(out STREQUAL recordedList)
    message(FATAL_ERROR "the built-in board lists as the recorded one: the test shows nothing")
endif()

# The import over the built-in default.
run_in(${work} ${zlboard} import ${recording} -o ${work}/imported.json)
expect_exit(0 "zlboard import")
file(READ ${work}/imported.json imported)
string(JSON base GET "${imported}" base)
if(NOT base STREQUAL "default")
    message(FATAL_ERROR "the import is an overlay of ${base}, not of the default")
endif()

file(COPY_FILE ${work}/imported.json ${sim}/imported.json)
wine_in(${sim} --board ${sim}/imported.json list)
expect_exit(0 "the imported board's list")
if(NOT out STREQUAL recordedList)
    message(FATAL_ERROR "the imported board lists otherwise than the recorded board")
endif()

file(COPY_FILE ${work}/imported.json ${sim}/imported.json)
wine_in(${sim} --board ${sim}/imported.json replay ${recording})
expect_exit(0 "the replay on the imported board")
if(NOT out MATCHES "^identical: [0-9]+ host calls and [0-9]+ driver calls compared")
    message(FATAL_ERROR "the replay's report: ${out}")
endif()

# Without --board, on the recording's own import, which the simulator's ZLIO.dll makes for zlhub.exe.
wine_in(${sim} replay ${recording})
expect_exit(0 "the replay on the recording's own import")
if(NOT out MATCHES "^identical: [0-9]+ host calls and [0-9]+ driver calls compared")
    message(FATAL_ERROR "the replay's report: ${out}")
endif()

# One register otherwise: the replay names the call that reads it.
file(COPY_FILE ${work}/imported.json ${sim}/imported.json)
file(WRITE ${sim}/other.json "{\"base\": \"imported.json\", \"msrs\": {\"0x1AD\": \"0x3A3A3A3A3B3B3D3E\"}}\n")
wine_in(${sim} --board ${sim}/other.json replay ${recording})
expect_exit(3 "the replay on a board that differs in MSR 0x1AD")
foreach(named "in get of item 12 (id 0x03060013)" "ZLIO_ReadMSR msr 0x1AD"
        "value: recorded 4195730024625290557 (0x3A3A3A3A3B3B3D3D), replayed 4195730024625290558 (0x3A3A3A3A3B3B3D3E)")
    string(FIND "${out}" "${named}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the divergence's report does not name \"${named}\"")
    endif()
endforeach()
