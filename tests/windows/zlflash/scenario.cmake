# One zlflash scenario under Wine: cmake -DWINE_RUN_SCRIPT=... -DWINE_PREFIX=... -DZLFLASH=.../zlflash.exe
# -DMAKE_CAPSULE=.../zlflash_make_capsule.exe -DFLASH_LIBRARY=zlflash32|zlflash64 -DSCENARIO=name
# -DPROFILE=.../default.json -DKEY=.../test-signing-key.private.sexp -P scenario.cmake
#
# A scenario checks the exit code and the whole output, which CTest's PASS_REGULAR_EXPRESSION alone
# would not (it ignores the exit code).
set(work ${CMAKE_CURRENT_BINARY_DIR}/zlflash-${SCENARIO})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run_wine program)
    execute_process(COMMAND ${WINE_RUN_SCRIPT} ${WINE_PREFIX} ${program} ${ARGN}
        RESULT_VARIABLE code OUTPUT_FILE ${work}/run.out ERROR_FILE ${work}/run.err)
    file(READ ${work}/run.out out)
    file(READ ${work}/run.err err)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
    message(STATUS "${program} ${ARGN}: exit ${code}\n--- stdout\n${out}--- stderr\n${err}---")
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(run_zlflash)
    run_wine(${ZLFLASH} ${ARGN})
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_exit expected)
    if(NOT code STREQUAL "${expected}")
        message(FATAL_ERROR "expected exit ${expected}, got ${code}")
    endif()
endfunction()

function(expect_json key expected)
    string(JSON actual GET "${out}" ${key})
    if(NOT actual STREQUAL "${expected}")
        message(FATAL_ERROR "${key} is \"${actual}\", expected \"${expected}\"")
    endif()
endfunction()

# An error of the tool: exit 1, nothing on stdout, one line on stderr.
function(expect_error regex)
    if(NOT code STREQUAL "1" OR NOT out STREQUAL "" OR NOT err MATCHES "^zlflash: [^\n]*${regex}[^\n]*\n$")
        message(FATAL_ERROR "expected exit 1 and one message line matching \"${regex}\"")
    endif()
endfunction()

if(FLASH_LIBRARY STREQUAL "zlflash64")
    set(minor "12")
    set(date "02/27/2023")
else()
    set(minor "02")
    set(date "01/30/2023")
endif()

if(SCENARIO STREQUAL "info")
    run_zlflash(info)
    expect_exit(0)
    if(NOT err STREQUAL "")
        message(FATAL_ERROR "info wrote to stderr")
    endif()
    foreach(expected
            "library +${FLASH_LIBRARY} \\([^\n]*${FLASH_LIBRARY}.dll\\)\n"
            "\nZLFX_mb +\"MXR-STUDIO-K580-ULTRA-NET\"\n"
            "\nZLFX_minor_version +\"${minor}\"\n"
            "\nZLFX_date +\"${date}\"\n"
            "\nZLFX_caller_id +0xFFFFFFFF \\(4294967295\\)\n"
            "\nZLFX_product +0x00 \\(0\\)\n"
            "\nZLFX_message +\"\"\n")
        if(NOT out MATCHES "${expected}")
            message(FATAL_ERROR "info does not show \"${expected}\"")
        endif()
    endforeach()
    run_zlflash(--json info)
    expect_exit(0)
    expect_json(library ${FLASH_LIBRARY})
    # The exported data in the library's order, each a name and its value.
    expect_json("exportedData;4;name" ZLFX_flash_size)
    expect_json("exportedData;4;value" 16777216)
    expect_json("exportedData;9;name" ZLFX_pmbase)
    expect_json("exportedData;9;value" 6144)
    expect_json("exportedData;7;value" "MXR STUDIO K580-ULTRA NET")
    # The installed firmware's version block, read through the flash window.
    expect_json("installedFirmware;version" "1.20")
    string(JSON count LENGTH "${out}" exportedData)
    if(NOT count EQUAL 17)
        message(FATAL_ERROR "the data block has ${count} entries, expected 17")
    endif()
elseif(SCENARIO STREQUAL "missing-capsule")
    run_zlflash(check ${work}/absent.cap)
    expect_error("absent.cap: cannot be read")
    run_zlflash(--flags partial,bogus update ${work}/absent.cap)
    expect_error("unknown flag \"bogus\"")
elseif(SCENARIO STREQUAL "system")
    # zlflash.exe imports only the driver's own functions from ZLIO.dll (the simulator's control
    # interface is looked up at run time), so that it loads over a real board's driver or the proxy.
    execute_process(COMMAND ${OBJDUMP} -p ${ZLFLASH} OUTPUT_VARIABLE imports RESULT_VARIABLE dumped)
    if(NOT dumped EQUAL 0 OR NOT imports MATCHES "DLL Name: ZLIO.dll")
        message(FATAL_ERROR "cannot read zlflash.exe's imports")
    endif()
    if(imports MATCHES "Zlsim")
        message(FATAL_ERROR "zlflash.exe imports the simulator's control interface:\n${imports}")
    endif()

    # The simulator's ZLIO.dll stands for the installed driver library: it boots the profile
    # ZLSIM_BOARD names, and its kernel32 stand-in stands for the system's (ZLSIM_KERNEL32).
    # The newer image differs from the installed one in FV_BB.
    set(capsule ${work}/newer.cap)
    run_wine(${MAKE_CAPSULE} ${capsule} ${KEY} newer)
    expect_exit(0)
    set(board ${work}/board.json)
    file(COPY_FILE ${PROFILE} ${board})
    file(READ ${board} before)
    set(ENV{ZLSIM_BOARD} ${board})
    set(ENV{ZLSIM_KERNEL32} ZLIO.dll)
    run_zlflash(--system update ${capsule})
    expect_error("update writes the BIOS flash of the installed driver library's board \\(--system\\): give --allow-writes to let it")
    run_zlflash(--system --allow-writes --json update ${capsule})
    expect_exit(0)
    expect_json(result 0)
    string(JSON writes GET "${out}" writeCount)
    if(writes LESS 1)
        message(FATAL_ERROR "the update wrote no block")
    endif()
    # Nothing was saved: the next run's board is the profile's, whose flash differs from the capsule.
    run_zlflash(--system verify ${capsule})
    expect_exit(3)
    if(NOT err MATCHES "^zlflash: the flash differs from [^\n]*newer.cap in 1 region: FV_BB\n$")
        message(FATAL_ERROR "verify does not name FV_BB as the one region that differs")
    endif()
    file(READ ${board} after)
    if(NOT after STREQUAL before)
        message(FATAL_ERROR "a --system run changed the profile ZLSIM_BOARD names")
    endif()
elseif(SCENARIO STREQUAL "update")
    set(capsule ${work}/capsule.cap)
    run_wine(${MAKE_CAPSULE} ${capsule} ${KEY} capsule)
    expect_exit(0)
    set(board ${work}/board.json)
    file(COPY_FILE ${PROFILE} ${board})

    # The library's initial caller identifier is not admitted to validation.
    run_zlflash(--board ${board} --caller 0xFFFFFFFF --json check ${capsule})
    expect_exit(2)
    expect_json(result 2147483682)
    expect_json(resultName FLASH_ERR_CALLER)
    if(NOT err MATCHES "^zlflash: ZLFX_check_bios_image returned 0x80000022 [^\n]*\n$")
        message(FATAL_ERROR "the refusal is not one line naming the call and its result")
    endif()

    # Check, then update: every block the validation counted is written or skipped.
    run_zlflash(--board ${board} --json update ${capsule})
    expect_exit(0)
    expect_json(result 0)
    expect_json(message "BIOS update successfully completed. ")
    expect_json("calls;0;function" ZLFX_check_bios_image)
    expect_json("calls;0;message" "Image validation sucessfully completed. ")
    expect_json("calls;0;blockCount" 2773)
    expect_json(failedCount 0)
    string(JSON writes GET "${out}" writeCount)
    string(JSON skips GET "${out}" skipCount)
    string(JSON erases GET "${out}" eraseCount)
    math(EXPR total "${writes} + ${skips}")
    math(EXPR expectedErases "${writes} - 1 + 96")
    if(NOT total EQUAL 2773 OR NOT erases EQUAL expectedErases OR writes LESS 1)
        message(FATAL_ERROR "${writes} blocks written, ${skips} skipped, ${erases} erased: not the update counted")
    endif()
    string(REGEX MATCH "progress: done, [^\n]*\n$" done "${err}")
    if(NOT done)
        message(FATAL_ERROR "the progress lines do not end with the summary")
    endif()

    # The board kept the update: the capsule is installed, and a validation now passes again.
    run_zlflash(--board ${board} --json check ${capsule})
    expect_exit(0)
    expect_json(blockCount 2773)

    # The flash, read through the window the driver maps, holds the capsule's image but for the
    # board data the update carried over; another image differs in FV_BB, and exits 3.
    run_zlflash(--board ${board} --json verify ${capsule})
    expect_exit(0)
    expect_json(equal ON)
    expect_json("regions;7;state" boardData)
    set(newer ${work}/newer.cap)
    run_wine(${MAKE_CAPSULE} ${newer} ${KEY} newer)
    expect_exit(0)
    run_zlflash(--board ${board} verify ${newer})
    expect_exit(3)
    if(NOT err MATCHES "^zlflash: the flash differs from [^\n]*newer.cap in 1 region: FV_BB\n$")
        message(FATAL_ERROR "verify does not name FV_BB as the one region that differs")
    endif()
else()
    message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()
