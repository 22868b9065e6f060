# Helpers shared by the stages and the scripts around them (sourced).
vp_root=${vp_root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# What is kept between runs outside the clone (ccache, the Wine prefixes, Qt for Windows), so a
# fresh clone starts warm: VP_CACHE_DIR, by default /var/cache/vorselplimm, or the user's cache
# folder where that cannot be made (no root).
if [ -z "${VP_CACHE_DIR:-}" ]; then
  VP_CACHE_DIR=/var/cache/vorselplimm
  mkdir -p "$VP_CACHE_DIR" 2>/dev/null || VP_CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/vorselplimm"
fi
export VP_CACHE_DIR
vp_launcher=()
command -v ccache >/dev/null 2>&1 && vp_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# vp_configure PRESET [cmake args...]: configure once; later runs reuse the build folder.
vp_configure() {
  local preset=$1; shift
  cmake --preset "$preset" "${vp_launcher[@]}" "$@" >/dev/null
}

# vp_build PRESET [targets...]
vp_build() {
  local preset=$1; shift
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# vp_with_session_bus CMD...: runs CMD (a command or a shell function) with a D-Bus session bus of
# its own, as a desktop session has one, which ends with it. Without one, Qt on a machine with
# dbus-x11 autolaunches a bus for the X display that outlives the program (and everything that waits
# for the program's children with it); from a developer's own session the tests would talk to that
# session's bus, its tray and its accessibility bus. Without dbus-daemon CMD runs as it is.
vp_with_session_bus() {
  if ! command -v dbus-daemon >/dev/null 2>&1; then
    "$@"
    return
  fi
  local dir bus rc=0 i
  dir=$(mktemp -d /tmp/vp-bus-XXXXXX)
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" --print-address=3 \
    3>"$dir/address" >/dev/null 2>"$dir/daemon.log" &
  bus=$!
  for i in $(seq 1 100); do
    [ -s "$dir/address" ] && break
    sleep 0.05
  done
  DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" "$@" || rc=$?
  kill "$bus" 2>/dev/null || true
  wait "$bus" 2>/dev/null || true
  rm -rf "$dir"
  return $rc
}

# vp_with_xvfb CMD...: runs CMD with DISPLAY on a fresh Xvfb and a session bus of its own
# (vp_with_session_bus), both of which end with it.
vp_with_xvfb() {
  local n=$(( 90 + RANDOM % 400 ))
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/xvfb-$n.log 2>&1 &
  local xpid=$!
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.05
  done
  local rc=0
  DISPLAY=":$n" vp_with_session_bus "$@" || rc=$?
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  return $rc
}

# vp_with_desktop CMD...: runs CMD on a fresh Xvfb with a desktop as a user has one: openbox as
# window manager, tint2 as notification area (XEmbed tray host, tests/desktop/tint2rc) and picom
# as compositor. All of it ends with CMD. The tests wait for each part to take its X selection.
vp_with_desktop() {
  local home rc=0
  home=$(mktemp -d /tmp/vp-desktop-XXXXXX)
  # shellcheck disable=SC2016
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    vp_with_xvfb bash -c '
      openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$HOME/openbox.log" 2>&1 & wm=$!
      # The whole screen drawn each frame: picom 12 (Debian 13) left parts of a window that
      # changed while the rest stayed (the title bar after a resize, a new box) unredrawn under
      # Xvfb, black on the screen though the window held them (GetImage of the window).
      picom --backend xrender --no-use-damage --config /dev/null >"$HOME/picom.log" 2>&1 & cm=$!
      tint2 -c "$1" >"$HOME/tint2.log" 2>&1 & tray=$!
      shift
      rc=0
      "$@" || rc=$?
      kill $tray $cm $wm 2>/dev/null
      # One that does not end on the signal (tint2 once sat in it for an hour) is killed
      # outright after a few seconds, so the desktop never outlives its command.
      (sleep 5; kill -9 $tray $cm $wm) >/dev/null 2>&1 & reaper=$!
      wait $tray $cm $wm 2>/dev/null
      kill $reaper 2>/dev/null
      exit $rc
    ' vp-desktop "$vp_root/tests/desktop/tint2rc" "$@" || rc=$?
  rm -rf "$home"
  return $rc
}
