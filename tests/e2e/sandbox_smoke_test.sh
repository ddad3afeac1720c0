#!/usr/bin/env bash
# The sandbox on free ports in a temporary state folder: its stores serve what its metadata promises,
# the services check sessions and issue well-formed credentials, faults and counters work, the ping
# server echoes, its Java archive runs this machine's Java without the macOS-only options, and a
# restart keeps both the content and the players' sessions.
#   sandbox_smoke_test.sh KAVREL-SANDBOX
set -euo pipefail

sandbox=$1
work=$(mktemp -d)
state=$work/state
pid=""
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
equal() { [[ $1 == "$2" ]] || { echo "     expected [$2], got [$1]"; return 1; }; }
matches() { [[ $1 =~ $2 ]] || { echo "     [$1] does not match $2"; return 1; }; }
field() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" <<<"$2"; }

start() {
    rm -f "$state/ports.json"
    "$sandbox" --state "$state" --port 0 --ping-port 0 >"$work/sandbox.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        [[ -s $state/ports.json ]] && break
        kill -0 "$pid" 2>/dev/null || { cat "$work/sandbox.log"; exit 1; }
        sleep 0.1
    done
    [[ -s $state/ports.json ]] || { echo "the sandbox did not start"; cat "$work/sandbox.log"; exit 1; }
    port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$state/ports.json")
    ping_port=$(sed -n 's/.*"ping":\([0-9]*\).*/\1/p' "$state/ports.json")
}
stop() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
}

start
export CURL_CA_BUNDLE=$state/ca.pem
origin() { echo "https://$1:$port"; }
status_of() { curl -sS -o /dev/null -w '%{http_code}' "$@" || true; }
runtime=$state/resources/Runtime

# --- Public stores: what the metadata names is there, with the digest it names ------------------------
first_url=$(grep -m1 -o '"url": "[^"]*"' "$runtime/minecraft.json" | cut -d'"' -f4)
first_sha1=$(grep -m1 -A1 '"url"' "$runtime/minecraft.json" | grep -o '"sha1": "[^"]*"' | cut -d'"' -f4)
check "a library of minecraft.json is served under its URL with its SHA-1" \
    equal "$(curl -fsS "$first_url" | sha1sum | cut -c1-40)" "$first_sha1"
forge_line=$(grep -m1 -A1 'maven.minecraftforge.localhost' "$runtime/forge.json")
forge_url=$(grep -o 'https://[^"]*' <<<"$forge_line")
forge_sha1=$(grep -o '"sha1": "[^"]*"' <<<"$forge_line" | cut -d'"' -f4)
check "the runtime mirror holds a Forge library under its SHA-1" \
    equal "$(curl -fsS "$(origin kavrel.localhost)/kavrelgames/runtime-v1/$forge_sha1" | sha1sum | cut -c1-40)" "$forge_sha1"
mojang_sha1=$(grep -A1 '/com/mojang/' "$runtime/minecraft.json" | grep -m1 -o '"sha1": "[^"]*"' | cut -d'"' -f4)
check "the runtime mirror does not hold com.mojang libraries" \
    equal "$(status_of "$(origin kavrel.localhost)/kavrelgames/runtime-v1/$mojang_sha1")" 404
client_url=$(grep -o 'https://[^"]*/client.jar' "$runtime/minecraft.json")
curl -fsS -o "$work/client.jar" "$client_url"
check "the client jar carries the game's main class" \
    bash -c "unzip -l '$work/client.jar' | grep -q 'net/minecraft/client/main/Main.class'"

# --- Accounts and the credential ------------------------------------------------------------------------
token=$("$sandbox" --state "$state" --issue-session Tester_1)
check "--issue-session prints a 43-character URL-safe token" matches "$token" '^[A-Za-z0-9_-]{43}$'
launch=$(origin kavrel.localhost)/kavrelgames/auth/launch
check "launch without a session is refused with signin_required" \
    equal "$(curl -sS -X POST -H 'Content-Type: application/json' -d '{}' "$launch")" '{"error":"signin_required"}'
credential=$(curl -fsS -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{}' "$launch")
check "the credential names the player" equal "$(field name "$credential")" Tester_1
check "the credential's id is 32 lower-case hex digits" matches "$(field id "$credential")" '^[a-f0-9]{32}$'
check "the credential's access token is 43 URL-safe characters" \
    matches "$(field accessToken "$credential")" '^[A-Za-z0-9_-]{43}$'
check "the credential carries a mod lease of the required form" \
    matches "$(field modLease "$credential")" '^[A-Za-z0-9_-]{60,160}\.[A-Za-z0-9_-]{86}$'

# --- Private pack storage: token, digest, ranges, the mirror --------------------------------------------
archive=$(grep -m1 -A3 '"archive"' "$runtime/pack.json" | grep -o '"name": "[^"]*"' | cut -d'"' -f4)
archive_sha=$(grep -m1 -A3 '"archive"' "$runtime/pack.json" | grep -o '"sha256": "[^"]*"' | cut -d'"' -f4)
primary=$(origin kavrel.localhost)/kavrelgames/packs-private/$archive
mirror=$(origin mirror.kavrel.localhost)/kavrelgames/packs-private/$archive
bearer=(-H "Authorization: Bearer $token")
check "pack storage refuses a request without a session" equal "$(status_of "$primary")" 401
curl -fsS "${bearer[@]}" -o "$work/archive.zip" "$primary"
check "the release archive has the digest of pack.json" equal "$(sha256sum <"$work/archive.zip" | cut -c1-64)" "$archive_sha"
head -c 1000 "$work/archive.zip" >"$work/partial.zip"
check "a resumed download gets 206 and completes the file" \
    equal "$(curl -fsS "${bearer[@]}" -C - -o "$work/partial.zip" -w '%{http_code}' "$primary")" 206
check "the resumed file is whole" cmp -s "$work/partial.zip" "$work/archive.zip"

# --- Faults ---------------------------------------------------------------------------------------------
admin=$(origin admin.localhost)
curl -fsS -X POST -d '{"host":"kavrel.localhost","path":"/kavrelgames/packs-private/","kind":"status","status":503,"times":1}' \
    "$admin/faults" >/dev/null
check "a failing primary answers 503" equal "$(status_of "${bearer[@]}" "$primary")" 503
check "while its mirror serves" equal "$(status_of "${bearer[@]}" "$mirror")" 200
check "the fault was used up after one request" equal "$(status_of "${bearer[@]}" "$primary")" 200
curl -fsS -X POST -d '{"host":"kavrel.localhost","kind":"drop","afterBytes":100,"times":1}' "$admin/faults" >/dev/null
dropped=$(curl -sS "${bearer[@]}" -o "$work/dropped" -w '%{size_download}' "$primary" 2>/dev/null || true)
check "a dropped connection ends after the given bytes" equal "$dropped" 100
curl -fsS -X POST -d '{"host":"kavrel.localhost","kind":"status","status":429,"error":"rate_limited","times":1}' \
    "$admin/faults" >/dev/null
check "an error reply carries the given code" \
    equal "$(curl -sS -X POST -d '{}' "$(origin kavrel.localhost)/kavrelgames/auth/social/start")" '{"error":"rate_limited"}'
check "a malformed fault is refused" \
    equal "$(status_of -X POST -d '{"host":"kavrel.localhost","kind":"explode"}' "$admin/faults")" 400

# --- Counters -------------------------------------------------------------------------------------------
counters=$(curl -fsS "$admin/counters")
check "requests are counted per host and path" \
    grep -qF "\"kavrel.localhost /kavrelgames/packs-private/$archive\":6" <<<"$counters"
check "the mirror's requests are counted apart" \
    grep -qF "\"mirror.kavrel.localhost /kavrelgames/packs-private/$archive\":1" <<<"$counters"

# --- Region ping ----------------------------------------------------------------------------------------
exec 3<>"/dev/tcp/127.0.0.1/$ping_port"
printf '\x10\x00\xfb\x05\x09127.0.0.1\x63\xdd\x01\x01\x00\x09\x01\x01\x02\x03\x04\x05\x06\x07\x08' >&3
answer=$(timeout 5 od -An -v -tx1 <&3 | tr -d ' \n' || true)
exec 3<&-
check "the ping server echoes the ping after its status response" matches "$answer" '^.+0901010203040506070[8]$'

# --- The Java archive -----------------------------------------------------------------------------------
temurin=$(sed -n 's/.*"temurinArchive": "\([^"]*\)".*/\1/p' "$state/settings.json")
java_sha=$(sed -n 's/.*"javaArchiveSha256": "\([^"]*\)".*/\1/p' "$state/settings.json")
curl -fsS -o "$work/java.tar.gz" \
    "${temurin}releases/download/jdk-17.0.21.1%2B2/OpenJDK17U-jre_x64_mac_hotspot_17.0.21.1_2.tar.gz"
check "the Java archive has the digest the settings name" equal "$(sha256sum <"$work/java.tar.gz" | cut -c1-64)" "$java_sha"
mkdir "$work/java" "$work/game" "$work/tmp"
tar -xzf "$work/java.tar.gz" -C "$work/java"
java=$(echo "$work"/java/*/Contents/Home/bin/java)
check "its java runs this machine's Java without the macOS-only options" \
    bash -c "'$java' -XstartOnFirstThread '-Xdock:name=Kavrel Games | Belqar' -version >/dev/null 2>&1"
printf '%s\n' '"-XstartOnFirstThread"' '"-Xdock:name=Kavrel Games | Belqar"' '"-cp"' "\"$work/client.jar\"" \
    '"net.minecraft.client.main.Main"' '"--gameDir"' "\"$work/game\"" '"--accessToken"' '"secret-token-1"' >"$work/game.args"
game_output=$(TMPDIR=$work/tmp KAVREL_SANDBOX_GAME_SECONDS=0 "$java" "@$work/game.args" 2>&1) && game_status=0 || game_status=$?
check "the game stand-in started from an argument file ends with 0" equal "$game_status" 0
check "it reports its main class" grep -qF '[sandbox-game] started: net.minecraft.client.main.Main' <<<"$game_output"
check "it reports the access token by its length only" \
    bash -c "grep -qF '[14 characters]' <<<'$game_output' && ! grep -qF 'secret-token-1' <<<'$game_output'"
check "the filtered argument file is removed afterwards" equal "$(ls -A "$work/tmp")" ""
installer_url=$(grep -o 'https://[^"]*forge-1.20.1-47.4.28-installer.jar' "$runtime/forge.json")
curl -fsS -o "$work/installer.jar" "$installer_url"
mkdir "$work/empty-runtime"
"$java" -jar "$work/installer.jar" --installClient "$work/empty-runtime" --offline >"$work/installer.log" 2>&1 &&
    installer_status=0 || installer_status=$?
check "the Forge installer stand-in fails offline when its files are missing" equal "$installer_status" 1
check "and names what is missing" grep -qF 'offline and missing: versions/1.20.1/1.20.1.jar' "$work/installer.log"

# --- Sign-in pages, e-mail codes, revocation, bearer counts ---------------------------------------------
social=$(origin kavrel.localhost)/kavrelgames/auth/social
json=(-H 'Content-Type: application/json')
flow=$(curl -fsS -X POST "${json[@]}" -d '{"mode":"login"}' "$social/start")
flow_id=$(field id "$flow")
proof=$(field proof "$flow")
telegram=$(field telegramUrl "$flow")
check "a flow's Telegram link is a short link on the short-link host" \
    matches "$telegram" "^https://t\.localhost:$port/KavrelSandboxAuthBot\?start=$flow_id\$"
check "the Google-like page offers its form" grep -qF '<form method="post">' <<<"$(curl -fsS "$(field browserUrl "$flow")")"
check "the Telegram-like page offers its form" grep -qF '<form method="post">' <<<"$(curl -fsS "$telegram")"
check "a pickup before the page is completed is pending" equal \
    "$(curl -fsS -X POST "${json[@]}" -d "{\"id\":\"$flow_id\",\"proof\":\"$proof\"}" "$social/pickup")" '{"status":"pending"}'
curl -fsS -o /dev/null -d 'nickname=Tele_Gram' "$telegram"
picked=$(curl -fsS -X POST "${json[@]}" -d "{\"id\":\"$flow_id\",\"proof\":\"$proof\"}" "$social/pickup")
check "after the Telegram page the pickup completes for its nickname" \
    bash -c "[[ '$(field status "$picked")' == complete && '$(field nickname "$picked")' == Tele_Gram ]]"
tele_token=$(field session "$picked")
check "the session names the player" \
    equal "$(curl -fsS -H "Authorization: Bearer $tele_token" "$social/session")" '{"nickname":"Tele_Gram","providers":["telegram"]}'

flow=$(curl -fsS -X POST "${json[@]}" -d '{"mode":"login"}' "$social/start")
step() { curl -fsS -X POST "${json[@]}" -d "{\"id\":\"$(field id "$flow")\",\"proof\":\"$(field proof "$flow")\",$1}" "$social/$2"; }
step '"action":"send","email":"p@example.org","code":""' email >/dev/null
code=$(curl -fsS "$(origin admin.localhost)/mail" | grep -o '"code":"[0-9]*"' | tail -1 | cut -d'"' -f4)
check "the e-mail code is readable at /mail" matches "$code" '^[0-9]{6}$'
check "the code verifies" equal "$(step "\"action\":\"verify\",\"email\":\"p@example.org\",\"code\":\"$code\"" email)" '{"status":"verified"}'
check "the pickup then asks for a nickname" equal "$(step '"x":"1"' pickup)" '{"status":"nickname_required"}'
check "and completes with one" equal "$(field status "$(step '"nick":"Mail_Man"' pickup)")" complete

curl -fsS -X POST -d '{}' "$(origin admin.localhost)/counters/reset" >/dev/null
check "revoking a player ends their session" \
    equal "$(curl -fsS -X POST -d '{"nickname":"Tele_Gram"}' "$(origin admin.localhost)/sessions/revoke")" '{"ended":1}'
check "a revoked session is refused" \
    equal "$(status_of -H "Authorization: Bearer $tele_token" "$social/session")" 401
check "bearer tokens are counted per host and path" grep -qF '"kavrel.localhost /kavrelgames/auth/social/session":1' \
    <<<"$(curl -fsS "$(origin admin.localhost)/bearer")"

# --- A restart keeps the content and the sessions -------------------------------------------------------
stamp=$(stat -c %Y "$state/content/catalogue.json")
stop
start
check "the content is reused after a restart" equal "$(stat -c %Y "$state/content/catalogue.json")" "$stamp"
check "a session survives a restart" \
    equal "$(status_of -X POST "${bearer[@]}" -d '{}' "$(origin kavrel.localhost)/kavrelgames/auth/launch")" 200

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
