#!/usr/bin/env bash
# Quillpost.exe's command line under Wine on a Chinese system (GBK), as a
# script or a console user meets it: --version, --help and an unknown option
# answered on the standard streams before the settings file or the network
# are touched; --terminal with no window at all, every message a line on
# standard error, the exit code telling a failure, and the link of a
# published file the one line on standard output, the clipboard left alone.
# A relative name is taken from the folder the program was started in. A
# file holding a line of the form's boundary arrives whole, once. A share
# with its password on comes with it on the line.
#
# usage: wine_terminal_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR VERSION
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3 version=$4
work=$(mktemp -d /tmp/qp-wine-terminal-XXXXXX)
emulator_pid= sentinel_pid=
cleanup() {
  for pid in $sentinel_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Standard output and error as UTF-8 with LF, as the checks are written.
out() { iconv -f GBK -t UTF-8 "$work/stdout" | tr -d '\r'; }
err() { iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r'; }
fail() {
  echo "FAIL: $*" >&2
  err | sed 's/^/  Quillpost: /' >&2
  exit 1
}

export DISPLAY=$("$wine_run" --display)
mkdir -p "$work/run" "$work/start"
cp "$exe" "$work/run/Quillpost.exe"
settings="$work/run/设置.ini"
settings_windows="$(windows_path "$settings")"

serve_emulator "$work/ready" "$emulator" --account "u:p" --log "$work/requests"
origin() { origin_in "$work/ready" "$1"; }
export QUILLPOST_TEST_TIMEOUT_SECONDS=20

# run CODE ARGS...: Quillpost.exe started in the start folder, as a script
# there would; it must end by itself (a window would wait for a click) with
# exit code CODE.
run() {
  local code=$1 rc=0
  shift
  (cd "$work/start" && timeout 60 "$wine_run" "$(windows_path "$work/run/Quillpost.exe")" "$@") \
    >"$work/stdout" 2>"$work/stderr" </dev/null || rc=$?
  [ "$rc" -ne 124 ] || fail "still running after a minute: $*"
  [ "$rc" -eq "$code" ] || fail "exit code $rc, not $code, for: $*"
}
requests() { grep -c . "$work/requests" 2>/dev/null || true; }

# --- Options, before anything else -----------------------------------------

# The bytes as a Windows console program writes them: the ANSI code page,
# lines ending in CR LF.
run 0 --version
printf 'quillpost %s\r\n蓝奏云 Lanzou Cloud: %s\r\n' "$version" "$QUILLPOST_TEST_ORIGINS" |
  iconv -f UTF-8 -t GBK | cmp -s - "$work/stdout" || fail "--version says: $(out)"
[ ! -s "$work/stderr" ] || fail "--version wrote to standard error"

for option in --help -h /?; do
  run 0 "$option"
  out | grep -qxF '用法 Usage: Quillpost.exe [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]' ||
    fail "$option lacks the usage"
  out | grep -qxF "设置文件 Settings file: $settings_windows" ||
    fail "$option does not name the settings file: $(out | tail -1)"
done

run 2 --bogus "$work/file.txt"
[ "$(err | head -1)" = "quillpost: 未知选项 unknown option: --bogus" ] ||
  fail "an unknown option says: $(err)"
[ ! -s "$work/stdout" ] || fail "an unknown option wrote to standard output"
[ "$(requests)" -eq 0 ] || fail "options reached the network"
[ ! -e "$settings" ] || fail "options touched the settings file"

# --- The terminal form ------------------------------------------------------

run 1 --terminal
[ "$(err)" = "没有图形桌面：请在桌面会话中启动以关联右键菜单，或把要发布的文件作为参数" ] ||
  fail "--terminal without a file says: $(err)"

run 1 --terminal "missing account.txt"
[ "$(err)" = "未配置账号信息，ID登录或者cookies! -5 请在此设置文件中填写账号：$settings_windows" ] ||
  fail "a missing account says: $(err)"
[ "$(tr -d '\r' <"$settings")" = "$(printf '[lanzouyun]\nusername=\npassword=\ncookies=')" ] ||
  fail "settings file after the missing account: $(cat "$settings")"
[ "$(requests)" -eq 0 ] || fail "a missing account reached the network"

# A file named like an option, after "--", by a name relative to the start
# folder, Chinese and with a blank. The clipboard holds something of the
# user's, which the terminal form leaves there.
printf '[lanzouyun]\r\nusername=u\r\npassword=p\r\n' >"$settings"
name="-发布 文件.txt"
head -c 3000 /dev/urandom >"$work/start/$name"
printf 'the user'"'"'s own' | xclip -quiet -selection clipboard -i 2>/dev/null &
sentinel_pid=$!
run 0 --terminal -- "$name"
link=$(out)
case "$link" in
  "$(origin share)"/?*) ;;
  *) fail "standard output holds '$link', not one share link" ;;
esac
[ "$(out | grep -c .)" -eq 1 ] || fail "standard output holds more than the link"
curl -sf "$link" -o "$work/downloaded" || fail "the link does not download"
cmp -s "$work/start/$name" "$work/downloaded" || fail "the link serves other bytes"
[ "$(xclip -selection clipboard -o 2>/dev/null)" = "the user's own" ] ||
  fail "the terminal form changed the clipboard"
# The success line claims no clipboard: the link went to standard output.
err | grep -qxF '创建链接成功!' || fail "standard error lacks the status line: $(err)"
! err | grep -qF '剪辑版' || fail "the terminal form claims a clipboard: $(err)"

# Content holding a delimiter line of the form's boundary across the edge of
# the 1 MiB chunks it goes out in: WinHTTP's first request stops short of
# that line and is closed unfinished, the file goes again under the longer
# boundary, and the server takes it once, whole.
uploads() { grep -c '"target":"/fileup.php"' "$work/requests" || true; }
before=$(uploads)
{
  head -c $((1048576 - 20)) /dev/zero | tr '\0' x
  printf '\r\n-----------------------------81971010215309\r\nrest'
} >"$work/start/line.bin"
run 0 --terminal line.bin
curl -sf "$(out)" -o "$work/downloaded" || fail "the link of line.bin does not download"
cmp -s "$work/start/line.bin" "$work/downloaded" || fail "the link of line.bin serves other bytes"
[ "$(uploads)" -eq $((before + 1)) ] || fail "line.bin was taken $(($(uploads) - before)) times"
grep -qF 'boundary=---------------------------819710102153090' "$work/requests" ||
  fail "line.bin did not go under the longer boundary"

# Several files in one run, one of them missing: the others' links, one per
# line in order, the missing one named with its cause, and exit code 1.
head -c 100 /dev/urandom >"$work/start/一.txt"
head -c 100 /dev/urandom >"$work/start/三.txt"
run 1 --terminal 一.txt 没有.txt 三.txt
[ "$(out | grep -c "^$(origin share)/.")" -eq 2 ] || fail "standard output holds not two links: $(out)"
err | grep -qF "上传文件失败 -1 — 共 3 个文件：成功 2 个，失败 1 个; " ||
  fail "the failure is not counted: $(err)"
err | grep -qF "没有.txt：文件不存在" || fail "the missing file is not named: $(err)"

# --with-names: each line starts with its file's name and a tab, in the code
# page of every other line (a name written as UTF-8 would not read back).
run 1 --terminal --with-names 一.txt 没有.txt 三.txt
[ "$(out | cut -f1 | sed 's/.*[\\/]//' | tr '\n' ' ')" = "一.txt 没有.txt 三.txt " ] ||
  fail "--with-names names the files: $(out)"
[ "$(out | cut -f2 | grep -c "^$(origin share)/.")" -eq 2 ] || fail "--with-names links: $(out)"

# start_emulator NAME ARGS...: another emulator, with its own log and ready
# file, and the program pointed at it.
start_emulator() {
  local name=$1 others=$emulator_pid
  shift
  serve_emulator "$work/$name.ready" "$emulator" --account "u:p" --log "$work/$name.requests" "$@"
  emulator_pid="$others $emulator_pid"
}
origin_of() { origin_in "$work/$1.ready" "$2"; }

# --- A share with its password on -------------------------------------------

# An account that puts a password on its shares: the line is the link, a
# blank and "密码:" with the password, in the ANSI code page, and the two
# together fetch the file from the emulator.
start_emulator pwd --share-password ab12
run 0 --terminal 一.txt
line=$(out)
case "$line" in
  "$(origin_of pwd share)"/?*" 密码:ab12") ;;
  *) fail "standard output holds '$line', not the link and its password" ;;
esac
curl -sf "${line% 密码:ab12}?pwd=ab12" -o "$work/downloaded" ||
  fail "the link and its password do not download"
cmp -s "$work/start/一.txt" "$work/downloaded" || fail "the link and its password serve other bytes"

# --- Redirects to another origin --------------------------------------------

# The service's sign-in and upload answer 307 to another origin, as a
# hijacked or misconfigured one might. WinHTTP would follow by itself, with
# the Cookie line and, on a 307, the body: the username and password, or the
# file. Nothing may reach the other origin, and its answer (a real service,
# which would take the account and the upload) is never trusted.
start_emulator elsewhere
for endpoint in login upload; do
  target=account
  [ "$endpoint" = upload ] && target=upload
  start_emulator "$endpoint" --fault "redirect=$endpoint" --redirect-to "$(origin_of elsewhere "$target")"
  printf '[lanzouyun]\r\nusername=u\r\npassword=p\r\n' >"$settings"
  run 1 --terminal 一.txt
  path=/account.php
  [ "$endpoint" = upload ] && path=/fileup.php
  grep -qF "\"method\":\"POST\",\"target\":\"$path\"" "$work/$endpoint.requests" ||
    fail "the $endpoint was never asked"
  [ ! -s "$work/elsewhere.requests" ] ||
    fail "a redirect of the $endpoint reached the other origin: $(cat "$work/elsewhere.requests")"
  [ ! -s "$work/stdout" ] || fail "a redirect of the $endpoint was trusted: $(out)"
done
echo "wine terminal e2e: ok"
