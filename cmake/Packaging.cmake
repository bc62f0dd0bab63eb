# Debian packages of the installation, one per component:
#   meltrix7c-plugin  the plug-in file alone, stripped
#   meltrix7c-tools   the host runner, the simulator, the history tool, the
#                     stand-in host library and the examples
#   meltrix7c-dev     the host declarations, the device template and its
#                     compiled helpers, with a CMake package for
#                     find_package(meltrix7c)
# `cpack` in a build directory writes them; a cross build makes them for its
# target's architecture.
include(CMakePackageConfigHelpers)

install(EXPORT meltrix7cTargets NAMESPACE meltrix7c:: DESTINATION ${MELTRIX_CMAKE_INSTALL_DIR}
        COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/meltrix7cConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/meltrix7cConfig.cmake
  INSTALL_DESTINATION ${MELTRIX_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/meltrix7cConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/meltrix7cConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/meltrix7cConfigVersion.cmake
        DESTINATION ${MELTRIX_CMAKE_INSTALL_DIR} COMPONENT dev)

# The target's Debian architecture, from the triplet the compiler builds for.
execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE MELTRIX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT MELTRIX_DEB_ARCH)
  message(FATAL_ERROR "no Debian architecture for '${CMAKE_LIBRARY_ARCHITECTURE}' (dpkg-dev)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME meltrix7c)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "meltrix7c maintainers <meltrix7c@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus TCP device plug-in for the host framework")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin tools dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MELTRIX_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME meltrix7c-plugin)
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "The device plug-in meltrix7c_1.so for the host framework")
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME meltrix7c-tools)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Host runner on a stand-in host, field-unit simulator, history tool and examples for meltrix7c_1.so")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "meltrix7c-plugin (= ${PROJECT_VERSION})")
# meltrix7c-host --rehearse --picture draws with gnuplot; nothing else needs it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_CURRENT_BINARY_DIR}/host)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME meltrix7c-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Host declarations and the device template to build device plug-ins like meltrix7c_1")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libjsoncpp-dev, libboost-dev, pkg-config")

# dpkg-shlibdeps looks up the libraries of the target's architecture, read
# with the target's objdump, when cpack runs.
set(MELTRIX_CPACK_ENV ${CMAKE_CURRENT_BINARY_DIR}/CPackEnvironment.cmake)
file(WRITE ${MELTRIX_CPACK_ENV}
  "set(ENV{DEB_HOST_ARCH} \"${MELTRIX_DEB_ARCH}\")\n"
  "set(ENV{OBJDUMP} \"${CMAKE_OBJDUMP}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${MELTRIX_CPACK_ENV})

include(CPack)
