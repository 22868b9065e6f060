#!/usr/bin/env bash
# The libFuzzer targets (clang), each run briefly on a copy of its seed corpus; a crash, a leak or
# a failed check fails the stage and leaves the input under build/fuzz/artifacts/.
#   VP_FUZZ_SECONDS=600 scripts/stages/30-fuzz.sh     a longer run
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

seconds=${VP_FUZZ_SECONDS:-30}
targets=()
for src in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done

vp_configure fuzz
vp_build fuzz "${targets[@]}"

out="$vp_root/build/fuzz"
mkdir -p "$out/artifacts"
rc=0
for t in "${targets[@]}"; do
  work="$out/corpus-run/$t"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "tests/fuzz/corpus/$t/." "$work/"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$out/artifacts/$t-")
  [ -f "tests/fuzz/$t.dict" ] && args+=(-dict="tests/fuzz/$t.dict")
  echo "fuzz: $t for $seconds s"
  if ! "$out/tests/fuzz/$t" "${args[@]}" "$work" >"$out/$t.log" 2>&1; then
    echo "fuzz: $t FAILED (log: $out/$t.log)" >&2
    tail -n 40 "$out/$t.log" >&2
    rc=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$out/$t.log" | tail -n 2 || true
  fi
done
exit $rc
