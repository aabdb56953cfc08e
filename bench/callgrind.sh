#!/usr/bin/env bash
# Instructions per row of each road of odbc_bench under callgrind: a load-independent
# figure beside the timed ratios. Each road runs in a process of its own on a small
# table (ROWS, 20000 by default); only its second pass is counted.
# With `short` as third argument, instructions per statement of each road of
# odbc_short_bench instead (2000 statements counted), the peer driver's and plain
# SQLite's included.
# With `scroll`, instructions of each road of odbc_scroll_bench over a table of ROWS
# rows (100000 by default): per row for the forward scrolls, per jump for the 1000
# random ABSOLUTE jumps.
# With `lvarchar`, instructions per row of each road of odbc_lvarchar_bench over a table
# of ROWS rows (20000 by default), per statement for the by-key roads (1000 counted).
# With `meta`, instructions per round of each road of odbc_meta_bench (1000 rounds
# counted: four SQLGetInfo calls, or one catalog call read to its end).
# Usage: bench/callgrind.sh [build dir, default build/release] [rows] [short|scroll|lvarchar|meta]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rows=${2:-20000}
bench=$build/bench/odbc_bench
out=$(mktemp -d /tmp/kes_callgrind_XXXXXX)
trap 'rm -rf "$out"' EXIT
# Counts each named road of a benchmark program (over $rows rows) in a process of its own
# and prints its instructions per row, or per 1000 for the names matching a pattern.
# Usage: count_roads program name-width pattern names...
count_roads() {
  local program=$1 width=$2 per1000=$3 name file ir n
  shift 3
  for name in "$@"; do
    file=$out/$(echo "$name" | tr / _)
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file.%p" \
      "$build/bench/$program" --rows "$rows" --callgrind "$name" >/dev/null \
      2>"$file.log" || { echo "$name: failed (see $file.log)" >&2; continue; }
    ir=$(grep -h '^totals:' "$file".*.1 2>/dev/null | awk '{print $2}' | head -n 1)
    n=$rows
    # shellcheck disable=SC2053
    [[ $name == $per1000 ]] && n=1000
    printf "%-${width}s %14s %12.0f\n" "$name" "${ir:-?}" "$(echo "${ir:-0} / $n" | bc -l)"
  done
}
if [[ ${3:-} == short ]]; then
  printf '%-40s %14s %14s\n' road instructions per_statement
  for side in plain_sqlite kesdrvw kesdrva peer; do
    for road in select_by_key_direct select_by_key_prepared select_by_key_in_txn \
                insert_one_autocommit insert_one_in_txn update_by_key_autocommit \
                update_by_key_in_txn connect_disconnect; do
      [[ $side == plain_sqlite && $road == connect_disconnect ]] && continue
      name=$side/$road
      file=$out/${side}_$road
      valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file.%p" \
        "$build/bench/odbc_short_bench" --callgrind "$name" >/dev/null 2>"$file.log" || {
          echo "$name: failed (see $file.log)" >&2; continue; }
      ir=$(grep -h '^totals:' "$file".*.1 2>/dev/null | awk '{print $2}' | head -n 1)
      printf '%-40s %14s %14.0f\n' "$name" "${ir:-?}" "$(echo "${ir:-0} / 2000" | bc -l)"
    done
  done
  exit 0
fi
if [[ ${3:-} == scroll ]]; then
  rows=${2:-100000}
  printf '%-34s %14s %12s\n' road instructions per_unit
  names="plain_sqlite/pass plain_sqlite/jumps_1 plain_sqlite/jumps_100"
  for side in kesdrvw kesdrva; do
    for road in forward_only_next_100 static_next_100 keyset_next_100 dynamic_next_100 \
                static_jumps_1 static_jumps_100 keyset_jumps_1 keyset_jumps_100; do
      names="$names $side/$road"
    done
  done
  count_roads odbc_scroll_bench 34 "*jumps*" $names
  exit 0
fi
if [[ ${3:-} == lvarchar ]]; then
  printf '%-48s %14s %12s\n' road instructions per_unit
  names=""
  for q in lvarchar convert; do
    names="$names plain_sqlite/${q}_pass plain_sqlite/${q}_by_key"
    for side in kesdrvw kesdrva; do
      for ac in autocommit manual; do
        for road in forward_only_1 forward_only_100 static_100 keyset_100 by_key; do
          names="$names $side/${q}_${road}_$ac"
        done
      done
    done
  done
  count_roads odbc_lvarchar_bench 48 "*by_key*" $names
  exit 0
fi
if [[ ${3:-} == meta ]]; then
  printf '%-48s %14s %12s\n' road instructions per_round
  names="plain_sqlite/getinfo plain_sqlite/columns plain_sqlite/tables plain_sqlite/primary_keys"
  for side in kesdrvw kesdrva; do
    for road in getinfo_database getinfo_fixed columns tables primary_keys; do
      for ac in autocommit manual; do
        names="$names $side/${road}_$ac"
      done
    done
  done
  count_roads odbc_meta_bench 48 "*" $names
  exit 0
fi
inserts=$(( rows / 10 / 1000 * 1000 ))
(( inserts >= 1000 )) || inserts=1000
printf '%-34s %14s %12s\n' road instructions per_row
for name in plain_sqlite/fetch kesdrvw/fetch_bound_rowset_1 kesdrvw/fetch_rowset_1000 \
            kesdrvw/fetch_getdata kesdrva/fetch_bound_rowset_1 kesdrva/fetch_rowset_1000 \
            kesdrva/fetch_getdata plain_sqlite/insert kesdrvw/insert_arrays_1000 \
            kesdrva/insert_arrays_1000 plain_sqlite/insert_1000_durable \
            kesdrvw/one_array_1000_autocommit kesdrvw/one_array_1000_manual \
            kesdrva/one_array_1000_autocommit kesdrva/one_array_1000_manual; do
  file=$out/$(echo "$name" | tr / _)
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file.%p" \
    "$bench" --rows "$rows" --callgrind "$name" >/dev/null 2>"$file.log" || {
      echo "$name: failed (see $file.log)" >&2; continue; }
  # The dump made at the end of the counted pass is the one with a part number.
  ir=$(grep -h '^totals:' "$file".*.1 2>/dev/null | awk '{print $2}' | head -n 1)
  n=$rows
  [[ $name == *insert* ]] && n=$inserts
  [[ $name == *one_array_1000* || $name == *insert_1000_durable ]] && n=1000
  printf '%-34s %14s %12.0f\n' "$name" "${ir:-?}" "$(echo "${ir:-0} / $n" | bc -l)"
done
