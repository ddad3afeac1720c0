#!/usr/bin/env bash
# Builds the patch assembly benchmark and runs it in a temporary folder (about 1 GB while it runs: the
# base, the assembled file and the baseline's copy), then removes the folder.
#   bench/run_patch_assembly.sh [--size MIB] [--rounds N] [--build FOLDER] [--data-parent FOLDER]
# --data-parent picks the disk to measure on (default: the system's temporary folder). The build
# folder defaults to build/bench in the source tree.
set -euo pipefail

source "$(dirname "$0")/bench_run.sh"
data_parent=""
own_argument() {
    case "$1" in
    --data-parent) data_parent=$2 ;;
    --size) bench_args+=(--size "$2") ;;
    *) return 1 ;;
    esac
}
read_arguments "$@"

build_bench kavrel-bench-patch-assembly
scratch_data kavrel-bench-patch "$data_parent"

"$build_dir/bench/kavrel-bench-patch-assembly" --data "$data_dir" "${bench_args[@]}"
