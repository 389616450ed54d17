#!/usr/bin/env bash
# The Debian package on this machine, as a user gets it: installed with apt,
# its command, link, manual, menu entry and icons in place; used by someone
# who can't write where it lies and by root, who can (either way the
# settings file goes to the user's own settings folder); its window adding
# every file manager entry and removing them without a trace; then purged,
# leaving no file behind.
#
# usage: package_e2e.sh path/to/build-release VERSION
# Installing a package needs root: without it the test exits 77 (skipped),
# as it does when Quillpost is installed already (an install that is not the
# test's own is left alone).
set -euo pipefail

release=$1 version=$2
deb=$(ls -t "$release"/quillpost_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no package in $release (scripts/release linux makes it)" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
# One package test at a time on this machine.
exec 9>/tmp/quillpost-package-e2e.lock
flock 9
if dpkg-query -W -f='${Status}' quillpost 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: quillpost is installed already"
  exit 77
fi

work=$(mktemp -d /tmp/qp-package-e2e-XXXXXX)
. "$(dirname "$0")/desktop_session.sh"
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=300 -y -qq)
installed=
remove_package() {
  [ -z "$installed" ] || "${apt[@]}" purge quillpost >/dev/null
  installed=
}
trap 'remove_package; cleanup' EXIT

"${apt[@]}" install "$deb" >/dev/null
installed=yes
[ "$(quillpost --version | head -1)" = "quillpost $version" ] || fail "--version says: $(quillpost --version)"
[ "$(readlink -f /usr/bin/quillpost)" = /usr/lib/quillpost/quillpost ] || fail "bin link"
dpkg-deb -c "$deb" | grep -q ' \./usr/share/man/man1/quillpost\.1\.gz$' || fail "no manual in the package"
if command -v man >/dev/null; then
  [ "$(man -w quillpost)" = /usr/share/man/man1/quillpost.1.gz ] || fail "man does not find the manual"
fi
# The applications menu opens the window; its icon is in the theme.
desktop=/usr/share/applications/quillpost.desktop
[ -f "$desktop" ] || fail "no menu entry"
desktop-file-validate "$desktop" || fail "menu entry invalid"
grep -qx 'Exec=quillpost' "$desktop" || fail "the menu entry passes something: $(grep Exec "$desktop")"
for size in 16 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/quillpost.png
  [ "$(file -b "$icon" | cut -d, -f1-2)" = "PNG image data, $size x $size" ] ||
    fail "icon $icon: $(file -b "$icon" 2>&1)"
done
package_folder=$(ls -la /usr/lib/quillpost)
depends=$(dpkg-query -W -f='${Depends}' quillpost)
for needed in libgtk-3-0 libcurl4 'xclip | wl-clipboard' fonts-wqy-zenhei; do
  grep -qF "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done

# Someone who can't write /usr/lib/quillpost: the settings file goes to
# their own settings folder, created there, private, and named in the message.
chmod 755 "$work"
mkdir "$work/user"
echo hello >"$work/user/a.txt"
chown -R nobody "$work/user"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
  --bounding-set=-all env -i HOME="$work/user" PATH=/usr/bin:/bin)
rc=0
"${as_user[@]}" quillpost --terminal "$work/user/a.txt" >"$work/stdout" 2>"$work/stderr" || rc=$?
settings="$work/user/.config/quillpost/设置.ini"
[ "$rc" -eq 1 ] || fail "exit code $rc without an account"
grep -qxF "未配置账号信息，ID登录或者cookies! -5 请在此设置文件中填写账号：$settings" "$work/stderr" ||
  fail "the message does not name $settings"
[ "$(stat -c '%a %U' "$settings")" = "600 nobody" ] || fail "settings file: $(stat -c '%a %U' "$settings")"
grep -qx 'username=' "$settings" || fail "settings file not ready to fill in: $(cat "$settings")"
[ ! -e /usr/lib/quillpost/设置.ini ] || fail "a settings file beside the installed program"

# Root may write the package's folder, and still keeps its settings in its
# own settings folder, as does a user's command run with sudo (root, with
# the user's home or root's own), as --help says.
mkdir "$work/root"
for home in "$work/root" "$work/user"; do
  settings="$home/.config/quillpost/设置.ini"
  rm -f "$settings"
  as_root=(env -i HOME="$home" PATH=/usr/bin:/bin SUDO_USER=nobody)
  help=$("${as_root[@]}" quillpost --help)
  grep -qF "$settings" <<<"$help" || fail "--help as root names: $(tail -1 <<<"$help")"
  rc=0
  "${as_root[@]}" quillpost --terminal "$work/user/a.txt" >"$work/stdout" 2>"$work/stderr" || rc=$?
  [ "$rc" -eq 1 ] || fail "exit code $rc as root without an account"
  grep -qF "请在此设置文件中填写账号：$settings" "$work/stderr" || fail "root's message does not name $settings"
  grep -qx 'username=' "$settings" || fail "root's settings file not ready to fill in"
  [ "$(ls -la /usr/lib/quillpost)" = "$package_folder" ] || fail "root wrote beside the program: $(ls -la /usr/lib/quillpost)"
done

# The window adds every entry, pointing at the installed program, and the
# removal leaves the home as it was.
start_desktop
# With an account set, as a user who signed in has: the window offers the
# buttons, not the sign-in.
mkdir -p "$HOME/.config/quillpost"
printf '[lanzouyun]\nusername=u\npassword=p\ncookies=\n' >"$HOME/.config/quillpost/设置.ini"
before=$(home_state)
start /usr/bin/quillpost
click_add
dismiss "成功！"
ends_with_zero "成功！"
check_entries /usr/lib/quillpost/quillpost
start /usr/bin/quillpost
click_remove
dismiss "删除成功！"
ends_with_zero "删除成功！"
[ "$(home_state)" = "$before" ] || fail "the home keeps files after the removal"

remove_package
for path in /usr/lib/quillpost /usr/bin/quillpost /usr/share/man/man1/quillpost.1.gz; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after removing the package"
done
left=$(find /usr /etc /opt /var/lib/dpkg -iname '*quillpost*' 2>/dev/null || true)
[ -z "$left" ] || fail "the purge left: $left"
echo "package e2e: ok"
