#!/bin/bash
# The hot paths through the release module and the checked module, side by side: the same
# benchmark program (native-release build) runs on each in turn, then one table of both medians.
#   bash scripts/bench-checked.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native-release
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j2 --target quorrin_benchmarks quorrin quorrin_checked >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
filter='^(UpdateTask|OnTimer|Register\+Unregister/no_report|Unregister/no_report)'
for module in release checked; do
  path=$PWD/$build/bin/quorrin.so
  [ "$module" = checked ] && path=$PWD/$build/bin/checked/quorrin.so
  "$build/bin/quorrin_benchmarks" --quorrin_module="$path" --benchmark_filter="$filter" \
    --benchmark_out="$out/$module.json" --benchmark_out_format=json "$@" >/dev/null 2>&1
done
python3 - "$out/release.json" "$out/checked.json" <<'PY'
import json, sys
def medians(path):
    runs = json.load(open(path))["benchmarks"]
    # Each row is one run whose time is already the median of its batches (paired.h).
    return {r["run_name"]: r["real_time"] for r in runs if r.get("run_type") == "iteration"}, \
           {r["run_name"]: r["time_unit"] for r in runs if r.get("run_type") == "iteration"}
release, units = medians(sys.argv[1])
checked, _ = medians(sys.argv[2])
print(f"{'path (median of the batches)':45} {'release':>12} {'checked':>12}  checked/release")
for name in release:
    if name in checked:
        print(f"{name:45} {release[name]:>9.1f} {units[name]:2} {checked[name]:>9.1f} {units[name]:2}  {checked[name] / release[name]:.2f}")
PY
