#!/usr/bin/env bash
# Builds the archive inspection benchmark and runs it on a 30,000-entry archive it writes in a
# temporary folder (a few megabytes), then removes the folder.
#   bench/run_archive_inspection.sh [--rounds N] [--build FOLDER]
# The build folder defaults to build/bench in the source tree.
set -euo pipefail

source "$(dirname "$0")/bench_run.sh"
read_arguments "$@"

build_bench kavrel-bench-archive-inspection
scratch_data kavrel-bench-inspection

"$build_dir/bench/kavrel-bench-archive-inspection" --data "$data_dir" "${bench_args[@]}"
