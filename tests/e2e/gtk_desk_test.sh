#!/usr/bin/env bash
# «Центр Kavrel» in the real GTK window against a sandbox of its own, under a virtual X display, with
# real clicks and typing only: the centre is opened from the play screen's sidebar, the disk and memory
# check answers, the regions are measured against the sandbox's status server, the library is moved
# through the real folder chooser (then checked on disk: copied file by file, named by the location
# file, the old instance in the scratch home's Trash), the launch log is scanned in its new place, and
# a video picked in the page's file input is saved through the real save panel. A probe script
# (development builds only) tells where the controls are; the host's probe reports the page's text
# after every answer of the centre.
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
mkdir -p "$game/mods" "$game/saves/World One/region"
printf 'fov:0.25\nlang:ru_ru\n' >"$game/options.txt"
head -c 300000 /dev/urandom >"$game/mods/kavrel-extra.jar"
head -c 70000 /dev/urandom >"$game/saves/World One/region/r.0.0.mca"
printf '[main/ERROR]: java.lang.OutOfMemoryError: Java heap space\n' >"$instance/kavrelgames-launch.log"
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(sums "$instance")

# The Trash is the scratch home's; the file dialogs keep their settings in memory, not in dconf.
start_launcher KAVREL_GTK_PROBE_SCRIPT="$here/desk_probe.js" XDG_DATA_HOME="$home/.local/share" \
    GSETTINGS_BACKEND=memory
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
# The file dialogs are windows of the launcher's own that were not there before the click (the
# launcher keeps other, untitled windows mapped). expect_dialog notes the windows there are;
# find_dialog [TITLE] then puts a new visible one (with that title) in $dialog, once the window
# manager has taken it on (before that, activating it waits in vain).
launcher_windows() { xdotool search --onlyvisible --pid "$launcher_pid" '' 2>/dev/null || true; }
known=
dialog=
expect_dialog() { known=$(launcher_windows); }
find_dialog() {
    local w
    for w in $(launcher_windows); do
        grep -qx "$w" <<<"$known" && continue
        [[ -z ${1:-} || "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1" ]] || continue
        xdotool get_desktop_for_window "$w" >/dev/null 2>&1 || continue
        dialog=$w
        return 0
    done
    return 1
}
dialog_gone() { ! launcher_windows | grep -qx "$dialog"; }
# type_path KEY PATH: KEY opens the dialog's location field (ctrl+l) or selects the whole name in a
# save panel's name field (ctrl+a), which takes a whole path too; then PATH is typed and the dialog's
# default button, which closes it, pressed.
type_path() {
    xdotool windowactivate --sync "$dialog" key "$1"
    sleep 0.3
    xdotool type --delay 20 "$2"
    sleep 0.3
    xdotool key Return
    wait_until 30 dialog_gone || fail "the dialog stayed open after '$2' was typed and confirmed"
}
mark=$(lines)
requests=$(desk_requests)
expect_dialog
click choose-folder
wait_until 10 asked "$requests" || fail "\"Выбрать папку…\" at ${at[*]} sent no desk request"
chooser_title="Папка для библиотеки игр"
wait_until 30 find_dialog "$chooser_title" || fail "no window titled \"$chooser_title\" after \"Выбрать папку…\""
# A typed folder opens in the chooser, and its default button chooses the folder it shows.
type_path ctrl+l "$disk/"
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

# --- a video: picked in the page's file input, saved through the save panel --------------------------------
clip="$scratch/clips/clip.webm"
saved="$scratch/exports/clip copy.webm"
mkdir -p "$(dirname "$clip")" "$(dirname "$saved")"
head -c 5000 /dev/urandom >"$clip"
click tab-video
pickers=$(grep -c '^probe-file-chooser: ' "$log" || true)
picker_shown() { (($(grep -c '^probe-file-chooser: ' "$log" || true) > pickers)); }
expect_dialog
click video-file
wait_until 15 picker_shown || fail "clicking the video input at ${at[*]} showed no file chooser"
filter=$(grep '^probe-file-chooser: ' "$log" | tail -n1)
[[ $filter == "probe-file-chooser: *.mp4,*.webm multiple=0" ]] || fail "the video input's chooser offers '$filter'"
wait_until 30 find_dialog || fail "no file chooser window for the video input"
type_path ctrl+l "$clip"
mark=$(lines)
requests=$(desk_requests)
expect_dialog
click save-video
wait_until 10 asked "$requests" || fail "\"Сохранить как…\" at ${at[*]} sent no desk request"
wait_until 30 find_dialog || fail "no save panel after \"Сохранить как…\""
type_path ctrl+a "$saved"
wait_until 60 answered "$mark" 'Видео сохранено' || fail "the page never showed the video saved"
cmp -s "$clip" "$saved" || fail "the saved video differs from the one picked (saved: $(ls -la "$saved" 2>&1))"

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
