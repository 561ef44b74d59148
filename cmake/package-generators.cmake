# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE): the archives take every
# component, each group apart; the Debian package takes the release's components in one
# package under /usr, leaves the debug files to the debug archive, and gets its copyright
# and changelog before the file times are set.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL filter kernel host)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # CPack dates the package's members by SOURCE_DATE_EPOCH: the commit's time when unset, as
  # the archives' file times.
  if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    execute_process(COMMAND git -C "${CPACK_FLTFITS_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT epoch STREQUAL "")
      set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
  endif()
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS ${CPACK_FLTFITS_SOURCE_DIR}/cmake/package-deb-docs.cmake)
endif()
