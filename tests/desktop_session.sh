# A desktop of the tests' own for Quillpost's window: an Xvfb, an empty home,
# and the user's hands (xdotool). Sourced by the end-to-end scripts, which
# set `work` (a scratch folder) first and call `cleanup` on exit.
#
# After start_desktop: DISPLAY and HOME are set, XDG_* are unset.

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && sed 's/^/  quillpost: /' "$work/stderr" >&2
  exit 1
}

start_desktop() {
  # Xvfb picks a free display number and tells it through the descriptor,
  # once it takes clients, as a whole line.
  #
  # -noreset: by default an X server resets when its last client leaves, and
  # closes every connection still being set up while it does. Each xdotool
  # below is a client that comes and goes; one leaving just as the program
  # connects made the program's display fail to open, under load, where a
  # user's desktop (whose window manager never leaves) always opens.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  # However slowly it starts: a busy machine is no failure.
  for _ in $(seq 1200); do
    grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended at its start"
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
  unset WAYLAND_DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS
  export HOME="$work/home"
  mkdir -p "$HOME" "$work/elsewhere"
}

# start EXECUTABLE [ARGUMENT...]: starts the program from a folder of its
# own, as a file manager would, and waits for its window: as long as a busy
# machine takes, but no longer than the program runs.
start() {
  (cd "$work/elsewhere" && exec "$@") >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  until_ok 120 window_or_gone || fail "no window 我"
  window=$(window_named 我)
  [ -n "$window" ] || fail "no window 我: the program ended"
}

window_or_gone() { ! kill -0 "$app_pid" 2>/dev/null || [ -n "$(window_named 我)" ]; }

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# 关联右键 sits at 256,22 in 分组框1 at 2,10, 4 pixels short of 取消关联
# at 320,22: their centres are 288,44 and 354,44 in the form (461 wide),
# which the window grows by one factor for its font.
click_form() {
  local width
  width=$(xwininfo -id "$window" | sed -n 's/^ *Width: //p')
  click $(($1 * width / 461)) $(($2 * width / 461))
}
click_add() { click_form 288 44; }
click_remove() { click_form 354 44; }

# dismiss TEXT: the box "提示" is up, its text went to standard error, and
# Return dismisses it.
dismiss() {
  until_ok 60 window_named 提示 || fail "no message box 提示 for $1"
  grep -qxF "$1" "$work/stderr" || fail "standard error lacks '$1'"
  xdotool windowfocus --sync "$(window_named 提示)"
  xdotool key Return
}

ends_with_zero() {
  local rc=0
  until_ok 60 bash -c "! kill -0 $app_pid" || fail "still running after $1"
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq 0 ] || fail "exit code $rc after $1"
}

stays_open() {
  sleep 1
  kill -0 "$app_pid" 2>/dev/null || fail "ended after $1"
  [ -n "$(window_named 我)" ] || fail "window gone after $1"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# The file managers' entries the add button writes into the home.
entries=(
  "$work/home/.local/share/nautilus/scripts/Quillpost"
  "$work/home/.config/caja/scripts/Quillpost"
  "$work/home/.local/share/nemo/actions/quillpost.nemo_action"
  "$work/home/.local/share/kio/servicemenus/quillpost.desktop"
  "$work/home/.local/share/applications/quillpost.desktop"
)

# What the home holds: every path, and every file's content.
home_state() {
  (cd "$HOME" && find . -type f -print -exec cat {} \; | LC_ALL=C sort)
}

# check_entries TARGET: every entry is there, points at TARGET, and passes
# its validator where one exists.
check_entries() {
  local target=$1 entry
  for entry in "${entries[@]}"; do
    [ -f "$entry" ] || fail "no entry $entry"
  done
  local script
  for script in "${entries[0]}" "${entries[1]}"; do
    [ -x "$script" ] || fail "$script is not executable"
    sh -n "$script" || fail "$script is no valid shell script"
    grep -qxF "exec '$target' -- \"\$@\"" "$script" || fail "script target: $(cat "$script")"
  done
  [ -x "${entries[3]}" ] || fail "the service menu is not executable, which KDE requires"
  grep -qxF "Exec='$target' -- %F" "${entries[2]}" || fail "Nemo target: $(cat "${entries[2]}")"
  grep -qxF "Exec=\"$target\" -- %F" "${entries[3]}" || fail "Dolphin target: $(cat "${entries[3]}")"
  grep -qxF "Exec=\"$target\" -- %F" "${entries[4]}" || fail "desktop target: $(cat "${entries[4]}")"
  desktop-file-validate "${entries[4]}" || fail "desktop entry invalid"
}
