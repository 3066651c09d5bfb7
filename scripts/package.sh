#!/usr/bin/env bash
# Checks the desktop entry and the AppStream metadata, builds the Debian package from a finished
# build folder (default build/release), checks it with lintian, installs it with dpkg into a scratch
# root and runs the installed varivez-cli there: its version and one optimization.
#
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
bash scripts/deps.sh desktop-file-utils appstream lintian dpkg-dev

desktop-file-validate app/gui/varivez.desktop
appstreamcli validate --no-net app/gui/io.github.vevezu.varivez.metainfo.xml

(cd "$build" && cpack -G DEB)
package=$(ls "$build"/varivez_*.deb)
lintian --allow-root --fail-on error "$package"
# The dependencies worked out from the binaries must be there to be had on this system.
apt-get install --simulate "$package" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A root of its own with an empty package database: dpkg installs the files and records them there,
# and the libraries the package depends on are this system's, so they are not asked for there.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$package"
dpkg --root="$root" -L varivez | grep -qx /usr/bin/varivez-cli

cli=$root/usr/bin/varivez-cli
"$cli" --version
# One optimization on a copy of a corpus file, with the preferences, totals and log kept in the
# scratch folder.
work=$scratch/work
mkdir -p "$work" "$scratch/settings" "$scratch/log"
cp "$repo/../shared/corpus/debian-apache2-icons/apache_pb.gif" "$work/logo.gif" 2>/dev/null ||
  printf 'GIF89a\001\000\001\000\200\000\000\000\000\000\377\377\377,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' >"$work/logo.gif"
VARIVEZ_SETTINGS_DIR=$scratch/settings VARIVEZ_LOG_DIR=$scratch/log "$cli" -o "$work/out.gif" "$work/logo.gif"
cmp -s "$work/out.gif" "$work/logo.gif" || [ "$(stat -c %s "$work/out.gif")" -lt "$(stat -c %s "$work/logo.gif")" ]
echo "package: $(basename "$package") built, checked, installed and run"
