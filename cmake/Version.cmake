# The version of this tree: that of the newest entry in debian/changelog, the
# one place a release sets it (docs/packaging.md: versions and tags). Read
# before project(), which takes it; a build never needs a git tag.
set(_meltrix_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
file(STRINGS ${_meltrix_changelog} _meltrix_first_entry LIMIT_COUNT 1)
if(NOT _meltrix_first_entry MATCHES "^meltrix7c \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the newest entry names no version X.Y.Z: "
                      "'${_meltrix_first_entry}'")
endif()
set(MELTRIX_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_meltrix_changelog})
