#!/usr/bin/env bash
# Builds everything twice (optimised, and with address and undefined-behaviour sanitizers) and runs
# every test in both builds; then builds the Debian package from the optimised build and checks it;
# then builds the engine and varivez-cli with the thread sanitizer and runs
# the tests that work on several threads; then runs each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
for config in release asan; do
  dir=build/$config
  flags=(-G Ninja -DVARIVEZ_WERROR=ON)
  if [ "$config" = asan ]; then flags+=(-DCMAKE_BUILD_TYPE=Debug -DVARIVEZ_SANITIZE=ON); else flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo); fi
  cmake -S . -B "$dir" "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs") | tee "$dir/ctest.log"
done
# The Debian package of the optimised build: desktop entry and metadata validated, the package built,
# checked with lintian, installed into a scratch root and run from there.
bash scripts/package.sh build/release
# Frames of one file, files of one run and the driver's quality measurements are worked on several
# threads: those paths run under the thread sanitizer too (without the desktop program, whose only
# other threads are those measurements).
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DVARIVEZ_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARIVEZ_SANITIZE_THREADS=ON \
  -DVARIVEZ_GUI=OFF -DVARIVEZ_BENCH=OFF
cmake --build "$tsan" -j "$jobs"
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" \
  -R 'ForEachInParallel|PTOptFastPath|PTOptPipeline|PTOptCorpus|CliJobs|VarivezCli|MizerBrainTest\.(Quality|Measurements)') | tee "$tsan/ctest.log"
# A short fuzzing budget per target, so that a regression in the reader, the writer or the engine on
# hostile input is caught; scripts/fuzz.sh takes a longer budget for real fuzzing runs.
bash scripts/fuzz.sh 60
# The test results close the output, after the fuzzers' long logs.
for config in release asan tsan; do
  echo "$config: $(grep -E 'tests passed|tests failed' "build/$config/ctest.log")"
done
