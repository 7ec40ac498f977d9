#!/usr/bin/env bash
# Builds the front end into web/build and the program and its tests into build/release. With target
# names (./scripts/build.sh elvora), only those and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_env.sh
(cd web && npm run build --silent)
# Warnings are errors, as in the test command: the commands configure build/release alike, so that each
# reuses what the other compiled (ELVORA_WERROR=OFF for a compiler that warns where Debian 12's does not).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELVORA_BUILD_APP=ON \
  -DELVORA_WERROR="${ELVORA_WERROR:-ON}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build/release "${targets[@]}"
