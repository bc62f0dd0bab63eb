# A desk library: a static library of tools/ that the desk programs, tests
# and benchmarks link, named for its folder (or its folder and part, as
# field_unit_replay), with its alias meltrix7c::NAME,
# the tree's root on its include path (its headers are included as
# "tools/FOLDER/FILE.h") and the project's warnings. Not installed.
#
#   meltrix_add_desk_library(NAME SOURCES file...
#                            [PUBLIC target...] [PRIVATE target...]
#                            [POSITION_INDEPENDENT])
#
# POSITION_INDEPENDENT for a library that a loadable module links too.
function(meltrix_add_desk_library name)
  cmake_parse_arguments(ARG "POSITION_INDEPENDENT" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "meltrix_add_desk_library(${name}): SOURCES, PUBLIC, PRIVATE or "
                        "POSITION_INDEPENDENT, not '${ARG_UNPARSED_ARGUMENTS}'")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(meltrix7c::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_POSITION_INDEPENDENT)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  meltrix_warnings(${name})
endfunction()
