#!/usr/bin/env bash
# The session page in a real browser (headless Chromium): the pages of the built-in scenario and of
# busy-day load with no script error, show the overview's pictures and the CDN table with the
# session's counts, and draw a task's detail when the address names it; busy-day's pages, the
# session's and the one made from its reports, hold the figures that page_figures.py computes from
# the reports alone. The screenshots stay in the output folder.
# page_browser_test.sh QUORRIN_SIM OUTPUT_DIR
set -uo pipefail
sim=$1
out=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "page_browser_test: chromium not found (scripts/install-deps.sh installs it)"
  exit 1
fi
mkdir -p "$out"
failures=0
flags=(--headless --no-sandbox --disable-gpu --hide-scrollbars --virtual-time-budget=10000 --window-size=1000,800)

expect() {  # expect WHAT ACTUAL WANTED
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: $2, expected $3"
    failures=$((failures + 1))
  else
    echo "ok   $1: $2"
  fi
}
count() { grep -o "$1" <<<"$2" | wc -l; }
attribute() { grep -o "$1=\"[^\"]*\"" <<<"$2" | head -1 | cut -d'"' -f2; }

# page NAME CDN_ADDRESSES SIM_ARGS...: the built-in scenarios are fixed by their seed, so are their
# address counts.
page() {
  local name=$1 addresses=$2
  shift 2
  local html="$out/$name.html" start
  start=$(date +%s%N)
  if ! "$sim" "$@" --clock virtual --quiet --out "$out/$name.jsonl" --html "$html" 2>"$out/$name.err"; then
    echo "FAIL $name: quorrin-sim failed"; cat "$out/$name.err"; failures=$((failures + 1)); return
  fi
  echo "---- $name: page of $(stat -c %s "$html") bytes, session and page made in $(( ($(date +%s%N) - start) / 1000000 )) ms"
  local reports id dom
  reports=$(wc -l <"$out/$name.jsonl")
  id=$(grep -o '\["[^"]*","[^"]*","reported"' "$html" | head -1 | cut -d'"' -f2)
  dom=$("$browser" "${flags[@]}" --dump-dom "file://$html#task=$id" 2>/dev/null)
  printf '%s' "$dom" >"$out/$name.dom.html"
  expect "$name: script ran" "$(attribute data-ready "$dom")" 1
  expect "$name: script errors" "$(attribute data-errors "$dom")" 0
  echo "     $name: ready $(attribute data-ready-ms "$dom") ms after the page began to load"
  expect "$name: reports drawn" "$(attribute data-reported "$dom")" "$reports"
  local tasks verdicts=0 n
  tasks=$(attribute data-tasks "$dom")
  for n in $(grep -o 'class="verdict-row" data-verdict="[^"]*" data-count="[0-9]*"' <<<"$dom" | grep -o '[0-9]*"$' | tr -d '"'); do
    verdicts=$((verdicts + n))
  done
  expect "$name: tasks counted by verdict" "$verdicts" "$tasks"
  expect "$name: overview pictures" "$(count 'class="overview-chart"' "$dom")" 8
  expect "$name: CDN table rows" "$(count 'class="cdn-row"' "$dom")" "$addresses"
  expect "$name: task list rows" "$(count 'class="task-row' "$dom")" "$tasks"
  expect "$name: detail of task $id" "$(grep -o "id=\"detail-title\">Task $id[:( ]" <<<"$dom" | wc -l)" 1
  expect "$name: detail chart" "$(count 'class="task-chart" width="760"' "$dom")" 1
  "$browser" "${flags[@]}" --window-size=1400,4200 --screenshot="$out/$name.png" "file://$html#task=$id" >/dev/null 2>&1
  [ -s "$out/$name.png" ] && echo "     $name: screenshot $out/$name.png"
}

page short 6 --builtin short
page busy-day 65 --builtin busy-day

if "$sim" --page-from "$out/busy-day.jsonl" --html "$out/busy-day-reports.html" 2>"$out/busy-day-reports.err"; then
  "$browser" "${flags[@]}" --dump-dom "file://$out/busy-day-reports.html#task=line%201" >"$out/busy-day-reports.dom.html" 2>/dev/null
  python3 "$(dirname "$0")/page_figures.py" "$out/busy-day.jsonl" "$out/busy-day.dom.html" "$out/busy-day-reports.dom.html" ||
    failures=$((failures + 1))
else
  echo "FAIL busy-day: --page-from failed"; cat "$out/busy-day-reports.err"; failures=$((failures + 1))
fi
echo "page_browser_test: $failures failure(s)"
[ "$failures" -eq 0 ]
