#!/usr/bin/env bash
# The core and engine tests again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer. Only the core test executables are built, to keep the time modest.
#   VP_SANITIZER_BUILD_ROOT  folder for the two build trees (default: build/, as the presets say)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

build_root=${VP_SANITIZER_BUILD_ROOT:-$vp_root/build}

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
  # The core tests' names are core.test_x, their executables core_test_x.
  local targets
  targets=$(ctest --test-dir "$dir" -N -L core | sed -n 's/^ *Test *#[0-9]*: core\.\(.*\)$/core_\1/p')
  if [ -z "$targets" ]; then
    echo "20-sanitizers: no core tests found in $dir" >&2
    return 1
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $targets -j2
  "$@" ctest --test-dir "$dir" -L core --output-on-failure -j2
}

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"

status=0
echo "--- tsan"
run_preset tsan "${tsan_run[@]}" || status=1
echo "--- asan"
run_preset asan || status=1
exit $status
