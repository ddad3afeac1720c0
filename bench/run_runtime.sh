#!/usr/bin/env bash
# Builds the runtime benchmark and runs it on a runtime it makes in a temporary folder (about 1.5 GB
# while it runs), then removes the folder.
#   bench/run_runtime.sh [--asset-index FILE] [--rounds N] [--build FOLDER]
# --asset-index takes the asset sizes from a public asset index (1.20.1: index 5) instead of the
# built-in distribution. The build folder defaults to build/bench in the source tree.
set -euo pipefail

source "$(dirname "$0")/bench_run.sh"
own_argument() {
    case "$1" in
    --asset-index) bench_args+=(--asset-index "$(realpath "$2")") ;;
    *) return 1 ;;
    esac
}
read_arguments "$@"

build_bench kavrel-bench-runtime
scratch_data kavrel-bench-runtime

"$build_dir/bench/kavrel-bench-runtime" --data "$data_dir" --resources "$source_dir/resources" "${bench_args[@]}"
