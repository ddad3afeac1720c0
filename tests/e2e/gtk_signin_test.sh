#!/usr/bin/env bash
# A new player signs in and plays in the real GTK window, against a sandbox of its own under a virtual
# X display: "Войти" and Google are clicked with real input, the launcher hands the sandbox's sign-in
# page to the desktop's browser (here a recorder the desktop's https handler points at), headless
# Chromium completes that page, the page's polling picks the session up and shows the player, and
# Belqar is started and ends. The session token must stay out of the launcher's output and out of
# every process's arguments and environment throughout.
#
# usage: gtk_signin_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen once the page shows the player signed in
set -euo pipefail

fail() {
    echo "gtk_signin: FAIL: $*" >&2
    exit 1
}

launcher=${1:-}
sandbox=${2:-}
[[ -n "$launcher" && -x "$launcher" && -n "$sandbox" && -x "$sandbox" ]] ||
    fail "usage: $0 <kavrel-launcher> <kavrel-sandbox> (got '${launcher}' '${sandbox}')"
launcher=$(realpath "$launcher")
sandbox=$(realpath "$sandbox")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Re-run inside a private X server with a window manager.
if [[ -z "${KAVREL_SIGNIN_DISPLAY:-}" ]]; then
    for tool in xvfb-run xauth openbox xdotool curl node pgrep; do
        command -v "$tool" >/dev/null ||
            fail "'$tool' is not installed (packages: xvfb xauth openbox xdotool curl nodejs procps)"
    done
    [[ -d $here/../page/node_modules/playwright-core ]] || fail "run tests/page/install.sh first"
    exec env KAVREL_SIGNIN_DISPLAY=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$launcher" "$sandbox"
fi

source "$here/gtk_session.sh"
source "$here/gtk_sandbox.sh"
# A new player has nothing installed yet: the start installs Belqar from the sandbox.
rm -rf "$instance"
nick=Player_01

# --- the desktop's browser ---------------------------------------------------------------------------
# The GTK host opens links with g_app_info_launch_default_for_uri, which takes the default handler of
# x-scheme-handler/https from mimeapps.list (XDG_CONFIG_HOME first) and runs that desktop entry's Exec;
# xdg-open and $BROWSER are not consulted. The entry here runs a recorder instead of a browser.
opened=$scratch/opened-urls
applications=$home/.local/share/applications
mkdir -p "$applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$scratch/record-url"
chmod +x "$scratch/record-url"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
    "$scratch/record-url" >"$applications/kavrel-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/https=kavrel-test-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# --- signed out, "Войти" and Google by real input ------------------------------------------------------
start_launcher XDG_DATA_HOME="$home/.local/share" KAVREL_SANDBOX_GAME_SECONDS=3
wait_for '^probe(-error)?: ' 60 "rendered page"
grep -q '^probe-error: ' "$log" && { cat "$log" >&2; fail "the page text could not be read"; }
# Nothing reads as installed yet ("Установлена" with a capital letter is only ever an installed pack).
first=$(grep -m1 '^probe: ' "$log")
[[ $first != *"Установлена"* ]] || fail "a pack reads as installed before any start: $first"
window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
xdotool windowactivate --sync "$window"

# Positions in the 1280 × 800 window (see docs/screenshots/page/account-providers-1280.png).
signin_at=(117 704)
google_at=(640 396)
nick_at=(540 713)
play_at=(1110 713)
# Until the launcher's restore has found no session, the account area shows no "Войти" yet.
wait_for '^page-message: social-ready$' 30 "\"social-ready\" from the page"
# click_until MESSAGE WHAT X Y: a click at X,Y every 1.5 s, for up to 30 s, until the page posts
# MESSAGE; WHAT says what went wrong otherwise.
click_until() {
    local message=$1 what=$2 deadline=$((SECONDS + 30))
    shift 2
    until grep -qx "page-message: $message" "$log"; do
        kill -0 "$launcher_pid" 2>/dev/null || { cat "$log" >&2; fail "the launcher exited before the sign-in"; }
        ((SECONDS < deadline)) || { cat "$log" >&2; fail "$what"; }
        xdotool mousemove --window "$window" "$@" click 1
        sleep 1.5
    done
}
click_until social-start "\"Войти\" at ${signin_at[*]} started no sign-in" "${signin_at[@]}"
# The providers appear once the service has answered "social-start"; a press before that lands on
# the dialogue's waiting step and does nothing.
click_until social-open "Google at ${google_at[*]} opened nothing" "${google_at[@]}"

deadline=$((SECONDS + 20))
until [[ -s $opened ]]; do
    ((SECONDS < deadline)) || { cat "$log" >&2; fail "the desktop's https handler was never run"; }
    sleep 0.2
done
url=$(head -n1 "$opened")
[[ $url == "https://kavrel.localhost:$port/kavrelgames/auth/social/browser?flow="*"&provider=google" ]] ||
    fail "the browser was sent somewhere else: $url"

# --- the player's part in the browser, then the launcher's polling -------------------------------------
node "$here/complete_signin.mjs" "$url" "$nick" || fail "the sign-in page could not be completed"
# The fresh sign-in names the player; the restore the page asks for after it adds the provider.
wait_for '^probe: .*через Google' 60 "page text naming the signed-in player and the provider"
signed=$(grep '^probe: .*через Google' "$log" | tail -n1)
for expected in "$nick" "Выйти"; do
    [[ $signed == *"$expected"* ]] || fail "the signed-in page lacks \"$expected\": $signed"
done
[[ $signed != *"Войди, чтобы играть"* ]] || fail "the account area still asks to sign in: $signed"
if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_signin: screenshot in $KAVREL_SCREENSHOT"
fi

session="$home/Library/Application Support/Kavrel Games/Auth/social.session"
[[ -s $session ]] || fail "no session was stored"
[[ $(stat -c %a "$session") == 600 && $(stat -c %a "$(dirname "$session")") == 700 ]] ||
    fail "the stored session is readable by others: $(stat -c '%a %n' "$session" "$(dirname "$session")")"
token=$(tr -d '\n' <"$session")
((${#token} >= 20)) || fail "the stored session is too short to be a token"
# grep reads the token from a file, so the search itself never puts it on an argument vector.
pattern=$scratch/token.pattern
printf '%s\n' "$token" >"$pattern"

# Every process's arguments and environment, sampled until the game has ended; the game's Java
# processes (in the launcher's process group) are recorded too, so the sampling is known to have
# covered the start. The sampling also ends with this script, however it ends.
sample() {
    while [[ ! -e $scratch/sample.stop ]] && kill -0 $$ 2>/dev/null; do
        grep -lF -f "$pattern" /proc/[0-9]*/cmdline /proc/[0-9]*/environ 2>/dev/null >>"$scratch/token-seen" || true
        for pid in $(pgrep -g "$launcher_pid" java || true); do
            tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" >>"$scratch/game-seen" && echo >>"$scratch/game-seen"
        done
        sleep 0.1
    done
}
sample &
sampler_pid=$!

# --- play ---------------------------------------------------------------------------------------------
xdotool mousemove --window "$window" "${nick_at[@]}" click 1
sleep 0.2
xdotool type --delay 40 "$nick"
sleep 0.2
xdotool mousemove --window "$window" "${play_at[@]}" click 1
wait_for '^page-message: play$' 10 "\"play\" from the page (play button at ${play_at[*]})"
wait_for '^probe: .*Запускаем Belqar' 120 "page text announcing the start"
wait_for '^probe: .*Игра завершена' 60 "page text after the game's end"
ended=$(grep '^probe: .*Игра завершена' "$log" | tail -n1)
[[ $ended != *"Не получилось"* ]] || fail "the page shows an error: $ended"
[[ $ended == *"Установлена"* ]] || fail "the page does not show Belqar as installed after its start: $ended"
touch "$scratch/sample.stop"
wait "$sampler_pid"

[[ -s $scratch/game-seen ]] || fail "the sampling never saw the game's Java running"
[[ ! -s $scratch/token-seen ]] || fail "the session token was in: $(sort -u "$scratch/token-seen" | tr '\n' ' ')"
! grep -qF -f "$pattern" "$log" "$scratch/stdout.log" || fail "the launcher wrote the session token to its output"
! grep -qF -f "$pattern" "$opened" || fail "the session token was handed to the browser"
counters=$(admin "https://admin.localhost:$port/counters")
[[ $counters == *'"kavrel.localhost /kavrelgames/auth/launch":1'* ]] ||
    fail "the sandbox issued no game credential: $counters"

echo "gtk_signin: ok (signed in as $nick through Google, then played; $(wc -l <"$scratch/game-seen") samples" \
    "of the game's Java held no token; page text after the end: ${ended:7:120}…)"
