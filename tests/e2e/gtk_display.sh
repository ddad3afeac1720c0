# Shared by the window tests that take <kavrel-launcher> <kavrel-sandbox> (sourced first thing, after
# `set -euo pipefail`, with "$@" still the script's arguments): `fail`, both programs as absolute paths
# in $launcher and $sandbox, and the re-run of the caller inside a private X server once the tools it
# needs are installed. The caller sets $test_name (its messages' prefix), $display_flag (the variable
# that marks the re-run) and optionally $extra_tools (tools beyond the X server's and xdotool, each in
# the package of its own name) and $fail_log_lines (how much of $log a failure shows).
fail() {
    echo "$test_name: FAIL: $*" >&2
    [[ -n "${fail_log_lines:-}" && -n "${log:-}" && -f "$log" ]] && tail -"$fail_log_lines" "$log" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox> (got '${launcher}' '${sandbox}')"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")

if [[ -z "${!display_flag:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool ${extra_tools:-}; do
        command -v "$tool" >/dev/null ||
            fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool${extra_tools:+ $extra_tools})"
    done
    exec env "$display_flag=1" xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
fi
