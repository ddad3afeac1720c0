# Shared by the bench/run_*.sh scripts (sourced after `set -euo pipefail`): the build folder (build/bench
# in the source tree unless --build names another), the options every benchmark takes, the benchmark's
# build and a scratch data folder removed at exit. Sets $source_dir, $build_dir and $bench_args.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build/bench"
bench_args=()

# read_arguments "$@": --build FOLDER and --rounds N; any other option goes to the script's own
# `own_argument OPTION VALUE` when it has one, which returns 1 for an option it does not know.
read_arguments() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --build) build_dir=$2 ;;
        --rounds) bench_args+=(--rounds "$2") ;;
        *)
            if ! declare -F own_argument >/dev/null || ! own_argument "$@"; then
                echo "unknown argument: $1" >&2
                exit 2
            fi
            ;;
        esac
        shift 2
    done
}

# build_bench TARGET: configures the build folder the first time, then builds TARGET.
build_bench() {
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake --preset dev -B "$build_dir" -DKAVREL_GTK_HOST=OFF >/dev/null
    fi
    cmake --build "$build_dir" --target "$1"
}

# scratch_data NAME [PARENT]: sets $data_dir to a new folder NAME.XXXXXX in PARENT (the system's
# temporary folder when none is given), removed when the script ends.
scratch_data() {
    if [ -n "${2:-}" ]; then
        data_dir=$(mktemp -d -p "$2" "$1.XXXXXX")
    else
        data_dir=$(mktemp -d -t "$1.XXXXXX")
    fi
    trap 'rm -rf "$data_dir"' EXIT INT TERM
}
