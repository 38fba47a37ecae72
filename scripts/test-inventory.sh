#!/usr/bin/env bash
# The tests of two builds side by side: every GoogleTest binary's tests (--gtest_list_tests), the
# CTest names, and the golden cases in tests/cases/.
#
#   scripts/test-inventory.sh [--list] BASELINE_BUILD NEW_BUILD
#
# Prints the tests the new build no longer has (removed, or renamed: a renamed test shows as removed
# under its old name and added under its new one), the tests that moved to another binary, the
# tests added, the same for the CTest names, and the golden cases changed, removed or added (the
# source folders come from the builds' CMakeCache.txt). --list also prints the full inventory of
# both. Exit status 0 when nothing was removed, renamed or changed; 1 otherwise (a move or an
# addition alone is fine); 2 for a bad command line or a build that cannot be listed.
set -u

LIST=0
if [ "${1:-}" = --list ]; then LIST=1; shift; fi
if [ $# -ne 2 ]; then sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; fi
BASE=$(cd "$1" && pwd) || exit 2
NEW=$(cd "$2" && pwd) || exit 2
TMP=$(mktemp -d "${TMPDIR:-/tmp}/test-inventory.XXXXXX") || exit 2
trap 'rm -rf "$TMP"' EXIT

source_dir() {
  sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt"
}

# SIDE BUILD: $TMP/SIDE.gtest ("binary<TAB>Suite.Test"), $TMP/SIDE.ctest (the CTest names)
inventory() {
  local side=$1 build=$2 bin rel
  (cd "$build" && ctest --show-only=json-v1) > "$TMP/$side.json" 2> "$TMP/$side.err" ||
    { echo "test-inventory: ctest cannot list the tests of $build:" >&2; cat "$TMP/$side.err" >&2; exit 2; }
  # a parameterized test's name ends in its parameter, which may be an object's bytes: left out
  jq -r '.tests[].name' "$TMP/$side.json" | sed 's/  # GetParam() = .*//' | LC_ALL=C sort > "$TMP/$side.ctest"
  : > "$TMP/$side.gtest"
  # the binaries that CTest runs with a --gtest_filter are GoogleTest binaries
  jq -r '.tests[] | select((.command // []) | map(startswith("--gtest_filter")) | any) | .command[0]' \
    "$TMP/$side.json" | LC_ALL=C sort -u > "$TMP/$side.binaries"
  while IFS= read -r bin; do
    rel=${bin#"$build"/}
    "$bin" --gtest_list_tests > "$TMP/$side.list" 2> "$TMP/$side.err" < /dev/null ||
      { echo "test-inventory: $bin --gtest_list_tests failed:" >&2; cat "$TMP/$side.err" >&2; exit 2; }
    awk -v bin="$rel" '
      /^[^ ]/ { suite = $1; next }
      /^  [^ ]/ { name = $1; print bin "\t" suite name }
    ' "$TMP/$side.list" >> "$TMP/$side.gtest"
  done < "$TMP/$side.binaries"
  LC_ALL=C sort -t "$(printf '\t')" -k2 -o "$TMP/$side.gtest" "$TMP/$side.gtest"
}

inventory base "$BASE"
inventory new "$NEW"

problems=0
cut -f2 "$TMP/base.gtest" | LC_ALL=C sort > "$TMP/base.names"
cut -f2 "$TMP/new.gtest" | LC_ALL=C sort > "$TMP/new.names"
LC_ALL=C comm -23 "$TMP/base.names" "$TMP/new.names" > "$TMP/removed"
LC_ALL=C comm -13 "$TMP/base.names" "$TMP/new.names" > "$TMP/added"
LC_ALL=C join -t "$(printf '\t')" -1 2 -2 2 "$TMP/base.gtest" "$TMP/new.gtest" | awk -F'\t' '$2 != $3' > "$TMP/moved"
LC_ALL=C comm -23 "$TMP/base.ctest" "$TMP/new.ctest" > "$TMP/ctest.removed"
LC_ALL=C comm -13 "$TMP/base.ctest" "$TMP/new.ctest" > "$TMP/ctest.added"

echo "GoogleTest: baseline $(wc -l < "$TMP/base.gtest") tests in $(wc -l < "$TMP/base.binaries") binaries, new $(wc -l < "$TMP/new.gtest") tests in $(wc -l < "$TMP/new.binaries") binaries"
printf '  per binary (baseline -> new):\n'
join -a1 -a2 -e 0 -o 0,1.2,2.2 \
  <(cut -f1 "$TMP/base.gtest" | LC_ALL=C sort | uniq -c | awk '{print $2, $1}' | LC_ALL=C sort) \
  <(cut -f1 "$TMP/new.gtest" | LC_ALL=C sort | uniq -c | awk '{print $2, $1}' | LC_ALL=C sort) |
  awk '{ printf "    %-50s %5d -> %5d%s\n", $1, $2, $3, ($2 != $3 ? "  *" : "") }'
if [ -s "$TMP/removed" ]; then
  problems=1
  echo "  REMOVED OR RENAMED ($(wc -l < "$TMP/removed")): (binary of the baseline, test)"
  LC_ALL=C join -t "$(printf '\t')" -1 1 -2 2 "$TMP/removed" "$TMP/base.gtest" | awk -F'\t' '{print "    " $2 "  " $1}'
fi
if [ -s "$TMP/moved" ]; then
  echo "  moved to another binary ($(wc -l < "$TMP/moved")): (test, from, to)"
  awk -F'\t' '{print "    " $1 "  " $2 " -> " $3}' "$TMP/moved"
fi
if [ -s "$TMP/added" ]; then
  echo "  added ($(wc -l < "$TMP/added")): (binary, test)"
  LC_ALL=C join -t "$(printf '\t')" -1 1 -2 2 "$TMP/added" "$TMP/new.gtest" | awk -F'\t' '{print "    " $2 "  " $1}'
fi

echo "CTest: baseline $(wc -l < "$TMP/base.ctest") tests, new $(wc -l < "$TMP/new.ctest")"
if [ -s "$TMP/ctest.removed" ]; then
  problems=1
  echo "  REMOVED OR RENAMED ($(wc -l < "$TMP/ctest.removed")):"
  sed 's/^/    /' "$TMP/ctest.removed"
fi
if [ -s "$TMP/ctest.added" ]; then
  echo "  added ($(wc -l < "$TMP/ctest.added")):"
  sed 's/^/    /' "$TMP/ctest.added"
fi

BASE_SRC=$(source_dir "$BASE")
NEW_SRC=$(source_dir "$NEW")
if [ -d "$BASE_SRC/tests/cases" ] && [ -d "$NEW_SRC/tests/cases" ]; then
  diff -rq "$BASE_SRC/tests/cases" "$NEW_SRC/tests/cases" > "$TMP/cases" 2>&1
  n_base=$(find "$BASE_SRC/tests/cases" -mindepth 1 -maxdepth 1 -type d | wc -l)
  n_new=$(find "$NEW_SRC/tests/cases" -mindepth 1 -maxdepth 1 -type d | wc -l)
  echo "golden cases: baseline $n_base ($BASE_SRC/tests/cases), new $n_new ($NEW_SRC/tests/cases)"
  # a case folder, or a file, only in the new tree is an addition; anything else is a change
  grep "^Only in $NEW_SRC/tests/cases" "$TMP/cases" | sed -E "s|^Only in $NEW_SRC/tests/cases/?([^:]*): (.*)|    added: \1/\2|; s|added: /|added: |" || true
  if grep -v "^Only in $NEW_SRC/tests/cases" "$TMP/cases" > "$TMP/cases.changed"; then
    problems=1
    echo "  CHANGED OR REMOVED:"
    sed 's/^/    /' "$TMP/cases.changed"
    grep '^Files .* differ$' "$TMP/cases.changed" | sed -E 's/^Files (.*) and (.*) differ$/\1 \2/' |
      while read -r a b; do diff "$a" "$b" | head -n 10 | sed 's/^/      /'; done
  else
    echo "  unchanged (apart from the additions listed)"
  fi
else
  problems=1
  echo "golden cases: cannot find tests/cases in $BASE_SRC and $NEW_SRC"
fi

if [ $LIST = 1 ]; then
  echo; echo "baseline inventory:"; awk -F'\t' '{print "  " $1 "  " $2}' "$TMP/base.gtest"
  echo; echo "new inventory:"; awk -F'\t' '{print "  " $1 "  " $2}' "$TMP/new.gtest"
fi

if [ $problems = 0 ]; then echo "inventory: nothing removed, renamed or changed"; else echo "inventory: tests removed or renamed, or golden cases changed (see above)"; fi
exit $problems
