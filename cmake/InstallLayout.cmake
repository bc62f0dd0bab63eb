# Where an installation puts each part, relative to the prefix. The plug-in
# goes where the host looks for plug-ins; the stand-in host library, which
# exports the host classes' symbols, goes to a directory of the tools' own,
# never to the platform's library directory where a real host's live.
include(GNUInstallDirs)
set(MELTRIX_PLUGIN_INSTALL_DIR "lib/meltrix7c" CACHE STRING
    "The host's plug-in directory, relative to the installation prefix")
set(MELTRIX_TOOLS_LIBRARY_DIR "lib/meltrix7c-tools" CACHE STRING
    "Private directory of the tools' stand-in host library")
# Static libraries for other plug-ins, by target architecture as Debian keeps them.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(MELTRIX_ARCHIVE_INSTALL_DIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(MELTRIX_ARCHIVE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}")
endif()
set(MELTRIX_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/meltrix7c")
set(MELTRIX_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/cmake/meltrix7c")
