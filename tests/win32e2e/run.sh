#!/usr/bin/env bash
# Runs the packed Windows program end to end under Wine. Unpacks the zip into a temporary folder,
# checks that it holds what a Windows machine needs (every DLL that the program and its plugins
# import is in the zip or part of Windows) and that the .exe carries its icon, version information
# and manifest (the guardian its icon and version information), then lets probe.exe start the program and drive it, with APPDATA a user folder
# whose name is outside ASCII and the ANSI code page: window, welcome box, settings file, F8 on and
# off, clicks, WM_CLOSE; then a folder in the place of config.json; then a file where the data
# folder belongs, once with standard error redirected and once started as Explorer starts it,
# where the reason must come up in a message box, found and closed here through the X server.
# Between them, startup_fade.sh starts it with its start-up animation on and reads the screen back.
# Last, with look_game.exe given, game.sh runs the program beside the stand-in for the game.
#   tests/win32e2e/run.sh <zip> <probe.exe> [<look_game.exe>]
# Needs an X server for Wine (DISPLAY), xdotool, and wrestool (icoutils) with python3 for the
# resources. VP_E2E_SHOTS=<dir> keeps a screenshot of the start-up failure box there. The Wine
# prefix is kept in the cache between runs (VP_E2E_WINEPREFIX), apart from any other prefix so no
# other Wine program sees the injected keys.
set -euo pipefail

[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 <zip> <probe.exe> [<look_game.exe>]" >&2; exit 2; }
zip=$(readlink -f "$1")
probe=$(readlink -f "$2")
look_game=${3:+$(readlink -f "$3")}
[ -f "$zip" ] || { echo "run.sh: no zip at $1" >&2; exit 2; }
[ -f "$probe" ] || { echo "run.sh: no probe at $2" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "run.sh: Wine needs an X server: set DISPLAY" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh"
objdump=x86_64-w64-mingw32-objdump

# Wine as a German Windows: its system messages have letters outside ASCII, and its ANSI code
# page (1252) lacks most letters of the user folder below, so text that takes a detour through
# the code page shows. The program must not care about the locale either.
if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then export LC_ALL=de_DE.UTF-8; else export LC_ALL=C.UTF-8; fi
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
export WINEPREFIX=${VP_E2E_WINEPREFIX:-$VP_CACHE_DIR/wine-e2e}

work=$(mktemp -d /tmp/vp-win-e2e.XXXXXX)
cleanup() {
  # Ends what is left in this prefix only (a program that did not close), then the folder.
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$here/tally.sh"
valid_utf8() { iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; }
# The entries of a folder, one a line, sorted.
entries() { (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort); }

(cd "$work" && cmake -E tar xf "$zip")
app=$(find "$work" -maxdepth 2 -name autoclicker.exe | head -n1)
if [ -z "$app" ]; then
  bad "autoclicker.exe in the zip"
  echo "windows e2e: $passed passed, $failed failed"
  exit 1
fi
appdir=$(dirname "$app")
ok "zip unpacks to $(basename "$appdir")/autoclicker.exe"

for f in autoclicker-guardian.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
         styles/qmodernwindowsstyle.dll imageformats/qico.dll libstdc++-6.dll libgcc_s_seh-1.dll \
         libwinpthread-1.dll assets/vorsel.ico README.txt THIRD-PARTY-NOTICES.txt; do
  if [ -f "$appdir/$f" ]; then ok "zip holds $f"; else bad "zip holds $f"; fi
done

version=$(basename "$zip" | sed -n 's/^VorselPlimmAutoclicker-\(.*\)-win64\.zip$/\1/p')
# Every DLL is third-party and named in the notices' "Files:" lines (the program's own .exe files
# are not).
unnamed=()
while IFS= read -r f; do
  grep -q "^Files: .*\b${f//./\\.}\b" <(tr -d '\r' <"$appdir/THIRD-PARTY-NOTICES.txt") || unnamed+=("$f")
done < <(cd "$appdir" && find . -type f -iname '*.dll' -printf '%P\n' | sort)
expect "THIRD-PARTY-NOTICES.txt names every DLL${unnamed[*]:+ (not: ${unnamed[*]})}" [ ${#unnamed[@]} -eq 0 ]
expect "README.txt names the version ${version:-}" grep -q "Autoclicker ${version:-?} for Windows" "$appdir/README.txt"

echo "--- resources of autoclicker.exe"
python3 "$here/check_resources.py" "$app" "$appdir/assets/vorsel.ico" "${version:-unknown}" >"$work/resources.out" 2>&1 || true
cat "$work/resources.out"
fold "$work/resources.out"
grep -qE '^(ok|FAIL) ' "$work/resources.out" || bad "resources read from autoclicker.exe"
echo "--- resources of autoclicker-guardian.exe"
python3 "$here/check_resources.py" "$appdir/autoclicker-guardian.exe" "$appdir/assets/vorsel.ico" "${version:-unknown}" \
  --guardian >"$work/guardian-resources.out" 2>&1 || true
cat "$work/guardian-resources.out"
fold "$work/guardian-resources.out"
grep -qE '^(ok|FAIL) ' "$work/guardian-resources.out" || bad "resources read from autoclicker-guardian.exe"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  echo "creating the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w
fi
[ -f "$WINEPREFIX/system.reg" ] || { bad "Wine prefix set up"; exit 1; }

# DLLs are found beside the executable (Windows looks there first) or among the system's own.
sys32="$WINEPREFIX/drive_c/windows/system32"
builtin=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
shipped=$(find "$appdir" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
missing=()
while IFS= read -r pe; do
  while IFS= read -r dll; do
    lower=${dll,,}
    if grep -qxF "$lower" <<<"$shipped"; then continue; fi
    # API set contracts are resolved by the loader, not found as files.
    case $lower in api-ms-win-*|ext-ms-win-*) continue ;; esac
    if [ -e "$sys32/$lower" ] || [ -e "$builtin/$lower" ] ||
       [ -n "$(find "$sys32" -maxdepth 1 -iname "$lower" -print -quit)" ]; then
      continue
    fi
    missing+=("${pe#"$appdir"/} -> $dll")
  done < <("$objdump" -p "$pe" | awk '/DLL Name:/ {print $3}')
done < <(find "$appdir" -iname '*.exe' -o -iname '*.dll')
if [ ${#missing[@]} -eq 0 ]; then
  ok "every imported DLL is in the zip or in Windows"
else
  bad "imported DLLs missing: ${missing[*]}"
fi

winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# run_probe NAME [probe arguments...]: runs probe.exe and folds its tally into this one.
run_probe() {
  local name=$1; shift
  local out="$work/probe-$name.out" rc=0 tally p f
  # The Windows console writes CR LF; the tally below is read from plain lines.
  timeout 300 "$wine" "$probe" "$@" 2>"$work/probe-$name.err" | tr -d '\r' | tee "$out" || rc=$?
  if [ "$rc" -ne 0 ] && [ -s "$work/probe-$name.err" ]; then
    tail -n 20 "$work/probe-$name.err" | sed 's/^/  wine: /' >&2
  fi
  tally=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -n1 || true)
  if [ -n "$tally" ]; then
    read -r p _ f _ <<<"${tally//,/}"
    passed=$((passed + p))
    failed=$((failed + f))
    [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || bad "probe ($name) exit status $rc"
  else
    bad "probe ($name) ran to its end (exit status $rc)"
  fi
}

show_log() {
  if [ -f "$1" ] && [ "$failed" -gt 0 ]; then
    echo "--- app.log"
    tail -n 30 "$1" | tr -d '\r'
  fi
}

# The user's folder: letters of Latin-1, Greek and Japanese, so outside ASCII and outside code
# page 1252. The program must use exactly this folder and make no other beside it.
user_name='Jürgen Ωμέγα 日本'
users="$work/users"
appdata="$users/$user_name"
data="$appdata/VorselPlimmAutoClicker"
mkdir -p "$appdata"

echo "--- first start, APPDATA in a user folder named \"$user_name\""
run_probe main "$(winpath "$app")" "$(winpath "$appdata")"
expect "no other folder appears beside \"$user_name\"" [ "$(entries "$users")" = "$user_name" ]
expect "the user folder holds VorselPlimmAutoClicker alone" [ "$(entries "$appdata")" = VorselPlimmAutoClicker ]
expect "config.json in that folder: 242 bytes" [ "$(stat -c %s "$data/config.json" 2>/dev/null)" = 242 ]
expect "logs/app.log in that folder" [ -f "$data/logs/app.log" ]
expect "app.log is valid UTF-8" valid_utf8 "$data/logs/app.log"
show_log "$data/logs/app.log"

echo "--- the start-up animation on, as it ships, without and with a compositing manager"
"$here/startup_fade.sh" "$app" 2>&1 | tee "$work/fade.out" || true
fold "$work/fade.out"
grep -qE '^windows fade e2e: ' "$work/fade.out" || bad "startup_fade.sh ran to its end"

echo "--- a folder in the place of config.json"
rm -f "$data/config.json"
mkdir -p "$data/config.json"
echo keep >"$data/config.json/inside.txt"
run_probe blocked-save --blocked-save "$(winpath "$app")" "$(winpath "$appdata")"
expect "the folder in the place of config.json is untouched" [ "$(cat "$data/config.json/inside.txt" 2>/dev/null)" = keep ]
expect "app.log is still valid UTF-8" valid_utf8 "$data/logs/app.log"
expect "still no other folder beside \"$user_name\"" [ "$(entries "$users")" = "$user_name" ]
show_log "$data/logs/app.log"

# A regular file where the data folder belongs: the program cannot start.
blocked_users="$work/blocked-users"
blocked="$blocked_users/$user_name"
mkdir -p "$blocked"
echo "not a folder" >"$blocked/VorselPlimmAutoClicker"

echo "--- a file where the data folder belongs, standard error redirected"
run_probe stderr-file --stderr-file "$(winpath "$app")" "$(winpath "$blocked")"
# A box that nobody closes (there should be none) must not linger into the next run.
"$wineserver" -k >/dev/null 2>&1 || true

echo "--- a file where the data folder belongs, started without a console"
run_probe no-console --no-console "$(winpath "$app")" "$(winpath "$blocked")" &
probe_pid=$!
box=
for _ in $(seq 1 450); do
  box=$(xdotool search --onlyvisible --name '^Plimm Control$' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] && break
  kill -0 "$probe_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -n "$box" ]; then
  ok "the message box is a window on the X server ($(xwininfo -id "$box" | awk '/-geometry/ {print $2}'))"
  sleep 1
  if [ -n "${VP_E2E_SHOTS:-}" ]; then
    mkdir -p "$VP_E2E_SHOTS" && import -window root "$VP_E2E_SHOTS/start-failure-box.png" 2>/dev/null || true
  fi
  # As a person closes it: the box has the focus, Return presses its OK button.
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
else
  bad "the message box is a window on the X server"
fi
wait "$probe_pid" || true
# The probe ran in the background, so its tally is folded here.
fold "$work/probe-no-console.out"
grep -qE '^[0-9]+ passed, [0-9]+ failed$' "$work/probe-no-console.out" || bad "probe (no-console) ran to its end"
expect "nothing was logged and nothing made beside the file in the way" \
  [ "$(entries "$blocked")" = VorselPlimmAutoClicker ]
expect "the file in the way is untouched" [ "$(cat "$blocked/VorselPlimmAutoClicker")" = "not a folder" ]

if [ -n "$look_game" ]; then
  echo "--- beside the stand-in for the game"
  "$here/game.sh" "$app" "$look_game" 2>&1 | tee "$work/game.out" || true
  fold "$work/game.out"
  grep -qE '^windows game e2e: ' "$work/game.out" || bad "game.sh ran to its end"
fi

echo "windows e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
