# Shared by the window tests that play against a sandbox of their own (sourced first thing, after
# `set -euo pipefail`, with "$@" still the script's arguments <kavrel-launcher> <kavrel-sandbox>):
# re-runs the caller inside a private X server (gtk_display.sh, whose variables the caller sets), makes
# the window's session (gtk_session.sh) with nothing installed and a signed-in player, starts the
# sandbox and the launcher's window against it (gtk_sandbox.sh), and waits for the rendered page and
# the visible window. Sets what those set, and $window; everything it started ends at exit.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/gtk_display.sh"
source "$here/gtk_session.sh"
source "$here/gtk_sandbox.sh"

rm -rf "$instance"
# A signed-in player, stored where the launcher's sign-in would have stored the token.
auth="$home/Library/Application Support/Kavrel Games/Auth"
mkdir -p "$auth"
chmod 700 "$auth"
(umask 077 && "$sandbox" --state "$state" --issue-session Player_01 | tr -d '\n' >"$auth/social.session")

start_launcher KAVREL_SANDBOX_GAME_SECONDS=1
wait_for '^probe(-error)?: ' 60 "rendered page"
grep -q '^probe-error: ' "$log" && { cat "$log" >&2; fail "the page text could not be read"; }

window=$(xdotool search --sync --onlyvisible --pid "$launcher_pid" --name '^Kavrel Games$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled \"Kavrel Games\""
