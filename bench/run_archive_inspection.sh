#!/usr/bin/env bash
# Builds the archive inspection benchmark and runs it on a 30,000-entry archive it writes in a
# temporary folder (a few megabytes), then removes the folder.
#   bench/run_archive_inspection.sh [--rounds N] [--build FOLDER]
# The build folder defaults to build/bench in the source tree.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"
bench_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build_dir=$2; shift 2 ;;
    --rounds) bench_args+=(--rounds "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset dev -B "$build_dir" -DKAVREL_GTK_HOST=OFF >/dev/null
fi
cmake --build "$build_dir" --target kavrel-bench-archive-inspection

data_dir=$(mktemp -d -t kavrel-bench-inspection.XXXXXX)
trap 'rm -rf "$data_dir"' EXIT INT TERM

"$build_dir/bench/kavrel-bench-archive-inspection" --data "$data_dir" "${bench_args[@]}"
