#!/usr/bin/env bash
# «Центр Kavrel» in the real GTK window against a sandbox of its own, under a virtual X display, with
# real clicks only: the centre is opened from the play screen's sidebar, the disk and memory check
# answers, the regions are measured against the sandbox's status server, the library is moved through
# the real folder chooser (then checked on disk: copied file by file, named by the location file, the
# old instance in the scratch home's Trash), and the launch log is scanned in its new place. A probe
# script (development builds only) tells where the controls are; the host's probe reports the page's
# text after every answer of the centre.
#
# usage: gtk_desk_test.sh <kavrel-launcher> <kavrel-sandbox>
#   KAVREL_SCREENSHOT=<file.png>  also photograph the screen with the centre's check shown
set -euo pipefail
test_name=gtk_desk
display_flag=KAVREL_DESK_DISPLAY
extra_tools=curl
fail_log_lines=40
source "$(dirname "${BASH_SOURCE[0]}")/gtk_display.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/gtk_session.sh"
source "$here/gtk_sandbox.sh"

# --- an installed Belqar with a little of everything a player's instance holds ---------------------
storage="$home/Library/Application Support/Kavrel Games"
game="$instance/.minecraft"
mkdir -p "$game/mods" "$game/saves/World One/region" "$game/kv-replays"
printf 'fov:0.25\nlang:ru_ru\n' >"$game/options.txt"
head -c 300000 /dev/urandom >"$game/mods/kavrel-extra.jar"
head -c 70000 /dev/urandom >"$game/saves/World One/region/r.0.0.mca"
printf '[main/ERROR]: java.lang.OutOfMemoryError: Java heap space\n' >"$instance/kavrelgames-launch.log"
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(sums "$instance")

start_launcher KAVREL_GTK_PROBE_SCRIPT="$here/desk_probe.js"
wait_for '^probe(-error)?: ' 60 "rendered page"
grep -q '^probe-error: ' "$log" && fail "the page text could not be read"
window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
xdotool windowactivate --sync "$window"

# --- where the controls are, and clicks on them ---------------------------------------------------
# locate NAME: the probe script's latest position of control NAME in $at. The page lays a screen out
# after it was shown and its answer has come, so F8 is pressed again until the control is reported.
at=()
located() { (($(grep -c "^page-message: probe-at-$1-" "$log" || true) > $2)); }
locate() {
    local seen deadline=$((SECONDS + 30))
    seen=$(grep -c "^page-message: probe-at-$1-" "$log" || true)
    until located "$1" "$seen"; do
        ((SECONDS < deadline)) || fail "the probe never reported \"$1\" as visible"
        xdotool windowactivate --sync "$window" key F8
        wait_until 2 located "$1" "$seen" || true
    done
    local line
    line=$(grep "^page-message: probe-at-$1-" "$log" | tail -n1)
    line=${line#page-message: probe-at-"$1"-}
    at=("${line%-*}" "${line#*-}")
}
click() {
    locate "$1"
    xdotool mousemove --window "$window" "${at[@]}" click 1
}
# A desk request and its answer, seen in the page: the page text the probe reads after the answer.
desk_requests() { grep -c '^page-message: desk$' "$log" || true; }
asked() { (($(desk_requests) > $1)); }
# answered MARK PATTERN: a page text read after line MARK of the log matches PATTERN.
answered() { tail -n +"$(($1 + 1))" "$log" | grep -qE "^probe: .*$2"; }
lines() { wc -l <"$log"; }
# click_for NAME PATTERN WHAT: clicks NAME, which sends a desk request, and waits for the page to
# show PATTERN after its answer.
click_for() {
    local mark requests
    mark=$(lines)
    requests=$(desk_requests)
    click "$1"
    wait_until 10 asked "$requests" || fail "clicking \"$1\" at ${at[*]} sent no desk request"
    wait_until 60 answered "$mark" "$2" || fail "no page text showing $3 after \"$1\""
    page=$(tail -n +"$((mark + 1))" "$log" | grep -E "^probe: .*$2" | tail -n1)
}

# --- the centre from the play screen; its check runs when it is first shown -----------------------
first=$(grep -m1 '^probe: ' "$log")
[[ $first == *"Установлена"* ]] || fail "the play screen does not show Belqar installed: $first"
click_for nav-desk 'Свободно на диске' "the disk and memory check"
[[ $page == *"Центр Kavrel"* && $page == *"Нужно для игры"* && $page == *"установлен"* ]] ||
    fail "the check's answer is not on the page: ${page:0:600}"
[[ $page != *"не установлен"* ]] || fail "the check calls the installed Belqar not installed: ${page:0:600}"
[[ $page == *"Всё готово к игре."* || $page == *"Есть что поправить:"* ]] ||
    fail "the check gave no verdict: ${page:0:600}"
click_for check-again 'Свободно на диске' "the check asked again"

# --- the regions, against the sandbox's status server, which answers after a set delay -----------------
delay=150
admin -X POST --data "{\"delayMs\": $delay}" "https://admin.localhost:$port/ping" >/dev/null
click tab-net
click_for measure 'Лучше всего играть на сервере' "the regions' latency"
for region in Москва Азия; do
    [[ $page =~ $region[^0-9]{1,12}([0-9]+)[^0-9]{1,4}мс ]] || fail "the page shows no latency for $region: ${page:0:600}"
    ((BASH_REMATCH[1] >= delay && BASH_REMATCH[1] < 5000)) ||
        fail "$region's latency reads ${BASH_REMATCH[1]} ms, not the status server's $delay ms or a little more"
done
admin -X POST --data '{"delayMs": 0}' "https://admin.localhost:$port/ping" >/dev/null
counters=$(admin "https://admin.localhost:$port/counters")
[[ $counters == *'"ping /status":'* ]] || fail "the sandbox's status server saw no connection: $counters"

# --- the library, through the real folder chooser --------------------------------------------------------
disk="$scratch/second disk"
mkdir -p "$disk"
click tab-library
# The chooser is a dialog window of the launcher's own, titled by the centre.
chooser_title="Папка для библиотеки игр"
chooser=
find_chooser() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$launcher_pid" '' 2>/dev/null); do
        [[ $w != "$window" && "$(xdotool getwindowname "$w" 2>/dev/null)" == "$chooser_title" ]] || continue
        chooser=$w
        return 0
    done
    return 1
}
chooser_gone() { ! find_chooser; }
mark=$(lines)
requests=$(desk_requests)
click choose-folder
wait_until 10 asked "$requests" || fail "\"Выбрать папку…\" at ${at[*]} sent no desk request"
wait_until 30 find_chooser || fail "no window titled \"$chooser_title\" after \"Выбрать папку…\""
# The location field takes a typed path; the chooser then opens that folder, and the dialog's
# default button chooses the folder it shows.
xdotool windowactivate --sync "$chooser" key ctrl+l
sleep 0.3
xdotool type --delay 20 "$disk/"
sleep 0.3
xdotool key Return
wait_until 30 chooser_gone || fail "the folder chooser stayed open after the path was typed and confirmed"
wait_until 120 answered "$mark" 'Библиотека перенесена' || fail "the page never showed the library moved"

library="$(realpath "$disk")/Kavrel Games Library"
moved="$library/kavrelgames-belqar"
[[ -d $moved ]] || fail "no instance at $moved: $(ls -la "$disk" 2>&1)"
[[ "$(sums "$moved")" == "$before" ]] || fail "the moved instance differs from the old one"
[[ "$(cat "$storage/library-location")" == "$library" ]] ||
    fail "the location file names '$(cat "$storage/library-location" 2>&1)', not '$library'"
[[ ! -e $instance ]] || fail "the old instance is still at $instance"
trashed="$home/.local/share/Trash/files/kavrelgames-belqar"
[[ -d $trashed && "$(sums "$trashed")" == "$before" ]] || fail "the old instance is not in the Trash at $trashed"
grep -q "^Path=.*kavrelgames-belqar$" "$home/.local/share/Trash/info/kavrelgames-belqar.trashinfo" ||
    fail "the Trash does not record where the old instance was"

# --- the launch log, read from the library's new place -------------------------------------------------
mark=$(lines)
requests=$(desk_requests)
click tab-logs
wait_until 10 asked "$requests" || fail "the log tab sent no desk request"
wait_until 60 answered "$mark" 'Игре не хватило памяти' || fail "the log scan did not find the moved log's failure"

# --- the check again, now measuring the new library ------------------------------------------------------
click tab-check
click_for check-again 'Свободно на диске' "the check after the move"
[[ $page != *"не установлен"* ]] || fail "the check no longer finds Belqar after the move: ${page:0:600}"
if [[ -n "${KAVREL_SCREENSHOT:-}" ]]; then
    command -v import >/dev/null || fail "'import' is not installed (package: imagemagick)"
    import -window root "$KAVREL_SCREENSHOT" || fail "the screenshot could not be taken"
    echo "gtk_desk: screenshot in $KAVREL_SCREENSHOT"
fi
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended during the test"
echo "gtk_desk: ok"
