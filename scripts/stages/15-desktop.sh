#!/usr/bin/env bash
# The real program on a desktop as a user has one: Xvfb with openbox as window manager, tint2 as
# notification area and picom as compositor (scripts/lib.sh, vp_with_desktop), driven by the
# real pointer and keyboard through xdotool. Then the end-to-end tests of the X11 stage once more
# under that desktop, so their pointer paths also run under a window manager and a compositor.
# Uses the dev build of stage 10 (builds it first when run alone).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"
vp_configure dev
vp_build dev
vp_with_desktop ctest --preset dev --output-on-failure -L desktop ${VP_CTEST_ARGS:-}
# ctest keeps a passed test's output only in its last log (the next run replaces it): show the
# screenshots the desktop tests wrote and the message contrasts they measured on them.
grep -E '^(screenshot |(dark|light) message )' build/dev/Testing/Temporary/LastTest.log || true
vp_with_desktop ctest --preset dev --output-on-failure -R '^x11\.test_e2e_' ${VP_CTEST_ARGS:-}
echo "screenshots: build/dev/tests/desktop/screenshots"
