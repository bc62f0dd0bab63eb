# The version of this tree: that of the newest entry in debian/changelog, the
# one place a release sets it (docs/packaging.md: versions and tags). Read
# before project(), which takes it; a build never needs a git tag.
#   MELTRIX_VERSION          X.Y.Z, for project() and the library versions
#   MELTRIX_PACKAGE_VERSION  the whole entry's version, with a Debian revision
#                            or a local suffix (1.1.0-1, 1.1.0+fleet1,
#                            1.1.0~rc1), for the programs and the plug-in file
set(_meltrix_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
file(STRINGS ${_meltrix_changelog} _meltrix_first_entry LIMIT_COUNT 1)
if(NOT _meltrix_first_entry MATCHES
   "^meltrix7c \\((([0-9]+\\.[0-9]+\\.[0-9]+)([-+~][-+~.A-Za-z0-9]*)?)\\) ")
  message(FATAL_ERROR "debian/changelog: the newest entry names no version X.Y.Z, "
                      "X.Y.Z-REVISION or X.Y.Z followed by + or ~ and a suffix: "
                      "'${_meltrix_first_entry}'")
endif()
set(MELTRIX_PACKAGE_VERSION ${CMAKE_MATCH_1})
set(MELTRIX_VERSION ${CMAKE_MATCH_2})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_meltrix_changelog})
