#!/usr/bin/env bash
# Builds the front end into web/build and the program into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_env.sh
(cd web && npm run build --silent)
# ELVORA_WERROR=ON (as the test command sets it) makes every warning an error.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELVORA_BUILD_APP=ON \
  -DELVORA_WERROR="${ELVORA_WERROR:-OFF}" >/dev/null
cmake --build build/release
