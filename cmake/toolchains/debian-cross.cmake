# What every Debian multiarch cross build shares. The toolchain file of a
# target sets MELTRIX_TARGET_TRIPLET, MELTRIX_TARGET_QEMU (the qemu-user
# program that runs its files), MELTRIX_TARGET_LOADER (its dynamic loader)
# and MELTRIX_TARGET_FLAGS, then includes this file.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${MELTRIX_TARGET_TRIPLET})

# GCC on ARM notes at every use of some aggregates that their passing changed
# in GCC 7.1 (or 9/10 on AArch64). That matters only for objects built by an
# older GCC, which none of ours are, and the notes would bury real warnings.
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
# packages, the libraries we link from the target's multiarch packages under
# /usr/lib/<triplet>. Searching "/" with CMAKE_LIBRARY_ARCHITECTURE set
# reaches only the target's directories; the build machine's own multiarch
# directories are ignored outright, so a missing target package fails the
# configure instead of linking code of the build machine.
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
# build machine's pkg-config restricted to the target's .pc files. The
# variables are set in the environment of every configure run that reads
# this file.
find_program(MELTRIX_CROSS_PKG_CONFIG ${MELTRIX_TARGET_TRIPLET}-pkg-config)
if(MELTRIX_CROSS_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${MELTRIX_CROSS_PKG_CONFIG} CACHE FILEPATH
      "pkg-config for the target" FORCE)
endif()
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${MELTRIX_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Run the target's programs (test discovery, ctest, the tests' own children)
# under qemu user-mode emulation. With the target's multiarch C library
# installed (the -dev packages pull it in) qemu runs them against it alone:
# loader, libc and libstdc++ of one build, as on the unit. Only without it
# does "-L /usr/<triplet>" take the loader from the cross runtime; mixing that
# loader with a multiarch libc of another glibc build crashes every program
# that starts a thread.
find_program(MELTRIX_QEMU NAMES ${MELTRIX_TARGET_QEMU} ${MELTRIX_TARGET_QEMU}-static)
if(EXISTS ${MELTRIX_TARGET_LOADER} OR NOT IS_DIRECTORY /usr/${MELTRIX_TARGET_TRIPLET})
  set(_meltrix_qemu_prefix "")
else()
  set(_meltrix_qemu_prefix /usr/${MELTRIX_TARGET_TRIPLET})
endif()
set(MELTRIX_QEMU_LD_PREFIX "${_meltrix_qemu_prefix}" CACHE PATH
    "Root that qemu takes the target's loader from (empty: the machine's own)")
if(MELTRIX_QEMU)
  if(MELTRIX_QEMU_LD_PREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MELTRIX_QEMU} -L ${MELTRIX_QEMU_LD_PREFIX})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MELTRIX_QEMU})
  endif()
endif()
