#!/usr/bin/env bash
# Builds the patch assembly benchmark and runs it in a temporary folder (about 1 GB while it runs: the
# base, the assembled file and the baseline's copy), then removes the folder.
#   bench/run_patch_assembly.sh [--size MIB] [--rounds N] [--build FOLDER] [--data-parent FOLDER]
# --data-parent picks the disk to measure on (default: the system's temporary folder). The build
# folder defaults to build/bench in the source tree.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"
data_parent=""
bench_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build_dir=$2; shift 2 ;;
    --data-parent) data_parent=$2; shift 2 ;;
    --size) bench_args+=(--size "$2"); shift 2 ;;
    --rounds) bench_args+=(--rounds "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset dev -B "$build_dir" -DKAVREL_GTK_HOST=OFF >/dev/null
fi
cmake --build "$build_dir" --target kavrel-bench-patch-assembly

if [ -n "$data_parent" ]; then
    data_dir=$(mktemp -d -p "$data_parent" kavrel-bench-patch.XXXXXX)
else
    data_dir=$(mktemp -d -t kavrel-bench-patch.XXXXXX)
fi
trap 'rm -rf "$data_dir"' EXIT INT TERM

"$build_dir/bench/kavrel-bench-patch-assembly" --data "$data_dir" "${bench_args[@]}"
