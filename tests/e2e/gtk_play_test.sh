#!/usr/bin/env bash
# The real GTK window plays Belqar against a sandbox of its own, under a virtual X display: a nickname
# is typed into the page's field and the play button clicked with real input events, the page posts
# "play", and once the launcher has sent "launching" the page shows the start; the game then ends.
#
# usage: gtk_play_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen while the page shows the start
set -euo pipefail
test_name=gtk_play
display_flag=KAVREL_PLAY_DISPLAY
source "$(dirname "${BASH_SOURCE[0]}")/gtk_sandbox_session.sh"
first=$(grep -m1 '^probe: ' "$log")
[[ $first == *"Не установлена"* ]] || fail "the page does not show Belqar as not installed: $first"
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
