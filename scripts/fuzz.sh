#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/build.sh) and runs each for a chosen time under ASan and UBSan, two at a
# time, niced. Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]
# A target's findings (crash-*, leak-*, timeout-*) land in build/fuzz/findings/<target>/, its log in
# build/fuzz/logs/<target>.log; the summary gives each target's executions and findings, and the script
# fails when a target found something or did not run.
# Set ELVORA_FUZZ_BUILT=1 to skip the build (the targets and corpora of the last one are used).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bridge_request arg_reader vsq_import tile_address codex_line)
# ELVORA_FUZZ_BUILT=1 runs the targets as they were last built.
[ "${ELVORA_FUZZ_BUILT:-0}" = 1 ] || ./fuzz/build.sh

run_target() {
  local target="$1"
  mkdir -p "build/fuzz/findings/$target" "build/fuzz/work/$target"
  cp -r "build/fuzz/corpus/$target/." "build/fuzz/work/$target/"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice "build/fuzz/fuzz/${target}_fuzz" "build/fuzz/work/$target" \
    -max_total_time="$seconds" -timeout=30 -print_funcs=0 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target/" >"build/fuzz/logs/$target.log" 2>&1 || true
}

mkdir -p build/fuzz/logs
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then wait -n; running=$((running - 1)); fi
done
wait

# Fails when a target found something or did not run (no statistics in its log).
status=0
for target in "${targets[@]}"; do
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "build/fuzz/logs/$target.log" | grep -oE '[0-9]+$' || echo "?")
  findings=$(find "build/fuzz/findings/$target" -type f | wc -l)
  echo "[fuzz] $target: ${runs} executions, ${findings} findings"
  if [ "$runs" = "?" ] || [ "$findings" -gt 0 ]; then
    status=1
    tail -n 30 "build/fuzz/logs/$target.log"
  fi
done
exit "$status"
