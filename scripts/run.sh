#!/usr/bin/env bash
# Builds Elvora (front end and program, not the tests) and starts it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
source scripts/node_env.sh
./scripts/build.sh elvora
exec ./build/release/src/main/elvora "$@"
