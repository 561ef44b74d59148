#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test both targets.
# As root it installs what is missing; otherwise it prints the exact apt-get line and stops.
set -euo pipefail

native_pkgs=(
  cmake ninja-build g++ g++-multilib googletest
  g++-mingw-w64-i686 wine
  clang libclang-rt-14-dev valgrind
  python3 python3-astropy python3-numpy python3-pil fitsverify libcfitsio-bin libcfitsio-dev
)
i386_pkgs=(
  libpng-dev:i386 libtiff-dev:i386 zlib1g-dev:i386 libc6-dbg:i386 wine32:i386
)

missing=()
for p in "${native_pkgs[@]}" "${i386_pkgs[@]}"; do
  # dpkg-query names native packages without the architecture suffix.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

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
