#!/usr/bin/env bash
# Screenshots of the packed Windows program under Wine, one per theme, for docs/:
#   tests/win32e2e/screenshots.sh <zip> <out dir>     ->  <out dir>/wine-dark.png, wine-light.png
# Needs an X server for Wine (DISPLAY; a bare Xvfb is enough) and ImageMagick's `import`.
# Each run starts from a settings file with the theme set, so no welcome box covers the window.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <zip> <out dir>" >&2; exit 2; }
zip=$(readlink -f "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "screenshots: set DISPLAY" >&2; exit 2; }
command -v import >/dev/null || { echo "screenshots: ImageMagick's import is missing" >&2; exit 2; }

. "$(cd "$(dirname "$0")" && pwd)/wine_env.sh"
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
export WINEPREFIX=${VP_E2E_WINEPREFIX:-$VP_CACHE_DIR/wine-e2e}

work=$(mktemp -d /tmp/vp-win-shots.XXXXXX)
cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

(cd "$work" && cmake -E tar xf "$zip")
app=$(find "$work" -maxdepth 2 -name autoclicker.exe | head -n1)
[ -n "$app" ] || { echo "screenshots: no autoclicker.exe in $zip" >&2; exit 1; }

for theme in dark light; do
  data="$work/appdata-$theme/VorselPlimmAutoClicker"
  mkdir -p "$data"
  printf '{\r\n  "attack_interval": 0.75,\r\n  "eat_interval": 120.0,\r\n  "eat_duration": 3.0,\r\n  "look_away_pixels": 450,\r\n  "look_away_settle_time": 0.15,\r\n  "look_direction": "right",\r\n  "hotkey": "\\\\",\r\n  "theme": "%s",\r\n  "startup_animation": false\r\n}' \
    "$theme" > "$data/config.json"
  APPDATA="Z:${work//\//\\}\\appdata-$theme" "$wine" "$app" >/dev/null 2>&1 &
  id=
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name '^Plimm Control$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "screenshots: the window did not appear ($theme)" >&2; exit 1; }
  sleep 2   # let the first paint and the style sheet settle
  import -window "$id" "$out/wine-$theme.png"
  echo "screenshots: $out/wine-$theme.png"
  "$wineserver" -k >/dev/null 2>&1 || true
  wait || true
done
