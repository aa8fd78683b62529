#!/bin/bash
# Five runs of the whole benchmark on each build, then one table a build: every row's ratio to
# its floor in each run, how far the five lie apart, and the largest spread a run gave the row.
#   bash scripts/bench-five.sh [native] [win32] [win64] [-- flags for every run]
# (all three by default). The runs' output stays in build/<build>/bench-five/.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do builds+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#builds[@]} -eq 0 ] && builds=(native win32 win64)
runs=${QUORRIN_BENCH_RUNS:-5}

source scripts/bench-program.sh
for b in "${builds[@]}"; do
  bench_program "$b"
  out=build/$preset/bench-five
  rm -rf "$out" && mkdir -p "$out"
  for i in $(seq 1 "$runs"); do
    { echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"; WINEDEBUG=-all "${program[@]}" "$@" 2>&1; } > "$out/run-$i.txt"
    echo "$b: run $i of $runs done ($(grep -c 'NOT MET' "$out/run-$i.txt" || true) goals not met)" >&2
  done
  python3 - "$b" "$out"/run-*.txt <<'PY'
import re, sys
build, files = sys.argv[1], sys.argv[2:]
rows, order, loads = {}, [], []
for f in files:
    text = open(f).read()
    loads.append(re.search(r"load: (\S+)", text).group(1))
    table = text.split("path (median of the pairs)", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
    for line in table:
        name = line[:44].strip()
        if "engine guard" in line:
            name += " (engine guard)"
        m = re.search(r"(\d+\.\d{3})\s+(\d+\.\d+)%", line)
        if not m:
            continue
        if name not in rows:
            rows[name] = []
            order.append(name)
        rows[name].append((float(m.group(1)), float(m.group(2))))
print(f"\n{build}: {len(files)} runs (load average at their starts: {', '.join(loads)})\n")
print("| row | ratio in each run | median | five apart | largest spread |")
print("|---|---|---|---|---|")
for name in order:
    values = [r for r, _ in rows[name]]
    mid = sorted(values)[len(values) // 2]
    apart = (max(values) - min(values)) / mid * 100 if mid else 0
    print(f"| {name} | {' '.join(f'{v:.3f}' for v in values)} | {mid:.3f} | {apart:.1f} % | "
          f"{max(s for _, s in rows[name]):.1f} % |")
PY
done
