#!/usr/bin/env bash
# Checks the README's promise that its two commands work on a fresh Debian 12 machine: makes a minimal
# Debian 12 chroot (debootstrap --variant=minbase from this machine's apt sources), clones the committed
# state of this checkout into it and runs ./scripts/test.sh there, then ./scripts/run.sh under Xvfb, which
# must still be running after 60 s. Run it before a change of dependencies lands; it takes long (a full
# download, build and test run) and is not part of the tests.
#
#   sudo scripts/fresh-check.sh [FOLDER]     FOLDER (default /var/tmp/elvora-fresh) is made anew.
#
# Needs root and debootstrap. Stops at the first failing step with its status. Packages already in this
# machine's apt cache are taken from there instead of downloaded again (apt and debootstrap check each
# against the archive's checksums); ELVORA_FRESH_APT_CACHE= (empty) downloads everything.
set -euo pipefail
cd "$(dirname "$0")/.."

ROOT=${1:-/var/tmp/elvora-fresh}
APT_CACHE=${ELVORA_FRESH_APT_CACHE-/var/cache/apt/archives}
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "fresh-check: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
REVISION=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "fresh-check: uncommitted changes are not checked, only $REVISION" >&2

# The Debian entries of the configured apt sources, as "site suite component" lines.
mapfile -t SOURCES < <(apt-get indextargets --format '$(ORIGIN) $(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  awk '$1 == "Debian" && $3 ~ /^bookworm/ { print $2, $3, $4 }' | sort -u)
[ ${#SOURCES[@]} -gt 0 ] || { echo "fresh-check: no Debian 12 (bookworm) entry in the apt sources" >&2; exit 1; }
MIRROR=$(printf '%s\n' "${SOURCES[@]}" | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$MIRROR" ] || { echo "fresh-check: no bookworm suite in the apt sources" >&2; exit 1; }

MOUNTS=()
unmount_all() {
  local i
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTS[i]}" 2>/dev/null || true; done
}
trap unmount_all EXIT
mount_in() {  # mount_in TARGET MOUNT-ARGS...
  local target="$ROOT$1"
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  MOUNTS+=("$target")
}

step() { echo "== fresh-check: $* ($(date -u +%H:%M:%S))"; }

if mountpoint -q "$ROOT/proc" 2>/dev/null; then echo "fresh-check: $ROOT is in use" >&2; exit 1; fi
rm -rf "$ROOT"
step "debootstrap bookworm from $MIRROR into $ROOT"
debootstrap --variant=minbase ${APT_CACHE:+--cache-dir="$APT_CACHE"} bookworm "$ROOT" "$MIRROR"
if [ -n "$APT_CACHE" ]; then
  for deb in "$APT_CACHE"/*.deb; do
    target="$ROOT/var/cache/apt/archives/${deb##*/}"
    [ -e "$deb" ] && [ ! -e "$target" ] || continue
    ln "$deb" "$target" 2>/dev/null || cp "$deb" "$target"
  done
fi

step "apt sources, resolver, hosts"
: >"$ROOT/etc/apt/sources.list"
for entry in "${SOURCES[@]}"; do
  read -r site suite component <<<"$entry"
  echo "deb $site $suite $component" >>"$ROOT/etc/apt/sources.list"
done
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
# debootstrap writes no hosts file; a fresh machine has one naming localhost.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$ROOT/etc/hosts"
echo elvora-fresh >"$ROOT/etc/hostname"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs

step "clean clone of $REVISION"
git clone --quiet --no-local "$PWD" "$ROOT/root/elvora"
git -C "$ROOT/root/elvora" checkout --quiet --detach "$REVISION"

in_chroot() {
  chroot "$ROOT" /usr/bin/env -i HOME=/root USER=root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /root/elvora && $1"
}

step "./scripts/test.sh"
in_chroot ./scripts/test.sh

step "./scripts/run.sh under Xvfb for 60 s"
status=0
in_chroot 'xvfb-run -a dbus-run-session -- timeout 60 ./scripts/run.sh' || status=$?
if [ "$status" -ne 124 ]; then
  echo "fresh-check: ./scripts/run.sh ended with status $status before 60 s" >&2
  exit 1
fi
step "passed"
