# 32-bit Windows: PE DLLs built with mingw-w64, programs run under Wine. The kernel DLL
# exports its twelve services by number only (kernel/quorril.def); the filter imports them
# by number through an import library made from the same table.
set(FLTFITS_PREFIX "")
set(QUORRIL_PLATFORM_FILE PlatformFileWin32.cpp)
set(QUORRIL_PLATFORM_LOADER LoaderWin32.cpp)
# GoogleTest on MinGW uses Win32 threads, never pthreads.
set(FLTFITS_GTEST_NO_PTHREADS ON)

# Every PE file is relocatable (ASLR) and keeps data unexecutable, and carries no link
# time, so that two builds of one commit give the same bytes.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp)

# The filter's version resource (file properties in Windows), made from the project's version
# and the licence's copyright line, compiled by windres.
enable_language(RC)
function(fltfits_version_stamp target)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE FLTFITS_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
  configure_file(${PROJECT_SOURCE_DIR}/Common/fltfits.rc.in ${CMAKE_CURRENT_BINARY_DIR}/fltfits.rc
                 @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/fltfits.rc)
endfunction()

# quorril.dll lives in one known folder, which the Wine runner puts on the DLL search path,
# so every program and the filter share the one kernel and its probe state.
set(QUORRIL_DLL_DIR ${CMAKE_BINARY_DIR}/quorril)
set(FLTFITS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(FLTFITS_WINE_RUN bash ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${FLTFITS_WINEPREFIX}
    ${QUORRIL_DLL_DIR})
set(CMAKE_CROSSCOMPILING_EMULATOR ${FLTFITS_WINE_RUN})

# ctest makes the prefix once before the tests run in parallel, and waits for the
# wineserver to leave after them, so none is left running when the test command ends.
set(wine_run_line "")
foreach(word IN LISTS FLTFITS_WINE_RUN)
  string(APPEND wine_run_line "\\\"${word}\\\" ")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_PRE_TEST \"${wine_run_line}--init\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"${wine_run_line}--stop\")\n")

# The filter's import library: the twelve services by number, and no names. dlltool names
# its symbols after the output's path, so it is given the bare file name in the build folder.
set(QUORRIL_SERVICES_IMPLIB ${CMAKE_BINARY_DIR}/libquorril-services.a)
add_custom_command(OUTPUT ${QUORRIL_SERVICES_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/kernel/quorril.def
          --dllname quorril.dll --output-lib libquorril-services.a
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/kernel/quorril.def
  COMMENT "Import library of quorril.dll's services, by number" VERBATIM)
add_custom_target(quorril_services_implib DEPENDS ${QUORRIL_SERVICES_IMPLIB})
add_library(quorril_imports INTERFACE)
target_link_libraries(quorril_imports INTERFACE ${QUORRIL_SERVICES_IMPLIB})
add_dependencies(quorril_imports quorril_services_implib)

function(fltfits_export_table target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Common/fltfits.def)
endfunction()

# The services by number from quorril.def; the probe and loader by name (QUORRIL_API).
function(quorril_export_table target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/kernel/quorril.def)
  set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QUORRIL_DLL_DIR})
endfunction()

# Windows-only checks: the tables of fltfits.dll and quorril.dll.
function(fltfits_platform_tests)
  add_test(NAME dll_tables
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILTER=$<TARGET_FILE:fltfits>
                   -DKERNEL=$<TARGET_FILE:quorril> -DNUMBERS=${PROJECT_SOURCE_DIR}/kernel/quorril.def
                   -P ${PROJECT_SOURCE_DIR}/tests/check_tables_pe.cmake)
endfunction()
