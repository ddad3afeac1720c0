#!/usr/bin/env bash
# The real GTK window under a virtual X display: the page loads, announces itself with "ready", and
# shows the state the launcher sent it (the pack names and which pack is installed). Then the window
# is checked as a window: its default size is capped by the work area, the page's top strip zooms
# and drags it, and closing it while idle ends the launcher.
#
# usage: gtk_smoke_test.sh <kavrel-launcher>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen once the page has rendered
set -euo pipefail

fail() {
    echo "gtk_smoke: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
[[ -n "$launcher" && -x "$launcher" ]] || fail "usage: $0 <kavrel-launcher> (got '${launcher}')"
launcher=$(realpath "$launcher")

# Re-run inside a private X server with a window manager; minimize and maximize need one.
if [[ -z "${KAVREL_SMOKE_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool xprop; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool x11-utils)"
    done
    exec env KAVREL_SMOKE_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher"
fi

source "$(dirname "${BASH_SOURCE[0]}")/gtk_session.sh"

log="$scratch/launcher.log"
# Every cache (WebKit's, the compiled read rule, Mesa's shaders) stays inside the scratch home. With
# no shader cache the software renderer takes several seconds over its first frames.
HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 setsid "$launcher" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!

# The probe reports the page text once the page has been composited, at least a second after the
# first state event ran in it.
deadline=$((SECONDS + 60))
until grep -qE '^probe(-error)?: ' "$log"; do
    if ! kill -0 "$launcher_pid" 2>/dev/null; then
        cat "$log" >&2
        fail "the launcher exited before the page had rendered"
    fi
    ((SECONDS < deadline)) || { cat "$log" >&2; fail "no probe line within 60 s"; }
    sleep 0.2
done
kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher died after rendering"; }
grep -q '^probe-error: ' "$log" && { cat "$log" >&2; fail "the page text could not be read"; }

grep -q 'page-message: ready' "$log" || { cat "$log" >&2; fail "the page never posted \"ready\""; }
grep -qE '^probe-timing: [0-9]+$' "$log" || fail "no start-up timing was reported"
text=$(grep -m1 '^probe: ' "$log")
# Pack names come from the page, but the status lines only appear once the launcher's state has
# arrived: the installed pack and the two others must read differently.
for expected in Belqar "PELK M" Dravik "Установлена" "Не установлена"; do
    [[ "$text" == *"$expected"* ]] || fail "the page text lacks \"$expected\": $text"
done
[[ "$text" != *"Проверяем…"* ]] || fail "a pack still waits for the launcher's state: $text"

if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_smoke: screenshot in $KAVREL_SCREENSHOT"
fi

# The window: titled, undecorated, 1280 × 800 on a 1440 × 900 screen.
window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
geometry() { xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p'; }
[[ "$(geometry)" == 1280x800 ]] || fail "the window opened at $(geometry), not 1280x800"

# The strip (left of the page's buttons) is the title bar, handled natively without the page: a
# double click maximizes, a second one restores, and a press dragged along moves the window.
# On a loaded machine the window manager and the launcher answer late, so every wait is a bounded
# poll for the state the window manager publishes, never a fixed pause.
wm_state() { xprop -id "$window" _NET_WM_STATE 2>/dev/null; }
maximized() { [[ "$(wm_state)" == *_NET_WM_STATE_MAXIMIZED_VERT* && "$(wm_state)" == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]; }
geometry_is() { [[ "$(geometry)" == "$1" ]]; }
# A loaded machine can still split a double click or drop a key press before the window has focus;
# a player would simply try again, so an action gets up to three tries, each with a bounded wait.
try_until() { # <seconds per try> <action> <condition...>
    local seconds=$1 action=$2
    shift 2
    for _ in 1 2 3; do
        "$action"
        wait_until "$seconds" "$@" && return 0
    done
    return 1
}
not_maximized() { ! maximized; }
# The two presses are one double click only while their server times lie within the double-click
# time; xdotool sleeping between them under load must not turn them into two single clicks.
double_click_strip() { xdotool mousemove --window "$window" 500 15 click --repeat 2 --delay 60 1; }
try_until 10 double_click_strip maximized ||
    fail "a double click in the top strip left the window at $(geometry), not maximized ($(wm_state))"
wait_until 30 geometry_is 1440x900 || fail "the maximized window is $(geometry), not 1440x900"
sleep "$pause_between_double_clicks"
try_until 10 double_click_strip not_maximized ||
    fail "a second double click in the top strip left the window maximized ($(wm_state))"
wait_until 30 geometry_is 1280x800 || fail "a second double click in the top strip left the window at $(geometry), not restored"
position() { xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9,]*\).*/\1/p'; }
before=$(position)
sleep "$pause_between_double_clicks"
xdotool mousemove --window "$window" 600 15 mousedown 1
for _ in 1 2 3; do
    sleep 0.1
    xdotool mousemove_relative --sync 40 30
done
xdotool mouseup 1
moved() { [[ "$(position)" != "$before" ]]; }
wait_until 30 moved || fail "dragging the top strip did not move the window (still at $before)"
[[ "$(geometry)" == 1280x800 ]] || fail "dragging the top strip resized the window to $(geometry)"

# A quit request from the window manager while nothing is running ends the launcher at once.
close_window() { xdotool windowactivate --sync "$window" key alt+F4 2>/dev/null || true; }
launcher_gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
try_until 10 close_window launcher_gone || fail "the launcher was still running after the window was closed while idle"

echo "gtk_smoke: ok ($(grep -m1 '^probe-timing: ' "$log"))"
