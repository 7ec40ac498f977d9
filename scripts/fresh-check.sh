#!/usr/bin/env bash
# Checks the README's promise that its two commands work on a fresh Debian 12 machine: makes a minimal
# Debian 12 system in a folder (debootstrap --variant=minbase from this machine's apt sources), clones the
# committed state of this checkout into it and runs ./scripts/test.sh there, then what ./scripts/run.sh
# does: set-up, the program's build, and the program under Xvfb, whose main window must show within 60 s
# of its start. Run it before a change of dependencies lands; it takes long (a full download, build and
# test run) and is not part of the tests.
#
#   sudo scripts/fresh-check.sh [FOLDER]     FOLDER (default /var/tmp/elvora-fresh) is made anew.
#
# Needs root, debootstrap and unshare. Stops at the first failing step with its status. The minimal system
# is made once, in FOLDER.base (remove it to make it anew), and copied for each check. This machine's apt
# cache serves as the new system's (apt and debootstrap check each package against the archive's
# checksums), so that packages at hand are not downloaded again; ELVORA_FRESH_APT_CACHE= (empty) gives
# the new system an empty cache of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

ROOT=${1:-/var/tmp/elvora-fresh}
APT_CACHE=${ELVORA_FRESH_APT_CACHE-/var/cache/apt/archives}
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: needs root (debootstrap, mounts)" >&2; exit 1; }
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

step() { echo "== fresh-check: $* ($(date -u +%H:%M:%S))"; }

# The minimal system itself is made once and copied for each check.
BASE="$ROOT.base"
if [ ! -f "$BASE/etc/debian_version" ]; then
  step "debootstrap bookworm from $MIRROR into $BASE"
  rm -rf "$BASE.new"
  debootstrap --variant=minbase ${APT_CACHE:+--cache-dir="$APT_CACHE"} bookworm "$BASE.new" "$MIRROR"
  mv "$BASE.new" "$BASE"
fi
step "a copy of $BASE in $ROOT"
rm -rf "$ROOT"
cp -a "$BASE" "$ROOT"

step "apt sources, resolver, hosts"
: >"$ROOT/etc/apt/sources.list"
for entry in "${SOURCES[@]}"; do
  read -r site suite component <<<"$entry"
  echo "deb $site $suite $component" >>"$ROOT/etc/apt/sources.list"
done
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
# This machine's own certificate authorities (a network that inspects TLS has one) and the variable that
# hands them to Node.js: the ca-certificates package adds them when setup installs it.
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
  mkdir -p "$ROOT/usr/local/share/ca-certificates"
  cp -rL /usr/local/share/ca-certificates/. "$ROOT/usr/local/share/ca-certificates/"
fi
# debootstrap writes no hosts file; a fresh machine has one naming localhost.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$ROOT/etc/hosts"
echo elvora-fresh >"$ROOT/etc/hostname"

step "clean clone of $REVISION"
git clone --quiet --no-local "$PWD" "$ROOT/root/elvora"
git -C "$ROOT/root/elvora" checkout --quiet --detach "$REVISION"

# Runs a command in the new system as its root in a mount namespace of its own, not as a chrooted process:
# a chrooted process may not create user namespaces, which Codex's sandbox (bubblewrap) needs, so the
# Workbench's file edits would fail there although they work on a real machine. The mounts end with it.
in_system() {
  unshare --mount --fork /bin/bash -c '
    set -e
    root=$1
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    [ -z "$3" ] || mount --bind "$3" "$root/var/cache/apt/archives"
    cd "$root"
    mkdir -p .old-root
    pivot_root . .old-root
    umount -l /.old-root
    rmdir /.old-root
    exec /usr/bin/env -i HOME=/root USER=root LANG=C.UTF-8 TERM=dumb ${4:+NODE_EXTRA_CA_CERTS="$4"} \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /root/elvora && $2"
  ' in-system "$ROOT" "$1" "$APT_CACHE" "${NODE_EXTRA_CA_CERTS:-}"
}

step "./scripts/test.sh"
in_system ./scripts/test.sh

# What ./scripts/run.sh does before it starts the program: set-up and the build of the program alone
# (after the test command nothing should be left to compile, but the check does not rely on it).
step "set-up and ./scripts/build.sh elvora, as ./scripts/run.sh does them"
in_system './scripts/setup.sh && ./scripts/build.sh elvora'

# Then the program that ./scripts/run.sh starts, under Xvfb: its main window must show within 60 s of
# its start, and it must still be running then.
read -r -d '' SHOWS_WINDOW <<'EOS' || true
started=$SECONDS
./build/release/src/main/elvora >/tmp/elvora-run.log 2>&1 &
program=$!
shown=""
while [ $((SECONDS - started)) -lt 60 ]; do
  if xdotool search --onlyvisible --name '^Elvora$' >/dev/null 2>&1; then shown=$((SECONDS - started)); break; fi
  kill -0 "$program" 2>/dev/null || break
  sleep 1
done
alive=""
kill -0 "$program" 2>/dev/null && alive=1
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
if [ -z "$shown" ] || [ -z "$alive" ]; then
  echo "fresh-check: the program showed no window within 60 s, or ended (log below)" >&2
  tail -n 40 /tmp/elvora-run.log >&2
  exit 1
fi
echo "fresh-check: the main window showed after ${shown} s"
EOS
step "the program under Xvfb: its window within 60 s"
in_system "xvfb-run -a dbus-run-session -- bash -c $(printf %q "$SHOWS_WINDOW")"
step "passed"
