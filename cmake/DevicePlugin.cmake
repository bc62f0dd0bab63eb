# meltrix_add_device_plugin(NAME name SOURCES source... [LIBS library...]
#                           [INCLUDE_DIRECTORIES dir...])
#
# Builds the device plug-in file NAME.so that the host loads: no "lib"
# prefix, hidden visibility, get_providers its one export (the version
# script beside this file), no library linked into it re-exported, and no
# link to the host, whose symbols resolve from the loading process. The
# sources also make the static library NAME_core, which tests link
# directly. The file installs into MELTRIX_PLUGIN_INSTALL_DIR with the
# install component NAME.
#
# The type's sources include its headers by folder and name, as in this
# tree ("acme-rtu/acme_rtu_data.h"): the include directory is the folder
# above the one of the calling CMakeLists.txt unless INCLUDE_DIRECTORIES
# names others. The core library passes them on to its tests.
#
# Used in this tree and, through find_package(meltrix7c), out of it.
set(MELTRIX_DEVICE_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/device_plugin_exports.map)

function(meltrix_add_device_plugin)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;INCLUDE_DIRECTORIES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "meltrix_add_device_plugin: NAME and SOURCES are required")
  endif()
  if(NOT ARG_INCLUDE_DIRECTORIES)
    get_filename_component(ARG_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  set(core ${ARG_NAME}_core)
  add_library(${core} STATIC ${ARG_SOURCES})
  target_include_directories(${core} PUBLIC ${ARG_INCLUDE_DIRECTORIES})
  target_link_libraries(${core} PUBLIC meltrix7c::modbus_device ${ARG_LIBS})
  set_target_properties(${core} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${ARG_NAME} MODULE $<TARGET_OBJECTS:${core}>)
  set_target_properties(${ARG_NAME} PROPERTIES
    PREFIX "" OUTPUT_NAME ${ARG_NAME} SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${MELTRIX_DEVICE_PLUGIN_EXPORTS})
  target_link_libraries(${ARG_NAME} PRIVATE meltrix7c::modbus_device ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE
    "LINKER:--version-script=${MELTRIX_DEVICE_PLUGIN_EXPORTS}"
    "LINKER:--exclude-libs,ALL")
  if(COMMAND meltrix_warnings)
    meltrix_warnings(${core})
    meltrix_warnings(${ARG_NAME})
  endif()
  if(NOT DEFINED MELTRIX_PLUGIN_INSTALL_DIR)
    set(MELTRIX_PLUGIN_INSTALL_DIR lib/meltrix7c)
  endif()
  install(TARGETS ${ARG_NAME} LIBRARY DESTINATION ${MELTRIX_PLUGIN_INSTALL_DIR}
          COMPONENT ${ARG_NAME})
endfunction()

