# Shared by the window tests and the window's start-up benchmark (sourced inside the virtual display):
# a scratch folder removed at exit, a home of its own with exactly one pack installed (the main pack),
# openbox running, so minimize and maximize do something, and the bounded wait `wait_until`. Sets
# $scratch, $home, $wm_pid; the caller sets $launcher_pid to the launcher it starts, whose process group
# is ended at exit.
scratch=$(mktemp -d)
launcher_pid=
wm_pid=
# The launcher runs in a process group of its own, so its WebKit helper processes end with it.
stop_group() {
    [[ -n "$1" ]] || return 0
    kill -TERM -- "-$1" 2>/dev/null || return 0
    wait "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 -- "-$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
}
cleanup() {
    stop_group "$launcher_pid"
    if [[ -n "$wm_pid" ]]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# wait_until SECONDS COMMAND…: runs COMMAND every tenth of a second until it succeeds (status 0) or
# SECONDS have passed (status 1, for the caller's own message). On a loaded machine the window manager,
# the launcher and its page answer late, so every wait is a bounded poll for what they publish. When
# $launcher_pid names a launcher that has ended, the wait ends at once with fail (the caller's), unless
# that end is what COMMAND waits for.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        if [[ -n "${launcher_pid:-}" ]] && ! kill -0 "$launcher_pid" 2>/dev/null; then
            "$@" && return 0
            fail "the launcher exited"
        fi
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

home="$scratch/home"
instance="$home/Library/Application Support/Kavrel Games/Instances/kavrelgames-belqar"
mkdir -p "$instance"
echo '{"formatVersion": 1, "components": []}' >"$instance/mmc-pack.json"

# GTK's double-click time is a user setting; fix it so the window tests do not depend on the
# default, and make it generous, since a loaded machine may hold xdotool between two clicks.
# A press within twice that time after a double click counts as a triple click, so tests that
# double-click twice wait $pause_between_double_clicks seconds between the pairs.
mkdir -p "$home/.config/gtk-3.0"
printf '[Settings]\ngtk-double-click-time=1000\n' >"$home/.config/gtk-3.0/settings.ini"
pause_between_double_clicks=2.5
export XDG_CONFIG_HOME="$home/.config"

openbox >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
# A loaded machine takes its time over starting it, and without it activating a window fails. It is
# up once it publishes the desktops (its check window's name is no WM_NAME that xdotool could find).
openbox_up() { xdotool get_num_desktops >/dev/null 2>&1; }
wait_until 60 openbox_up || fail "openbox did not start within 60 s: $(cat "$scratch/openbox.log")"

