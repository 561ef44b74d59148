# Run by CPack before it makes the Debian package: the copyright file (the licence, in
# Debian's machine-readable form) and a changelog of the release, compressed without a
# name or time, in usr/share/doc/fltfits; and the manual pages compressed so too, as
# Debian keeps them. The changelog's date is SOURCE_DATE_EPOCH (set by
# package-generators.cmake), so two builds of one commit give the same package.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch 0)
endif()
execute_process(COMMAND env LC_ALL=C date -u -R -d "@${epoch}" OUTPUT_VARIABLE date
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(GLOB docs LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*/usr/share/doc/fltfits"
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/fltfits")
foreach(folder IN LISTS docs)
  file(READ "${CPACK_FLTFITS_SOURCE_DIR}/LICENSE" licence)
  string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence}")
  string(REGEX REPLACE "\n" "\n " licence_text "${licence_text}")
  string(REGEX MATCH "Copyright[^\n]*" copyright_line "${licence}")
  string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" copyright_line "${copyright_line}")
  file(WRITE "${folder}/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: fltfits\n\n"
    "Files: *\n"
    "Copyright: ${copyright_line}\n"
    "License: BSD-3-Clause\n ${licence_text}\n")
  file(WRITE "${folder}/changelog"
    "fltfits (${CPACK_FLTFITS_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_FLTFITS_VERSION}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
  execute_process(COMMAND gzip -n -9 -f "${folder}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/usr/share/man/*.[1-9]"
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -n -9 -f "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
