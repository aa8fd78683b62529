#!/usr/bin/env python3
"""The session page's figures against its reports file, computed here from the reports alone.
page_figures.py REPORTS.jsonl SESSION_DOM REPORTS_DOM: prints a line a check; exit 1 on a failure."""
import datetime
import html
import re
import sys

import json

reports = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
doms = {"session page": open(sys.argv[2]).read(), "reports page": open(sys.argv[3]).read()}
failures = 0


def expect(what, actual, wanted):
    global failures
    if actual != wanted:
        failures += 1
        print(f"FAIL {what}: {actual}, expected {wanted}")
    else:
        print(f"ok   {what}: {actual}")


def grab(pattern, text):  # the groups of the pattern's first match, or None: a page without it fails
    m = re.search(pattern, text, re.S)
    return m.groups() if m else None


def median(values, p=0.5):  # interpolated between the two nearest ranks at (n - 1) p
    v = sorted(values)
    at = p * (len(v) - 1)
    below = int(at)
    above = min(below + 1, len(v) - 1)
    return v[below] + (v[above] - v[below]) * (at - below)


def dotted(inet):
    return ".".join(str(inet >> s & 255) for s in (0, 8, 16, 24))


def items(lst):
    return [lst[str(i)] for i in range(lst["count"])]


# Per address: the reports that list it, their speeds after the click, the answered pings.
speeds, pings = {}, {}
for r in reports:
    for a in items(r["cdn_ip_list"]):
        speeds.setdefault(dotted(a), []).append(r["avgf_click"])
    for key in ("low_speed_point_list", "high_speed_point_list"):
        for point in items(r[key]):
            for e in items(point["ping_cdn_list"]):
                if e["ping"] != 4294967295:
                    pings.setdefault(dotted(e["ip"]), []).append(e["ping"])

cell = re.compile(r'<td[^>]*data-v="([^"]*)"[^>]*>(.*?)</td>')
for page, dom in doms.items():
    rows = {}
    for row in re.findall(r'<tr class="cdn-row">(.*?)</tr>', dom):
        cells = cell.findall(row)
        rows[html.unescape(cells[0][1])] = cells
    wrong = []
    for address, cells in rows.items():
        octets = [int(o) for o in address.split(".")]
        if int(cells[0][0]) != octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3]:
            wrong.append(f"{address} sorts as {cells[0][0]}")
        s = speeds.get(address, [])
        if int(cells[2][0]) != len(s):
            wrong.append(f"{address} reported {cells[2][0]}, the reports list it {len(s)} times")
        if s and (cells[3][0] != f"{median(s):.1f}" or f"(n={len(s)})" not in cells[3][1]):
            wrong.append(f"{address} median speed {cells[3][0]} {cells[3][1]}, the reports give {median(s):.1f} (n={len(s)})")
        p = pings.get(address, [])
        if p and (cells[4][0] != f"{median(p):.1f}" or f"(n={len(p)})" not in cells[4][1]):
            wrong.append(f"{address} median ping {cells[4][0]} {cells[4][1]}, the reports give {median(p):.1f} (n={len(p)})")
    expect(f"{page}: CDN rows whose order, counts and medians differ from the reports'", wrong[:5], [])
    expect(f"{page}: addresses the reports list, each with a row", sorted(set(speeds) - set(rows)), [])
    if "255.255.255.255" in speeds:
        expect(f"{page}: reports listing 255.255.255.255", rows["255.255.255.255"][2][0], str(len(speeds["255.255.255.255"])))
    spread = [a for a, c in rows.items() if c[5][1] != "-" and len(set(c[5][1].split(" (")[0].split(" to "))) > 1]
    expect(f"{page}: addresses whose pings spread", len(spread) > len(rows) // 2, True)
    after = [r["avgf_click"] for r in reports]
    expect(f"{page}: median of avgf_click", grab(r'id="hist-avgf".*?median \(n=(\d+)\)</th><td class="n" data-v="([^"]*)"', dom),
           (str(len(after)), f"{median(after):.1f}"))
    charts = re.findall(r'<svg class="overview-chart" id="(time-[a-z]*)"[^>]*data-axis-end="([^"]*)"(.*?)</svg>', dom, re.S)
    expect(f"{page}: time charts that say where their data ends", len(charts) >= 2, True)
    for chart in charts:
        ticks = [float(t) for t in re.findall(r'class="x-tick"[^>]*>([^<]*)<', chart[2])]
        expect(f"{page}: {chart[0]}'s last tick within the data's end {chart[1]}", max(ticks) <= float(chart[1]), True)

dom = doms["reports page"]
title = grab(r'id="time-tracked".*?class="title"[^>]*>([^<]*)<.*?class="caption"[^>]*>([^<]*)<', dom) or ("?", "")
expect("reports page: time-tracked's caption tells its title", title[0].lower() in title[1].lower(), True)
first = reports[0]
figures = dict(re.findall(r'<tr><th>([a-z_]*)</th><td class="n"[^>]*>([^<]*)</td></tr>', dom))
date = datetime.datetime.fromtimestamp(first["click_time"], datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
expect("detail of line 1: click_time as a date", figures.get("click_time", "").startswith(date), True)
if "external_ip" in first:
    expect("detail of line 1: external_ip dotted", figures.get("external_ip", "").split(" ")[0], dotted(first["external_ip"]))
expect("detail of line 1: avgf_click in B/s", figures.get("avgf_click", "").endswith(f"({first['avgf_click']} B/s)"), True)
times = sorted(p["time"] - first["click_time"] for key in ("low_speed_point_list", "high_speed_point_list")
               for p in items(first[key]))
gap = max(1, 1.5 * first["sample_interval"] / 1000)
runs = []
for k, t in enumerate(times):
    if k == 0 or t - times[k - 1] > gap:
        runs.append(0)
    runs[-1] += 1
chart = grab(r'(<svg[^>]*class="task-chart".*?</svg>)', dom) or ("",)
expect("detail of line 1: global speed lines, two a run of points no gap splits",
       chart[0].count('class="global-line"'), 2 * sum(n > 1 for n in runs))
top, right, width, height = (int(n) for n in grab(
    r'data-detail-top="(-?\d+)" data-chart-right="(-?\d+)" data-window="(\d+)x(\d+)"', dom) or (-1, -1, 0, 0))
expect(f"detail of line 1 brought into view (its top at {top} of {height} px)", 0 <= top < height - 100, True)
expect(f"detail chart within the window ({right} of {width} px)", 0 < right <= width, True)
sys.exit(1 if failures else 0)
