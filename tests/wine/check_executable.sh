#!/usr/bin/env bash
# Checks a Windows build of Quillpost.exe as a user's system would meet it:
# a GUI program of the expected kind that needs no DLL beside it and nothing
# newer than Windows 7.
#
# usage: check_executable.sh QUILLPOST_EXE "PE32 executable (GUI) Intel 80386"
set -euo pipefail
exe=$1 kind=$2

fail() {
  echo "FAIL: $exe: $*" >&2
  exit 1
}

file -b "$exe" | grep -qF "$kind" || fail "is '$(file -b "$exe")', not '$kind'"

# Only DLLs every Windows since 7 ships. msvcrt.dll is the system's C
# runtime, which mingw-w64 builds on; no MinGW runtime (libstdc++, libgcc,
# libwinpthread) may be needed beside the executable.
allowed='^(advapi32|comctl32|crypt32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|user32|winhttp)\.dll$'
imports=$(objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no import table found"
while read -r dll; do
  [[ "$dll" =~ $allowed ]] || fail "imports $dll"
done <<<"$imports"

# Functions Windows 7 lacks, which newer SDK defaults would pull in.
for newer in GetSystemTimePreciseAsFileTime CreateFile2 SetThreadDescription WaitOnAddress; do
  ! objdump -p "$exe" | grep -qw "$newer" || fail "imports $newer, which Windows 7 lacks"
done
echo "$exe: $kind, imports $(echo $imports)"
