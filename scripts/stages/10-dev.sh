#!/usr/bin/env bash
# The main build and every suite against it: core logic, widgets, X11 backends and end to end.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"
# One layout for the whole tree (.clang-format): a file that differs fails the stage before anything
# is built. clang-format-19 -i on the files it names puts them right.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-19 --dry-run -Werror
echo "ok   every C++ file is laid out as .clang-format says"
vp_configure dev
vp_build dev
# The desktop tests need the window manager, tray and compositor of stage 15.
vp_with_xvfb ctest --preset dev -j2 -LE desktop ${VP_CTEST_ARGS:-}
# A short night: the real program on at a fast setting for two minutes while app.log rotates; the
# log's files in order, nothing held, a normal close (bench/night; an hour of it by hand).
# VP_NIGHT_MINUTES=0 leaves it out (stage 70, which has run it on the machine's own release).
night=${VP_NIGHT_MINUTES:-2}
if [ "$night" != 0 ]; then VP_NIGHT_SAMPLE=20 bench/night x11 "$night"; fi

# The null platform backend, as on a system without an input backend: a small build of its own of
# the core and the core tests that need no X server, and the program's refusal to start there.
null_tests=(core_test_config core_test_clicker core_test_hotkeys core_test_logging core_test_instance_claim
            core_test_single_instance null_test_null_backend)
vp_configure null
vp_build null "${null_tests[@]}"
null_names=$(printf '%s|' "${null_tests[@]/_/.}")
ctest --test-dir build/null -j2 --output-on-failure -R "^(${null_names%|})\\." ${VP_CTEST_ARGS:-}
