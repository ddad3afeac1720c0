#!/usr/bin/env bash
# The window's rules under a virtual X display with a window manager and real input (xdotool):
# presses in the top strip with the update control shown and hidden, the page's own right end, a
# link to an outside site, a reload of the own page, and the file chooser's filter per kind (or per
# the input's own types where the page names no kind). A probe script (development builds only)
# reports which presses reach the page and sets the page up.
#
# usage: gtk_window_test.sh <kavrel-launcher>
set -euo pipefail

fail() {
    echo "gtk_window: FAIL: $*" >&2
    [[ -n "${log:-}" && -f "$log" ]] && tail -40 "$log" >&2
    exit 1
}

launcher=${1:-}
[[ -n "$launcher" && -x "$launcher" ]] || fail "usage: $0 <kavrel-launcher> (got '${launcher}')"
launcher=$(realpath "$launcher")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${KAVREL_WINDOW_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool xprop; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool x11-utils)"
    done
    exec env KAVREL_WINDOW_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher"
fi

source "$here/gtk_session.sh"

log="$scratch/launcher.log"
HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 KAVREL_GTK_PROBE_SCRIPT="$here/window_probe.js" \
    setsid "$launcher" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!

count() { grep -cxF -- "$1" "$log" || true; }
logged() { grep -qxF -- "$1" "$log"; }
more_than() { (($(count "$1") > $2)); }

wait_until 60 grep -qE '^probe(-error)?: ' "$log" || fail "the page did not render within 60 s"
grep -q '^probe-error: ' "$log" && fail "the probe reported an error"
window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
xdotool windowactivate --sync "$window"

position() { xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9,]*\).*/\1/p'; }
key() { xdotool windowactivate --sync "$window" key "$1"; }
# A press at <x> <y> in the window, dragged 60 points along, then released. Prints "moved" when the
# window moved and "page" when the page saw the press (both, neither, or one of them).
press_drag() {
    local before presses seen=""
    before=$(position)
    presses=$(count "page-message: probe-press-$1")
    sleep "$pause_between_double_clicks"
    xdotool mousemove --window "$window" "$1" "$2" mousedown 1
    for _ in 1 2 3; do
        sleep 0.1
        xdotool mousemove_relative --sync 20 10
    done
    xdotool mouseup 1
    sleep 1
    [[ "$(position)" != "$before" ]] && seen="moved"
    more_than "page-message: probe-press-$1" "$presses" && seen="$seen page"
    echo "${seen# }"
    # Back where it was, so the next press lands on the same points of the page.
    xdotool windowmove --sync "$window" "${before%,*}" "${before#*,}" 2>/dev/null || true
    sleep 0.3
}
expect_press() { # <x> <y> <expected> <what>
    local got
    got=$(press_drag "$1" "$2")
    [[ "$got" == "$3" ]] || fail "$4: a press at $1,$2 gave '$got', expected '$3'"
}

# --- the strip, update control hidden ---------------------------------------------------------------
expect_press 100 15 moved "update control hidden"
expect_press 300 15 moved "update control hidden"

# --- shown: its 285 points belong to the page ----------------------------------------------------------
shown=$(count "page-message: update-control")
key u
wait_until 10 more_than "page-message: update-control" "$shown" || fail "the probe's update-control never arrived"
expect_press 100 15 page "update control shown"
expect_press 300 15 moved "update control shown"
hidden=$(count "page-message: update-control")
key h
wait_until 10 more_than "page-message: update-control" "$hidden" || fail "the probe's update-control never arrived"
expect_press 100 15 moved "update control hidden again"

# --- the page's own right end (its window buttons): never the window's -----------------------------
expect_press 1165 15 page "the right 120 points"
expect_press 1155 15 moved "just left of the right 120 points"
# Below the strip everything is the page's.
expect_press 300 60 page "below the strip"

# --- a link to an outside site: nothing happens ---------------------------------------------------------
readies=$(count "page-message: ready")
xdotool mousemove --window "$window" 700 340 click 1
sleep 2
expect_press 300 60 page "after the outside link (the own page is still shown)"
(($(count "page-message: ready") == readies)) || fail "the outside link reloaded the page"
grep -q '^open-url: ' "$scratch/stdout.log" "$log" && fail "the outside link was opened"

# --- reloading the own page is allowed: it announces itself again ----------------------------------------
key r
wait_until 30 more_than "page-message: ready" "$readies" || fail "reloading the own page did not load it again"
wait_until 10 true
sleep 1
expect_press 300 60 page "after the reload"

# --- the file chooser's filter follows the kind the page asks for --------------------------------------
choose() { # <key> <expected probe line>
    local shown
    shown=$(grep -c '^probe-file-chooser: ' "$log" || true)
    key "$1"
    sleep 0.3
    xdotool mousemove --window "$window" 700 490 click 1
    wait_until 15 more_than_chooser "$shown" || fail "no file chooser after key $1"
    local line
    line=$(grep '^probe-file-chooser: ' "$log" | tail -n1)
    [[ "$line" == "probe-file-chooser: $2" ]] || fail "kind of key $1: '$line', expected '$2'"
    # The chooser is modal: Escape cancels it and the page gets no files.
    for _ in $(seq 50); do
        (($(xdotool search --onlyvisible --pid "$launcher_pid" '' 2>/dev/null | wc -l) > 1)) && break
        sleep 0.1
    done
    xdotool key Escape
    for _ in $(seq 50); do
        (($(xdotool search --onlyvisible --pid "$launcher_pid" '' 2>/dev/null | wc -l) <= 1)) && break
        sleep 0.1
    done
    sleep 0.5
}
more_than_chooser() { (($(grep -c '^probe-file-chooser: ' "$log" || true) > $1)); }
choose j "*.jar multiple=1"
choose s "*.json,*.mrpack multiple=0"
choose a "audio/* multiple=0"
choose i "*.png,*.jpg,*.jpeg,*.webp multiple=0"
choose m "*.jar multiple=1"
choose v "*.mp4,*.webm multiple=0"

kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended during the test"
echo "gtk_window: ok"
