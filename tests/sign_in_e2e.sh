#!/usr/bin/env bash
# The first run on a display of its own: no settings file, a file sent to
# the program, and the window asks for the account. A wrong password leaves
# the settings file as it was and the window waiting; the right one signs in
# against the service emulator, publishes the file, and the settings file
# then holds the account and the session.
#
# usage: sign_in_e2e.sh path/to/quillpost path/to/quillpost-emulator
set -euo pipefail

exe=$1 emulator=$2
work=$(mktemp -d /tmp/qp-sign-in-e2e-XXXXXX)
. "$(dirname "$0")/desktop_session.sh"
emulator_pid=
stop_all() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null || true
  cleanup
}
trap stop_all EXIT
start_desktop
mkdir -p "$work/run"
cp "$exe" "$work/run/quillpost"

user=阿明 password='p&ss+=% 1'
serve_emulator "$work/ready" "$emulator" --account "$user:$password" --log "$work/requests"
origin() { origin_in "$work/ready" "$1"; }
export QUILLPOST_TEST_TIMEOUT_SECONDS=20
sign_ins() { grep -c '"method": *"POST", *"target": *"/account\.php"' "$work/requests" || true; }
any_sign_in() { [ "$(sign_ins)" -ge 1 ]; }

upload="$work/elsewhere/报告 1.txt"
head -c 3000 /dev/urandom >"$upload"
# The user's own file, without an account: kept byte for byte until one works.
settings="$work/run/设置.ini"
printf '; mine\r\n[lanzouyun]\r\nusername=\r\n' >"$settings"
cp "$settings" "$work/before.ini"

# The form's fields and button, centred, in the form's pixels (461 wide):
# the sign-in group at 2,10 holds the username at 58,14 (118 x 22), the
# password at 218,14 (120 x 22) and 登录 at 348,13 (64 x 24).
type_into() {
  click_form "$1" 35
  # Whatever the field held goes first.
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 20 "$2"
}
# sign_in USER PASSWORD [enter]: fills in the fields, then clicks 登录 or
# presses Enter in the password field.
sign_in() {
  xdotool windowfocus --sync "$window"
  type_into 119 "$1"
  type_into 280 "$2"
  if [ "${3:-}" = enter ]; then xdotool key Return; else click_form 382 35; fi
}

start "$work/run/quillpost" "$upload"
sign_in "$user" wrong enter
# A loaded machine may deliver the key late enough for it to repeat: each
# Return is a try of its own, so at least one was sent.
until_ok 60 any_sign_in || fail "no sign-in was sent"
# The answer reaches the window a moment after the request: a click before
# it would be ignored, as one sign-in runs at a time.
sleep 3
tries=$(sign_ins)
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after a wrong password"
[ -n "$(window_named 我)" ] || fail "the window closed after a wrong password"
cmp -s "$work/before.ini" "$settings" || fail "a wrong password changed the settings file: $(cat "$settings")"

sign_in "$user" "$password"
until_ok 60 bash -c "! kill -0 $app_pid" || fail "the upload after the sign-in did not end"
rc=0
wait "$app_pid" || rc=$?
app_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the sign-in"
[ "$(sign_ins)" = $((tries + 1)) ] || fail "$(sign_ins) sign-ins sent, not $((tries + 1))"

link_text=$(xclip -o -selection clipboard 2>/dev/null) || fail "nothing on the clipboard"
case "$link_text" in
  "$(origin share)"/?*) ;;
  *) fail "clipboard holds '$link_text', not a share link" ;;
esac
curl -sf "$link_text" -o "$work/downloaded" || fail "the link does not download"
cmp -s "$upload" "$work/downloaded" || fail "the link serves other bytes"

# The account is kept beside the user's own lines, for the owner alone.
content=$(tr -d '\r' <"$settings")
grep -qxF "; mine" <<<"$content" || fail "the user's line is gone: $content"
grep -qxF "username=$user" <<<"$content" || fail "no username kept: $content"
grep -qxF "password=$password" <<<"$content" || fail "no password kept: $content"
grep -qx "cookies=phpdisk_info=.*" <<<"$content" || fail "no session kept: $content"
[ "$(stat -c %a "$settings")" = 600 ] || fail "settings file mode $(stat -c %a "$settings")"
# The password went to the settings file alone.
! grep -qF "$password" "$work/stderr" "$work/stdout" || fail "the password was printed"
# The one file published, in the history beside the settings.
[ "$(wc -l <"$work/run/历史.txt")" = 1 ] && grep -qF "	$link_text	" "$work/run/历史.txt" ||
  fail "history: $(cat "$work/run/历史.txt")"
[ -z "$(find "$work/run" -newer "$work/before.ini" ! -name 设置.ini ! -name 历史.txt -type f)" ] ||
  fail "files left beside the settings: $(ls -a "$work/run")"
echo "sign-in e2e: ok"
