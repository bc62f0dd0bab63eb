# meltrix_add_device_kit_test(TYPE target DATA_ID id READS "start:count,..."
#                             [WORKDIR dir] [MAP file] [BOUND seconds])
#
# The device kit from outside (tests/device-kit/black-box/device_kit.sh): a
# test that drives the plug-in file of TYPE through the host contract with
# the host runner against the field-unit simulator, on loopback. READS are
# the reads the unit must see, written out by hand. WORKDIR is the type's
# folder, where its ini/ (signal file, default register map) lies as in a
# host's working directory: by default the calling CMakeLists.txt's. MAP
# names a register map for a type that gives no default one. BOUND is each
# runner run's time (default 20 s). The programs are MELTRIX_KIT_HOST and
# MELTRIX_KIT_FIELDSIM: this tree's own, or out of it the installed
# meltrix7c-host and meltrix7c-fieldsim (package meltrix7c-tools); the kit
# takes meltrix7c-history from beside the runner unless MELTRIX_KIT_HISTORY
# names one. The runner runs on the build machine, so a cross build adds no
# such test.
set(MELTRIX_DEVICE_KIT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/device_kit.sh)
if(NOT EXISTS ${MELTRIX_DEVICE_KIT_SCRIPT})
  set(MELTRIX_DEVICE_KIT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tests/device-kit/black-box/device_kit.sh)
endif()

function(meltrix_add_device_kit_test)
  cmake_parse_arguments(ARG "" "TYPE;DATA_ID;READS;WORKDIR;MAP;BOUND" "" ${ARGN})
  if(NOT ARG_TYPE OR NOT ARG_DATA_ID OR NOT ARG_READS)
    message(FATAL_ERROR "meltrix_add_device_kit_test: TYPE, DATA_ID and READS are required")
  endif()
  if(CMAKE_CROSSCOMPILING)
    message(STATUS "${ARG_TYPE}: no device kit test in a cross build")
    return()
  endif()
  if(NOT MELTRIX_KIT_HOST)
    find_program(MELTRIX_KIT_HOST meltrix7c-host)
  endif()
  if(NOT MELTRIX_KIT_FIELDSIM)
    find_program(MELTRIX_KIT_FIELDSIM meltrix7c-fieldsim)
  endif()
  if(NOT MELTRIX_KIT_HOST OR NOT MELTRIX_KIT_FIELDSIM)
    message(FATAL_ERROR "meltrix_add_device_kit_test: meltrix7c-host and meltrix7c-fieldsim "
                        "not found (package meltrix7c-tools, or MELTRIX_KIT_HOST and MELTRIX_KIT_FIELDSIM)")
  endif()
  if(NOT ARG_WORKDIR)
    set(ARG_WORKDIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(options --workdir ${ARG_WORKDIR})
  if(MELTRIX_KIT_HISTORY)
    list(APPEND options --history-tool ${MELTRIX_KIT_HISTORY})
  endif()
  if(ARG_MAP)
    list(APPEND options --map ${ARG_MAP})
  endif()
  if(ARG_BOUND)
    list(APPEND options --bound ${ARG_BOUND})
  endif()
  add_test(NAME ${ARG_TYPE}_device_kit
    COMMAND ${MELTRIX_DEVICE_KIT_SCRIPT} ${options} ${MELTRIX_KIT_HOST} ${MELTRIX_KIT_FIELDSIM}
            $<TARGET_FILE:${ARG_TYPE}> ${ARG_DATA_ID} ${ARG_READS})
endfunction()
