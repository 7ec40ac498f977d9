#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit and integration tests (CTest), the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, the front end's Vitest suite and the end-to-end
# journeys that drive the real program through WebDriver, each journey file on an Xvfb display and a
# session bus of its own. Prints how long each stage took at the end, failed or not.
set -euo pipefail
cd "$(dirname "$0")/.."
export NO_AT_BRIDGE=1
JOBS=$(nproc)

# Compiler-cache hits and misses so far. The cache is shared: the run reports its own difference, which
# also counts builds of other checkouts running at the same time.
cache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses = $2 }
    END { print hits + 0, misses + 0 }'
}

STAGES=()
report() {
  local status=$?
  echo "== stage times"
  for line in "${STAGES[@]}"; do echo "$line"; done
  echo "total $((SECONDS - RUN_START)) s"
  local now
  now=$(cache_counts)
  if [ -n "$now" ] && [ -n "$CACHE_START" ]; then
    read -r hits misses <<<"$now"
    read -r hits0 misses0 <<<"$CACHE_START"
    echo "compiler cache: $((hits - hits0)) hits, $((misses - misses0)) compiled"
  fi
  exit "$status"
}
RUN_START=$SECONDS
CACHE_START=$(cache_counts)
trap report EXIT

# stage NAME COMMAND...: runs the command and records its time, failed or not.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  STAGES+=("$(printf '%-26s %5d s%s' "$name" $((SECONDS - start)) "$([ $status -eq 0 ] || echo "  (failed: $status)")")")
  return $status
}

sanitize_build() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DELVORA_SANITIZE=ON -DELVORA_BUILD_APP=OFF \
    -DELVORA_WERROR=ON >/dev/null
  cmake --build build/sanitize
}

# The release and sanitizer builds of the test command fail on any compiler warning.
export ELVORA_WERROR=ON
stage "setup" ./scripts/setup.sh
source scripts/node_env.sh
stage "build" ./scripts/build.sh
# Component tests render in jsdom, which a loaded two-core machine runs slowly: web/vite.config.ts gives
# each a generous timeout, which only costs its length when a test hangs.
stage "front end (vitest)" bash -c 'cd web && npm test --silent'
stage "C++ tests" ctest --test-dir build/release --output-on-failure -j "$JOBS"
stage "sanitizer build" sanitize_build
stage "C++ tests, sanitizers" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$JOBS"
# A few seconds per fuzz target, so that the targets stay built and their seeds still run clean.
stage "fuzz targets, short" env ELVORA_FUZZ_JOBS="$JOBS" ./scripts/fuzz.sh 5
if [ -f e2e/package.json ]; then
  # A journey that cannot finish fails the run instead of outlasting it.
  stage "end-to-end journeys" bash -c 'cd e2e && timeout --kill-after=60 2400 npm test --silent'
fi
