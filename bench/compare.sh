#!/usr/bin/env bash
# Wall time, bytes saved and peak memory of varivez-cli against gifsicle -O3 over a folder of GIF
# files, each tool working on its own temporary copy, one process per file. With a varivez-cli that
# knows --jobs, whole-folder runs with one and with several jobs are measured too; with one that
# knows --lossless or --best, a per-file run of each of those too.
#
# Usage: bench/compare.sh [BUILD_DIR] [CORPUS_DIR] [JOBS]
#   BUILD_DIR   a Release build (default: build/rel, configured and built when missing)
#   CORPUS_DIR  default: ../shared/corpus beside the repository, or /work/shared/corpus
#   JOBS        the several-jobs figure (default: the number of cores)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/rel}
corpus=${2:-}
jobs=${3:-$(nproc)}
if [[ -z $corpus ]]; then
    for candidate in "$repo/../shared/corpus" /work/shared/corpus; do
        [[ -d $candidate ]] && { corpus=$candidate; break; }
    done
fi
[[ -d ${corpus:-} ]] || { echo "compare.sh: no corpus folder" >&2; exit 2; }

# The peer tool and GNU time are needed by this benchmark only, so they are installed here rather
# than with the build's dependencies.
install_tools() {
    local missing=()
    command -v gifsicle >/dev/null || missing+=(gifsicle)
    [[ -x /usr/bin/time ]] || missing+=(time)
    ((${#missing[@]} == 0)) && return
    local sudo=
    ((EUID != 0)) && sudo=sudo
    $sudo apt-get install -y "${missing[@]}" >/dev/null
}

build_cli() {
    if [[ ! -x $build/app/cli/varivez-cli ]]; then
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build" -j2 --target varivez-cli >/dev/null
    fi
    cli=$build/app/cli/varivez-cli
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# A fresh copy of the corpus for one tool run; prints its folder.
fresh_copy() {
    local copy=$work/$1
    rm -rf "$copy"
    mkdir -p "$copy"
    (cd "$corpus" && find . -type f -iname '*.gif' -print0 | xargs -0 cp --parents -t "$copy")
    echo "$copy"
}

total_bytes() { find "$1" -type f -iname '*.gif' -print0 | du -cb --files0-from=- | tail -1 | cut -f1; }

# Runs "$@ FILE" once per GIF file of folder $1 under GNU time; sets seconds and peak_kib (the
# largest per-file peak resident size).
per_file_run() {
    local folder=$1
    shift
    local start peak=0 kib
    start=$(now)
    while IFS= read -r -d '' file; do
        /usr/bin/time -f %M -o "$work/mem" "$@" "$file" >/dev/null 2>&1 || true
        kib=$(tail -1 "$work/mem")
        ((kib > peak)) && peak=$kib
    done < <(find "$folder" -type f -iname '*.gif' -print0 | sort -z)
    seconds=$(echo "$(now) - $start" | bc)
    peak_kib=$peak
}

# Runs "$@ FOLDER" as one process; sets seconds and peak_kib.
whole_folder_run() {
    local folder=$1
    shift
    local start
    start=$(now)
    /usr/bin/time -f %M -o "$work/mem" "$@" "$folder" >/dev/null 2>&1 || true
    seconds=$(echo "$(now) - $start" | bc)
    peak_kib=$(tail -1 "$work/mem")
}

declare -a rows
before=0
record() { # label folder name-of-the-seconds-variable
    local after saved
    after=$(total_bytes "$2")
    saved=$((before - after))
    rows+=("$(printf '%-34s %9.2f %12d %7.2f%% %10d' "$1" "$seconds" "$saved" \
        "$(echo "100 * $saved / $before" | bc -l)" $((peak_kib / 1024)))")
    eval "${3}_seconds=$seconds"
    eval "${3}_bytes=$after"
}

# The GIF files of the copy in folder $1 that came out larger than the corpus's.
count_larger() {
    local larger=0 file
    while IFS= read -r -d '' file; do
        if (($(stat -c %s "$1/$file") > $(stat -c %s "$corpus/$file"))); then larger=$((larger + 1)); fi
    done < <(cd "$1" && find . -type f -iname '*.gif' -print0)
    echo "$larger"
}

# A per-file run of varivez-cli with option $1 when its --help names it, as run $2; its bytes and
# time against gifsicle -O3 and the default run, and the files it made larger, go to extra.
option_run() {
    "$cli" --help | grep -q -- "$1" || return 0
    local bytes_var=${2}_bytes seconds_var=${2}_seconds
    copy=$(fresh_copy "$2")
    per_file_run "$copy" $(varivez "$2") "${one_job[@]}" "$1"
    record "varivez-cli $1, per file" "$copy" "$2"
    extra+=("$(printf '%s: bytes %.4f x gifsicle -O3, %.4f x default; time %.2f x gifsicle -O3, %.2f x default; files larger than before: %s' \
        "$1" "$(echo "${!bytes_var} / $gifsicle_bytes" | bc -l)" "$(echo "${!bytes_var} / $varivez_bytes" | bc -l)" \
        "$(echo "${!seconds_var} / $gifsicle_seconds" | bc -l)" "$(echo "${!seconds_var} / $varivez_seconds" | bc -l)" \
        "$(count_larger "$copy")")")
}

# The varivez-cli command of one run, with a settings folder of its own so that no run sees the
# totals of another, and the results log in the scratch folder.
varivez() { # label
    echo env VARIVEZ_SETTINGS_DIR="$work/settings-$1" VARIVEZ_LOG_DIR="$work" "$cli"
}

install_tools
build_cli
files=$(find "$corpus" -type f -iname '*.gif' | wc -l)
before=$(total_bytes "$corpus")
has_jobs=0
"$cli" --help | grep -q -- '--jobs' && has_jobs=1
one_job=()
((has_jobs)) && one_job=(--jobs 1)

copy=$(fresh_copy gifsicle)
per_file_run "$copy" gifsicle -O3 --batch
record "gifsicle -O3, process per file" "$copy" gifsicle

copy=$(fresh_copy varivez)
per_file_run "$copy" $(varivez perfile) "${one_job[@]}"
record "varivez-cli, process per file" "$copy" varivez

if ((has_jobs)); then
    copy=$(fresh_copy jobs1)
    whole_folder_run "$copy" $(varivez jobs1) --jobs 1 --recursive
    record "varivez-cli --jobs 1, one process" "$copy" jobs1
    copy=$(fresh_copy jobsn)
    whole_folder_run "$copy" $(varivez jobsn) --jobs "$jobs" --recursive
    record "varivez-cli --jobs $jobs, one process" "$copy" jobsn
fi

declare -a extra
option_run --lossless lossless
option_run --best best

echo "$files GIF files, $before bytes, $(nproc) cores; backups on (the default)"
printf '%-34s %9s %12s %8s %10s\n' "run" "wall s" "bytes saved" "saved" "peak MiB"
printf '%s\n' "${rows[@]}"
printf 'ratio varivez/gifsicle, process per file: %.2f\n' "$(echo "$varivez_seconds / $gifsicle_seconds" | bc -l)"
if ((has_jobs)); then
    printf 'ratio varivez --jobs 1 / gifsicle: %.2f; --jobs %s / gifsicle: %.2f\n' \
        "$(echo "$jobs1_seconds / $gifsicle_seconds" | bc -l)" "$jobs" \
        "$(echo "$jobsn_seconds / $gifsicle_seconds" | bc -l)"
fi
((${#extra[@]} == 0)) || printf '%s\n' "${extra[@]}"
