#!/usr/bin/env bash
# Runs a Windows program under Wine (CTest's emulator for the mingw build).
#   WINEPREFIX  default: $VP_CACHE_DIR/wine (the cache of scripts/lib.sh); created once, reused
#   DISPLAY     the Win32 desktop needs an X server; without one the program runs under xvfb-run
set -euo pipefail

. "$(cd "$(dirname "$0")/.." && pwd)/scripts/lib.sh"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$VP_CACHE_DIR/wine}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

# Debian installs the 64-bit loader off PATH; /usr/bin/wine finds it when wine32 is absent.
wine=$(command -v wine || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineboot=$(command -v wineboot || true)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several tests may start at once: one of them sets the prefix up, the others wait for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      if [ -n "$wineboot" ]; then "$wineboot" -i >/dev/null 2>&1; else "$wine" wineboot -i >/dev/null 2>&1; fi
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The first program on a fresh wineserver also starts the desktop; two programs doing that at once
# can leave a desktop whose cursor is stuck at 0,0. So the desktop is brought up here, one caller
# at a time (about 0.1 s when it is already up).
(
  flock 9
  "$wine" cmd.exe /c exit >/dev/null 2>&1 || true
) 9>"$WINEPREFIX.start.lock"

exec "$wine" "$@"
