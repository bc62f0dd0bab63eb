# Cross build for the supervision unit: 32-bit ARM Linux, hard-float ABI
# (Debian "armhf"), with Debian's cross compiler and the armhf multiarch
# libraries installed beside the build machine's own.
#
#   cmake -S . -B build-armhf \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf-linux-gnueabihf.cmake
#
# Test programs run under qemu user-mode emulation when it is installed.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(MELTRIX_TARGET_TRIPLET arm-linux-gnueabihf)
set(CMAKE_LIBRARY_ARCHITECTURE ${MELTRIX_TARGET_TRIPLET})

# GCC on ARM notes at every use of some aggregates that their passing
# changed in GCC 7.1. That matters only for objects built by a GCC older
# than 7.1, which none of ours are, and the notes would bury real warnings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

find_program(MELTRIX_CROSS_CXX ${MELTRIX_TARGET_TRIPLET}-g++)
find_program(MELTRIX_CROSS_CC ${MELTRIX_TARGET_TRIPLET}-gcc)
if(NOT MELTRIX_CROSS_CXX)
  message(FATAL_ERROR
    "${MELTRIX_TARGET_TRIPLET}-g++ not found: install g++-${MELTRIX_TARGET_TRIPLET}")
endif()
set(CMAKE_CXX_COMPILER ${MELTRIX_CROSS_CXX})
if(MELTRIX_CROSS_CC)
  set(CMAKE_C_COMPILER ${MELTRIX_CROSS_CC})
endif()

# The target's runtime in /usr/<triplet> comes from the cross compiler's
# packages, the libraries we link (libmodbus, jsoncpp, Boost, GoogleTest)
# from the armhf multiarch packages under /usr/lib/<triplet>. Searching "/"
# with CMAKE_LIBRARY_ARCHITECTURE set reaches only the armhf directories;
# the build machine's own multiarch directories are ignored outright so a
# missing armhf package fails the configure instead of linking x86-64 code.
set(CMAKE_FIND_ROOT_PATH /usr/${MELTRIX_TARGET_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
                OUTPUT_VARIABLE _meltrix_build_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _meltrix_build_multiarch)
  set(_meltrix_build_multiarch ${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu)
endif()
if(NOT _meltrix_build_multiarch STREQUAL MELTRIX_TARGET_TRIPLET)
  foreach(_dir /lib /usr/lib /usr/local/lib)
    list(APPEND CMAKE_IGNORE_PATH ${_dir}/${_meltrix_build_multiarch})
    list(APPEND CMAKE_IGNORE_PREFIX_PATH ${_dir}/${_meltrix_build_multiarch})
  endforeach()
  list(REMOVE_DUPLICATES CMAKE_IGNORE_PATH)
  list(REMOVE_DUPLICATES CMAKE_IGNORE_PREFIX_PATH)
endif()

# pkg-config: the triplet's wrapper when the machine has one, otherwise the
# build machine's pkg-config restricted to the armhf .pc files. The variable
# is set in the environment of every configure run that reads this file.
find_program(MELTRIX_CROSS_PKG_CONFIG ${MELTRIX_TARGET_TRIPLET}-pkg-config)
if(MELTRIX_CROSS_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${MELTRIX_CROSS_PKG_CONFIG} CACHE FILEPATH
      "pkg-config for the target" FORCE)
endif()
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${MELTRIX_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Run the target's programs (gtest_discover_tests, ctest) under user-mode
# emulation. With the armhf multiarch C library installed (libmodbus-dev:armhf
# and the others pull it in) qemu runs the programs against it alone: the
# loader, libc and libstdc++ of one build, as on the device. Only without it
# does "-L /usr/<triplet>" take the loader from the cross runtime; mixing that
# loader with the multiarch libc, of a different glibc build, makes every
# program that starts a thread crash.
find_program(MELTRIX_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(EXISTS /lib/ld-linux-armhf.so.3 OR NOT IS_DIRECTORY /usr/${MELTRIX_TARGET_TRIPLET})
  set(_meltrix_qemu_prefix "")
else()
  set(_meltrix_qemu_prefix /usr/${MELTRIX_TARGET_TRIPLET})
endif()
set(MELTRIX_QEMU_LD_PREFIX "${_meltrix_qemu_prefix}" CACHE PATH
    "Root that qemu takes the target's loader from (empty: the machine's own)")
if(MELTRIX_QEMU_ARM)
  if(MELTRIX_QEMU_LD_PREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MELTRIX_QEMU_ARM} -L ${MELTRIX_QEMU_LD_PREFIX})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MELTRIX_QEMU_ARM})
  endif()
endif()
