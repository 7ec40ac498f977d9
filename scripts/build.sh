#!/usr/bin/env bash
# Builds the front end into web/build and the program into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_env.sh
(cd web && npm run build --silent)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELVORA_BUILD_APP=ON >/dev/null
cmake --build build/release
