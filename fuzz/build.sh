#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer into
# build/fuzz, and lays out their seed corpora in build/fuzz/corpus. Not part of the default build; it
# needs Debian's clang 19, which ./scripts/setup.sh installs (and is run here when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-19 >/dev/null || [ ! -f "$(clang++-19 -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
  ./scripts/setup.sh
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DELVORA_FUZZ=ON -DELVORA_SANITIZE=ON -DELVORA_BUILD_APP=OFF -DELVORA_BUILD_TESTS=OFF -DELVORA_UNITY=OFF -DELVORA_WERROR=ON >/dev/null
nice cmake --build build/fuzz -j"${ELVORA_FUZZ_JOBS:-3}" --target \
  bridge_request_fuzz arg_reader_fuzz vsq_import_fuzz tile_address_fuzz codex_line_fuzz

# Seeds: the texts of the tests' cases kept in fuzz/seeds, and canvas files made like the tests' own.
rm -rf build/fuzz/corpus
mkdir -p build/fuzz/corpus
for target in bridge_request arg_reader tile_address codex_line; do
  mkdir -p "build/fuzz/corpus/$target"
  python3 fuzz/split_seeds.py "fuzz/seeds/$target.txt" "build/fuzz/corpus/$target"
done
python3 fuzz/make_vsq_seeds.py build/fuzz/corpus/vsq_import
echo "[fuzz] targets in build/fuzz/fuzz, seeds in build/fuzz/corpus"
