#!/usr/bin/env bash
# Runs every fuzz target of the "fuzz" preset for a bounded time and fails on
# any finding: tests/fuzz/run.sh [seconds per target, default 10] [extra
# libFuzzer options...]. Build them first: cmake --workflow --preset fuzz.
# Each target starts from its committed seeds (tests/fuzz/corpus) and from
# what earlier runs found (build/fuzz/corpus/<target>, where new inputs go);
# a finding is written to build/fuzz/findings/<target>-crash-* (or -timeout-,
# -oom-, -leak-) and is reproduced by running the target on that file.
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
bin=build/fuzz/tests/fuzz
work=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$findings"

failed=()
for target in fuzz_read_quorvel fuzz_read_tolvane fuzz_read_marlith fuzz_es_field fuzz_exptrans fuzz_quorvel; do
  case $target in
    fuzz_read_*) seeds=tests/fuzz/corpus/read max_len=4096 ;;
    fuzz_es_field) seeds=tests/fuzz/corpus/es_field max_len=256 ;;
    fuzz_exptrans) seeds=tests/fuzz/corpus/exptrans max_len=1028 ;;
    fuzz_quorvel) seeds=tests/fuzz/corpus/quorvel max_len=1028 ;;
  esac
  mkdir -p "$work/$target"
  echo "== $target: ${seconds} s"
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
       -artifact_prefix="$findings/$target-" -print_final_stats=1 "$@" "$work/$target" "$seeds" \
       > "$findings/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$findings/$target.log"
  else
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done)' "$findings/$target.log"
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  ls -l "$findings"/*-* >&2 2>/dev/null
  exit 1
fi
