#!/usr/bin/env bash
# Start-up of the GTK host: milliseconds from process start until the first state event has run in
# the page (the host's own probe-timing), over several starts of the smoke test's set-up, under a
# virtual X display with a window manager. The baseline, measured in the same run, is the stdio host
# started and answering "ready" with its state event: the core alone, without window or web view.
# One uncounted start comes first, so every counted start finds WebKit's and the shader caches warm,
# as a returning player does.
#
# usage: bench/gtk_startup.sh <kavrel-launcher> [starts, default 5]
set -euo pipefail

fail() {
    echo "gtk_startup: $*" >&2
    exit 1
}

launcher=${1:-}
starts=${2:-5}
[[ -n "$launcher" && -x "$launcher" ]] || fail "usage: $0 <kavrel-launcher> [starts]"
[[ "$starts" =~ ^[1-9][0-9]*$ ]] || fail "starts must be a positive number, not '$starts'"
launcher=$(realpath "$launcher")

if [[ -z "${KAVREL_BENCH_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool)"
    done
    exec env KAVREL_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$starts"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/gtk_session.sh"

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2 + 0.5) }'; }

gtk_start() {
    local log="$scratch/launcher.log"
    HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 setsid "$launcher" >/dev/null 2>"$log" &
    launcher_pid=$!
    local deadline=$((SECONDS + 60))
    until grep -qE '^probe-timing: [0-9]+$' "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited before its first state event"; }
        ((SECONDS < deadline)) || fail "no probe-timing within 60 s"
        sleep 0.05
    done
    stop_group "$launcher_pid"
    launcher_pid=
    sed -n 's/^probe-timing: //p' "$log" | head -n1
}

headless_start() {
    local begin end
    begin=$(date +%s%N)
    # The stdio host leaves once its input has ended and the state event is out.
    echo '{"action":"ready"}' | HOME="$home" XDG_CACHE_HOME="$home/.cache" "$launcher" --headless >"$scratch/events.log" 2>/dev/null
    end=$(date +%s%N)
    grep -q '"kind":"state"' "$scratch/events.log" || fail "the stdio host sent no state event"
    echo $(((end - begin) / 1000000))
}

first=$(gtk_start)
gtk=()
baseline=()
for _ in $(seq "$starts"); do
    gtk+=("$(gtk_start)")
    baseline+=("$(headless_start)")
done

gtk_median=$(median "${gtk[@]}")
baseline_median=$(median "${baseline[@]}")
echo "gtk host, ms from process start to the first state event in the page: ${gtk[*]} (uncounted first start: $first)"
echo "baseline, stdio host from spawn to its state event, ms: ${baseline[*]}"
echo "median probe-timing: $gtk_median ms"
echo "median baseline: $baseline_median ms"
awk -v g="$gtk_median" -v b="$baseline_median" 'BEGIN { if (b > 0) printf "ratio gtk/baseline: %.1f\n", g / b }'
