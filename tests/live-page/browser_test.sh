#!/usr/bin/env bash
# The live page in headless Chromium against the demo: the device's row, its
# values in volts and degrees, its alarm raised and cleared, and its charts
# when the chart library is installed; then a register map of hostile texts,
# none of which may run. Keeps a screenshot of the demo's page.
#
#   browser_test.sh CHART_LIBRARY OUTPUT_DIR HOST_PROGRAM...
#
# HOST_PROGRAM is the runner's command: its path, after the emulator's in a
# cross build.
# Chromium is taken from MELTRIX_CHROMIUM or PATH; without it the test is
# skipped (status 77).
set -euo pipefail
chart=$1
out=$2
host=("${@:3}")
here=$(cd "$(dirname "$0")" && pwd)

chromium=${MELTRIX_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "SKIPPED: no chromium (install Debian's chromium, scripts/setup-deps.sh does, or set MELTRIX_CHROMIUM)"
  exit 77
fi
mkdir -p "$out"

pid=
stop_host() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
trap stop_host EXIT

# Starts the runner with a page on a free port; sets pid and url.
serve() {
  local log=$1
  shift
  "${host[@]}" --demo --serve 127.0.0.1:0 "$@" >"$log" 2>&1 &
  pid=$!
  url=
  # Bounded: 30 s, for a runner under an emulator on a busy machine.
  for _ in $(seq 300); do
    url=$(grep -a -o 'page: serving http://127\.0\.0\.1:[0-9]*/' "$log" | head -n1 | cut -d' ' -f3 || true)
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "the runner gave no page address:" >&2
  cat "$log" >&2
  return 1
}

rows='[...document.querySelectorAll("table.values tbody tr")]'
reading='/^-?[0-9]+(\.[0-9]+)?$/.test(r.querySelector(".reading").textContent)'
title='document.title === "meltrix7c live page"'

echo "== the demo's page"
serve "$out/demo.log" --rounds 400 --interval 250
waits=(
  --wait 'device row=[...document.querySelectorAll("tr.device-row")].some(r =>
      r.querySelector(".type").textContent === "meltrix7c_1" &&
      r.querySelector(".data-id").textContent === "5156" &&
      /^round [0-9]+: published$/.test(r.querySelector(".round").textContent))'
  --wait "a value in volts=$rows.some(r => r.querySelector('.unit').textContent === 'V' && $reading)"
  --wait "a value in degrees=$rows.some(r => r.querySelector('.unit').textContent === '°C' && $reading)"
  --wait 'an alarm raised and cleared=[...document.querySelectorAll("table.alarms tbody tr")].some(r =>
      r.querySelector(".state").textContent === "cleared" &&
      /^[0-9]{4}-/.test(r.querySelector(".raised-at").textContent) &&
      /^[0-9]{4}-/.test(r.querySelector(".cleared-at").textContent))'
  --wait 'updates as rounds come=/[0-9]+ update\(s\)/.test(document.getElementById("status").textContent)'
)
if [ -r "$chart" ]; then
  waits+=(--wait 'a chart of the last hour=document.querySelectorAll(".chart canvas").length >= 4')
else
  echo "no chart library at $chart: the page is checked without charts"
fi
python3 "$here/browser_page.py" --chromium "$chromium" --url "$url" --seconds 40 "${waits[@]}" \
  --check "the title=$title" --settle 2 \
  --size 1000x1150 --screenshot "$out/live-page.png" --dom "$out/live-page.html"
stop_host

echo "== hostile texts in the register map"
serve "$out/hostile.log" --rounds 400 --interval 250 --map "$here/fixtures/hostile-map.ini"
python3 "$here/browser_page.py" --chromium "$chromium" --url "$url" --seconds 40 \
  --wait "the unit as text=$rows.some(r => r.querySelector('.unit').textContent === \"<script>document.title='unit ran'</script>\")" \
  --wait "the description as text=$rows.some(r => r.querySelector('.description').textContent === '<img src=x onerror=\"document.title=\\'description ran\\'\">')" \
  --wait "closing tags as text=$rows.some(r => r.querySelector('.description').textContent.startsWith('</td></tr></table><script>'))" \
  --wait 'updates as rounds come=/[0-9]+ update\(s\)/.test(document.getElementById("status").textContent)' \
  --check "nothing ran=$title" \
  --check 'no element made of a text=document.querySelectorAll("#details img, #details script, tbody script").length === 0' \
  --settle 2 --dom "$out/hostile.html"
stop_host
echo "live page checks passed"
