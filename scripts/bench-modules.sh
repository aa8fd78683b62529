#!/bin/bash
# One build's benchmark program run on several modules in turn, ROUNDS times over (default 2), and
# one table of each row's ratio to its floor per module (the median of its rounds): what a change
# of the module costs, with the floors measured beside it in the same runs.
#   bash scripts/bench-modules.sh native|win32|win64 LABEL=MODULE... [-- flags for every run]
# e.g. bash scripts/bench-modules.sh win64 before=old/quorrin.dll after=build/win64/bench/quorrin.dll
# A Windows module of another build binds to the zq.dll that the benchmark program has loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?native, win32 or win64}
shift
modules=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do modules+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#modules[@]} -gt 0 ] || { echo "bench-modules: name at least one LABEL=MODULE" >&2; exit 2; }
source scripts/bench-program.sh
bench_program "$build"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in $(seq 1 "${QUORRIN_BENCH_ROUNDS:-2}"); do
  for entry in "${modules[@]}"; do
    label=${entry%%=*}
    path=$(realpath "${entry#*=}")
    echo "load $(cut -d' ' -f1 /proc/loadavg)" >>"$out/loads"
    WINEDEBUG=-all "${program[@]}" --quorrin_module="$path" "$@" >"$out/$label.$round" 2>&1
  done
done
echo "$build, ${QUORRIN_BENCH_ROUNDS:-2} rounds of each module in turn ($(paste -sd' ' "$out/loads" | sed 's/load //g') load)"
# The summary table's rows: "path  plug-in  floor  ratio  spread ...", from each run.
for entry in "${modules[@]}"; do
  label=${entry%%=*}
  cat "$out/$label".* | awk -v label="$label" '
    /^path \(median of the pairs\)/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on && $0 !~ /OnTimer/ { name = substr($0, 1, 44); sub(/ +$/, "", name)
      for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9][0-9][0-9]$/) { print name "\t" label "\t" $i; break } }'
done | awk -F'\t' '
  { key = $1 "\t" $2; v[key] = v[key] " " $3; if (!($1 in seen)) { seen[$1] = 1; rows[++n] = $1 }
    if (!($2 in had)) { had[$2] = 1; labels[++m] = $2 } }
  function median(list,   a, k, i, j, t) { k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
  END { printf "| row |"; for (j = 1; j <= m; j++) printf " %s |", labels[j]; printf "\n|---|"
        for (j = 1; j <= m; j++) printf "---|"; printf "\n"
        for (i = 1; i <= n; i++) { printf "| %s |", rows[i]
          for (j = 1; j <= m; j++) printf " %.3f |", median(v[rows[i] "\t" labels[j]]); printf "\n" } }'
