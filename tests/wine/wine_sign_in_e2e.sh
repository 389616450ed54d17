#!/usr/bin/env bash
# Quillpost.exe's first run under Wine: no settings file, a file sent to it,
# and the window asks for the account in its edit controls. A wrong password
# leaves nothing behind; the right one, typed after Enter failed, signs in
# against the service emulator, publishes the file and keeps the account in
# the settings file beside the executable.
#
# usage: wine_sign_in_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine-sign-in-XXXXXX)
app_pid= emulator_pid=
cleanup() {
  for pid in $app_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && iconv -f GBK -t UTF-8 "$work/stderr" | sed 's/^/  Quillpost: /' >&2
  exit 1
}

export DISPLAY=$("$wine_run" --display)
mkdir -p "$work/run"
cp "$exe" "$work/run/Quillpost.exe"

user=amin password='p&ss+=% 1'
serve_emulator "$work/ready" "$emulator" --account "$user:$password" --log "$work/requests"
origin() { origin_in "$work/ready" "$1"; }
export QUILLPOST_TEST_TIMEOUT_SECONDS=20
sign_ins() { grep -c '"method": *"POST", *"target": *"/account\.php"' "$work/requests" || true; }
any_sign_in() { [ "$(sign_ins)" -ge 1 ]; }

upload="$work/a.txt"
head -c 3000 /dev/urandom >"$upload"
settings="$work/run/设置.ini"

"$wine_run" "$(windows_path "$work/run/Quillpost.exe")" "$(windows_path "$upload")" \
  >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
until_ok 120 window_named 我 || fail "no window 我"
window=$(window_named 我)

# A point of the form (461 wide), in the window grown from it: the fields'
# and 登录's centres.
click_form() {
  local width
  width=$(xwininfo -id "$window" | sed -n 's/^ *Width: //p')
  xdotool mousemove --window "$window" $(($1 * width / 461)) $(($2 * width / 461)) click 1
}
type_into() {
  click_form "$1" 35
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 30 "$2"
}
xdotool windowfocus --sync "$window" || true
type_into 119 "$user"
type_into 280 wrong
xdotool key Return
until_ok 60 any_sign_in || fail "no sign-in was sent"
sleep 3
tries=$(sign_ins)
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after a wrong password"
[ ! -e "$settings" ] || fail "a wrong password wrote the settings file: $(cat "$settings")"

type_into 280 "$password"
click_form 382 35
until_ok 120 bash -c "! kill -0 $app_pid" || fail "the upload after the sign-in did not end"
rc=0
wait "$app_pid" || rc=$?
app_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the sign-in"
[ "$(sign_ins)" = $((tries + 1)) ] || fail "$(sign_ins) sign-ins sent, not $((tries + 1))"
grep -q '"origin": *"upload", *"method": *"POST"' "$work/requests" || fail "nothing was uploaded"
content=$(tr -d '\r' <"$settings")
grep -qxF "username=$user" <<<"$content" || fail "no username kept: $content"
grep -qxF "password=$password" <<<"$content" || fail "no password kept: $content"
grep -qx "cookies=phpdisk_info=.*" <<<"$content" || fail "no session kept: $content"
! iconv -f GBK -t UTF-8 "$work/stderr" | grep -qF "$password" || fail "the password was printed"
echo "wine sign-in e2e: ok"
