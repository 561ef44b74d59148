# The Debian package of the Linux target, fltfits_VERSION_i386.deb, made by CPack's DEB
# generator beside the archives (cpack --preset linux-i386). It holds what the release
# archive holds, under /usr, without the debug files (package-generators.cmake picks its
# components when CPack runs the DEB generator), and the copyright and changelog files
# that a Debian package carries (package-deb-docs.cmake).
set(CPACK_DEBIAN_PACKAGE_NAME fltfits)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The fltfits authors <fltfits@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FITS image filter of the Quorril imaging toolkit
The 32-bit plug-in library through which the Quorril kernel lists, reads and
writes FITS images, with the stand-in kernel it needs, the kernel-facing
headers, and quorril-fits, the command-line host that lists FITS files and
converts their pages to PNG, TIFF and PGM pictures and back.")
# The package is i386, so plain names are the i386 packages. The first three are what every
# C++ program of the target needs; the others the host's picture libraries and CFITSIO.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), zlib1g, libpng16-16, libtiff6, libcfitsio10")
# The two libraries go into /usr/lib: the dynamic linker's cache learns of them.
file(WRITE ${CMAKE_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-generators.cmake)
set(CPACK_FLTFITS_VERSION ${PROJECT_VERSION})
