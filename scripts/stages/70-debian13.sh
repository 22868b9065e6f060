#!/usr/bin/env bash
# Debian 13 beside the machine's own release: the build, the unit, widget, X11 and end-to-end tests
# and the desktop tests (stages 10 and 15) once more in a Debian 13 root (scripts/debian13: Qt 6.8,
# GCC 14, the openbox, tint2 and picom of that release, and a desktop's session parts, dbus-x11 and
# at-spi2-core). The root is made once into the cache folder and made again when its package lists
# change; the build tree is the clone's build-debian13/, its compiler cache the cache's debian13/.
# The two-minute night of stage 10 stays with the machine's own run. On a Debian 13 machine stages
# 10 and 15 have run on that release already, and this stage has nothing to add.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

if scripts/debian13 --native; then
  echo "debian13: this machine is Debian 13, where stages 10 and 15 ran already: nothing to add"
  exit 0
fi
start=$(date +%s)
scripts/debian13 --root >/dev/null
echo "debian13: the root is ready ($(( $(date +%s) - start )) s)"
scripts/debian13 env VP_STAGES="10 15" VP_NIGHT_MINUTES=0 scripts/test
