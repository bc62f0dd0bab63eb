# What another device plug-in builds against, installed with the development
# files (install component "dev"): a CMake package for
# find_package(meltrix7c) and a pkg-config file, both per architecture under
# the library directory. The Debian packages are made from debian/ with
# dpkg-buildpackage (docs/packaging.md), which sorts the installed files into
# packages.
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
              ${CMAKE_CURRENT_LIST_DIR}/DeviceKit.cmake
        DESTINATION ${MELTRIX_CMAKE_INSTALL_DIR} COMPONENT dev)
# The device kit from outside, beside the function that runs it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tests/device-kit/black-box/device_kit.sh
        DESTINATION ${MELTRIX_CMAKE_INSTALL_DIR} COMPONENT dev)

# The same for pkg-config: what a plug-in on the Modbus device layer needs.
include(${CMAKE_CURRENT_LIST_DIR}/PkgConfigFile.cmake)
meltrix_write_pkg_config(TARGET modbus_device TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/meltrix7c.pc.in
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/meltrix7c.pc)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/meltrix7c.pc
        DESTINATION ${MELTRIX_PKGCONFIG_INSTALL_DIR} COMPONENT dev)
