#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit and integration tests (CTest), the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, the front end's Vitest suite and the end-to-end
# journeys that drive the real program through WebDriver under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
export NO_AT_BRIDGE=1
JOBS=$(nproc)

./scripts/setup.sh
./scripts/build.sh

echo "== front end (vitest)"
(cd web && npm test --silent)

echo "== C++ tests"
ctest --test-dir build/release --output-on-failure -j "$JOBS"

echo "== C++ tests with sanitizers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DELVORA_SANITIZE=ON -DELVORA_BUILD_APP=OFF >/dev/null
cmake --build build/sanitize
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$JOBS"

if [ -f e2e/package.json ]; then
  echo "== end-to-end journeys"
  # A journey that cannot finish fails the run instead of outlasting it.
  (cd e2e && timeout --kill-after=60 2400 npm test --silent)
fi
