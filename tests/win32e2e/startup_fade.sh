#!/usr/bin/env bash
# The Windows program's start-up animation under Wine, as it ships (on): on an X server without a
# compositing manager a window's opacity cannot show, so the window must be drawn whole from its
# first frames instead of staying black or half drawn behind a fade; with one (picom, started here
# for the second half) the fade plays and must end with the window whole. The screen is read back
# (ImageMagick's import of the root window, what a user sees) at the window's place, soon after it
# appears and a few seconds later, and compared with the window started with the animation off.
#   tests/win32e2e/startup_fade.sh <autoclicker.exe>
# Needs DISPLAY (without a compositing manager), xdotool, xwininfo, ImageMagick (import, compare,
# convert), picom (the second half is left out without it) and Wine; WINEPREFIX is a prefix of its own (made when missing). Prints ok/FAIL lines
# and the tally last. VP_E2E_SHOTS=<dir> keeps the screenshots there.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <autoclicker.exe>" >&2; exit 2; }
app=$(readlink -f "$1")
[ -n "${DISPLAY:-}" ] || { echo "startup_fade: set DISPLAY" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh"
vp_wine_own_prefix

work=$(mktemp -d /tmp/vp-win-fade.XXXXXX)
cm=
# Nothing of this script outlives it: the program, the compositing manager, its folders.
trap '"$wineserver" -k >/dev/null 2>&1 || true; [ -z "$cm" ] || kill "$cm" 2>/dev/null || true; rm -rf "$work" ${data:+"$data"}' EXIT
. "$here/tally.sh"

# The program's data folder in this prefix: Wine sets APPDATA for the user itself (Wine 10 over
# the one it is started with).
roaming=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
data=$("$wine" winepath -u "$roaming" 2>/dev/null | tr -d '\r')/VorselPlimmAutoClicker
[ -n "$roaming" ] || { bad "the prefix's APPDATA folder"; echo "windows fade e2e: $passed passed, $failed failed"; exit 1; }

# The settings as the program writes them by default, the animation on or off; a stored file
# means no welcome box over the window.
settings() {
  printf '{\r\n  "attack_interval": 0.75,\r\n  "eat_interval": 120.0,\r\n  "eat_duration": 3.0,\r\n  "look_away_pixels": 450,\r\n  "look_away_settle_time": 0.15,\r\n  "look_direction": "right",\r\n  "hotkey": "\\\\",\r\n  "theme": "dark",\r\n  "startup_animation": %s\r\n}' "$1"
}

# The window's place on the screen as WxH+X+Y, read from the X server.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}

# shot <geometry> <file>: what the screen shows at that place.
shot() { import -window root -crop "$1" +repage "$2" 2>/dev/null; }

# The mean brightness of an image, 0 (black) to 1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# The normalised root-mean-square difference of two images of one size (1 when the sizes differ).
difference() {
  local out
  out=$(compare -metric RMSE "$1" "$2" null: 2>&1 || true)
  out=$(sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p' <<<"$out")
  echo "${out:-1}"
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 < b + 0) }'; }

# start <name> <true|false>: starts the program with its settings stored, waits for its window and
# prints the window's id; the process is left running.
start() {
  local name=$1 id=
  mkdir -p "$data"
  settings "$2" >"$data/config.json"
  "$wine" "$app" >"$work/$name.out" 2>&1 &
  for _ in $(seq 1 600); do
    id=$(xdotool search --onlyvisible --name '^Plimm Control$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

# Ends the program (every Wine process of this prefix).
stop() { "$wineserver" -k >/dev/null 2>&1 || true; }

# compare_starts <desktop>: the window started with the animation off and given time to settle,
# then started as it ships, with the animation on; the screen at its place must match.
compare_starts() {
  local desktop=$1 id place still_light t0 t1 s light diff when
  id=$(start "still-$desktop" false)
  if [ -z "$id" ]; then
    bad "the window appears with the animation off ($desktop)"
    return
  fi
  sleep 3
  place=$(geometry "$id")
  shot "$place" "$work/$desktop-still.png"
  still_light=$(brightness "$work/$desktop-still.png")
  ok "the window with the animation off ($desktop): $place, brightness $still_light"
  stop

  id=$(start "fade-$desktop" true)
  if [ -z "$id" ]; then
    bad "the window appears with the animation on ($desktop)"
    return
  fi
  t0=$(date +%s%N)
  sleep 1
  shot "$(geometry "$id")" "$work/$desktop-fade-1s.png"
  t1=$(( ($(date +%s%N) - t0) / 1000000 ))
  sleep 2
  shot "$(geometry "$id")" "$work/$desktop-fade-3s.png"
  stop
  for s in 1s 3s; do
    light=$(brightness "$work/$desktop-fade-$s.png")
    diff=$(difference "$work/$desktop-still.png" "$work/$desktop-fade-$s.png")
    when=$([ "$s" = 1s ] && echo "${t1} ms" || echo "3 s")
    if below "$diff" 0.03; then
      ok "the window ${when} after it appeared, animation on, is drawn whole ($desktop; brightness $light, difference $diff)"
    else
      bad "the window ${when} after it appeared, animation on, is drawn whole ($desktop; brightness $light against $still_light, difference $diff)"
    fi
  done
}

# Without a compositing manager the window opens whole; with one (picom) the fade plays and ends
# with the window whole.
compare_starts bare
if command -v picom >/dev/null; then
  # The whole screen drawn each frame: picom 12 under Xvfb has left parts of a changed window
  # undrawn on the screen.
  picom --backend xrender --no-use-damage --config /dev/null >"$work/picom.log" 2>&1 &
  cm=$!
  # Its window comes with the selection it takes as compositing manager.
  for _ in $(seq 1 100); do
    xdotool search --name '^picom$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  compare_starts picom
  kill "$cm" 2>/dev/null || true
  wait "$cm" 2>/dev/null || true
  cm=
fi

if [ -n "${VP_E2E_SHOTS:-}" ]; then
  mkdir -p "$VP_E2E_SHOTS" && cp "$work"/*.png "$VP_E2E_SHOTS/" 2>/dev/null || true
fi
echo "windows fade e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
