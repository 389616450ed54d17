#!/usr/bin/env bash
# The Windows download scripts/release makes, as a user takes it: the zip
# holds the 32-bit Quillpost.exe and its how-to text and nothing else; the
# executables carry nothing of the test builds (no test hooks, no loopback
# origins), and the release says, through the command line under Wine, that
# it talks to the real service even when a test's environment is around it.
#
# usage: release_check.sh WINE_RUN ZIP RELEASE_X86_64_EXE VERSION ACCOUNT UPLOAD SHARE
set -euo pipefail

wine_run=$1 zip=$2 exe64=$3 version=$4
shift 4
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$zip" ] || fail "no $zip (scripts/release windows makes it)"
[ -f "$exe64" ] || fail "no $exe64 (scripts/release windows makes it)"

work=$(mktemp -d /tmp/qp-wine-release-XXXXXX)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unpacked"
[ "$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')" = "./Quillpost.exe ./README.txt " ] ||
  fail "the zip holds: $(cd "$work/unpacked" && find . -type f | tr '\n' ' ')"
exe32="$work/unpacked/Quillpost.exe"
"$(dirname "$0")/check_executable.sh" "$exe32" "PE32 executable (GUI) Intel 80386" >/dev/null
# Notepad on every Windows reads it: UTF-8 with a byte-order mark, CR LF.
[ "$(head -c 3 "$work/unpacked/README.txt" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] ||
  fail "README.txt has no byte-order mark"
! grep -q $'[^\r]$' "$work/unpacked/README.txt" || fail "README.txt has lines without CR LF"

for exe in "$exe32" "$exe64"; do
  text=$(strings -a "$exe")
  ! grep -qE 'QUILLPOST_TEST_(ORIGINS|TIMEOUT_SECONDS)' <<<"$text" ||
    fail "$exe: the test hooks are built in"
  ! grep -qE 'https?://(127\.0\.0\.1|localhost)' <<<"$text" || fail "$exe: a loopback origin is built in"
done

# A test's environment would move a test build to the emulator; the release
# takes no notice.
cp "$exe64" "$work/Quillpost.exe"
version_text=$(QUILLPOST_TEST_ORIGINS="http://127.0.0.1:1 http://127.0.0.1:2 http://127.0.0.1:3" \
  "$wine_run" "Z:${work//\//\\}\\Quillpost.exe" --version </dev/null | iconv -f GBK -t UTF-8 | tr -d '\r')
[ "$version_text" = "$(printf 'quillpost %s\n蓝奏云 Lanzou Cloud: %s' "$version" "$*")" ] ||
  fail "--version says: $version_text"
echo "windows release: ok"
