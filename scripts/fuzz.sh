#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each one for a bounded time, seeded
# from the public corpus beside the repository (../shared/corpus, used when present, never written).
# Inputs that find new coverage are kept in build/fuzz/corpus/<target> and seed the next run; a crash,
# leak, failed check or timeout stops the script with the input saved in build/fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   targets: FuzzGIFRead (reader and decoder), FuzzGIFWrite (writer round trip), FuzzOptimize (engine)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzGIFRead FuzzGIFWrite FuzzOptimize)

dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DVARIVEZ_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)"

seeds=()
[ -d ../shared/corpus ] && seeds=(../shared/corpus)
for target in "${targets[@]}"; do
  corpus=$dir/corpus/$target
  artifacts=$dir/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" -dict=fuzz/gif.dict)
  case $target in
    FuzzGIFWrite) options+=(-timeout=10) ;;
    FuzzGIFRead) options+=(-timeout=10 -max_len=65536) ;;
    FuzzOptimize) options+=(-timeout=60 -max_len=65536) ;;
  esac
  echo "== $target for ${seconds}s"
  # The writer's inputs are recipes, not GIF files, so it grows its own corpus from nothing.
  if [ "$target" = FuzzGIFWrite ]; then
    "$dir/fuzz/$target" "${options[@]}" "$corpus"
  else
    "$dir/fuzz/$target" "${options[@]}" "$corpus" "${seeds[@]}"
  fi
done
