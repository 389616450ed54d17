#!/usr/bin/env bash
# The window on a display of its own: the executable, copied alone into an
# empty folder and started through a symbolic link with an empty home,
# installs its file manager entries from one button and removes them, without
# a trace, from the other.
#
# usage: window_e2e.sh path/to/quillpost
set -euo pipefail

exe=$1
work=$(mktemp -d /tmp/qp-window-e2e-XXXXXX)
. "$(dirname "$0")/desktop_session.sh"
trap cleanup EXIT
start_desktop
mkdir -p "$work/run"

cp "$exe" "$work/run/quillpost"
# An account is set: without one the window asks for it first.
account='[lanzouyun]\nusername=u\npassword=p\n'
printf "$account" >"$work/run/设置.ini"
ln -s "$work/run/quillpost" "$work/elsewhere/link-to-quillpost"
before=$(home_state)

# The window as the form lays it out, grown by one factor where its font
# needs more room than the form's.
start "$work/elsewhere/link-to-quillpost"
geometry=$(xwininfo -id "$window")
grep -q 'Absolute upper-left X: *50$' <<<"$geometry" || fail "window not at x 50"
grep -q 'Absolute upper-left Y: *50$' <<<"$geometry" || fail "window not at y 50"
width=$(sed -n 's/^ *Width: //p' <<<"$geometry") height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
[ "$width" -ge 461 ] && [ "$height" -ge 175 ] || fail "window ${width}x$height, smaller than the form"
[ $((height * 461 / width - 175)) -le 1 ] && [ $((175 - height * 461 / width)) -le 1 ] ||
  fail "window ${width}x$height is not the form grown by one factor"

click_add
dismiss "成功！"
ends_with_zero "成功！"
# Every entry points at the real run directory, not at the link's folder.
check_entries "$work/run/quillpost"

start "$work/run/quillpost"
click_remove
dismiss "删除成功！"
ends_with_zero "删除成功！"
[ "$(home_state)" = "$before" ] || fail "the home keeps files after the removal"

start "$work/run/quillpost"
click_remove
dismiss "右键菜单中没有 Quillpost，无需取消关联。"
stays_open "a removal with nothing to remove"

# A copy under another name has no executable under the fixed name to point at.
mkdir "$work/renamed"
cp "$exe" "$work/renamed/quillpost-copy"
printf "$account" >"$work/renamed/设置.ini"
start "$work/renamed/quillpost-copy"
click_add
dismiss "失败！请检查信息或以管理员身份运行。"
stays_open "an install without the executable"
for entry in "${entries[@]}"; do
  [ ! -e "$entry" ] || fail "entry written without the executable: $entry"
done

# Association mode only reads the settings file.
for folder in run renamed; do
  [ "$(cat "$work/$folder/设置.ini")" = "$(printf "$account")" ] || fail "settings file written"
done
echo "window e2e: ok"
