# Where an installation puts each part, relative to the prefix. Libraries go
# under CMAKE_INSTALL_LIBDIR, which is lib/<triplet> on Debian (GNUInstallDirs
# picks it for the prefix /usr, debhelper passes it), so that the packages of
# several architectures install side by side. The plug-in goes where the host
# looks for plug-ins; the stand-in host library, which exports the host
# classes' symbols, goes to a directory of the tools' own, never to the
# platform's library directory where a real host's live.
include(GNUInstallDirs)
set(MELTRIX_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/meltrix7c" CACHE STRING
    "The host's plug-in directory, relative to the installation prefix")
set(MELTRIX_TOOLS_LIBRARY_DIR "${CMAKE_INSTALL_LIBDIR}/meltrix7c-tools" CACHE STRING
    "Private directory of the tools' stand-in host library")
# Static libraries and the CMake and pkg-config files for other plug-ins.
set(MELTRIX_ARCHIVE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}")
set(MELTRIX_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/meltrix7c")
set(MELTRIX_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/meltrix7c")
set(MELTRIX_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# A program linking a library of this build finds it in the build tree
# through a RUNPATH relative to itself ($ORIGIN/...), so that no build path
# is written into the program and the space that installation rewrites to
# the installed RUNPATH does not depend on where the tree was built.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
