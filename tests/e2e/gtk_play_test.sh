#!/usr/bin/env bash
# The real GTK window plays Belqar against a sandbox of its own, under a virtual X display: a nickname
# is typed into the page's field and the play button clicked with real input events, the page posts
# "play", and once the launcher has sent "launching" the page shows the start; the game then ends.
#
# usage: gtk_play_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen while the page shows the start
set -euo pipefail

fail() {
    echo "gtk_play: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox> (got '${launcher}' '${sandbox}')"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")

# Re-run inside a private X server with a window manager.
if [[ -z "${KAVREL_PLAY_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool curl; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool curl)"
    done
    exec env KAVREL_PLAY_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
fi

scratch=$(mktemp -d)
state=$scratch/state
sandbox_pid=
launcher_pid=
wm_pid=
# The launcher runs in a process group of its own, so its WebKit helpers and the game end with it.
stop_group() {
    [[ -n "$1" ]] || return 0
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 -- "-$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
stop_one() {
    [[ -n "$1" ]] || return 0
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop_group "$launcher_pid"
    stop_one "$wm_pid"
    stop_one "$sandbox_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- the sandbox, on free ports ---------------------------------------------------------------------
mkdir -p "$state"
"$sandbox" --state "$state" --port 0 --ping-port 0 >"$scratch/sandbox.log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 600); do
    [[ -s $state/ports.json ]] && grep -q "\"pid\":$sandbox_pid[,}]" "$state/ports.json" && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$scratch/sandbox.log" >&2; fail "the sandbox ended at its start"; }
    sleep 0.1
done
port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
[[ -n $port ]] || { cat "$scratch/sandbox.log" >&2; fail "the sandbox did not come up"; }
admin() { curl -fsS --max-time 10 --cacert "$state/ca.pem" "$@"; }

# A signed-in player, stored where the launcher's sign-in would have stored the token.
home=$scratch/home
auth="$home/Library/Application Support/Kavrel Games/Auth"
mkdir -p "$auth"
chmod 700 "$auth"
(umask 077 && "$sandbox" --state "$state" --issue-session Player_01 | tr -d '\n' >"$auth/social.session")

openbox >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do
    xdotool search --name '^Openbox$' >/dev/null 2>&1 && break
    sleep 0.1
done

# --- the window -------------------------------------------------------------------------------------
log=$scratch/launcher.log
HOME="$home" XDG_CACHE_HOME="$home/.cache" KAVREL_GTK_PROBE=1 KAVREL_SANDBOX_GAME_SECONDS=1 \
    KAVREL_SETTINGS="$state/settings.json" CURL_CA_BUNDLE="$state/ca.pem" \
    setsid "$launcher" --resources "$state/resources" >"$scratch/stdout.log" 2>"$log" &
launcher_pid=$!

# wait_for PATTERN SECONDS WHAT: a line of the probe's report on standard error.
wait_for() {
    local deadline=$((SECONDS + $2))
    until grep -qE "$1" "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited while waiting for $3"; }
        ((SECONDS < deadline)) || { cat "$log" >&2; fail "no $3 within $2 s"; }
        sleep 0.2
    done
}
wait_for '^probe(-error)?: ' 60 "rendered page"
grep -q '^probe-error: ' "$log" && { cat "$log" >&2; fail "the page text could not be read"; }
first=$(grep -m1 '^probe: ' "$log")
[[ $first == *"Не установлена"* ]] || fail "the page does not show Belqar as not installed: $first"

window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
if [[ -n "${KAVREL_PLAY_LAYOUT:-}" ]]; then import -window root "$KAVREL_PLAY_LAYOUT"; fi

# --- a nickname and the play button, by real input ---------------------------------------------------
# Positions in the 1280 × 800 window: the nickname field and the play button share the launch row.
nick_at=(540 713)
play_at=(1110 713)
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" "${nick_at[@]}" click 1
sleep 0.2
xdotool type --delay 40 Player_01
sleep 0.2
xdotool mousemove --window "$window" "${play_at[@]}" click 1
wait_for '^page-message: play$' 10 "\"play\" from the page (nickname field at ${nick_at[*]}, play button at ${play_at[*]})"

# The page's text after "launching" and after "gameEnded" (the probe reads it once each has run).
wait_for '^probe: .*Запускаем Belqar' 120 "page text announcing the start"
if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_play: screenshot in $KAVREL_SCREENSHOT"
fi
wait_for '^probe: .*Игра завершена' 60 "page text after the game's end"
ended=$(grep '^probe: .*Игра завершена' "$log" | tail -n1)
[[ $ended != *"Не получилось"* ]] || fail "the page shows an error: $ended"
# Belqar now reads as installed; the other two packs still do not.
[[ $ended == *"Установлена"* ]] || fail "the page does not show Belqar as installed after its start: $ended"

counters=$(admin "https://admin.localhost:$port/counters")
[[ $counters == *'"kavrel.localhost /kavrelgames/auth/launch":1'* ]] ||
    fail "the sandbox issued no game credential: $counters"
[[ $counters == *'"kavrel.localhost /kavrelgames/packs-private/Belqar-'* ]] ||
    fail "the Belqar archive was not fetched from the sandbox: $counters"

echo "gtk_play: ok (page text after the start: ${ended:7:160}…)"
