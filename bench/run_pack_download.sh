#!/usr/bin/env bash
# Builds the pack download benchmark and runs it in a temporary folder (twice the file size on disk
# while it runs, 1 GiB files by default), then removes the folder.
#   bench/run_pack_download.sh [--size MiB] [--rounds N] [--build FOLDER]
# The build folder defaults to build/bench in the source tree.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"
bench_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build_dir=$2; shift 2 ;;
    --size) bench_args+=(--size "$2"); shift 2 ;;
    --rounds) bench_args+=(--rounds "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset dev -B "$build_dir" -DKAVREL_GTK_HOST=OFF >/dev/null
fi
cmake --build "$build_dir" --target kavrel-bench-pack-download

data_dir=$(mktemp -d -t kavrel-bench-pack-download.XXXXXX)
trap 'rm -rf "$data_dir"' EXIT INT TERM

"$build_dir/bench/kavrel-bench-pack-download" --data "$data_dir" "${bench_args[@]}"
