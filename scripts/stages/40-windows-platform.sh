#!/usr/bin/env bash
# The Windows side of the platform layer: cross-compiled with mingw-w64, its tests run under Wine
# on a virtual X server, then a short run of the timer benchmark.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

# One Wine prefix in the cache (scripts/lib.sh), made once (wineboot -i by the launcher) and
# reused by later runs.
export WINEPREFIX=${WINEPREFIX:-$VP_CACHE_DIR/wine}
export WINEDEBUG=${WINEDEBUG:--all}
mkdir -p "$(dirname "$WINEPREFIX")"

vp_configure mingw
vp_build mingw

wine_tests() {
  local rc=0
  ctest --test-dir build/mingw --output-on-failure -j2 || rc=$?
  echo "--- timer benchmark under Wine (200 waits of 15 ms each way)"
  cmake/wine-run.sh build/mingw/tests/win32/win32_timer_bench.exe 200 || rc=$?
  # Nothing of Wine may outlive the X server it drew on.
  wineserver -k 2>/dev/null || true
  return $rc
}
vp_with_xvfb wine_tests
