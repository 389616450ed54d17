#!/usr/bin/env bash
# Quillpost.exe under Wine on a Chinese system (GBK), as its users run it:
# association mode adds and removes the Send To link by button clicks, and
# upload mode signs in from a GBK settings file, publishes a file with a
# Chinese name and a blank to the service emulator, leaves the link on the
# clipboard and writes the session's cookie text back.
#
# usage: wine_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine-e2e-XXXXXX)
app_pid= emulator_pid= keeper_pid=
cleanup() {
  for pid in $app_pid $keeper_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && iconv -f GBK -t UTF-8 "$work/stderr" | sed 's/^/  Quillpost: /' >&2
  exit 1
}

export DISPLAY=$("$wine_run" --display)
sendto="$("$wine_run" --prefix)/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/SendTo"
link="$sendto/Quillpost.lnk"
rm -f "$link"
mkdir -p "$work/run"
cp "$exe" "$work/run/Quillpost.exe"

start() {
  "$wine_run" "$(windows_path "$work/run/Quillpost.exe")" "$@" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
}

start_window() {
  start
  until_ok 120 window_named 我 || fail "no window 我"
  window=$(window_named 我)
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# click_form X Y: a point of the form (461 wide), in the window grown from it.
click_form() {
  local width
  width=$(xwininfo -id "$window" | sed -n 's/^ *Width: //p')
  click $(($1 * width / 461)) $(($2 * width / 461))
}

# dismiss TEXT: the box "提示" is up, its text went to standard error (in
# GBK, the system's code page), and Return dismisses it.
dismiss() {
  until_ok 120 window_named 提示 || fail "no message box 提示 for $1"
  iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r' | grep -qxF "$1" ||
    fail "standard error lacks '$1'"
  until_ok 120 press_return_in 提示 || fail "the box for $1 stays"
}

# press_return_in TITLE: Return to the window so named, true once it is gone.
press_return_in() {
  local box
  box=$(window_named "$1")
  [ -z "$box" ] && return 0
  xdotool windowfocus --sync "$box" key Return
  sleep 0.3
  [ -z "$(window_named "$1")" ]
}

ends_with_zero() {
  local rc=0
  until_ok 120 bash -c "! kill -0 $app_pid" || fail "still running after $1"
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq 0 ] || fail "exit code $rc after $1"
}

stays_open() {
  sleep 1
  kill -0 "$app_pid" 2>/dev/null || fail "ended after $1"
  [ -n "$(window_named 我)" ] || fail "window gone after $1"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# --- Association mode -------------------------------------------------------

# An account is set: without one the window asks for it first.
printf '[lanzouyun]\r\nusername=u\r\npassword=p\r\n' >"$work/run/设置.ini"
cp "$work/run/设置.ini" "$work/account.ini"

# 关联右键 sits at 256,22 in 分组框1 at 2,10, 4 pixels short of 取消关联
# at 320,22: their centres are 288,44 and 354,44 in the form, grown with the
# window for a larger font.
start_window
click_form 288 44
dismiss "成功！"
ends_with_zero "成功！"
[ -f "$link" ] || fail "no Quillpost.lnk in the SendTo folder"
# The link holds its target as ANSI text.
grep -qaF "$(windows_path "$work/run/Quillpost.exe")" "$link" || fail "link does not point at the executable"

start_window
click_form 354 44
dismiss "删除成功！"
ends_with_zero "删除成功！"
[ ! -e "$link" ] || fail "link left after the removal"

start_window
click_form 354 44
dismiss "右键菜单中没有 Quillpost，无需取消关联。"
stays_open "a removal with nothing to remove"
cmp -s "$work/account.ini" "$work/run/设置.ini" || fail "association mode wrote the settings file"

# --- Upload mode ------------------------------------------------------------

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
user=$(gbk 阿明) password='p&ss+=% 1'
serve_emulator "$work/ready" "$emulator" --account "$user:$password" --log "$work/requests"
origin() { origin_in "$work/ready" "$1"; }
export QUILLPOST_TEST_TIMEOUT_SECONDS=20

printf '[lanzouyun]\r\nusername=%s\r\npassword=%s\r\ncookies=\r\n' "$user" "$password" \
  >"$work/run/设置.ini"
upload="$work/发布 文件.txt"
head -c 3000 /dev/urandom >"$upload"

# Windows keeps clipboard data after its program ends while the session
# lasts; under Wine that is while some Wine process still runs: a command
# prompt waiting on a pipe that stays open until the check is done.
mkfifo "$work/keeper"
"$wine_run" cmd.exe <"$work/keeper" >/dev/null 2>&1 &
keeper_pid=$!
exec 4>"$work/keeper"

start "$(windows_path "$upload")"
until_ok 120 bash -c "! kill -0 $app_pid" || fail "upload did not end"
rc=0
wait "$app_pid" || rc=$?
app_pid=
[ "$rc" -eq 0 ] || fail "upload ended with exit code $rc"

grep -qF 'filename=\"发布 文件.txt\"' "$work/requests" || fail "the name did not go out as UTF-8"
link_text=$(xclip -o -selection clipboard 2>/dev/null) || fail "nothing on the clipboard"
case "$link_text" in
  "$(origin share)"/?*) ;;
  *) fail "clipboard holds '$link_text', not a share link" ;;
esac
curl -sf "$link_text" -o "$work/downloaded" || fail "the link does not download"
cmp -s "$upload" "$work/downloaded" || fail "the link serves other bytes"
grep -qa "^cookies=.\+" "$work/run/设置.ini" || fail "no cookie text written back"
grep -qaF "username=$user" "$work/run/设置.ini" || fail "the username was not kept as written"

# In a folder it can't write (as Program Files is to users; Wine takes the
# folder's mode for its access list): the account filled in beside the
# executable is read, and the session goes to %APPDATA%\Quillpost, copied
# there with it, so the next run needs no sign-in.
appdata="$("$wine_run" --prefix)/drive_c/users/$(id -un)/AppData/Roaming/Quillpost"
rm -rf "$appdata" "$work/ro"
mkdir "$work/ro"
cp "$exe" "$work/ro/Quillpost.exe"
printf '[lanzouyun]\r\nusername=%s\r\npassword=%s\r\ncookies=\r\n' "$user" "$password" \
  >"$work/ro/设置.ini"
cp "$work/ro/设置.ini" "$work/filled-in.ini"
chmod 555 "$work/ro"
: >"$work/requests"
"$wine_run" "$(windows_path "$work/ro/Quillpost.exe")" "$(windows_path "$upload")" \
  >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
until_ok 30 bash -c "! kill -0 $app_pid" || fail "upload from a read-only folder did not end"
rc=0
wait "$app_pid" || rc=$?
app_pid=
chmod 755 "$work/ro"
[ "$rc" -eq 0 ] || fail "upload from a read-only folder ended with exit code $rc"
grep -qa "^cookies=.\+" "$appdata/设置.ini" || fail "no cookie text in $appdata: $(ls -la "$appdata" 2>&1)"
grep -qaF "username=$user" "$appdata/设置.ini" || fail "the account was not carried over"
cmp -s "$work/filled-in.ini" "$work/ro/设置.ini" || fail "the file beside the executable was changed"
iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r' | grep -qF "设置改存在：" ||
  fail "the run did not say where the settings went"
rm -rf "$appdata"
exec 4>&-

# Closed while a stalled server holds the upload (Alt+F4, which Windows turns
# into the close command): the program ends at once and says so.
kill "$emulator_pid" 2>/dev/null || true
wait "$emulator_pid" 2>/dev/null || true
rm -f "$work/requests"
serve_emulator "$work/ready" "$emulator" --account "$user:$password" --log "$work/requests" \
  --fault stall=upload --stall-seconds 120
start_window_with() {
  start "$@"
  until_ok 120 window_named 我 || fail "no window 我"
  window=$(window_named 我)
}
start_window_with "$(windows_path "$upload")"
until_ok 120 grep -qF fileup.php "$work/requests" || fail "the upload did not start"
xdotool windowfocus --sync "$window" key alt+F4
closed=$(date +%s%N)
until_ok 120 bash -c "! kill -0 $app_pid" || fail "still running after the window was closed"
ended=$(date +%s%N)
rc=0
wait "$app_pid" || rc=$?
app_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the window was closed"
# Half a second for the upload to stop, the rest is Wine's own teardown of a
# process (the phase limit, 20 s here, is what a wait would have taken).
[ $(((ended - closed) / 1000000)) -lt 5000 ] || fail "ended $(((ended - closed) / 1000000)) ms after the close"
iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r' | grep -qxF "上传文件失败 -1 — 已取消" ||
  fail "standard error does not say the upload was stopped"
echo "wine e2e: ok"
