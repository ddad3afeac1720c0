#!/usr/bin/env bash
# Start-up of the GTK host: milliseconds from process start until the first state event has run in
# the page (the host's own probe-timing), over several starts of the smoke test's set-up, under a
# virtual X display with a window manager. The baseline, measured in the same run and alternating
# with it, is a bare WebKitGTK window (bench/bare_webkit.c) loading a trivial local page, timed from
# process start to its load-finished; the stdio host's own start (the core alone) is printed beside.
# One uncounted start of each comes first, so every counted start finds WebKit's and the shader caches
# warm, as a returning player does. Goal: the launcher within 1.15 times the bare window.
#
# usage: bench/gtk_startup.sh <kavrel-launcher> [starts, default 9] [kavrel-bench-bare-webkit]
set -euo pipefail

fail() {
    echo "gtk_startup: $*" >&2
    exit 1
}

launcher=${1:-}
starts=${2:-9}
bare=${3:-$(dirname "${launcher:-.}")/bench/kavrel-bench-bare-webkit}
[[ -n "$launcher" && -x "$launcher" ]] || fail "usage: $0 <kavrel-launcher> [starts]"
[[ "$starts" =~ ^[1-9][0-9]*$ ]] || fail "starts must be a positive number, not '$starts'"
launcher=$(realpath "$launcher")
[[ -x "$bare" ]] || fail "the bare WebKitGTK window '$bare' is not built (target kavrel-bench-bare-webkit)"
bare=$(realpath "$bare")

if [[ -z "${KAVREL_BENCH_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool)"
    done
    exec env KAVREL_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$starts" "$bare"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/gtk_session.sh"

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2 + 0.5) }'; }

# first_timing LOG EXITED SILENT: waits up to 60 s for the first "probe-timing: N" that $launcher_pid
# writes to LOG, ends that process group and prints N; EXITED and SILENT are the failures' texts.
first_timing() {
    local log=$1
    local deadline=$((SECONDS + 60))
    until grep -qE '^probe-timing: [0-9]+$' "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "$2"; }
        ((SECONDS < deadline)) || fail "$3"
        sleep 0.05
    done
    stop_group "$launcher_pid"
    launcher_pid=
    local timing
    timing=$(sed -n 's/^probe-timing: \([0-9]*\)$/\1/p' "$log" | head -n1)
    [[ -n "$timing" ]] || { cat "$log" >&2; fail "no timing in the log"; }
    echo "$timing"
}

gtk_start() {
    local log="$scratch/launcher.log"
    # Emptied here, not by the child's redirection: the wait must never read the last start's log.
    : >"$log"
    HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 setsid "$launcher" >/dev/null 2>"$log" &
    launcher_pid=$!
    first_timing "$log" "the launcher exited before its first state event" "no probe-timing within 60 s"
    grep '^probe-mark: ' "$log" >>"$scratch/gtk.marks" || true
}

bare_start() {
    local log="$scratch/bare.log"
    # Emptied here, not by the child's redirection: the wait must never read the last start's log.
    : >"$log"
    HOME="$home" XDG_CACHE_HOME="$home/.cache" setsid "$bare" "$scratch/trivial.html" >/dev/null 2>"$log" &
    launcher_pid=$!
    first_timing "$log" "the bare window exited before its page loaded" "the bare window reported nothing within 60 s"
    grep '^probe-mark: ' "$log" >>"$scratch/bare.marks" || true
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

printf '<!doctype html><meta charset="utf-8"><title>Kavrel Games</title><p>Kavrel Games</p>\n' >"$scratch/trivial.html"
first=$(gtk_start)
first_bare=$(bare_start)
: >"$scratch/gtk.marks"
: >"$scratch/bare.marks"
gtk=()
bare_times=()
headless=()
for _ in $(seq "$starts"); do
    gtk+=("$(gtk_start)")
    bare_times+=("$(bare_start)")
    headless+=("$(headless_start)")
done

gtk_median=$(median "${gtk[@]}")
bare_median=$(median "${bare_times[@]}")
headless_median=$(median "${headless[@]}")
echo "gtk host, ms from process start to the first state event in the page: ${gtk[*]} (uncounted first: $first)"
echo "bare WebKitGTK window, ms from process start to load-finished: ${bare_times[*]} (uncounted first: $first_bare)"
echo "stdio host from spawn to its state event, ms: ${headless[*]}"
echo "medians: gtk host $gtk_median ms, bare window $bare_median ms, stdio host $headless_median ms"
# Where the time goes: the median of each step of the start, from process start, for both.
breakdown() {
    local line="" step values
    for step in toolkit window filter committed ready state; do
        values=$(awk -v s="$step" '$2 == s { print $3 }' "$1")
        [[ -n "$values" ]] && line+=" $step $(median $values)"
    done
    echo "${line# }"
}
echo "steps, median ms from process start: gtk host: $(breakdown "$scratch/gtk.marks"); bare window: $(breakdown "$scratch/bare.marks")"
awk -v g="$gtk_median" -v b="$bare_median" 'BEGIN { if (b > 0) { r = g / b; printf "ratio gtk host / bare window: %.2f (goal <= 1.15: %s)\n", r, r <= 1.15 ? "met" : "MISSED" } }'
