# The host on Linux: libpng and libtiff read the pictures to save, zlib compresses the PNG
# files it writes, CFITSIO lists the units of a refused file, in a process of its own
# (describing/UnitsProcess.cpp; the filter alone reads pages). The file calls are POSIX's,
# durable output a scratch file beside OUT (unnamed where the filesystem allows) renamed over
# it; interrupts are signals, a batch's tasks forked processes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PICTURE_LIBRARIES REQUIRED IMPORTED_TARGET libpng libtiff-4)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
set(QUORRIL_FITS_ZLIB PkgConfig::ZLIB)
set(QUORRIL_FITS_PLATFORM_SOURCES
  start/StartPosix.cpp
  PlatformCallsPosix.cpp
  input/KernelNamePosix.cpp
  output/OutputTargetPosix.cpp
  output/OutputFilePosix.cpp
  output/Interruption.cpp
  load/ProcessPool.cpp
  pictures/PngReader.cpp
  pictures/TiffIo.cpp
  pictures/TiffReader.cpp
  describing/Units.cpp
  describing/UnitsWire.cpp
  describing/UnitsProcess.cpp
)
set(QUORRIL_FITS_PLATFORM_LIBRARIES PkgConfig::PICTURE_LIBRARIES PkgConfig::CFITSIO PkgConfig::ZLIB)
function(quorril_fits_platform_options target)
endfunction()
