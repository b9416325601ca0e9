# One zlhub scenario under Wine: cmake -DWINE_RUN_SCRIPT=... -DWINE_PREFIX=...
# -DZLHUB=.../zlhub.exe -DSCENARIO=name -DPROFILE=.../default.json -P scenario.cmake
#
# A scenario checks the exit code and the whole output, which CTest's
# PASS_REGULAR_EXPRESSION alone would not (it ignores the exit code).

# The output goes through files, and the bytes are also kept in hex as `outHex`:
# execute_process's capture and file(READ) as text would turn "\r\n" into "\n".
function(run_zlhub)
    set(capture ${CMAKE_CURRENT_BINARY_DIR}/zlhub-${SCENARIO})
    execute_process(COMMAND ${WINE_RUN_SCRIPT} ${WINE_PREFIX} ${ZLHUB} ${ARGN}
        RESULT_VARIABLE code OUTPUT_FILE ${capture}.out ERROR_FILE ${capture}.err)
    file(READ ${capture}.out out)
    file(READ ${capture}.out outHex HEX)
    file(READ ${capture}.err err)
    file(REMOVE ${capture}.out ${capture}.err)
    message(STATUS "zlhub ${ARGN}: exit ${code}\n--- stdout\n${out}--- stderr\n${err}---")
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(outHex "${outHex}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_success)
    if(NOT code STREQUAL "0" OR NOT err STREQUAL "")
        message(FATAL_ERROR "expected exit 0 and nothing on stderr, got exit ${code}")
    endif()
endfunction()

function(expect_match regex what)
    if(NOT out MATCHES "${regex}")
        message(FATAL_ERROR "stdout does not show ${what}")
    endif()
endfunction()

# Waits until `file`, written by a program started in the background, exists and holds a match of
# `regex`, for at most `seconds`; fails naming `who` otherwise.
function(wait_for_output file regex seconds who)
    set(held "")
    math(EXPR tries "${seconds} * 10")
    foreach(try RANGE ${tries})
        if(EXISTS ${file})
            file(READ ${file} held)
            if(held MATCHES "${regex}")
                return()
            endif()
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    endforeach()
    message(FATAL_ERROR "${file} (${who}) did not come to hold \"${regex}\" within ${seconds} s: ${held}")
endfunction()

# One line per item of a list (zlhub's --json list, or a reviewed list whose ids and flags are hex
# text): id and flags in decimal, then the name and ranges, in `var`.
function(catalogue_lines text var)
    set(lines "")
    string(JSON count LENGTH "${text}")
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON item GET "${text}" ${index})
        set(line "")
        foreach(key id flags)
            string(JSON number GET "${item}" ${key})
            math(EXPR number "${number}")
            string(APPEND line "${key}=${number};")
        endforeach()
        # zlhub shows a name for an item without one of its own (nameGiven false); the reviewed
        # lists keep the null the item registered.
        string(JSON given ERROR_VARIABLE noGiven GET "${item}" nameGiven)
        foreach(key name defaultValue base step count labels lowerLimit upperLimit)
            string(JSON type TYPE "${item}" ${key})
            if(type STREQUAL "NULL" OR (key STREQUAL "name" AND given STREQUAL "OFF"))
                set(field null)
            else()
                string(JSON field GET "${item}" ${key})
            endif()
            string(APPEND line "${key}=${field};")
        endforeach()
        # A list element may not hold the list separator.
        string(REPLACE ";" "|" line "${line}")
        string(REPLACE "\n" " " line "${line}")
        list(APPEND lines "${line}")
    endforeach()
    set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# The general items, then the headers of the chains that have one, in registration order.
set(general_items 0x000600A0 0x00060001 0x00060008 0x00060009 0x00070005 0x0006000C)
set(headers 0x030600A0 0x040600A0 0x060600A0 0x090600A0 0x0B0600A0 0x0E0600A0 0x100600A0 0x110600A0)

if(SCENARIO STREQUAL "list")
    run_zlhub(list --wide)
    expect_success()
    # The general items are the first rows after the column header; the headers follow in chain order.
    string(JOIN "[^\n]*\n" rows ${general_items})
    expect_match("^ID[^\n]*\n${rows}[^\n]*\n" "the general items first")
    string(JOIN "[^\n]*\n(.*\n)?" chain ${headers})
    expect_match("\n${chain}" "the group headers in chain order")
    expect_match("\n0x00060001 +general +Item flag [^\n]*0x00000040 \\(64\\) +1 success\n" "Item flag's group and value 0x40")
    expect_match("\n0x040600A0 +fan control [^\n]*0x00000018 \\(24\\) +1 success\n" "the fan header's group and value 0x18")
elseif(SCENARIO STREQUAL "get")
    run_zlhub(get 0x040600A0)
    expect_success()
    expect_match("status +1 success\n" "status 1")
    expect_match("value +0x00000018 \\(24\\)\n" "value 0x18")
    # A header cannot be set: the item's refusal is exit code 2, with the report and one line.
    run_zlhub(set 0x040600A0 5)
    if(NOT code STREQUAL "2" OR NOT out MATCHES "status +2 not supported\n"
       OR NOT err MATCHES "^zlhub: item 0x040600A0 answered 2 not supported to set[^\n]*\n$")
        message(FATAL_ERROR "expected exit 2, the report and one line naming the item and its status")
    endif()
elseif(SCENARIO STREQUAL "trace")
    # Every trace of these is written while the plug-in attaches, before any
    # redirection: only the debugging parent can have collected them.
    run_zlhub(trace)
    expect_success()
    set(expected "")
    foreach(id 000600A0 00060001 00060008 00060009 00070005 0006000C 030600A0)
        string(APPEND expected "to initialize item ${id}\r\nregister item ${id}\r\n")
    endforeach()
    string(HEX "${expected}" expectedHex)
    string(FIND "${outHex}" "${expectedHex}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "the trace does not begin with the attach traces of the first items, verbatim")
    endif()
    string(HEX "register item 110600A0\r\n" lastHex)
    string(FIND "${outHex}" "${lastHex}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the trace lacks the last header's registration")
    endif()
elseif(SCENARIO STREQUAL "json-list")
    run_zlhub(list --json)
    expect_success()
    string(JSON count LENGTH "${out}")
    set(index 0)
    foreach(id ${general_items})
        string(JSON actual GET "${out}" ${index} id)
        math(EXPR expected "${id}")
        if(NOT actual EQUAL expected)
            message(FATAL_ERROR "item ${index} has id ${actual}, expected ${expected}")
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
    string(JSON name GET "${out}" 1 name)
    string(JSON headerName GET "${out}" 0 name)
    string(JSON headerNamed GET "${out}" 0 nameGiven)
    string(JSON flags GET "${out}" 0 flags)
    string(JSON fields LENGTH "${out}" 4)
    string(JSON step GET "${out}" 4 step)
    string(JSON options GET "${out}" 4 count)
    string(JSON group GET "${out}" 1 groupName)
    string(JSON value GET "${out}" 1 value)
    string(JSON status GET "${out}" 1 statusName)
    if(NOT name STREQUAL "Item flag" OR NOT headerName STREQUAL "general" OR NOT headerNamed STREQUAL "OFF"
       OR NOT flags EQUAL 1073741824 OR NOT fields EQUAL 30 OR NOT step EQUAL 1 OR NOT options EQUAL 2 OR count LESS 14
       OR NOT group STREQUAL "general" OR NOT value EQUAL 64 OR NOT status STREQUAL "success")
        message(FATAL_ERROR "the descriptors are not as the plug-in registered them")
    endif()
elseif(SCENARIO STREQUAL "catalogue")
    # The whole catalogue through the real DLL, item by item, against the lists the Linux build
    # registers (its tests keep them reviewed in EXPECTED_LISTS). Only the default board: on the
    # board where every access fails, the waits are the real kernel32's Sleep under Wine, minutes
    # for a whole list (the Linux tests run that board on the virtual clock).
    foreach(board default)
        set(copy ${CMAKE_CURRENT_BINARY_DIR}/zlhub-catalogue-${board}.json)
        file(READ ${PROFILE_DIR}/${board}.json profile)
        file(WRITE ${copy} "${profile}")
        run_zlhub(--board ${copy} --json list)
        file(REMOVE ${copy})
        expect_success()
        catalogue_lines("${out}" actual)
        file(READ ${EXPECTED_LISTS}/${board}.json expectedText)
        catalogue_lines("${expectedText}" expected)
        list(LENGTH actual actualCount)
        list(LENGTH expected expectedCount)
        if(NOT actualCount EQUAL expectedCount)
            message(FATAL_ERROR "${board}: the DLL registers ${actualCount} items, the Linux build ${expectedCount}")
        endif()
        math(EXPR last "${actualCount} - 1")
        foreach(index RANGE ${last})
            list(GET actual ${index} got)
            list(GET expected ${index} want)
            if(NOT got STREQUAL want)
                message(FATAL_ERROR "${board}: item ${index} differs\n  DLL:   ${got}\n  Linux: ${want}")
            endif()
        endforeach()
        message(STATUS "${board}: ${actualCount} items as the Linux build registers them")
    endforeach()
elseif(SCENARIO STREQUAL "missing-plugin")
    run_zlhub(--plugin C:\\absent\\zlbios32.dll list)
    if(NOT code STREQUAL "1" OR NOT out STREQUAL ""
       OR NOT err MATCHES "^zlhub: cannot load the plug-in [^\n]*\n$")
        message(FATAL_ERROR "expected exit 1 and one message line about the plug-in")
    endif()
elseif(SCENARIO STREQUAL "variable")
    # "CPU Fan" (0x04070010, the fan control; the monitor's fan speed of that name is 0x06040013)
    # is byte 0 of ZelkVexfanSetupData, reached through the ACPI tables
    # (GetSystemFirmwareTable redirected to the board) and the BIOS's variable mailbox.
    file(READ ${PROFILE} profile)
    string(JSON count LENGTH "${profile}" uefiVariables)
    math(EXPR last "${count} - 1")
    set(factory "")
    foreach(index RANGE ${last})
        string(JSON name GET "${profile}" uefiVariables ${index} name)
        if(name STREQUAL "ZelkVexfanSetupData")
            string(JSON line GET "${profile}" uefiVariables ${index} data 0)
            string(SUBSTRING "${line}" 0 2 byte)
            math(EXPR factory "0x${byte}")
        endif()
    endforeach()
    if(factory STREQUAL "")
        message(FATAL_ERROR "the profile has no ZelkVexfanSetupData")
    endif()
    run_zlhub(--json get 0x04070010)
    expect_success()
    string(JSON value GET "${out}" value)
    if(NOT value EQUAL factory)
        message(FATAL_ERROR "CPU Fan reads ${value}, the board holds ${factory}")
    endif()

    # Stored on a board profile of our own, and read back by the next process.
    # Within the item's range (0 and 1), and not its default, so that the read answers status 1.
    set(chosen 1)
    if(factory EQUAL chosen)
        message(FATAL_ERROR "the profile already holds ${chosen}")
    endif()
    set(board ${CMAKE_CURRENT_BINARY_DIR}/zlhub-variable-board.json)
    file(WRITE ${board} "${profile}")
    run_zlhub(--board ${board} --json set 0x04070010 ${chosen} --operation 1)
    expect_success()
    run_zlhub(--board ${board} --json get 0x04070010)
    expect_success()
    file(REMOVE ${board})
    string(JSON value GET "${out}" value)
    string(JSON status GET "${out}" status)
    if(NOT value EQUAL chosen OR NOT status EQUAL 1)
        message(FATAL_ERROR "after storing ${chosen}, the next process reads ${value} with status ${status}")
    endif()
elseif(SCENARIO STREQUAL "system")
    # zlhub.exe imports nothing from ZLIO.dll (the simulator's control interface is looked up at run
    # time), so that it loads where ZLIO.dll is a real board's driver or the recording proxy.
    execute_process(COMMAND ${OBJDUMP} -p ${ZLHUB} OUTPUT_VARIABLE imports RESULT_VARIABLE dumped)
    if(NOT dumped EQUAL 0 OR NOT imports MATCHES "DLL Name: ZLHUB.dll")
        message(FATAL_ERROR "cannot read zlhub.exe's imports")
    endif()
    if(imports MATCHES "DLL Name: ZLIO.dll" OR imports MATCHES "Zlsim")
        message(FATAL_ERROR "zlhub.exe imports from ZLIO.dll:\n${imports}")
    endif()

    # So it starts beside a ZLIO.dll that is not the simulator's (here ZLHUB.dll under that name),
    # and without --system says so, naming the flag, rather than failing to load.
    get_filename_component(bin ${ZLHUB} DIRECTORY)
    set(foreign ${CMAKE_CURRENT_BINARY_DIR}/zlhub-system-foreign)
    file(REMOVE_RECURSE ${foreign})
    file(MAKE_DIRECTORY ${foreign})
    file(COPY ${ZLHUB} ${bin}/zlbios32.dll ${bin}/ZLHUB.dll DESTINATION ${foreign})
    file(COPY_FILE ${bin}/ZLHUB.dll ${foreign}/ZLIO.dll)
    set(zlhub ${ZLHUB})
    set(ZLHUB ${foreign}/zlhub.exe)
    run_zlhub(list)
    set(ZLHUB ${zlhub})
    file(REMOVE_RECURSE ${foreign})
    if(NOT code STREQUAL "1" OR NOT out STREQUAL ""
       OR NOT err MATCHES "^zlhub: the ZLIO.dll beside the program exports no ZlsimBoot: [^\n]*give --system[^\n]*\n$")
        message(FATAL_ERROR "expected exit 1 and the line saying the ZLIO.dll is not the simulator's")
    endif()

    # The simulator's ZLIO.dll that no tool boots boots the profile ZLSIM_BOARD names; with
    # ZLSIM_KERNEL32 its kernel32 stand-in stands for the system's (the firmware tables, the clock),
    # so that the installed library's board (--system) lists as the same profile's simulated board
    # does, byte for byte. vrm-offset lists otherwise than four-modules (which lists as the default
    # board): the list shows the named profile, not the embedded one.
    set(ENV{ZLSIM_KERNEL32} ZLIO.dll)
    set(lists "")
    foreach(board four-modules vrm-offset)
        set(copy ${CMAKE_CURRENT_BINARY_DIR}/zlhub-system-${board}.json)
        file(READ ${PROFILE_DIR}/${board}.json profile)
        file(WRITE ${copy} "${profile}")
        run_zlhub(--board ${copy} list)
        expect_success()
        set(simulated "${outHex}")
        set(ENV{ZLSIM_BOARD} ${copy})
        run_zlhub(--system list)
        unset(ENV{ZLSIM_BOARD})
        expect_success()
        if(NOT outHex STREQUAL simulated)
            message(FATAL_ERROR "${board}: the --system list differs from the --board list")
        endif()
        file(READ ${copy} after)
        if(NOT after STREQUAL profile)
            message(FATAL_ERROR "${board}: a --system run changed the profile ZLSIM_BOARD names")
        endif()
        list(APPEND lists "${outHex}")
        file(REMOVE ${copy})
    endforeach()
    list(GET lists 0 fourModules)
    list(GET lists 1 vrmOffset)
    if(fourModules STREQUAL vrmOffset)
        message(FATAL_ERROR "four-modules and vrm-offset list alike: the list does not show which board ran")
    endif()

    # A set there needs --allow-writes, refused before the board or the plug-in is touched (a
    # profile that does not exist would fail the board's boot); with it the set answers, the same run
    # reads it back, and nothing is saved.
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/zlhub-system-set.json)
    file(READ ${PROFILE} profile)
    file(WRITE ${copy} "${profile}")
    set(ENV{ZLSIM_BOARD} ${copy}.absent)
    run_zlhub(--system set 0x04070010 1 --operation 1)
    if(NOT code STREQUAL "1" OR NOT out STREQUAL ""
       OR NOT err STREQUAL "zlhub: set changes the settings of the installed driver library's board (--system): give --allow-writes to let it\n")
        message(FATAL_ERROR "expected exit 1 and the line naming --allow-writes")
    endif()
    set(ENV{ZLSIM_BOARD} ${copy})
    run_zlhub(--system --allow-writes --json set 0x04070010 1 --operation 1 + get 0x04070010)
    expect_success()
    string(JSON value GET "${out}" 1 value)
    if(NOT value EQUAL 1)
        message(FATAL_ERROR "the get after the set reads ${value}")
    endif()
    file(READ ${copy} after)
    file(REMOVE ${copy})
    unset(ENV{ZLSIM_BOARD})
    if(NOT after STREQUAL profile)
        message(FATAL_ERROR "a --system set changed the profile ZLSIM_BOARD names")
    endif()
elseif(SCENARIO STREQUAL "voltage")
    # A structured item's 88-byte block, read through the processor's overclocking mailbox.
    run_zlhub(--json get "Global Core SVID Voltage")
    expect_success()
    string(JSON status GET "${out}" status)
    string(JSON size GET "${out}" dataSize)
    string(JSON bytes LENGTH "${out}" data)
    string(JSON subs LENGTH "${out}" subValues)
    string(JSON name GET "${out}" subValues 0 name)
    string(JSON count GET "${out}" subValues 0 count)
    string(JSON base GET "${out}" subValues 0 signedBase)
    string(JSON targetDefault GET "${out}" subValues 1 defaultValue)
    string(JSON last GET "${out}" data 5)
    # 88 bytes: five lines of 16 hex pairs, then the last 8 ending in the terminator.
    if(NOT status EQUAL 1 OR NOT size EQUAL 88 OR NOT bytes EQUAL 6 OR NOT subs EQUAL 3
       OR NOT name STREQUAL "offset" OR NOT count EQUAL 1999 OR NOT base EQUAL -999
       OR NOT targetDefault EQUAL 750 OR NOT last STREQUAL "02 00 00 00 FF FF FF FF")
        message(FATAL_ERROR "the voltage block is not the one the plug-in builds")
    endif()

    # A -50 mV offset given as a quantity, on a board of our own, read back by the next process;
    # an offset beyond the range is refused with exit code 1 and the board left as it was.
    file(READ ${PROFILE} profile)
    set(board ${CMAKE_CURRENT_BINARY_DIR}/zlhub-voltage-board.json)
    file(WRITE ${board} "${profile}")
    run_zlhub(--board ${board} --json set "Global Core SVID Voltage" --sub offset=-50mV)
    expect_success()
    run_zlhub(--board ${board} --json get "Global Core SVID Voltage")
    expect_success()
    string(JSON offset GET "${out}" subValues 0 value)
    string(JSON millivolts GET "${out}" subValues 0 quantity)
    if(NOT offset EQUAL 949 OR NOT millivolts EQUAL -50)
        message(FATAL_ERROR "after setting -50mV the next process reads index ${offset} (${millivolts} mV)")
    endif()
    file(READ ${board} saved)
    run_zlhub(--board ${board} set "Global Core SVID Voltage" --sub offset=-1000mV)
    file(READ ${board} after)
    file(REMOVE ${board})
    if(NOT code STREQUAL "1" OR NOT out STREQUAL "" OR NOT err MATCHES "^zlhub: [^\n]*outside the range[^\n]*\n$"
       OR NOT after STREQUAL saved)
        message(FATAL_ERROR "an offset beyond the range was not refused with exit 1 and one line")
    endif()
elseif(SCENARIO STREQUAL "sensors")
    # A temperature, a fan speed and a voltage of the hardware monitor, read through the Super I/O's
    # window by the real DLL: the default board's CPU at 38 degrees, its AIO pump at 2700 RPM and
    # its +12V rail at 12.096 V.
    run_zlhub(--json sensors)
    expect_success()
    string(JSON count LENGTH "${out}")
    set(found "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON name GET "${out}" ${i} name)
        string(JSON status GET "${out}" ${i} status)
        string(JSON reading GET "${out}" ${i} reading)
        if(status EQUAL 1 AND ((name STREQUAL "CPU" AND reading MATCHES "^38(\\.0*)?$")
           OR (name STREQUAL "AIO Pump" AND reading MATCHES "^2700(\\.0*)?$")
           OR (name STREQUAL "+12V" AND reading MATCHES "^12\\.096")))
            list(APPEND found ${name})
        endif()
    endforeach()
    list(LENGTH found kinds)
    if(NOT kinds EQUAL 3)
        message(FATAL_ERROR "the readings found were ${found}, expected CPU, AIO Pump and +12V")
    endif()

    # Chassis Fan 2 set to follow two sources; the list is read back in the same process.
    run_zlhub(--json set "VEXFAN Multi Source Switch" --entries 2,0x06030012,0x0406002C
              + get "VEXFAN Multi Source Switch" --value 2)
    expect_success()
    string(JSON setStatus GET "${out}" 0 status)
    string(JSON first GET "${out}" 1 entries 0)
    string(JSON second GET "${out}" 1 entries 1)
    string(JSON entries LENGTH "${out}" 1 entries)
    if(NOT setStatus EQUAL 1 OR NOT entries EQUAL 2 OR NOT first EQUAL 100859922 OR NOT second EQUAL 67502124)
        message(FATAL_ERROR "the multi-source list read back is not the one set")
    endif()
elseif(SCENARIO STREQUAL "cpu-settings")
    # A DRAM PMIC voltage and the cache ratio, set as quantities through the real DLL on a board of
    # our own and read back by the next process: the memory modules' PMICs over the SMBus, the ring
    # ratio in MSR 0x620.
    file(READ ${PROFILE} profile)
    set(board ${CMAKE_CURRENT_BINARY_DIR}/zlhub-cpu-settings-board.json)
    file(WRITE ${board} "${profile}")
    run_zlhub(--board ${board} --json set "DRAM VDD Voltage" 1.2V + set "CPU Cache Ratio" 45x)
    expect_success()
    run_zlhub(--board ${board} --json get "DRAM VDD Voltage" + get "CPU Cache Ratio")
    expect_success()
    file(REMOVE ${board})
    string(JSON vdd GET "${out}" 0 value)
    string(JSON vddMillivolts GET "${out}" 0 quantity)
    string(JSON ring GET "${out}" 1 value)
    if(NOT vdd EQUAL 80 OR NOT vddMillivolts EQUAL 1200 OR NOT ring EQUAL 37)
        message(FATAL_ERROR "read back DRAM VDD ${vdd} (${vddMillivolts} mV) and cache ratio index ${ring}")
    endif()
elseif(SCENARIO STREQUAL "board-lock")
    # One tool at a time on a board, through LockFileEx: a zlhub.exe watching the board's sensors
    # holds it for the whole watch (some 20 s), and another run on the same board waits its bound
    # (1 s here), then gives up with exit 1, having run and changed nothing. Once the watch is done
    # the same run goes through. Wine is run directly for the watch, in the background, as in the
    # isa-mutex scenario; its first round on stdout says it holds the board.
    set(board ${CMAKE_CURRENT_BINARY_DIR}/zlhub-board-lock.json)
    set(lock ${CMAKE_CURRENT_BINARY_DIR}/zlhub-board-lock.lock)
    set(holder ${CMAKE_CURRENT_BINARY_DIR}/zlhub-board-lock-holder.out)
    file(REMOVE ${board} ${lock} ${holder} ${holder}.done)
    file(READ ${PROFILE} profile)
    file(WRITE ${board} "${profile}")
    # A first run on the board, through wine-run: the prefix exists after it, so that the watch
    # started below by hand does not initialise it while wine-run waits for that to end.
    run_zlhub(--board ${board} get 0x04070010)
    expect_success()
    execute_process(COMMAND sh -c
        "(WINEPREFIX='${WINE_PREFIX}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wine '${ZLHUB}' --board '${board}' sensors --watch 1 --rounds 20 </dev/null >'${holder}' 2>&1; touch '${holder}.done') </dev/null >/dev/null 2>&1 &")
    wait_for_output(${holder} "CPU:" 60 "the watching zlhub.exe")
    set(ENV{ZL_BOARD_WAIT} 1)
    run_zlhub(--board ${board} set 0x04070010 1 --operation 1)
    unset(ENV{ZL_BOARD_WAIT})
    if(NOT code STREQUAL "1" OR NOT out STREQUAL ""
       OR NOT err MATCHES "^zlhub: the board [^\n]*zlhub-board-lock.json is in use by another tool: waiting for it \\(at most 1 s\\)\r?\nzlhub: the board [^\n]* is in use by another tool, which still holds its lock [^\n]* after 1 s: nothing was run or changed[^\n]*\r?\n$")
        message(FATAL_ERROR "expected the run on the held board to wait 1 s and fail with exit 1")
    endif()
    if(EXISTS ${holder}.done)
        message(FATAL_ERROR "the watch ended before the other run gave up: the test proves nothing")
    endif()
    # The watch's end (an empty file) after its twenty rounds.
    wait_for_output(${holder}.done "" 60 "the end of the watch")
    # The watch saved its board; the set now goes through and its store lasts.
    run_zlhub(--board ${board} --json set 0x04070010 1 --operation 1)
    expect_success()
    run_zlhub(--board ${board} --json get 0x04070010)
    expect_success()
    string(JSON value GET "${out}" value)
    if(NOT value EQUAL 1)
        message(FATAL_ERROR "after the watch, the stored CPU Fan control reads ${value}")
    endif()
    file(REMOVE ${board} ${lock} ${holder} ${holder}.done)
elseif(SCENARIO STREQUAL "isa-mutex")
    # The plug-in waits for the system's ISA-bus mutex, which it finds through ZLIO.dll's kernel32 and
    # shares with other programs. The plug-in waits at most 500 ms, so the holds that it is to wait
    # out are shorter than that, and the ones it is to give up on far longer; each check leaves
    # seconds of margin for a loaded machine.
    set(isa "Global\\\\Access_ISABUS\\.HTP\\.Method")
    # A thread of the working process holds it for 300 ms: the read waits it out and succeeds; the
    # released line gives the real time the read took.
    run_zlhub(hold-mutex isa 300 + get CPU)
    expect_success()
    expect_match("^holding ${isa} for 300 ms\n" "the holding line")
    expect_match("status +1 success\n" "the read's success")
    if(NOT out MATCHES "released ${isa} \\(the commands after it ran ([0-9]+) ms\\)\n")
        message(FATAL_ERROR "no released line with the read's time")
    endif()
    if(CMAKE_MATCH_1 LESS 280)
        message(FATAL_ERROR "the read took ${CMAKE_MATCH_1} ms: it did not wait for the 300 ms hold")
    endif()
    # Without a hold the same read takes no wait.
    run_zlhub(hold-mutex isa 0 + get CPU)
    expect_success()
    if(NOT out MATCHES "the commands after it ran ([0-9]+) ms\\)\n" OR NOT CMAKE_MATCH_1 LESS 250)
        message(FATAL_ERROR "the read without a hold took ${CMAKE_MATCH_1} ms")
    endif()
    # A hold of 3 s outlasts the plug-in's wait: the read fails once it waited, long before the hold's end.
    run_zlhub(hold-mutex isa 3000 + get CPU)
    if(NOT code STREQUAL "2" OR NOT out MATCHES "status +0 failure\n"
       OR NOT err MATCHES "^zlhub: item \"CPU\" \\(0x06030012\\) answered 0 failure to get[^\n]*\n$")
        message(FATAL_ERROR "expected the read to fail with exit 2 under a 3 s hold")
    endif()
    if(NOT out MATCHES "the commands after it ran ([0-9]+) ms\\)\n" OR CMAKE_MATCH_1 LESS 450
       OR NOT CMAKE_MATCH_1 LESS 2500)
        message(FATAL_ERROR "the failed read took ${CMAKE_MATCH_1} ms: expected the plug-in's 500 ms wait")
    endif()

    # Another process: a zlhub.exe holding the mutex alone, in the background, for 4 s (well more than
    # a loaded machine takes to start the reading zlhub). Wine is run directly, as wine-run would pass
    # its output on only at its end; the prefix exists by now. The reading zlhub reads every sensor,
    # one after the other, each reading waiting at most the plug-in's 500 ms: the readings taken
    # while the other process holds the mutex give up, the one under way when it lets go waits for
    # it and answers, and the rest answer at once. Some 15 readings of the Super I/O take 7 s while
    # the bus is kept, more than the hold, so the release falls within the run however late the
    # reading zlhub starts.
    set(holder ${CMAKE_CURRENT_BINARY_DIR}/zlhub-isa-mutex-holder.out)
    file(REMOVE ${holder})
    execute_process(COMMAND sh -c
        "WINEPREFIX='${WINE_PREFIX}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wine '${ZLHUB}' hold-mutex isa 4000 </dev/null >'${holder}' 2>&1 &")
    wait_for_output(${holder} "holding ${isa} for 4000 ms\n" 60 "the holding zlhub.exe")
    run_zlhub(sensors)
    # The first readings failed: the plug-in really took the system's mutex (without it they would
    # answer) and gave up on the other process's hold.
    if(NOT out MATCHES "^CPU: +N/A \\(0 failure\\)")
        message(FATAL_ERROR "the first reading answered while another process held the mutex")
    endif()
    # Later ones answered: once the other process let go, the plug-in had the bus again.
    if(NOT out MATCHES "\nAIO Pump: +[0-9]+ RPM")
        message(FATAL_ERROR "no reading answered after the other process released the mutex")
    endif()
    file(READ ${holder} held)
    if(NOT held MATCHES "^holding ${isa} for 4000 ms\r?\nreleased ${isa}\r?\n$")
        message(FATAL_ERROR "the other process had not released the mutex when the readings ended: ${held}")
    endif()
    file(REMOVE ${holder})
    run_zlhub(get CPU)
    expect_success()
    expect_match("status +1 success\n" "the read's success once the mutex is free")
elseif(SCENARIO STREQUAL "sensors-interrupt")
    # Ctrl-C in a console reaches both processes of zlhub.exe, which Wine plays by a SIGINT to each:
    # the watch ends after its round with exit 130 and the board saved, rather than with the
    # debugging process, which would take its working process with it unsaved. The board is written
    # with a trailing blank line, which its save does not keep.
    set(board ${CMAKE_CURRENT_BINARY_DIR}/zlhub-sensors-interrupt.json)
    set(watch ${CMAKE_CURRENT_BINARY_DIR}/zlhub-sensors-interrupt.out)
    file(REMOVE ${board} ${watch} ${watch}.code)
    file(READ ${PROFILE} profile)
    file(WRITE ${board} "${profile}\n\n")
    run_zlhub(--board ${board} get CPU)
    expect_success()
    file(WRITE ${board} "${profile}\n\n")
    execute_process(COMMAND sh -c "
        export WINEPREFIX='${WINE_PREFIX}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
        wine '${ZLHUB}' --board '${board}' sensors --watch 0.2 </dev/null >'${watch}' 2>&1 &
        parent=$!
        tries=0
        until grep -q 'Round 3 ' '${watch}' 2>/dev/null; do
            tries=$((tries + 1)); [ $tries -gt 600 ] && break; sleep 0.1
        done
        child=$(ps -eo pid=,args= | awk '/--zlhub-child --board .*zlhub-sensors-interrupt.json/ && !/awk/ { print $1 }')
        kill -INT $parent $child
        wait $parent
        echo $? >'${watch}.code'"
        RESULT_VARIABLE shell)
    file(READ ${watch}.code code)
    string(STRIP "${code}" code)
    file(READ ${watch} out)
    message(STATUS "the interrupted watch: exit ${code}\n--- output\n${out}---")
    if(NOT code STREQUAL "130")
        message(FATAL_ERROR "the interrupted watch ended with exit ${code}, expected 130")
    endif()
    if(NOT out MATCHES "Round 3 " OR NOT out MATCHES "Memory Controller Voltage:[^\n]*\r?\n$")
        message(FATAL_ERROR "the interrupted watch's output does not end in a whole round")
    endif()
    file(READ ${board} saved)
    if(saved STREQUAL "${profile}\n\n")
        message(FATAL_ERROR "the interrupted watch did not save its board")
    endif()
    file(REMOVE ${board} ${watch} ${watch}.code)
elseif(SCENARIO STREQUAL "record-replay")
    # zlhub.exe records what the Linux zlhub records (but CPUID, which the Windows build executes
    # itself), and replays its own recording identically.
    set(recording ${CMAKE_CURRENT_BINARY_DIR}/record-replay.jsonl)
    file(REMOVE ${recording})
    run_zlhub(get "CPU Cache Ratio")
    expect_success()
    set(plain "${out}")
    set(ENV{ZL_RECORD_MAP_CAP} 64)
    run_zlhub(--record ${recording} get "CPU Cache Ratio")
    expect_success()
    if(NOT out STREQUAL plain)
        message(FATAL_ERROR "a recorded get printed otherwise than an unrecorded one")
    endif()
    file(STRINGS ${recording} header LIMIT_COUNT 1)
    if(NOT header MATCHES "\"source\":\"simulator\",\"width\":32,\"program\":\"zlhub.exe\"")
        message(FATAL_ERROR "the recording's header is not zlhub.exe's: ${header}")
    endif()
    file(STRINGS ${recording} cpuid REGEX "\"call\":\"ZlioCpuid\"")
    if(cpuid)
        message(FATAL_ERROR "the Windows build recorded a ZlioCpuid call")
    endif()
    # The recording's own board, its import made by the simulator's ZLIO.dll, and the board named.
    run_zlhub(replay ${recording})
    expect_success()
    expect_match("^identical: [0-9]+ host calls and [0-9]+ driver calls compared with " "a replay on its import")
    set(board ${CMAKE_CURRENT_BINARY_DIR}/record-replay.json)
    file(COPY_FILE ${PROFILE} ${board})
    run_zlhub(--board ${board} replay ${recording})
    expect_success()
    expect_match("^identical: [0-9]+ host calls and [0-9]+ driver calls compared with " "an identical replay")
    file(REMOVE ${recording} ${board})
else()
    message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
