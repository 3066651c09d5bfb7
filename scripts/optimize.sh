#!/usr/bin/env bash
# Optimizes the GIF files named (files, folders, quoted patterns) in place with varivez-cli.
# On a fresh Debian 12 machine it first installs what is missing and builds the program once;
# later calls reuse the build. Options are passed on: see `bash scripts/optimize.sh --help`.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/release"
cli="$build/app/cli/varivez-cli"

bash "$repo/scripts/deps.sh" >&2
if [ ! -x "$cli" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
# Brings the program up to date with the sources (nothing to do when it is); progress goes to
# stderr so that the output of a run stays one line per file.
cmake --build "$build" --target varivez-cli -j "$(nproc)" >&2
exec "$cli" "$@"
