# Run by CPack before it makes the archives (CPACK_PRE_BUILD_SCRIPTS) and after
# (CPACK_POST_BUILD_SCRIPTS), so that two builds of one commit give the same archives:
# before, every staged file and folder takes the time SOURCE_DATE_EPOCH (from the
# environment, else the commit's time); after, the gzip headers lose the time of packing.
if(NOT CPACK_PACKAGE_FILES)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    execute_process(COMMAND git -C "${CPACK_FLTFITS_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "neither SOURCE_DATE_EPOCH nor a git commit: the archives keep the "
                      "files' own times")
      return()
    endif()
  endif()
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@${epoch}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.gz$")
      # Bytes 4 to 7 of a gzip member are its time; 0 means none, and no checksum covers it.
      execute_process(COMMAND dd if=/dev/zero "of=${package}" bs=1 seek=4 count=4 conv=notrunc
                      status=none COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endif()
