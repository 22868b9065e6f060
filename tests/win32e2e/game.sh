#!/usr/bin/env bash
# The Windows program under Wine beside the stand-in for the game (look_game.exe, GLFW in
# mouse-look mode): for each row (window size, raw motion on or off, the pointer's acceleration
# off or on, direction and distance) the program is started with its settings, the game comes up
# in front of it holding the pointer, F8 turns the program on, three eat cycles pass, F8 turns it
# off, and check_game.py reads what the game saw: clicks, holds, the turn of every cycle (with
# acceleration on, Wine doubles each move longer than 6 px: the expected turn is twice the
# distance) and the view back at 0.
#   tests/win32e2e/game.sh <autoclicker.exe> <look_game.exe>
#   tests/win32e2e/game.sh --driver <turn_driver.exe> <look_game.exe>
# With --driver the eat cycle is driven by turn_driver.exe (the Windows mouse backend and the
# stepped turn without the window) instead of the program and F8.
# Needs DISPLAY, xdotool and Wine; WINEPREFIX is a prefix of its own (made when missing). Prints
# ok/FAIL lines, the table, and the tally last.
set -euo pipefail
driver=0
if [ "${1:-}" = --driver ]; then driver=1; shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--driver] <autoclicker.exe|turn_driver.exe> <look_game.exe>" >&2; exit 2; }
app=$(readlink -f "$1")
game=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh"
vp_wine_own_prefix

work=$(mktemp -d /tmp/vp-win-game.XXXXXX)
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
passed=0
failed=0
# A row's lines are counted once the row is over (see row), so that a first try that ran again
# counts for nothing.
ok()  { echo "ok   $*"; }
bad() { echo "FAIL $*"; }

# The program's data folder in this prefix: Wine sets APPDATA for the user itself.
roaming=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
data=$("$wine" winepath -u "$roaming" 2>/dev/null | tr -d '\r')/VorselPlimmAutoClicker
[ -n "$data" ] || { bad "the prefix's APPDATA folder"; exit 1; }

wait_for() {  # wait_for <tenths of a second> <command...>
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
log_has() { [ "$(grep -c -- "$1" "$data/logs/app.log" 2>/dev/null || true)" -ge "$2" ]; }
game_has() { [ "$(tr -d '\r' < "$work/game.txt" 2>/dev/null | grep -c -- "$1" || true)" -ge "$2" ]; }

# attempt <size|full> <raw on|off> <acceleration 0|1> <direction> <pixels> <dx unit> <dy unit>
attempt() {
  local size=$1 raw=$2 accel=$3 direction=$4 pixels=$5 ux=$6 uy=$7
  local label="$size raw $raw, acceleration $([ "$accel" = 1 ] && echo on || echo off), $direction $pixels px"
  echo "--- $label"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  # Wine's defaults are acceleration 1 with thresholds 6 and 10; 0 turns it off.
  "$wine" reg add 'HKCU\Control Panel\Mouse' /v MouseSpeed /d "$accel" /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold1 /d 6 /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold2 /d 10 /f >/dev/null 2>&1
  rm -rf "$data"
  mkdir -p "$data"
  printf '{\r\n    "attack_interval": 0.1,\r\n    "eat_interval": 1.5,\r\n    "eat_duration": 0.3,\r\n    "look_away_pixels": %s,\r\n    "look_away_settle_time": 0.15,\r\n    "look_direction": "%s",\r\n    "hotkey": "f6",\r\n    "theme": "dark",\r\n    "startup_animation": false\r\n}' \
    "$pixels" "$direction" >"$data/config.json"
  local app_pid=
  if [ "$driver" = 0 ]; then
  "$wine" "$app" >"$work/app.out" 2>&1 &
  app_pid=$!
  if ! wait_for 300 xdotool search --onlyvisible --name '^Plimm Control$' >/dev/null 2>&1; then
    bad "$label: the program's window came up"
    kill "$app_pid" 2>/dev/null || true
    return
  fi
  fi
  local args=(--raw "$raw")
  if [ "$size" = full ]; then args+=(--fullscreen); else args+=(--size "$size"); fi
  : >"$work/game.txt"
  : >"$work/game.trace"
  # Wine's warnings about the pointer in the game's process: see row.
  WINEDEBUG=-all,warn+cursor "$wine" "$game" "${args[@]}" >"$work/game.txt" 2>"$work/game.trace" &
  local game_pid=$!
  if ! wait_for 300 game_has '^ready' 1; then
    bad "$label: the game came up with the focus"
    return
  fi
  sleep 0.5
  local factor=1 hotkey=
  [ "$accel" = 1 ] && factor=2
  if [ "$driver" = 1 ]; then
    "$wine" "$app" $((ux * pixels)) $((uy * pixels)) 3 >/dev/null 2>&1 || bad "$label: turn_driver.exe ran"
    hotkey=no-hotkey
  else
  xdotool key F8
  if ! wait_for 50 log_has 'INFO | Autoclicker enabled' 1; then
    bad "$label: F8 heard while the game holds the pointer"
    tail -n 5 "$data/logs/app.log" 2>/dev/null | tr -d '\r'
    return
  fi
  wait_for 250 game_has '^right up' 3 || true
  wait_for 50 log_has 'INFO | Back to attack position' 3 || true
  sleep 0.3
  xdotool key F8
  wait_for 50 log_has 'INFO | Autoclicker disabled' 1 || bad "$label: the second F8 turned the program off"
  fi
  sleep 0.3
  local out rc=0
  out=$(python3 "$here/check_game.py" "$work/game.txt" $((ux * pixels * factor)) $((uy * pixels * factor)) 0.3 "$label" $hotkey) || rc=$?
  echo "$out"
  if [ "$rc" -ne 0 ]; then
    tr -d '\r' <"$work/game.txt" | grep -v '^left' | head -n 40 | sed 's/^/  game: /'
  fi
  "$wineserver" -k >/dev/null 2>&1 || true
  wait $app_pid "$game_pid" 2>/dev/null || true
}

# row <the arguments of attempt>: one attempt, and a second one only when Wine itself moved the
# view. In a fullscreen window Wine does not grab the pointer, and every injected move is also
# warped on the X server by the sending process, inside a short pointer grab of its own. When the
# game puts the pointer back just then, Wine refuses the game's warp ("refusing to warp pointer
# ... without exclusive grab"), the pointer stays on the step's spot, and the game reads it there
# again: it counts that step twice, although the program sent it once. Windows has one pointer and
# no such second path. The first try is shown, but only the second one counts.
row() {
  local out="$work/row.out"
  attempt "$@" >"$out" 2>&1 || true
  if grep -q '^FAIL ' "$out" && grep -q 'refusing to warp pointer' "$work/game.trace"; then
    sed 's/^/  first try: /' "$out"
    echo "note $1 raw $2, $4 $5 px: Wine refused the game's own warp while the program's move held the pointer; the row runs again"
    attempt "$@" >"$out" 2>&1 || true
  fi
  cat "$out"
  passed=$((passed + $(grep -c '^ok ' "$out" || true)))
  failed=$((failed + $(grep -c '^FAIL ' "$out" || true)))
}

# killed <state> <pixels>: the program beside the game (854x480, raw motion off, no acceleration),
# killed outright (SIGKILL to its process: as a crash or Task Manager's End task on a hung
# program) in <state>: press (during a click's 15 ms press), turned (in the settle wait after the
# turn), hold (during the eat hold) or idle (between two clicks). Its guardian must leave nothing
# held in the game and its view back where it was; when idle, send nothing at all.
killed() {
  local state=$1 pixels=$2
  local label="killed, $state"
  echo "--- $label"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  "$wine" reg add 'HKCU\Control Panel\Mouse' /v MouseSpeed /d 0 /f >/dev/null 2>&1
  local attack=0.1 eat_every=1.0 hold=60 settle=0.15
  case $state in
    press) attack=0.001; eat_every=1000000 ;;
    turned) settle=60 ;;
    idle) attack=30; eat_every=1000000 ;;
  esac
  rm -rf "$data"
  mkdir -p "$data"
  printf '{\r\n    "attack_interval": %s,\r\n    "eat_interval": %s,\r\n    "eat_duration": %s,\r\n    "look_away_pixels": %s,\r\n    "look_away_settle_time": %s,\r\n    "look_direction": "right",\r\n    "hotkey": "f6",\r\n    "theme": "dark",\r\n    "startup_animation": false\r\n}' \
    "$attack" "$eat_every" "$hold" "$pixels" "$settle" >"$data/config.json"
  "$wine" "$app" >"$work/app.out" 2>&1 &
  local app_pid=$!
  if ! wait_for 300 xdotool search --onlyvisible --name '^Plimm Control$' >/dev/null 2>&1; then
    bad "$label: the program's window came up"
    return
  fi
  : >"$work/game.txt"
  "$wine" "$game" --raw off --size 854x480 >"$work/game.txt" 2>/dev/null &
  local game_pid=$!
  if ! wait_for 300 game_has '^ready' 1; then
    bad "$label: the game came up with the focus"
    return
  fi
  sleep 0.5
  xdotool key F8
  if ! wait_for 50 log_has 'INFO | Autoclicker enabled' 1; then
    bad "$label: F8 heard while the game holds the pointer"
    return
  fi
  local caught=0
  case $state in
    press)
      # Stopped where the game has seen a press and not its release yet.
      for _ in $(seq 1 40); do
        sleep 0.05
        kill -STOP "$app_pid"
        sleep 0.3
        if tr -d '\r' <"$work/game.txt" | grep -E '^(left|right) ' | tail -n 1 | grep -q '^left down'; then
          caught=1
          break
        fi
        kill -CONT "$app_pid"
      done ;;
    turned) wait_for 100 game_has "^view $pixels 0" 1 && caught=1 ;;
    hold) wait_for 100 game_has '^right down' 1 && caught=1 ;;
    idle) wait_for 100 game_has '^left up' 1 && sleep 0.5 && caught=1 ;;
  esac
  if [ "$caught" = 0 ]; then
    bad "$label: the game saw the program in that state"
    kill -9 "$app_pid" 2>/dev/null || true
    return
  fi
  local before
  before=$(tr -d '\r' <"$work/game.txt" | grep -vc '^$' || true)
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  # The guardian has done its part once it has written its line (or, idle, has ended).
  if [ "$state" = idle ]; then
    sleep 1.5
  else
    wait_for 50 log_has 'ERROR | Autoclicker ended unexpectedly; its guardian' 1 ||
      bad "$label: the guardian's line in app.log"
    sleep 1
  fi
  local out rc=0
  out=$(python3 "$here/check_game.py" --killed "$work/game.txt" "$state" "$pixels" 0 "$before" "$label") || rc=$?
  echo "$out"
  if [ "$rc" -ne 0 ]; then
    tr -d '\r' <"$work/game.txt" | grep -v '^left' | tail -n 20 | sed 's/^/  game: /'
  fi
  if [ "$state" = idle ]; then
    if log_has 'ended unexpectedly' 1; then bad "$label: no guardian line"; else ok "$label: no guardian line"; fi
  else
    grep -a 'ended unexpectedly' "$data/logs/app.log" | tr -d '\r' | sed 's/^/  log: /'
  fi
  "$wineserver" -k >/dev/null 2>&1 || true
  wait "$game_pid" 2>/dev/null || true
}

# row_killed <the arguments of killed>: one try, counted.
row_killed() {
  local out="$work/row.out"
  killed "$@" >"$out" 2>&1 || true
  cat "$out"
  passed=$((passed + $(grep -c '^ok ' "$out" || true)))
  failed=$((failed + $(grep -c '^FAIL ' "$out" || true)))
}

row 854x480 off 1 right 450 1 0
row 854x480 on 1 right 450 1 0
row 854x480 off 0 right 450 1 0
row 854x480 on 0 right 450 1 0
row full off 1 left 450 -1 0
row 640x360 off 0 down-left 2000 -1 1
row 800x600 on 0 up 700 0 -1
row full off 0 down-right 4000 1 1
for state in press turned hold idle; do row_killed "$state" 450; done
echo "windows game e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
