#!/bin/sh
# The merge of the back ends' option rows: each run lands after the row it
# names, runs after the same row follow their first members' names whatever
# order the tables come in, character literals such as '(' do not end a row,
# and a run naming no row of the shared table, a member given twice or a row
# before any placement fails the merge with the table's file and line.
merge="$(dirname "$0")/merge-option-rows.py"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
fail() { echo "$1"; exit 1; }
cat > "$tree/shared.def" <<'ROWS'
// shared
QUARRY_FLAG(alpha, "alpha", TWO, 0, false, "a (x)", nullptr)
QUARRY_SPECIAL(group, "start-group", TWO, '(', nullptr,
               "Start")
QUARRY_VALUE(String, omega, "omega", TWO, 0, "", "", "X", false, "o")
ROWS
cat > "$tree/one.def" <<'ROWS'
QUARRY_PLACE_AFTER(alpha)
QUARRY_FLAG(beta, "beta", TWO, 0, false, "b", nullptr)
QUARRY_PLACE_AFTER(alpha)
QUARRY_FLAG(delta, "delta", TWO, 0, false, "d", nullptr)
ROWS
cat > "$tree/two.def" <<'ROWS'
QUARRY_PLACE_AFTER(alpha)
QUARRY_FLAG(gamma, "gamma", TWO, 0, false,
            "g", nullptr)
QUARRY_PLACE_AFTER(omega)
QUARRY_FLAG(zeta, "zeta", TWO, 0, false, "z", nullptr)
ROWS
# The member of each row: the first argument, the second of a value row.
members() {
  sed -n 's/^QUARRY_VALUE([A-Za-z_]*, *\([A-Za-z_]*\),.*/\1/p; t; s/^QUARRY_[A-Z_]*(\([A-Za-z_]*\),.*/\1/p' "$1" |
    tr '\n' ' '
}
python3 "$merge" "$tree/out.def" "$tree/shared.def" "$tree/two.def" "$tree/one.def" ||
  fail "the merge failed"
[ "$(members "$tree/out.def")" = "alpha beta delta gamma group omega zeta " ] ||
  fail "merged order: $(members "$tree/out.def")"
python3 "$merge" "$tree/again.def" "$tree/shared.def" "$tree/one.def" "$tree/two.def" &&
  cmp -s "$tree/out.def" "$tree/again.def" || fail "the order of the tables changed the merge"
grep -q "^#line 2 \"$tree/two.def\"$" "$tree/out.def" || fail "no #line for gamma's row"

expect_failure() {
  printf '%s\n' "$2" > "$tree/bad.def"
  out=$(python3 "$merge" "$tree/bad-out.def" "$tree/shared.def" "$tree/bad.def" 2>&1) &&
    fail "the merge took: $2"
  case "$out" in *"$1"*) ;; *) fail "expected '$1' in: $out" ;; esac
  [ ! -e "$tree/bad-out.def" ] || fail "a failed merge wrote its output"
}
expect_failure "bad.def:1: no row 'nothing'" 'QUARRY_PLACE_AFTER(nothing)'
expect_failure "bad.def:2: 'alpha' has a row" 'QUARRY_PLACE_AFTER(omega)
QUARRY_FLAG(alpha, "alpha", TWO, 0, false, "a", nullptr)'
expect_failure "bad.def:1: a row before any" 'QUARRY_FLAG(eta, "eta", TWO, 0, false, "e", nullptr)'
expect_failure "bad.def:2: the row never closes" 'QUARRY_PLACE_AFTER(omega)
QUARRY_FLAG(eta, "eta", TWO, 0, false, "e", nullptr'
exit 0
