#!/usr/bin/env bash
# Builds the runtime benchmark and runs it on a runtime it makes in a temporary folder (about 1.5 GB
# while it runs), then removes the folder.
#   bench/run_runtime.sh [--asset-index FILE] [--rounds N] [--build FOLDER]
# --asset-index takes the asset sizes from a public asset index (1.20.1: index 5) instead of the
# built-in distribution. The build folder defaults to build/bench in the source tree.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"
bench_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build_dir=$2; shift 2 ;;
    --asset-index) bench_args+=(--asset-index "$(realpath "$2")"); shift 2 ;;
    --rounds) bench_args+=(--rounds "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset dev -B "$build_dir" -DKAVREL_GTK_HOST=OFF >/dev/null
fi
cmake --build "$build_dir" --target kavrel-bench-runtime

data_dir=$(mktemp -d -t kavrel-bench-runtime.XXXXXX)
trap 'rm -rf "$data_dir"' EXIT INT TERM

"$build_dir/bench/kavrel-bench-runtime" --data "$data_dir" --resources "$source_dir/resources" "${bench_args[@]}"
