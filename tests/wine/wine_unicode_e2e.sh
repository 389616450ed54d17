#!/usr/bin/env bash
# Quillpost.exe under Wine on a Chinese system (GBK) with names the ANSI code
# page can't hold: each file is published under its own name and serves its
# own bytes even beside the file its ANSI look-alike would name; an
# executable in a folder "â" beside "a", in a Korean folder, or in one ending
# in 誠 (D5 5C in GBK) uses the settings file in its own folder; 关联右键
# from the Korean folder makes a link that starts the program and publishes
# the file it is given; a path past
# MAX_PATH publishes; settings saved as UTF-8, with or without a byte-order
# mark, sign in with a Chinese username and stay UTF-8.
#
# usage: wine_unicode_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine-unicode-XXXXXX)
emulator_pid= app_pid=
cleanup() {
  for pid in $app_pid $emulator_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

err() { iconv -f GBK -t UTF-8 "$work/stderr" 2>/dev/null | tr -d '\r'; }
out() { tr -d '\r' <"$work/stdout"; }
fail() {
  echo "FAIL: $*" >&2
  err | sed 's/^/  Quillpost: /' >&2
  exit 1
}

export DISPLAY=$("$wine_run" --display)
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
user=张三 password=p

serve_emulator "$work/ready" "$emulator" --account "$(gbk "$user"):$password" \
  --account "other:x" --log "$work/requests"
origin() { origin_in "$work/ready" "$1"; }
export QUILLPOST_TEST_TIMEOUT_SECONDS=20

# install FOLDER: a copy of Quillpost.exe in FOLDER with a GBK settings file
# for ACCOUNT ("user:password", the user in UTF-8).
install() {
  mkdir -p "$1"
  cp "$exe" "$1/Quillpost.exe"
  printf '[lanzouyun]\r\nusername=%s\r\npassword=%s\r\n' "$(gbk "${2%%:*}")" "${2#*:}" \
    >"$1/设置.ini"
}

# run CODE FOLDER ARGS...: FOLDER's Quillpost.exe in the terminal form,
# started in $work/start, ending with exit code CODE.
run() {
  local code=$1 folder=$2 rc=0
  shift 2
  (cd "$work/start" && timeout 120 "$wine_run" "$(windows_path "$folder/Quillpost.exe")" \
    --terminal "$@") >"$work/stdout" 2>"$work/stderr" </dev/null || rc=$?
  [ "$rc" -ne 124 ] || fail "still running after two minutes: $*"
  [ "$rc" -eq "$code" ] || fail "exit code $rc, not $code, for: $*"
}

# serves LINK FILE: the link downloads FILE's bytes.
serves() {
  curl -sf "$1" -o "$work/downloaded" || fail "the link of $2 does not download"
  cmp -s "$2" "$work/downloaded" || fail "the link of $2 serves other bytes"
}

mkdir -p "$work/start"
install "$work/run" "$user:$password"

# --- Each file under its own name -------------------------------------------

# Each name beside its look-alike under the ANSI code page, which holds
# another person's secret.
names=("한국어 문서.txt" "照片😀.txt" "â.txt" "x²" "ý.txt" "ª.txt" "soft­hyphen")
for name in "${names[@]}"; do
  printf 'own bytes of %s %s' "$name" "$RANDOM" >"$work/start/$name"
done
for private in a.txt x2 y.txt soft-hyphen; do
  printf 'PRIVATE %s' "$private" >"$work/start/$private"
done
run 0 "$work/run" "${names[@]}"
[ "$(out | grep -c .)" -eq "${#names[@]}" ] || fail "not one link per file: $(out)"
i=0
while read -r link; do
  name=${names[$i]}
  serves "$link" "$work/start/$name"
  grep -qF "filename=\\\"$name\\\"" "$work/requests" || fail "$name did not go out under its name"
  i=$((i + 1))
done < <(out)

# --- A path past MAX_PATH ---------------------------------------------------

long="$work/start"
while [ ${#long} -lt 300 ]; do long="$long/$(printf 'd%.0s' $(seq 40))한"; done
mkdir -p "$long"
printf 'deep down %s' "$RANDOM" >"$long/long.txt"
run 0 "$work/run" "$(windows_path "$long/long.txt")"
serves "$(out)" "$long/long.txt"

# --- Its own settings file --------------------------------------------------

# The executable in "â" beside "a": â's account, never a's; the session's
# cookie goes into â's file alone.
install "$work/â" "$user:$password"
install "$work/a" "other:x"
cp "$work/a/设置.ini" "$work/a.before"
printf 'f' >"$work/start/f.txt"
run 0 "$work/â" f.txt
grep -qa '^cookies=.' "$work/â/设置.ini" || fail "â's settings got no cookie"
cmp -s "$work/a/设置.ini" "$work/a.before" || fail "a's settings were written"

# In a Korean folder the file is found, named and written; so in a folder
# whose name ends in 誠, whose GBK trail byte is a backslash.
for folder in "앱 폴더" "设置誠"; do
  mkdir -p "$work/$folder"
  cp "$exe" "$work/$folder/Quillpost.exe"
  run 1 "$work/$folder" f.txt
  [ -f "$work/$folder/设置.ini" ] || fail "no settings file in $folder: $(ls "$work/$folder")"
  [ "$(tr -d '\r' <"$work/$folder/设置.ini")" = "$(printf '[lanzouyun]\nusername=\npassword=\ncookies=')" ] ||
    fail "the settings file in $folder holds: $(cat "$work/$folder/设置.ini")"
done
[ ! -e "$work/设置誠设置.ini" ] || fail "the settings path lost its separator after 誠"
run 0 "$work/设置誠" --help
out | grep -qxF "设置文件 Settings file: $(windows_path "$work/设置誠/设置.ini")" ||
  out | iconv -f GBK -t UTF-8 | grep -qxF "设置文件 Settings file: $(windows_path "$work/设置誠/设置.ini")" ||
  fail "--help names another settings file: $(out | tail -1 | iconv -f GBK -t UTF-8)"

# --- Settings saved as UTF-8 ------------------------------------------------

lines=$(printf '; 账号\r\n[lanzouyun]\r\nusername=%s\r\npassword=%s\r\n' "$user" "$password")
for bom in "" $'\xEF\xBB\xBF'; do
  printf '%s%s' "$bom" "$lines" >"$work/run/设置.ini"
  run 0 "$work/run" f.txt
  mark=$(printf '%s' "$bom" | wc -c)
  head -c 3 "$work/run/设置.ini" | cmp -s - <(printf '%s' "${bom:-; 账}" | head -c 3) ||
    fail "the file no longer starts as it did (byte-order mark: $mark bytes)"
  tail -c +$((mark + 1)) "$work/run/设置.ini" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 ||
    fail "the UTF-8 settings file is no longer UTF-8"
  grep -qaF "username=$user" "$work/run/设置.ini" || fail "the username is no longer UTF-8"
  grep -qaF "; 账号" "$work/run/设置.ini" || fail "the comment was lost"
  grep -qa '^cookies=.' "$work/run/设置.ini" || fail "no cookie in the UTF-8 file"
done

# --- 关联右键 from a Korean folder ------------------------------------------

sendto="$("$wine_run" --prefix)/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/SendTo"
rm -f "$sendto/Quillpost.lnk"
# An account is set: without one the window asks for it first.
printf '[lanzouyun]\r\nusername=u\r\npassword=p\r\n' >"$work/앱 폴더/设置.ini"
# wait_for [-s SECONDS] COMMAND...: until COMMAND succeeds, 30 s unless told.
wait_for() {
  local tenths=300
  [ "$1" != -s ] || { tenths=$(($2 * 10)) && shift 2; }
  for _ in $(seq "$tenths"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
"$wine_run" "$(windows_path "$work/앱 폴더/Quillpost.exe")" >/dev/null 2>"$work/stderr" &
app_pid=$!
wait_for window_named 我 || fail "no window 我"
# 关联右键 sits at 256,22 in 分组框1 at 2,10: its centre is 290,44. A
# window just shown on a busy machine may not take the first click yet; once
# the message is up, a further click on its owner does nothing.
for _ in 1 2 3; do
  xdotool mousemove --window "$(window_named 我)" 290 44 click 1
  wait_for -s 20 window_named 提示 && break
done
wait_for window_named 提示 || fail "no message after 关联右键"
err | grep -qxF "成功！" || fail "关联右键 did not succeed"
xdotool windowfocus --sync "$(window_named 提示)" key Return
wait "$app_pid" || fail "关联右键 ended with a failure"
app_pid=
[ -f "$sendto/Quillpost.lnk" ] || fail "no Quillpost.lnk in the SendTo folder"
# The link holds the Korean folder in UTF-16, as its working directory.
hex() { od -An -tx1 -v | tr -d ' \n'; }
folder_utf16=$(printf '%s' "$(windows_path "$work/앱 폴더")" | iconv -f UTF-8 -t UTF-16LE | hex)
hex <"$sendto/Quillpost.lnk" | grep -qF "$folder_utf16" ||
  fail "the link does not hold the folder's name in UTF-16"

# The link starts the program with the file, as the Send To menu does: it
# publishes the file with the account beside that executable. Wine starts a
# link by the target path kept in the ANSI code page alone, where the
# Korean folder would read '?'.
install "$work/앱 폴더" "$user:$password"
printf 'sent from the menu %s' "$RANDOM" >"$work/start/菜单 메뉴.txt"
# start.exe, given the link's Windows path, reports no such file; it opens
# it by its Unix path. The program's own streams go nowhere, so nothing
# waits for them.
# A link it can't follow holds it in a message box of its own.
timeout 60 "$wine_run" start /unix "$sendto/Quillpost.lnk" \
  "$(windows_path "$work/start/菜单 메뉴.txt")" >/dev/null 2>"$work/stderr" </dev/null ||
  fail "start.exe could not start the link"
# The confirmation stays 3 s; then the program ends, the cookie written.
published() { grep -qF 'filename=\"菜单 메뉴.txt\"' "$work/requests"; }
wait_for -s 120 published || fail "the link did not publish the file"
cookie() { grep -qa '^cookies=.' "$work/앱 폴더/设置.ini"; }
wait_for cookie || fail "the link's program did not use the settings in its own folder"

# Started by the short path the link holds, the program still names its
# folder by its own name (here in GBK, so the Korean letters read '?').
short=$(strings -a "$sendto/Quillpost.lnk" | grep -m1 -i '^Z:.*~.*\.exe$') ||
  fail "the link holds no short path: $(strings -a "$sendto/Quillpost.lnk" | tr '\n' ' ')"
(cd "$work/start" && timeout 120 "$wine_run" "$short" --terminal --help) >"$work/stdout" \
  2>"$work/stderr" </dev/null || fail "$short --help failed"
out | iconv -f GBK -t UTF-8 | grep -qxF "设置文件 Settings file: $(windows_path "$work/? ??/设置.ini")" ||
  fail "started as $short, --help names: $(out | tail -1 | iconv -f GBK -t UTF-8)"
rm -f "$sendto/Quillpost.lnk"
echo "wine unicode e2e: ok"
