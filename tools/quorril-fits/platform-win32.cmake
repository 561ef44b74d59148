# The host on 32-bit Windows, from the same sources: the Windows Imaging Component reads the
# pictures to save (platform/win32/WicPictureReaders.cpp) but grey TIFF of 32-bit integers,
# which WIC does not give and the host reads itself (pictures/Tiff32Reader.cpp), mingw's zlib
# (Debian's libz-mingw-w64-dev, linked statically) compresses the PNG files and inflates the
# Deflate strips of those TIFF files. The file calls of PlatformCalls.h are Win32's and the C
# library's wide calls, with UTF-16 names; durable output is a named scratch file moved over
# OUT with MoveFileExW, write-through. The program starts at wmain; interrupts are console
# events; a batch's tasks are the program started again (CreateProcessW). No CFITSIO: units
# are not listed.
find_library(QUORRIL_FITS_ZLIB NAMES libz.a z REQUIRED)
set(QUORRIL_FITS_PLATFORM_SOURCES
  platform/win32/WideNames.cpp
  platform/win32/PlatformCallsWin32.cpp
  platform/win32/OutputTargetWin32.cpp
  platform/win32/OutputFileWin32.cpp
  platform/win32/StartWin32.cpp
  platform/win32/KernelNameWin32.cpp
  platform/win32/InterruptionWin32.cpp
  platform/win32/ProcessPoolWin32.cpp
  platform/win32/WicPictureReaders.cpp
  pictures/Tiff32Reader.cpp
  pictures/TiffChain.cpp
  pictures/TiffStripDecoders.cpp
  platform/win32/UnitsWin32.cpp
)
set(QUORRIL_FITS_PLATFORM_LIBRARIES windowscodecs ole32 uuid advapi32)
function(quorril_fits_platform_options target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE)
  target_link_options(${target} PRIVATE -municode)
endfunction()
