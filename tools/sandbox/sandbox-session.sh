# Shared by run-headless.sh and run-window.sh (sourced): makes sure the sandbox runs (state in
# $state, its log in sandbox.log there) and stores a session for $nick where the launcher keeps it,
# under the sandbox's own home ($state/home). Expects $sandbox, $state, $nick; sets $port and $home.

running_port() {
    [[ -f $state/ports.json ]] || return 1
    local pid known
    pid=$(sed -n 's/.*"pid":\([0-9]*\).*/\1/p' "$state/ports.json")
    known=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
    [[ -n $pid && -n $known ]] && kill -0 "$pid" 2>/dev/null || return 1
    curl -fsS --cacert "$state/ca.pem" "https://admin.localhost:$known/health" >/dev/null 2>&1 || return 1
    echo "$known"
}

if ! port=$(running_port); then
    port=${KAVREL_SANDBOX_PORT:-8443}
    echo "sandbox: starting the sandbox on port $port (log: $state/sandbox.log)"
    nohup "$sandbox" --state "$state" --port "$port" ${KAVREL_SANDBOX_PING_PORT:+--ping-port "$KAVREL_SANDBOX_PING_PORT"} \
        >"$state/sandbox.log" 2>&1 &
    for _ in $(seq 1 300); do
        if port=$(running_port); then break; fi
        if ! kill -0 $! 2>/dev/null; then cat "$state/sandbox.log" >&2; exit 1; fi
        sleep 0.1
    done
    port=$(running_port) || { echo "sandbox: it did not come up" >&2; cat "$state/sandbox.log" >&2; exit 1; }
fi
echo "sandbox: on https://<host>.localhost:$port"

# The session token, where the launcher's sign-in would have stored it: private file, private folder.
home=$state/home
auth="$home/Library/Application Support/Kavrel Games/Auth"
mkdir -p "$auth"
chmod 700 "$auth"
token=$("$sandbox" --state "$state" --issue-session "$nick")
(umask 077 && printf '%s' "$token" >"$auth/.social.session.new")
mv -f "$auth/.social.session.new" "$auth/social.session"
chmod 600 "$auth/social.session"

