#!/usr/bin/env bash
# The real GTK window plays a personal instance against a sandbox of its own, under a virtual X display:
# with real input events the personal screen is opened, an instance created in its dialog and started;
# the page posts "profile" and "personal-play", the engine fetches the version from the sandbox's
# stores and the game stand-in runs in the instance's folder until it ends.
#
# usage: gtk_personal_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen once the game has ended
set -euo pipefail
test_name=gtk_personal
display_flag=KAVREL_PERSONAL_DISPLAY
source "$(dirname "${BASH_SOURCE[0]}")/gtk_sandbox_session.sh"

# --- the personal screen, a new instance and its start, by real input --------------------------------
# Positions in the 1280 × 800 window (see docs/screenshots/page/personal-*-1280.png).
nav_at=(117 226)
create_at=(333 170)
play_at=(966 240)
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" "${nav_at[@]}" click 1
sleep 0.3
xdotool mousemove --window "$window" "${create_at[@]}" click 1
sleep 0.5
# The dialog puts the focus in the name field; Return confirms it.
xdotool type --delay 40 "Window test"
xdotool key Return
wait_for '^page-message: profile$' 10 "\"profile\" from the page (new instance button at ${create_at[*]})"
sleep 0.3
xdotool mousemove --window "$window" "${play_at[@]}" click 1
wait_for '^page-message: personal-play$' 10 "\"personal-play\" from the page (play button at ${play_at[*]})"

personal="$home/Library/Application Support/Kavrel Games/Personal"
game_log="$personal/profiles/Window test/personal-game.log"
deadline=$((SECONDS + 120))
until [[ -f $game_log ]] && grep -q 'stopping after' "$game_log"; do
    kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited during the personal start"; }
    if ((SECONDS >= deadline)); then
        cat "$personal/engine.log" >&2 2>/dev/null || true
        fail "the personal game did not run to its end within 120 s"
    fi
    sleep 0.3
done
grep -q -- '--gameDir' "$game_log" || fail "the game was not given its folder: $(head -20 "$game_log")"
sleep 1.5
if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_personal: screenshot in $KAVREL_SCREENSHOT"
fi

counters=$(admin "https://admin.localhost:$port/counters")
[[ $counters == *'"piston-meta.mojang.localhost /mc/game/version_manifest_v2.json":1'* ]] ||
    fail "the engine did not read the version manifest from the sandbox: $counters"
[[ $counters == *'"github.localhost /adoptium/temurin17-binaries/releases/download/sandbox/'* ]] ||
    fail "the personal Java was not fetched from the sandbox: $counters"

echo "gtk_personal: ok"
