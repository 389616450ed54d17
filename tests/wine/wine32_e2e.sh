#!/usr/bin/env bash
# The 32-bit Quillpost.exe, the one users get, under Wine on a Chinese system
# (GBK), on the paths that matter most: the window 我 adding the Send To link,
# a file with a Chinese name published, and the failures a user meets most
# (the connection cut during the upload, a wrong password, the service
# down), each ending with its message and exit code 1 in the terminal form.
# Every other case is proven on the 64-bit build (wine_e2e.sh,
# wine_terminal_e2e.sh), which shares all of the code.
#
# Where the kernel runs no 32-bit code, Wine's 32-bit half runs under qemu
# (scripts/setup sets up qemu 10, and says why not an earlier one): a start
# takes seconds there, and the limits below only catch a hang. A processor
# fault kills a 32-bit Wine process under qemu, which does not tell Wine's
# handler the trap: a crash of ours, or a fault Windows would hand to a
# handler, fails the case either way.
#
# usage: wine32_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine32-e2e-XXXXXX)
app_pid= emulator_pid=
cleanup() {
  for pid in $app_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's fault messages, shown with the program's last lines on a failure.
export WINEDEBUG=-all,err+seh
# Standard error as UTF-8 with LF, as the checks are written, without Wine's
# and qemu's own lines.
err() { iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r' | grep -av '^[0-9a-f]\{4\}:err:\|^qemu: ' || true; }
fail() {
  echo "FAIL: $*" >&2
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -f "$work/stderr" ] && tail -n 20 "$work/stderr" | tr -d '\r' | iconv -f GBK -t UTF-8 -c |
    sed 's/^/  Quillpost: /' >&2
  exit 1
}

export DISPLAY=$("$wine_run" --display)
sendto="$("$wine_run" --prefix)/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/SendTo"
link="$sendto/Quillpost.lnk"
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

# How long a start may take before it counts as hung.
start_limit=600

# start ARGS...: the program started in the background, in the work folder.
start() {
  (cd "$work" && "$wine_run" "$@") >"$work/stdout" 2>"$work/stderr" </dev/null &
  app_pid=$!
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# await_window NAME: the program shows the window NAME; a program that ends
# first is not waited for.
await_window() {
  shown_or_ended() { [ -n "$(window_named "$1")" ] || ended; }
  until_ok "$start_limit" shown_or_ended "$1" || fail "no window $1"
  [ -n "$(window_named "$1")" ] || fail "ended without showing the window $1"
}

# ends_with CODE WHAT: the program started in the background ends by itself
# with exit code CODE. A crash is Wine's exit code for an unhandled
# exception, or qemu's for a signal, never 0 or 1.
ends_with() {
  local rc=0
  until_ok "$start_limit" ended || fail "still running after $start_limit s: $2"
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq "$1" ] || fail "exit code $rc, not $1: $2"
}

# attempt WHAT CASE...: runs the case in a subshell of its own, which ends
# what it started.
attempt() {
  local what=$1 started=$SECONDS
  shift
  (
    trap 'for pid in $app_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done' EXIT
    "$@"
  ) || exit 1
  echo "wine32 e2e: $what ($((SECONDS - started)) s)"
}

# --- The window 我: 关联右键 adds the Send To link --------------------------

press_return_in() {
  local box
  box=$(window_named "$1")
  [ -z "$box" ] && return 0
  xdotool windowfocus --sync "$box" key Return
  sleep 0.3
  [ -z "$(window_named "$1")" ]
}
send_to_link() {
  rm -f "$link"
  # With an account set, as a user who signed in has: the window offers the
  # Send To buttons, not the sign-in.
  printf '[lanzouyun]\r\nusername=u\r\npassword=p\r\ncookies=\r\n' >"$work/run/设置.ini"
  start "$exe_windows"
  await_window 我
  # 关联右键 sits at 256,22 in 分组框1 at 2,10: its centre is 290,44.
  xdotool mousemove --window "$(window_named 我)" 290 44 click 1
  until_ok 120 window_named 提示 || fail "no message box 提示 after 关联右键"
  err | grep -qxF "成功！" || fail "standard error lacks 成功！"
  until_ok 120 press_return_in 提示 || fail "the box 成功！ stays"
  ends_with 0 "成功！"
  [ -f "$link" ] || fail "no Quillpost.lnk in the SendTo folder"
  grep -qaF "$exe_windows" "$link" || fail "the link does not point at the executable"
}
attempt "the window 我 made the Send To link" send_to_link

# --- Publishing ---------------------------------------------------------------

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
user=$(gbk 阿明) password='p&ss+=% 1'
# start_emulator [FAULT...]: a fresh emulator for the case, the program
# pointed at it.
start_emulator() {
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
upload="$work/发布 文件.txt"
head -c 3000 /dev/urandom >"$upload"

# As users run it: the file sent to the program, the link on the clipboard.
# Windows keeps clipboard data after its program ends while the session
# lasts; under Wine that is while some Wine process still runs: a command
# prompt waiting on a pipe that stays open until the check is done.
publish() {
  start_emulator
  settings "$password"
  mkfifo "$work/keeper"
  "$wine_run" cmd.exe <"$work/keeper" >/dev/null 2>&1 &
  local keeper_pid=$!
  exec 4>"$work/keeper"
  start "$exe_windows" "$(windows_path "$upload")"
  ends_with 0 "publishing 发布 文件.txt"
  grep -qF 'filename=\"发布 文件.txt\"' "$work/requests" || fail "the name did not go out as UTF-8"
  link_text=$(xclip -o -selection clipboard 2>/dev/null) || fail "nothing on the clipboard"
  exec 4>&-
  wait "$keeper_pid" 2>/dev/null || true
  case "$link_text" in
    "$(origin share)"/?*) ;;
    *) fail "the clipboard holds '$link_text', not a share link" ;;
  esac
  curl -sf "$link_text" -o "$work/downloaded" || fail "the link does not download"
  cmp -s "$upload" "$work/downloaded" || fail "the link serves other bytes"
  grep -qa "^cookies=.\+" "$work/run/设置.ini" || fail "no cookie text written back"
}
attempt "published 发布 文件.txt" publish

# --- Failures in the terminal form: the message, exit code 1 -----------------

# fails_with MESSAGE: the terminal form publishing the file ends with exit
# code 1 and MESSAGE as its last line on standard error.
fails_with() {
  start "$exe_windows" --terminal "$(windows_path "$upload")"
  ends_with 1 "$1"
  [ "$(err | tail -1)" = "$1" ] || fail "the last line is not '$1'"
  [ ! -s "$work/stdout" ] || fail "standard output holds '$(cat "$work/stdout")' after '$1'"
}

# The connection cut once the upload's body has gone: no answer to read, and
# the upload is not sent again (the service may have kept it).
dropped_upload() {
  start_emulator drop=upload
  settings "$password"
  fails_with "上传文件失败 -1 — 服务的回答无法读取"
  [ "$(grep -c '"target":"/fileup.php"' "$work/requests")" -eq 1 ] ||
    fail "the upload went $(grep -c '"target":"/fileup.php"' "$work/requests") times"
}
attempt "a dropped connection during the upload" dropped_upload

wrong_password() {
  start_emulator
  settings "wrong"
  fails_with "判断账号信息 -1 — 用户名或密码错误，请检查设置文件：$(windows_path "$work/run/设置.ini")"
  ! grep -qF fileup.php "$work/requests" || fail "a refused sign-in went on to upload"
  tr -d '\r' <"$work/run/设置.ini" | grep -qx 'cookies=' || fail "a refused sign-in wrote cookies"
}
attempt "a wrong password" wrong_password

# The service gone: its port closed, every try refused.
service_down() {
  start_emulator
  kill "$emulator_pid"
  wait "$emulator_pid" 2>/dev/null || true
  emulator_pid=
  settings "$password"
  fails_with "判断账号信息 -1 — 无法连接服务：连接被拒绝"
}
attempt "the service down" service_down
echo "wine32 e2e: ok"
