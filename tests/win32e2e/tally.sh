# The pass/fail tally of the Windows end-to-end scripts, sourced by them: "ok"/"FAIL" lines, the
# counts, and a check's own output added to them.
passed=0
failed=0
ok()  { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }
expect() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
# Adds the "ok"/"FAIL" lines of a check's output (file $1) to the tally; with $2, the check must
# also have printed its own closing tally line, or "$2 ran to its end" fails.
fold() {
  local p f
  p=$(grep -c '^ok ' "$1" || true)
  f=$(grep -c '^FAIL ' "$1" || true)
  passed=$((passed + p))
  failed=$((failed + f))
  if [ $# -ge 2 ]; then grep -qE '^[0-9]+ passed, [0-9]+ failed$' "$1" || bad "$2 ran to its end"; fi
}
