#!/usr/bin/env bash
# Installs the Debian packages the project needs, in parts:
#   bash scripts/setup.sh main    what building the filter and the host and running them needs
#   bash scripts/setup.sh         that and the rest: both targets, their tests, the fuzzing
#                                 and the benchmark
#   bash scripts/setup.sh fresh   what scripts/check-fresh-machine.sh needs on the machine
#                                 that runs it (debootstrap, and git for the clones)
# As root it installs what is missing; otherwise it prints the exact lines to run and stops.
set -euo pipefail
part=${1:-all}

# The i386 target, the stand-in kernel and the command-line host with its picture libraries
# (zlib compresses its PNG files) and CFITSIO, which lists the units of a file the filter
# refuses; CFITSIO's imcopy, which runs the commands that a refusal prints.
main_native=(cmake ninja-build g++ g++-multilib pkgconf libcfitsio-bin)
main_i386=(libpng-dev:i386 libtiff-dev:i386 zlib1g-dev:i386 libcfitsio-dev:i386)
# The tests (GoogleTest, astropy, Pillow, fitsverify, CFITSIO, Netpbm for PGM headers that
# Pillow reads otherwise, GNU time for the host's peak memory, man and groff, which show the
# manual page, the unpackers that the host's messages name), the Windows target under Wine,
# the fuzzers (clang), valgrind, and git, from which the reproducibility check takes the
# commit it builds twice; lintian and mmdebstrap check the Debian package and install it
# into a fresh root; mingw's zlib compresses the PNG files of the Windows host.
test_native=(
  googletest g++-mingw-w64-i686 libz-mingw-w64-dev wine clang libclang-rt-14-dev valgrind git time
  lintian mmdebstrap
  python3 python3-astropy python3-numpy python3-pil fitsverify libcfitsio-dev
  man-db groff-base netpbm bzip2 xz-utils zstd unzip
)
test_i386=(libc6-dbg:i386 wine32:i386)
fresh_native=(debootstrap git)

case "$part" in
  main) wanted=("${main_native[@]}" "${main_i386[@]}") ;;
  all) wanted=("${main_native[@]}" "${main_i386[@]}" "${test_native[@]}" "${test_i386[@]}") ;;
  fresh) wanted=("${fresh_native[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [main|fresh]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  # dpkg-query names native packages without the architecture suffix.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The parts of the build hold i386 packages.
need_i386=0
if [ "$part" != fresh ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  $line" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
