# Linux: ELF shared objects; the filter's imports are plain symbols of libquorril.so.
set(FLTFITS_PREFIX "lib")
set(QUORRIL_PLATFORM_FILE PlatformFilePosix.cpp)
set(QUORRIL_PLATFORM_LOADER LoaderPosix.cpp)
# The kernel examines files of any size: 64-bit offsets in open, lseek, mmap and stat.
set(QUORRIL_PLATFORM_DEFINITIONS _FILE_OFFSET_BITS=64)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# The filter imports the kernel's services by linking against the kernel library.
add_library(quorril_imports INTERFACE)
target_link_libraries(quorril_imports INTERFACE quorril)

function(fltfits_export_table target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/Common/fltfits.map -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/Common/fltfits.map)
endfunction()

function(quorril_export_table target)
endfunction()

# Linux-only checks: the filter's dynamic symbol table names only the three operations.
function(fltfits_platform_tests)
  add_test(NAME filter_exports
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:fltfits>
                   -P ${PROJECT_SOURCE_DIR}/tests/check_exports_elf.cmake)
endfunction()

# Hardening of everything built, the shipped libraries and program included: canaries in
# functions with arrays, size-checked libc calls where the size is known at compile time,
# and relocations read-only once the loader has bound every symbol at start-up (full RELRO).
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-U_FORTIFY_SOURCE>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)

# The filter's version, in its .comment section (readelf -p .comment libfltfits.so): the
# library takes no VERSION, since the kernel loads it by its file name (cmake/release.cmake).
function(fltfits_version_stamp target)
  set(source ${PROJECT_SOURCE_DIR}/Common/FltVersion.cpp)
  target_sources(${target} PRIVATE ${source})
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
               FLTFITS_IDENT="fltfits ${PROJECT_VERSION}")
endfunction()
