#!/usr/bin/env bash
# The failures a user meets most, in the terminal form of Quillpost.exe under
# Wine on a Chinese system (GBK): the connection cut during the upload, a
# wrong password, the service down. Each ends with its message and exit code
# 1, never a crash: the 32-bit build once crashed here (under qemu 7.2, whose
# faults those were), so both builds run them.
#
# Where the kernel runs no 32-bit code, Wine's 32-bit half runs under qemu
# (scripts/setup sets up qemu 10, and says why not an earlier one). A
# processor fault kills a 32-bit Wine process under qemu, which does not tell
# Wine's handler the trap: a crash of ours, or a fault Windows would hand to a
# handler, fails the case either way.
#
# usage: wine_failures_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine-failures-XXXXXX)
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
mkdir -p "$work/run"
cp "$exe" "$work/run/Quillpost.exe"
exe_windows=$(windows_path "$work/run/Quillpost.exe")

# How long a start may take before it counts as hung.
start_limit=600

# start ARGS...: the program started in the background, in the work folder.
start() {
  (cd "$work" && "$wine_run" "$@") >"$work/stdout" 2>"$work/stderr" </dev/null &
  app_pid=$!
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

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
  echo "wine failures e2e: $what ($((SECONDS - started)) s)"
}

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
user=$(gbk 阿明) password='p&ss+=% 1'
# start_emulator [FAULT...]: a fresh emulator for the case, the program
# pointed at it.
start_emulator() {
  rm -f "$work/requests"
  local faults=()
  for fault in "$@"; do faults+=(--fault "$fault"); done
  serve_emulator "$work/ready" "$emulator" --account "$user:$password" --log "$work/requests" \
    "${faults[@]}"
}
# Generous, for a busy machine running the 32-bit half emulated.
export QUILLPOST_TEST_TIMEOUT_SECONDS=120
settings() {
  printf '[lanzouyun]\r\nusername=%s\r\npassword=%s\r\ncookies=\r\n' "$user" "$1" \
    >"$work/run/设置.ini"
}
upload="$work/发布 文件.txt"
head -c 3000 /dev/urandom >"$upload"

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
echo "wine failures e2e: ok"
