#!/usr/bin/env bash
# Start-up to window: how long after it is started the window "我" is on the
# screen, for any way of starting Quillpost (the Linux build, or the Windows
# build through Wine), measured the same way: the program is started without
# a file, the display is searched every 10 ms, and the program is ended once
# its window is there. Prints each run and the median, in milliseconds.
#
# usage: DISPLAY=:N window_startup.sh RUNS COMMAND [ARGS...]
set -euo pipefail
runs=$1
shift

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^我$' >/dev/null 2>&1; do
    sleep 0.01
    kill -0 "$pid" 2>/dev/null || { echo "the program ended without a window" >&2; exit 1; }
  done
  times+=($((($(date +%s%N) - start) / 1000000)))
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The window must be gone before the next run looks for one.
  while xdotool search --onlyvisible --name '^我$' >/dev/null 2>&1; do sleep 0.01; done
done
printf '%s ms\n' "${times[@]}"
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "median: ${sorted[$((${#sorted[@]} / 2))]} ms"
