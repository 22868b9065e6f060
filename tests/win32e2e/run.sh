#!/usr/bin/env bash
# Runs the packed Windows program end to end under Wine. Unpacks the zip into a temporary folder,
# checks that it holds what a Windows machine needs (every DLL that the program and its plugins
# import is in the zip or part of Windows), then lets probe.exe start the program with a temporary
# APPDATA and drive it: window, welcome box, settings file, F8 on and off, clicks, WM_CLOSE.
#   tests/win32e2e/run.sh <zip> <probe.exe>
# Needs an X server for Wine (DISPLAY). The Wine prefix is kept in the cache between runs
# (VP_E2E_WINEPREFIX), apart from any other prefix so no other Wine program sees the injected keys.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <zip> <probe.exe>" >&2; exit 2; }
zip=$(readlink -f "$1")
probe=$(readlink -f "$2")
[ -f "$zip" ] || { echo "run.sh: no zip at $1" >&2; exit 2; }
[ -f "$probe" ] || { echo "run.sh: no probe at $2" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "run.sh: Wine needs an X server: set DISPLAY" >&2; exit 2; }

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
objdump=x86_64-w64-mingw32-objdump

export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: their install dialogs would wait for a user.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${VP_E2E_WINEPREFIX:-${VP_CACHE_DIR:-/var/cache/vorselplimm}/wine-e2e}

work=$(mktemp -d /tmp/vp-win-e2e.XXXXXX)
cleanup() {
  # Ends what is left in this prefix only (a program that did not close), then the folder.
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
ok()  { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }

(cd "$work" && cmake -E tar xf "$zip")
app=$(find "$work" -maxdepth 2 -name autoclicker.exe | head -n1)
if [ -z "$app" ]; then
  bad "autoclicker.exe in the zip"
  echo "windows e2e: $passed passed, $failed failed"
  exit 1
fi
appdir=$(dirname "$app")
ok "zip unpacks to $(basename "$appdir")/autoclicker.exe"

for f in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
         imageformats/qico.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll assets/vorsel.ico; do
  if [ -f "$appdir/$f" ]; then ok "zip holds $f"; else bad "zip holds $f"; fi
done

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

appdata="$work/appdata"
mkdir -p "$appdata"
probe_out="$work/probe.out"
rc=0
# The Windows console writes CR LF; the tally below is read from plain lines.
timeout 300 "$wine" "$probe" "$(winpath "$app")" "$(winpath "$appdata")" 2>"$work/probe.err" |
  tr -d '\r' | tee "$probe_out" || rc=$?
if [ "$rc" -ne 0 ] && [ -s "$work/probe.err" ]; then
  tail -n 20 "$work/probe.err" | sed 's/^/  wine: /' >&2
fi

# Fold the probe's own tally into this one.
tally=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$probe_out" | tail -n1 || true)
if [ -n "$tally" ]; then
  read -r p _ f _ <<<"${tally//,/}"
  passed=$((passed + p))
  failed=$((failed + f))
  [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || bad "probe exit status $rc"
else
  bad "probe ran to its end (exit status $rc)"
fi

if [ -f "$appdata/VorselPlimmAutoClicker/logs/app.log" ] && [ "$failed" -gt 0 ]; then
  echo "--- app.log"
  tail -n 30 "$appdata/VorselPlimmAutoClicker/logs/app.log" | tr -d '\r'
fi

echo "windows e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
