#!/usr/bin/env bash
# The binary the README tells users to take talks to the real service (as
# it says itself), and carries nothing of the test builds: no sanitizer
# runtime, no test hooks, no loopback origins.
#
# usage: release_check.sh path/to/quillpost VERSION ACCOUNT_ORIGIN UPLOAD_ORIGIN SHARE_ORIGIN
set -euo pipefail

exe=$1 version=$2
shift 2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$exe" ] || fail "no release binary at $exe (scripts/release linux builds it)"

version_text=$("$exe" --version)
[ "$version_text" = "$(printf 'quillpost %s\n蓝奏云 Lanzou Cloud: %s' "$version" "$*")" ] ||
  fail "--version says: $version_text"
text=$(strings -a "$exe")
! grep -qE 'QUILLPOST_TEST_(ORIGINS|TIMEOUT_SECONDS)' <<<"$text" || fail "the test hooks are built in"
! grep -qE 'https?://(127\.0\.0\.1|localhost)' <<<"$text" || fail "a loopback origin is built in"
! grep -qE '__(a|ub)san_' <<<"$text" || fail "sanitizer code is built in"
libraries=$(ldd "$exe")
! grep -qE 'lib(a|ub)san' <<<"$libraries" || fail "linked with a sanitizer runtime: $libraries"
echo "release binary: ok"
