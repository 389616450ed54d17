# Helpers of the end-to-end scripts, sourced by them.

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

# window_named NAME: the visible window whose title is NAME, if any.
window_named() { xdotool search --onlyvisible --name "^$1\$" | head -1; }

# windows_path PATH: PATH as a Windows program under Wine names it (Wine's
# drive Z: is the Linux root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# serve_emulator READY EMULATOR ARGS...: the service emulator started in the
# background with ARGS, READY as its ready file; its process is
# emulator_pid, and the program is pointed at its origins. Fails (the
# caller's fail) when it does not start.
serve_emulator() {
  local ready=$1
  shift
  rm -f "$ready"
  "$@" --ready-file "$ready" 2>/dev/null &
  emulator_pid=$!
  until_ok 120 test -s "$ready" || fail "the emulator did not start: $*"
  export QUILLPOST_TEST_ORIGINS="$(origin_in "$ready" account) $(origin_in "$ready" upload) $(origin_in "$ready" share)"
}

# origin_in READY NAME: the emulator's origin NAME (account, upload, share),
# as its ready file READY names it.
origin_in() { sed -n "s/^$2 //p" "$1"; }
