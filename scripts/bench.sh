#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs each: storage, exchange, Workbench git, Workmate's Codex
# reader and tool bridge, the Workbench Codex runtime, the start-up and ping timings of the real program,
# the canvas editor's opening, panning, zooming, moving and resizing, printing and browser tiles under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
source scripts/node_env.sh
./scripts/build.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DELVORA_BUILD_APP=OFF -DELVORA_BUILD_TESTS=OFF -DELVORA_BUILD_BENCH=ON >/dev/null
cmake --build build/bench
build/bench/bench/storage/storage_bench
build/bench/bench/exchange/exchange_bench
build/bench/bench/exchange/import_names_bench
build/bench/bench/workbench/workbench_bench
build/bench/bench/workmate/workmate_bench
node bench/workmate/model_stream.mjs
build/bench/bench/codex_runtime/codex_runtime_bench
# Both programs of a comparison run in turn in one run, so that they share the machine's load.
for script in startup ping; do
  NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node "bench/shell/$script.mjs"
done
for script in canvas_bench interaction_bench; do
  NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node "bench/canvas/$script.mjs"
done
NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/printing/print_bench.mjs
NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/browser/tiles.mjs
