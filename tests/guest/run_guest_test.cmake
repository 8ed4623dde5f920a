# Runs one guest image under bare-machine and compares its output with the
# expected text. Called by ctest with BARE_MACHINE, IMAGE, EXPECT, CORE, ARGS.
separate_arguments(extra UNIX_COMMAND "${ARGS}")
set(kind --floppy)
if(IMAGE MATCHES "rom[^/]*\\.img$")
    set(kind --rom)
endif()
set(core --core ${CORE})
if(CORE MATCHES "^[34]86_prefetch$")
    set(core --core prefetch --set cpu.cputype=${CORE})
endif()
execute_process(
    COMMAND ${BARE_MACHINE} ${kind} ${IMAGE} ${core} --max-ms 20000 ${extra}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
file(READ ${EXPECT} want)
if(NOT out STREQUAL want)
    message(FATAL_ERROR "output differs (exit ${rc})\n--- expected\n${want}\n--- got\n${out}\n--- stderr\n${err}")
endif()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bare-machine exited with ${rc}\n${err}")
endif()
