#!/usr/bin/env bash
# The Linux package: the release build (reused when it is up to date), `cpack -G DEB`, its desktop
# entry and AppStream file validated, lintian without errors, the same tree as `cmake --install` to
# a DESTDIR, then installed on this machine with apt-get, the installed program started on a
# private Xvfb (it must find its icon in the installed data folder), and removed again.
# Installing needs root; a CI machine runs this as root.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

package=vorselplimm-autoclicker
desktop_id=org.vorselplimm.Autoclicker
build=build/release
data_dir=/usr/share/$package

passed=0
failed=0
ok()  { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }

work=$(mktemp -d /tmp/vp-package.XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# --- build and pack ---------------------------------------------------------------------------
vp_configure release -DCMAKE_INSTALL_PREFIX=/usr
vp_build release
rm -f "$build/${package}"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build/${package}"_*_"$(dpkg --print-architecture)".deb)
ok "cpack -G DEB built $(basename "$deb")"

# --- what the package holds -------------------------------------------------------------------
dpkg-deb -x "$deb" "$work/deb"
check "desktop-file-validate" desktop-file-validate "$work/deb/usr/share/applications/$desktop_id.desktop"
# Every error and warning of the validator fails, but one: AppStream 1.0 (Debian 13) wants a home
# page URL, and the project has no web page to name (0.16 of Debian 12 does not ask for one).
# lintian reports the same finding as the warning appstream-metadata-validation-failed.
appstream_ok() {
  local out
  out=$(appstreamcli validate --no-net --explain "$1" 2>&1) && return 0
  echo "$out" | sed 's/^/  /'
  ! grep -E '^[EW]: ' <<<"$out" | grep -vq ': url-homepage-missing$'
}
check "appstreamcli validate (a home page URL aside)" appstream_ok "$work/deb/usr/share/metainfo/$desktop_id.metainfo.xml"
check "lintian reports no error" lintian --fail-on error "$deb"
check "the program is /usr/bin/$package" test -x "$work/deb/usr/bin/$package"
check "the icon is in the data folder" test -f "$work/deb$data_dir/assets/vorsel.ico"
for size in 16 22 24 32 48 64 128 256; do
  icon="$work/deb/usr/share/icons/hicolor/${size}x${size}/apps/$desktop_id.png"
  check "hicolor icon ${size} px" grep -q "PNG image data, $size x $size," <(file -b "$icon" 2>/dev/null)
done
# The project's version reaches every file that names it.
version=$(dpkg-deb -f "$deb" Version)
check "the file name carries the version $version" test "$(basename "$deb")" = "${package}_${version}_$(dpkg --print-architecture).deb"
check "the change log's newest entry is $version" \
  grep -qxF "$package ($version) unstable; urgency=medium" <(zcat "$work/deb/usr/share/doc/$package/changelog.gz" | head -n1)
check "the manual page names $version" grep -qF "\"Vorsel Plimm Autoclicker $version\"" \
  <(zcat "$work/deb/usr/share/man/man1/$package.1.gz" | head -n1)
check "the AppStream release is $version" \
  grep -qF "<release version=\"$version\"" "$work/deb/usr/share/metainfo/$desktop_id.metainfo.xml"
depends=$(dpkg-deb -f "$deb" Depends)
check "Depends names qt6-qpa-plugins" grep -q 'qt6-qpa-plugins' <<<"$depends"
check "Depends has the Qt libraries (from dpkg-shlibdeps)" grep -q 'libqt6widgets6' <<<"$depends"

# cmake --install to a DESTDIR gives the same tree: names, modes and bytes (both stripped).
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr --strip >/dev/null
tree() { (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | sort); }
if diff <(tree "$work/deb") <(tree "$work/destdir") >"$work/tree.diff" && diff -r "$work/deb" "$work/destdir" >>"$work/tree.diff"; then
  ok "cmake --install to a DESTDIR gives the same tree"
else
  bad "cmake --install to a DESTDIR gives the same tree"
  sed 's/^/  /' "$work/tree.diff" | head -n 20
fi

# --- install, run, remove ---------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  bad "installing needs root"
  echo "package: $passed passed, $failed failed"
  exit 1
fi
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
if apt_get install -y -qq "./$deb" >"$work/install.log" 2>&1; then
  ok "apt-get install ./$(basename "$deb")"
else
  bad "apt-get install ./$(basename "$deb")"
  tail -n 20 "$work/install.log" | sed 's/^/  /'
fi
mapfile -t installed < <(dpkg-query -L "$package" 2>/dev/null)
check "dpkg knows the installed files" test "${#installed[@]}" -gt 10
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "/usr/share/applications/$desktop_id.desktop" 2>/dev/null || true)
check "the desktop entry's command is on PATH" test "$(command -v "$exec_name" 2>/dev/null)" = "/usr/bin/$package"

# The installed program on a fresh X server: its window comes up with an icon, which it opened
# from the installed data folder, and it ends with status 0 on SIGTERM.
run_installed() {
  local appdata="$work/appdata" trace="$work/trace" wid="" pid="" i
  mkdir -p "$appdata/VorselPlimmAutoClicker"
  # A settings file: no welcome box.
  printf '{"startup_animation": false}' >"$appdata/VorselPlimmAutoClicker/config.json"
  APPDATA="$appdata" HOME="$appdata" strace -f -qq -e trace=openat,execve -o "$trace" "/usr/bin/$package" \
    >"$work/program.out" 2>&1 &
  local tracer=$!
  for i in $(seq 1 200); do
    wid=$(xdotool search --name '^Plimm Control$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
  done
  check "the installed program's window appears" test -n "$wid"
  if [ -n "$wid" ]; then
    check "the window has an icon (_NET_WM_ICON)" grep -q '^_NET_WM_ICON(CARDINAL) = ' <(xprop -id "$wid" _NET_WM_ICON 2>/dev/null | head -c 200)
    # X11 docks match a window to its desktop entry by WM_CLASS; Qt takes the class from the
    # application name the program sets.
    local wm_class entry_class
    wm_class=$(xprop -id "$wid" WM_CLASS 2>/dev/null | sed -n 's/.*", "\(.*\)"$/\1/p')
    entry_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$desktop_id.desktop")
    check "WM_CLASS \"$wm_class\" matches the entry's StartupWMClass" test -n "$wm_class" -a "$wm_class" = "$entry_class"
    pid=$(xdotool getwindowpid "$wid" 2>/dev/null || true)
  fi
  # Its guardian, from the package's private folder for programs.
  check "the installed program started its guardian from /usr/libexec/$package" \
    grep -q "execve(\"/usr/libexec/$package/$package-guardian\"" "$trace"
  check "the icon was read from $data_dir/assets" \
    grep -q "openat(.*\"$data_dir/assets/vorsel.ico\", O_RDONLY[^)]*) = [0-9]" "$trace"
  check "no icon was read from the source tree" bash -c "! grep -q '\"$vp_root/assets/' '$trace'"
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  # strace -f ends when the last process it follows does: one that the program left running (a
  # session bus that Qt autolaunched for the display, on a machine without a bus of its own) is
  # a failure of its own, never a wait without end.
  for i in $(seq 1 150); do
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
  done
  local status=0 lingering=""
  if kill -0 "$tracer" 2>/dev/null; then
    # The processes of the trace (each line starts with its pid) that are still there.
    lingering=$(awk '{print $1}' "$trace" | sort -un | while read -r p; do
                  ps -o pid=,args= -p "$p" 2>/dev/null || true; done | head -n 5 | paste -sd';' -)
    kill -TERM "$tracer" 2>/dev/null
  fi
  wait "$tracer" || status=$?
  check "nothing the installed program started outlives it${lingering:+ (left: $lingering)}" test -z "$lingering"
  check "SIGTERM ends the installed program with status 0" test "$status" -eq 0
  check "the installed program logged its start" \
    grep -q ' | INFO | Starting Vorsel Plimm Autoclicker' "$appdata/VorselPlimmAutoClicker/logs/app.log"
  check "the installed program logged no error" \
    bash -c "! grep -q ' | ERROR | ' '$appdata/VorselPlimmAutoClicker/logs/app.log'"
  if [ "$failed" -gt 0 ]; then sed 's/^/  program: /' "$work/program.out" | tail -n 10; fi
}
vp_with_xvfb run_installed

if apt_get purge -y -qq "$package" >"$work/remove.log" 2>&1; then
  ok "apt-get purge $package"
else
  bad "apt-get purge $package"
  tail -n 20 "$work/remove.log" | sed 's/^/  /'
fi
check "dpkg no longer lists the package" bash -c "! dpkg-query -W -f='\${Status}' $package 2>/dev/null | grep -q 'ok installed'"
left=()
for f in "${installed[@]}"; do
  [ -e "$f" ] || continue
  # Folders that other packages share (/usr, /usr/share/icons/...) stay.
  if [ -d "$f" ] && [ "$f" != "$data_dir" ] && [ "$f" != "/usr/share/doc/$package" ]; then continue; fi
  left+=("$f")
done
check "the package removes cleanly (nothing of it left: ${left[*]:-})" test "${#left[@]}" -eq 0

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
