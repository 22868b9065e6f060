#!/usr/bin/env bash
# The main build and every suite against it: core logic, widgets, X11 backends and end to end.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"
vp_configure dev
vp_build dev
# The desktop tests need the window manager, tray and compositor of stage 15.
vp_with_xvfb ctest --preset dev -j2 -LE desktop
