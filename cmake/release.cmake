# What a user takes away: the install tree (cmake --install BUILD --prefix DIR) and the
# archives made from it (cpack --preset PRESET). Every binary is installed stripped, with a
# link to its debug information, which goes apart into the debug component and archive.
#
# Linux: bin/quorril-fits, lib/libfltfits.so, lib/libquorril.so. The program finds
# libquorril.so through $ORIGIN/../lib and the filter beside itself or in ../lib, so the tree
# runs wherever it is copied. Neither library takes VERSION or SOVERSION: the kernel loads the
# filter by its file name (a VERSION would make it libfltfits.so.1.0.0 behind links), and the
# filter names the kernel's library in its imports as libquorril.so (a SOVERSION would make
# that libquorril.so.1, a name the kernel does not provide).
# Windows: bin/fltfits.dll, and apart, as the component "kernel", bin/quorril.dll.
# Both: the kernel-facing headers in include/fltfits, README and LICENSE in share/doc/fltfits.

# Installs a shipped binary in the component, stripped, with a debug link to FILE.debug,
# which is split off after every link and installed at the same place in the component
# "debug": the debug archive unpacked over the tree puts each file beside its binary.
# Called where the target is made (a build step must be added there).
function(fltfits_install_stripped target component)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR WIN32)
    set(destination bin)
  else()
    set(destination lib)
  endif()
  set(debug $<TARGET_FILE:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug} VERBATIM)
  install(TARGETS ${target}
    RUNTIME DESTINATION ${destination} COMPONENT ${component}
    LIBRARY DESTINATION ${destination} COMPONENT ${component}
    ARCHIVE DESTINATION lib COMPONENT import-libraries EXCLUDE_FROM_ALL)
  # SOURCE_DATE_EPOCH=0: objcopy stamps a PE file it writes with that time, not the clock's.
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
      \"${CMAKE_OBJCOPY}\" --strip-all
      \"--add-gnu-debuglink=${debug}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${component})
  install(FILES ${debug} DESTINATION ${destination} COMPONENT debug)
endfunction()

install(FILES
  ${PROJECT_SOURCE_DIR}/kernel/FltOperationTypes.h
  ${PROJECT_SOURCE_DIR}/kernel/KrnCallbacks.h
  ${PROJECT_SOURCE_DIR}/kernel/KrnPlatform.h
  ${PROJECT_SOURCE_DIR}/kernel/KrnRecords.h
  ${PROJECT_SOURCE_DIR}/kernel/KrnResult.h
  ${PROJECT_SOURCE_DIR}/kernel/KrnServices.h
  DESTINATION include/fltfits COMPONENT filter)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION share/doc/fltfits COMPONENT filter)
# The debug archive may travel alone: it carries the licence too.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/fltfits COMPONENT debug)

# The archives, in BUILD/packages: fltfits-VERSION-SYSTEM holds every component but the debug
# files, fltfits-VERSION-SYSTEM-debug those; both unpack into one folder of that first name.
# Their file times and gzip headers are set by package-reproducible.cmake.
if(FLTFITS_PLATFORM STREQUAL "linux")
  set(CPACK_GENERATOR TGZ DEB)
  set(FLTFITS_PACKAGE_SYSTEM linux-i386)
  include(cmake/package-deb.cmake)
  set(CPACK_COMPONENTS_ALL filter kernel host debug)
else()
  set(CPACK_GENERATOR ZIP)
  set(FLTFITS_PACKAGE_SYSTEM win32)
  set(CPACK_COMPONENTS_ALL filter kernel host debug)
endif()
set(CPACK_PACKAGE_NAME fltfits)
set(CPACK_PACKAGE_VENDOR "The fltfits authors")
set(CPACK_PACKAGE_FILE_NAME fltfits-${PROJECT_VERSION}-${FLTFITS_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_RELEASE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-reproducible.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-reproducible.cmake)
set(CPACK_FLTFITS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
cpack_add_component_group(release)
cpack_add_component_group(debug)
foreach(component filter kernel host)
  cpack_add_component(${component} GROUP release)
endforeach()
cpack_add_component(debug GROUP debug)
