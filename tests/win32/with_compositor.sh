#!/usr/bin/env bash
# Runs a command with picom as compositing manager on the X server of DISPLAY, and ends picom
# after it, so the tests that come later find the bare server again.
#   tests/win32/with_compositor.sh <command> [args...]
set -euo pipefail
[ -n "${DISPLAY:-}" ] || { echo "with_compositor: set DISPLAY" >&2; exit 2; }
picom --backend xrender --config /dev/null >/dev/null 2>&1 &
cm=$!
trap 'kill "$cm" 2>/dev/null || true; wait "$cm" 2>/dev/null || true' EXIT
# Its window comes with the selection it takes as compositing manager.
for _ in $(seq 1 100); do
  xdotool search --name '^picom$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name '^picom$' >/dev/null 2>&1 || { echo "with_compositor: picom did not start" >&2; exit 1; }
"$@"
