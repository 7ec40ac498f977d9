#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs each: storage, exchange, Workbench git, Workmate's Codex
# reader and tool bridge, the Workbench Codex runtime and its step events, the Workbench panel's explorer
# on a large repository and its chat of 2,000 messages, the start-up (also on 10,000 and 100,000 stored
# ideas), idle and ping figures of the real program, the home page's frames with 100,000 ideas, the canvas
# editor's opening, panning, zooming, moving, resizing, adding an item to a grown structure and sharing,
# printing and browser tiles under Xvfb. Each prints its figures beside its anchor's; a benchmark that fails
# does not stop the ones after it, and the script then exits non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."
set -e
./scripts/setup.sh
source scripts/node_env.sh
./scripts/build.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DELVORA_BUILD_APP=OFF -DELVORA_BUILD_TESTS=OFF -DELVORA_BUILD_BENCH=ON >/dev/null
cmake --build build/bench
set +e

failed=()
run() {
  local name=$1
  shift
  echo "== $name"
  "$@" || { echo "== $name failed (exit $?)"; failed+=("$name"); }
}
# Both programs of a comparison run in turn in one run, so that they share the machine's load.
under_display() {
  NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node "$@"
}

run storage build/bench/bench/storage/storage_bench
run exchange build/bench/bench/exchange/exchange_bench
run import-names build/bench/bench/exchange/import_names_bench
run workbench build/bench/bench/workbench/workbench_bench
run workbench-file-tree build/bench/bench/workbench/file_tree_bench
run workmate build/bench/bench/workmate/workmate_bench
run workmate-stream node bench/workmate/model_stream.mjs
run workmate-canvas-panel under_display bench/workmate/canvas_panel.mjs
run codex-runtime build/bench/bench/codex_runtime/codex_runtime_bench
run workbench-stream under_display bench/workbench/stream_events.mjs
run workbench-panel-explorer under_display bench/workbench/panel_explorer.mjs
run workbench-chat-mount under_display bench/workbench/chat_mount.mjs
for script in startup idle ping home_grid; do
  run "shell-$script" under_display "bench/shell/$script.mjs"
done
for script in canvas_bench interaction_bench insert_bench share_bench; do
  run "canvas-$script" under_display "bench/canvas/$script.mjs"
done
run printing under_display bench/printing/print_bench.mjs
run browser-tiles under_display bench/browser/tiles.mjs
run browser-canvas-tiles under_display bench/browser/canvas_tiles.mjs
run browser-loading-rest under_display bench/browser/loading_rest.mjs

if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks failed: ${failed[*]}"
  exit 1
fi
echo "every benchmark ran"
