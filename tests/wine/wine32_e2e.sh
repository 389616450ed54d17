#!/usr/bin/env bash
# The 32-bit Quillpost.exe, the one users get, under Wine on a Chinese system
# (GBK), on the paths that matter most: the window 我 adding the Send To link,
# a file with a Chinese name published from the Send To menu, and the
# failures a user meets most (the connection cut during the upload, a wrong
# password, the service down), each ending with its message and exit code 1
# in the terminal form. Every other case is proven on the 64-bit build
# (wine_e2e.sh, wine_terminal_e2e.sh), which shares all of the code.
#
# Where the kernel runs no 32-bit code, Wine's 32-bit half runs under qemu and
# one start of the program takes a minute or two: the limits below are for
# that, and every case is one start.
#
# usage: wine32_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine32-e2e-XXXXXX)
app_pid= emulator_pid= keeper_pid=
cleanup() {
  for pid in $app_pid $keeper_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Standard error as UTF-8 with LF, as the checks are written.
err() { iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r'; }
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && err | sed 's/^/  Quillpost: /' >&2
  exit 1
}
# Each case says how long it took, for the stage's time.
started=$SECONDS
done_with() {
  echo "wine32 e2e: $1 ($((SECONDS - started)) s)"
  started=$SECONDS
}

export DISPLAY=$("$wine_run" --display)
sendto="$("$wine_run" --prefix)/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/SendTo"
link="$sendto/Quillpost.lnk"
rm -f "$link"
mkdir -p "$work/run"
cp "$exe" "$work/run/Quillpost.exe"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
exe_windows=$(windows_path "$work/run/Quillpost.exe")

# until_ok SECONDS COMMAND...: retries the command every tenth of a second.
until_ok() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

window_named() { xdotool search --onlyvisible --name "^$1\$" | head -1; }

# How long an emulated start may take before it counts as hung.
start_limit=900

# ends_with CODE WHAT: the program started in the background ends by itself
# with exit code CODE. A crash is Wine's exit code for an unhandled
# exception, or qemu's for a signal, never 0 or 1.
ends_with() {
  local rc=0
  until_ok "$start_limit" bash -c "! kill -0 $app_pid" || fail "still running: $2"
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq "$1" ] || fail "exit code $rc, not $1: $2"
}

# --- The window 我: 关联右键 adds the Send To link --------------------------

"$wine_run" "$exe_windows" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
until_ok "$start_limit" window_named 我 || fail "no window 我"
window=$(window_named 我)
# 关联右键 sits at 256,22 in 分组框1 at 2,10: its centre is 290,44.
xdotool mousemove --window "$window" 290 44 click 1
until_ok 120 window_named 提示 || fail "no message box 提示 after 关联右键"
err | grep -qxF "成功！" || fail "standard error lacks 成功！"
press_return_in() {
  local box
  box=$(window_named "$1")
  [ -z "$box" ] && return 0
  xdotool windowfocus --sync "$box" key Return
  sleep 0.3
  [ -z "$(window_named "$1")" ]
}
until_ok 120 press_return_in 提示 || fail "the box 成功！ stays"
ends_with 0 "成功！"
[ -f "$link" ] || fail "no Quillpost.lnk in the SendTo folder"
grep -qaF "$exe_windows" "$link" || fail "the link does not point at the executable"
done_with "the window 我 made the Send To link"

# --- Publishing from the Send To menu --------------------------------------

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
user=$(gbk 阿明) password='p&ss+=% 1'
# start_emulator [FAULT...]: a fresh emulator, the program pointed at it.
start_emulator() {
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -f "$work/ready" "$work/requests"
  local faults=()
  for fault in "$@"; do faults+=(--fault "$fault"); done
  "$emulator" --account "$user:$password" --log "$work/requests" --ready-file "$work/ready" \
    "${faults[@]}" 2>/dev/null &
  emulator_pid=$!
  until_ok 10 test -s "$work/ready" || fail "the emulator did not start"
  export QUILLPOST_TEST_ORIGINS="$(origin account) $(origin upload) $(origin share)"
}
origin() { sed -n "s/^$1 //p" "$work/ready"; }
# Generous: the program's own steps run emulated between the exchanges.
export QUILLPOST_TEST_TIMEOUT_SECONDS=120
settings() {
  printf '[lanzouyun]\r\nusername=%s\r\npassword=%s\r\ncookies=\r\n' "$user" "$1" \
    >"$work/run/设置.ini"
}

start_emulator
settings "$password"
upload="$work/发布 文件.txt"
head -c 3000 /dev/urandom >"$upload"

# Clipboard data outlives its program while some Wine process of the session
# runs: a command prompt waiting on a pipe that stays open until the check.
mkfifo "$work/keeper"
"$wine_run" cmd.exe <"$work/keeper" >/dev/null 2>&1 &
keeper_pid=$!
exec 4>"$work/keeper"

"$wine_run" "$exe_windows" "$(windows_path "$upload")" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
ends_with 0 "publishing 发布 文件.txt"
grep -qF 'filename=\"发布 文件.txt\"' "$work/requests" || fail "the name did not go out as UTF-8"
link_text=$(xclip -o -selection clipboard 2>/dev/null) || fail "nothing on the clipboard"
case "$link_text" in
  "$(origin share)"/?*) ;;
  *) fail "clipboard holds '$link_text', not a share link" ;;
esac
curl -sf "$link_text" -o "$work/downloaded" || fail "the link does not download"
cmp -s "$upload" "$work/downloaded" || fail "the link serves other bytes"
grep -qa "^cookies=.\+" "$work/run/设置.ini" || fail "no cookie text written back"
exec 4>&-
done_with "published 发布 文件.txt, the link on the clipboard"

# --- Failures in the terminal form: the message, exit code 1 -----------------

# fails_with MESSAGE: the terminal form publishing the file ends with exit
# code 1 and MESSAGE as its last line on standard error.
fails_with() {
  (cd "$work" && "$wine_run" "$exe_windows" --terminal "$(windows_path "$upload")") \
    >"$work/stdout" 2>"$work/stderr" </dev/null &
  app_pid=$!
  ends_with 1 "$1"
  [ "$(err | tail -1)" = "$1" ] || fail "the last line is not '$1'"
  [ ! -s "$work/stdout" ] || fail "standard output holds '$(cat "$work/stdout")' after '$1'"
}

# The connection cut once the upload's body has gone: no answer to read, and
# the upload is not sent again (the service may have kept it).
start_emulator drop=upload
settings "$password"
fails_with "上传文件失败 -1 — 服务的回答无法读取"
[ "$(grep -c '"target":"/fileup.php"' "$work/requests")" -eq 1 ] ||
  fail "the upload went $(grep -c '"target":"/fileup.php"' "$work/requests") times"
done_with "a dropped connection during the upload"

start_emulator
settings "wrong"
fails_with "判断账号信息 -1 — 用户名或密码错误"
! grep -qF fileup.php "$work/requests" || fail "a refused sign-in went on to upload"
tr -d '\r' <"$work/run/设置.ini" | grep -qx 'cookies=' || fail "a refused sign-in wrote cookies"
done_with "a wrong password"

# The service gone: its port closed, every try refused.
kill "$emulator_pid"
wait "$emulator_pid" 2>/dev/null || true
emulator_pid=
settings "$password"
fails_with "判断账号信息 -1 — 无法连接服务：连接被拒绝"
done_with "the service down"
echo "wine32 e2e: ok"
