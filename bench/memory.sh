#!/usr/bin/env bash
# Peak memory and wall time of varivez-cli --jobs 1 against gifsicle -O3 on made-up screen
# recordings of a growing number of frames (bench/recording/MakeRecording.cpp), each tool on its own
# copy of the same file. The engine holds a few frames at a time, so its peak should stay flat as
# the frames grow; the table shows whether it does.
#
# Usage: bench/memory.sh [BUILD_DIR] [FRAMES...]
#   BUILD_DIR  a Release build (default: build/rel, configured and built when missing)
#   FRAMES     frame counts (default: 100 1000 10000), each at WIDTH x HEIGHT (environment, default
#              1280 x 720)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/rel}
[[ $# -gt 0 ]] && shift
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(100 1000 10000)
width=${WIDTH:-1280}
height=${HEIGHT:-720}

# The peer tool and GNU time are needed by this benchmark only.
missing=()
command -v gifsicle >/dev/null || missing+=(gifsicle)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]} > 0)); then
    sudo=
    ((EUID != 0)) && sudo=sudo
    $sudo apt-get install -y "${missing[@]}" >/dev/null
fi
if [[ ! -x $build/app/cli/varivez-cli || ! -x $build/bench/varivez_make_recording ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target varivez-cli varivez_make_recording >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs "$@" under GNU time; prints "seconds peak-MiB".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%.2f %d\n", $1, $2 / 1024 }' "$work/time"
}

printf '%s x %s, %s cores\n' "$width" "$height" "$(nproc)"
printf '%7s %9s | %28s | %28s\n' "" "" "varivez-cli --jobs 1" "gifsicle -O3"
printf '%7s %9s | %7s %7s %12s | %7s %7s %12s\n' frames "input MB" "wall s" "peak MiB" "output bytes" "wall s" "peak MiB" "output bytes"
for frames in "${counts[@]}"; do
    "$build/bench/varivez_make_recording" "$work/made.gif" "$frames" "$width" "$height"
    input=$(stat -c %s "$work/made.gif")
    cp "$work/made.gif" "$work/varivez.gif"
    read -r ours_s ours_mib < <(measure env VARIVEZ_SETTINGS_DIR="$work/settings" VARIVEZ_LOG_DIR="$work" \
        "$build/app/cli/varivez-cli" --jobs 1 "$work/varivez.gif")
    ours_bytes=$(stat -c %s "$work/varivez.gif")
    mv "$work/made.gif" "$work/gifsicle.gif"
    read -r peer_s peer_mib < <(measure gifsicle -O3 --batch "$work/gifsicle.gif")
    peer_bytes=$(stat -c %s "$work/gifsicle.gif")
    printf '%7d %9.1f | %7s %7s %12d | %7s %7s %12d\n' "$frames" "$(echo "$input / 1000000" | bc -l)" \
        "$ours_s" "$ours_mib" "$ours_bytes" "$peer_s" "$peer_mib" "$peer_bytes"
    rm -f "$work"/*.gif "$work"/*.BAK
done
