#!/usr/bin/env bash
# Installs everything Elvora needs to build, run and test on Debian 12: apt packages and the npm packages
# of the front end, the end-to-end tests and the pinned Codex CLI (tools/codex). Afterwards the build,
# the program and the test command need no network. Safe to run again; installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libsecret-1-dev libx11-dev
  libsqlite3-dev nlohmann-json3-dev libarchive-dev zlib1g-dev libcurl4-openssl-dev libsodium-dev uuid-dev
  libbrotli-dev libpsl-dev libidn2-dev libglib2.0-dev libgdk-pixbuf-2.0-dev webp-pixbuf-loader portaudio19-dev libasio-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool dbus-x11 webkit2gtk-driver poppler-utils
  zip unzip zstd python3 brotli sqlite3 libglib2.0-bin dbus
  gstreamer1.0-plugins-bad gstreamer1.0-libav python3-gi gir1.2-gtk-3.0
  # The fuzz targets (fuzz/build.sh): clang 19, as older ones do not announce the concepts that
  # libstdc++'s std::expected needs.
  clang-19 libclang-rt-19-dev
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The front end needs Node.js 20.19 or newer. Where the system's is older (Debian 12's own is 18) or missing,
# the Node binary the npm registry ships goes into tools/node (pinned with its checksum in the lock file) and
# the scripts put it first on PATH (scripts/node_env.sh).
node_new_enough() {
  command -v node >/dev/null &&
    node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a==20&&b>=19)?0:1)'
}
source scripts/node_env.sh
if ! node_new_enough; then
  if ! command -v npm >/dev/null; then
    echo "[setup] installing: nodejs npm"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends nodejs npm
  fi
  echo "[setup] npm ci in tools/node (Node.js $(node --version 2>/dev/null || echo missing) is too old)"
  (cd tools/node && npm ci --no-audit --no-fund)
  source scripts/node_env.sh
  if ! node_new_enough; then
    echo "[setup] Node.js 20.19 or newer is required to build the front end" >&2
    exit 1
  fi
fi

# Whether the lock file names any package besides the folder's own (npm ci makes no node_modules without).
has_packages() {
  node -e 'const lock = require(process.argv[1]); process.exit(Object.keys(lock.packages ?? {}).some((k) => k !== "") ? 0 : 1)' \
    "$PWD/$1/package-lock.json"
}
for dir in web e2e tools/codex; do
  if [ -f "$dir/package.json" ] && has_packages "$dir"; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      echo "[setup] npm ci in $dir"
      (cd "$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done
