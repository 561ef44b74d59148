#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12 machine, as a new user runs them: makes a
# Debian 12 minbase root with debootstrap from this machine's own apt sources, clones this
# checkout's HEAD into /root/fltfits inside it, runs the first command and then the test
# command there as root, then clones again into a new user's home and runs the first
# command as that user. Prints each command's exit code, time and closing lines, and fails
# when any of them fails. Run as root (debootstrap, chroot and the mounts need it).
#   bash scripts/check-fresh-machine.sh [FOLDER...]
#   FOLDER          a further place in the root for a clone in which the test command runs as
#                   root (/opt/fltfits, "/home/newcomer/a b/fltfits": the new user's clone)
#   JOBS=N          passed on to the test command
#   FRESH_KEEP=1    keeps the root (build/fresh-machine/root) afterwards, to look into it
# The packages that apt downloads stay in build/fresh-machine/debs, where the next run finds
# them (apt checks each against its index, so what is installed is the same).
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd -P)
self="$checkout/scripts/check-fresh-machine.sh"
for folder in "$@"; do
  case "$folder" in
    /?*) ;;
    *) echo "usage: bash scripts/check-fresh-machine.sh [FOLDER...], each FOLDER a path from /" >&2
       exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "check-fresh-machine: run it as root: debootstrap, chroot and the mounts need root" >&2
  exit 1
fi

# In a mount namespace of its own, every mount made here goes away with the check's last
# process, however it ends; the trap below unmounts them on every way out besides.
if [ "${FRESH_MACHINE_NAMESPACE:-}" != 1 ]; then
  bash scripts/setup.sh fresh
  exec env FRESH_MACHINE_NAMESPACE=1 unshare --mount --propagation private bash "$self" "$@"
fi

suite=bookworm  # Debian 12
work="$checkout/build/fresh-machine"
root="$work/root"
debs="$work/debs"
logs="$work/logs"
mkdir -p "$work" "$debs/partial" "$logs"
exec 9>"$work/lock"
if ! flock -n 9; then
  echo "check-fresh-machine: another check runs in $work" >&2
  exit 1
fi
head=$(git -c safe.directory='*' -C "$checkout" rev-parse HEAD)
started=$(date +%s)
say() { echo "== [$(( $(date +%s) - started )) s] $*"; }

# Mount points at or below $1, deepest first (mountinfo writes a space as \040).
mounts_under() {
  local point
  while read -r _ _ _ _ point _; do
    point=$(printf '%b' "$point")
    case "$point" in "$1" | "$1"/*) printf '%s\n' "$point" ;; esac
  done </proc/self/mountinfo | sort -r
}

# Ends what still runs inside the root (a wine server, say), each by its id.
end_processes_in_root() {
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
}

unmount_root() {
  local point
  end_processes_in_root
  while IFS= read -r point; do
    umount -l "$point" 2>/dev/null || true
  done < <(mounts_under "$root")
}

remove_root() {
  unmount_root
  if [ -n "$(mounts_under "$root")" ]; then
    echo "check-fresh-machine: $root still has mounts; it is left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

finish() {
  local code=$?
  trap - EXIT INT TERM HUP
  unmount_root
  if [ "${FRESH_KEEP:-0}" = 1 ]; then
    echo "check-fresh-machine: the root is kept in $root" >&2
  elif [ -e "$root" ]; then
    remove_root || code=1
  fi
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The first deb822 stanza (or one-line entry) of this machine's sources for the suite: its
# first URI and its keyring.
source_of_suite() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") {
          print uri, (key == "" ? "-" : key); found = 1; exit
        }
        types = suites = uri = key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { uri = $2 }
      /^Signed-By:/ { key = $2 }
      END { if (!found) flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '$1 == "deb" {
        n = 2; key = "-"
        if ($2 ~ /^\[/) { for (; n <= NF && $n !~ /\]$/; n++) if ($n ~ /signed-by=/) { key = $n }; n++ }
        if ($(n + 1) == suite) { sub(/.*signed-by=/, "", key); sub(/\]$/, "", key); print $n, key; exit }
      }' "$file"
  done
}
read -r mirror keyring < <(source_of_suite | head -n 1) || true
if [ -z "${mirror:-}" ]; then
  echo "check-fresh-machine: no apt source of this machine gives Debian's $suite" >&2
  exit 1
fi
[ "$keyring" = - ] && keyring=/usr/share/keyrings/debian-archive-keyring.gpg

if [ -e "$root" ]; then
  say "removing the root that an earlier check left"
  remove_root
fi

# The packages this machine downloaded already serve as a cache too, linked where the
# file system allows (apt and debootstrap check each against the index).
ln -f /var/cache/apt/archives/*.deb "$debs/" 2>/dev/null || true

say "debootstrap: a Debian 12 minbase root from $mirror"
if ! debootstrap --variant=minbase --cache-dir="$debs" --keyring="$keyring" \
    "$suite" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1; then
  tail -n 20 "$logs/debootstrap.log"
  echo "check-fresh-machine: debootstrap failed (its log: $logs/debootstrap.log)" >&2
  exit 1
fi
made_root=$(( $(date +%s) - started ))

# This machine's Debian sources, and what its apt needs to reach them (a proxy, a snapshot
# whose dates have passed); name resolution as here.
rm -f "$root/etc/apt/sources.list"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
else
  grep -E '^deb ' /etc/apt/sources.list >"$root/etc/apt/sources.list"
fi
apt-config dump Acquire | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy|Retries)' \
  >"$root/etc/apt/apt.conf.d/50this-machine" || true
cp /etc/resolv.conf /etc/hosts "$root/etc/" 2>/dev/null || true

# What the tests use: processes (/proc), devices, terminals and shared memory (/dev, with a
# /dev/shm of its own), /sys; and the cache of packages.
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount --bind "$debs" "$root/var/cache/apt/archives"

# A clone of HEAD, in a fresh folder of the root, belonging to uid:gid.
clone_into() {
  local folder=$1 owner=$2
  git -c safe.directory='*' clone -q --no-hardlinks "$checkout" "$root$folder"
  git -c safe.directory='*' -C "$root$folder" checkout -q --detach "$head"
  chown -R "$owner" "$root$folder"
}

# Runs a command in the root as a user (uid:gid), in a folder, with a clean environment and
# no standard input; its output goes to the screen and to its log. WHAT names it in the
# summary.
declare -a results=()
failed=0
run_in_root() {
  local name=$1 owner=$2 home=$3 folder=$4 what=$5
  shift 5
  local log="$logs/$name.log" begin code
  say "$name: $what, in $folder as uid ${owner%%:*}"
  begin=$(date +%s)
  set +e
  chroot --userspec="$owner" --groups="${owner##*:}" "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" \
    LANG=C.UTF-8 ${JOBS:+JOBS="$JOBS"} ${CI:+CI="$CI"} \
    bash -c 'cd "$1" && shift && exec "$@"' bash "$folder" "$@" </dev/null 2>&1 | tee "$log"
  code=${PIPESTATUS[0]}
  set -e
  results+=("$name|$code|$(( $(date +%s) - begin ))|$folder|$what")
  [ "$code" -eq 0 ] || failed=1
}

chroot "$root" useradd --create-home --shell /bin/bash newcomer
user=$(chroot "$root" id -u newcomer):$(chroot "$root" id -g newcomer)
clone_into /root/fltfits 0:0
run_in_root "first-command-as-root" 0:0 /root /root/fltfits "bash scripts/run-sample.sh" \
  bash scripts/run-sample.sh
# Right after the first command alone, the commands that a refusal prints work as pasted,
# and what they make the host reads.
run_in_root "refusal-commands-after-the-first-command" 0:0 /root /root/fltfits \
  "the commands that a refusal prints" bash -c '
  set -eu
  host=$PWD/build/linux-i386/tools/quorril-fits/quorril-fits
  refused=$PWD/tests/data/hostile/extension_bitpix_float.fits
  cd "$(mktemp -d)"
  if "$host" info "$refused" 2>commands.txt; then exit 1; fi
  sed -n "s/^  \(test -e .*\)/\1/p" commands.txt >commands.sh
  cat commands.sh
  [ -s commands.sh ] && sh -e commands.sh
  for copy in *.fits; do "$host" info "$copy"; done'
run_in_root "test-command-as-root" 0:0 /root /root/fltfits "bash scripts/test.sh" \
  bash scripts/test.sh
place=0
for folder in "$@"; do
  place=$((place + 1))
  case "$folder" in /home/newcomer/*) owner=$user ;; *) owner=0:0 ;; esac
  mkdir -p "$root$(dirname "$folder")"
  clone_into "$folder" "$owner"
  run_in_root "test-command-as-root-$place" 0:0 /root "$folder" "bash scripts/test.sh" \
    bash scripts/test.sh
done
clone_into /home/newcomer/fltfits "$user"
run_in_root "first-command-as-a-user" "$user" /home/newcomer /home/newcomer/fltfits \
  "bash scripts/run-sample.sh" bash scripts/run-sample.sh

echo
say "fresh Debian 12 root made in $made_root s; checkout $head"
for result in "${results[@]}"; do
  IFS='|' read -r name code seconds folder what <<<"$result"
  echo "== $name ($what, in $folder): exit $code in $seconds s; its closing lines:"
  tail -n 8 "$logs/$name.log" | sed 's/^/   | /'
done
if [ "$failed" -ne 0 ]; then
  echo "check-fresh-machine: FAILED on a fresh machine (logs in $logs)"
  exit 1
fi
echo "check-fresh-machine: both commands passed on a fresh machine"
