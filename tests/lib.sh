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
