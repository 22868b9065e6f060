#!/usr/bin/env bash
# The whole suite again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer: core logic, widgets, the X11 backends and the real program, on a
# virtual X server of its own per preset.
#   VP_SANITIZER_BUILD_ROOT  folder for the two build trees (default: build/, as the presets say)
#   VP_SANITIZERS="asan"     run one of the two only
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

build_root=${VP_SANITIZER_BUILD_ROOT:-$vp_root/build}
sanitizers=${VP_SANITIZERS:-tsan asan}

# Some kernels randomise mmap more than GCC 12's ThreadSanitizer can map around; running without
# address randomisation is the documented way out.
tsan_run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_run=(setarch "$(uname -m)" -R)
fi

run_preset() {
  local preset=$1; shift
  local dir="$build_root/$preset"
  cmake --preset "$preset" -B "$dir" "${vp_launcher[@]}" >/dev/null
  cmake --build "$dir" -j2
  vp_with_xvfb "$@" ctest --test-dir "$dir" --output-on-failure -j2 -LE desktop
}

# Qt is not built with ThreadSanitizer, so what its own code does across threads (queued
# signals, its atomics) looks unsynchronised; tests/tsan.supp names those Qt-internal frames only.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$vp_root/tests/tsan.supp ${TSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"
# Allocations that system libraries keep until exit (fonts, the X connection's caches).
export LSAN_OPTIONS="suppressions=$vp_root/tests/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"

status=0
for s in $sanitizers; do
  echo "--- $s"
  case $s in
    tsan) run_preset tsan "${tsan_run[@]}" || status=1 ;;
    asan) run_preset asan || status=1 ;;
    *) echo "20-sanitizers: unknown sanitizer $s" >&2; status=1 ;;
  esac
done
exit $status
