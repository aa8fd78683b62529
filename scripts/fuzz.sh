#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (preset "fuzz", in build/fuzz) and fuzzes for about
# SECONDS (default 60) in all, one worker each, one target after the other, each from its
# committed seed corpus: the plug-in's host sessions get half the time, the same sessions through
# the checked module (its lines judged against the contract model) a quarter, quorrin-sim's
# reports reader and page writer the rest. TARGET (module, checked or page) fuzzes that one alone
# for all of SECONDS.
# Exits non-zero on any finding: a crash, a sanitizer report, a leak, a timeout or a broken
# invariant. Findings are written to build/fuzz/findings/<target>/; new inputs go to
# build/fuzz/corpus/ (the module's), build/fuzz/checked-corpus/ and build/fuzz/page-corpus/.
# fuzz.sh [SECONDS] [TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
only=${2:-}
QUORRIN_NO_WINE=1 bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

work=build/fuzz
failed=0
# fuzz NAME PROGRAM SECONDS WORK_CORPUS SEED_CORPUS OPTIONS...
fuzz() {
  local name=$1 program=$2 time=$3 corpus=$4 seeds=$5
  shift 5
  local findings="$work/findings/$name" status=0
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/*
  echo "fuzz: $name for ${time}s"
  "$work/bin/$program" -max_total_time="$time" -timeout=20 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
    "$corpus" "$seeds" || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz: $name: finding(s) in $findings (exit $status); replay one with $work/bin/$program FILE" >&2
    failed=1
  fi
}

case "$only" in
  "") page_time=$(( seconds / 4 > 0 ? seconds / 4 : 1 )); checked_time=$page_time
      module_time=$(( seconds - 2 * page_time > 0 ? seconds - 2 * page_time : 1 )) ;;
  module) module_time=$seconds; checked_time=0; page_time=0 ;;
  checked) module_time=0; checked_time=$seconds; page_time=0 ;;
  page) module_time=0; checked_time=0; page_time=$seconds ;;
  *) echo "fuzz.sh: no target $only (module, checked or page)" >&2; exit 2 ;;
esac
if [ "$module_time" -gt 0 ]; then
  fuzz module quorrin_fuzzer "$module_time" "$work/corpus" fuzz/corpus -max_len=2048 -rss_limit_mb=2048
fi
if [ "$checked_time" -gt 0 ]; then
  fuzz checked quorrin_checked_fuzzer "$checked_time" "$work/checked-corpus" fuzz/corpus -max_len=2048 -rss_limit_mb=2048
fi
if [ "$page_time" -gt 0 ]; then
  # A reports file's time and memory must follow its size: a tight memory limit finds what does not.
  fuzz page quorrin_page_fuzzer "$page_time" "$work/page-corpus" fuzz/page-corpus -max_len=16384 -rss_limit_mb=1024 \
    -malloc_limit_mb=256 -dict=fuzz/page.dict
fi
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no finding in ${seconds}s"
