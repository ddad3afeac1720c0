#!/usr/bin/env bash
# Builds the pack download benchmark and runs it in a temporary folder (twice the file size on disk
# while it runs, 1 GiB files by default), then removes the folder.
#   bench/run_pack_download.sh [--size MiB] [--rounds N] [--build FOLDER]
# The build folder defaults to build/bench in the source tree.
set -euo pipefail

source "$(dirname "$0")/bench_run.sh"
own_argument() {
    case "$1" in
    --size) bench_args+=(--size "$2") ;;
    *) return 1 ;;
    esac
}
read_arguments "$@"

build_bench kavrel-bench-pack-download
scratch_data kavrel-bench-pack-download

"$build_dir/bench/kavrel-bench-pack-download" --data "$data_dir" "${bench_args[@]}"
