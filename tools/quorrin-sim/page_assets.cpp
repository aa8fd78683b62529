/*
 * Holds the session page's style sheet and script as raw string constants. The script works
 * entirely from the JSON in the "page-data" element and from the element ids the page provides
 * (task-list, filter-verdict, filter-cdn, shown, detail). It leaves its progress on body
 * attributes for a browser test to read. The style sheet gives the classes the script sets, such
 * as chosen, sorted-up and sorted-down, their look, and hides the controls and the task list when
 * printing.
 */
#include "page_assets.h"

namespace sim {

// Rows marked chosen and headers marked sorted-up or sorted-down take their look from here once
// the script sets those classes. On screen the task list scrolls within 36em; printing drops the
// controls, the list and the noscript notice, and keeps each section on one page.
const char* const kPageStyle = R"css(
body{font-family:sans-serif;margin:2em;max-width:96em;color:#222}
h2{margin-top:1.6em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.5em 0}
td,th{border:1px solid #ccc;padding:2px 8px;text-align:left;font-size:13px;vertical-align:top}
td.n{text-align:right;font-family:monospace}
.row{display:flex;gap:1.5em;align-items:flex-start;flex-wrap:wrap}
.chart{display:flex;flex-direction:column;gap:.2em}
.note{font-size:13px;color:#555;font-style:italic}
.legend{font-size:13px}
.swatch{display:inline-block;width:.9em;height:.9em;margin-right:.4em;vertical-align:-1px}
table.sortable th{cursor:pointer}
table.sortable th.sorted-up::after{content:" \25B2"}
table.sortable th.sorted-down::after{content:" \25BC"}
.list{max-height:36em;overflow:auto}
#task-list tbody tr{cursor:pointer}
#task-list tbody tr:hover{background:#eef5fb}
#task-list tbody tr.chosen{background:#d6e9f8}
#detail{flex:1;min-width:min(30em,100%)}
#detail .row>div{flex:1;min-width:min(24em,100%)}
.task-chart{width:100%;max-width:760px;height:auto}
@media print{
  .controls,.list,noscript{display:none}
  .list{max-height:none}
  body{margin:0}
  section{break-inside:avoid}
}
)css";

// Each data.tasks entry is an array: id, name, verdict, reason, indices into data.addresses,
// figure values in data.figures order (null when absent), then low and high points as [seconds,
// avgs, g_dl_speed, g_up_speed]; fewer than 8 entries means no report. The chart's log axis runs
// from the decade below the least positive speed to the decade above the largest, zero sits on the
// bottom line, and the global lines break where points lie more than max(1 s, 1.5 intervals)
// apart. Addresses are listed in numeric dotted order but filter by their original index, and
// sorting compares cells' data-v as numbers.
const char* const kPageScript = R"js(
(function () {
  "use strict";
  var body = document.body;
  window.addEventListener("error", function () {
    body.setAttribute("data-errors", String(Number(body.getAttribute("data-errors") || 0) + 1));
  });
  var data = JSON.parse(document.getElementById("page-data").textContent);
  var figureIndex = {};
  data.figures.forEach(function (name, i) { figureIndex[name] = i; });

  function speed(v) {
    if (v >= 1e6) return (v / 1e6).toFixed(2) + " MB/s";
    if (v >= 1e3) return (v / 1e3).toFixed(1) + " kB/s";
    return Math.max(0, Math.round(v)) + " B/s";
  }
  function bytes(v) {
    if (v >= 1e9) return (v / 1e9).toFixed(2) + " GB";
    if (v >= 1e6) return (v / 1e6).toFixed(2) + " MB";
    if (v >= 1e3) return (v / 1e3).toFixed(1) + " kB";
    return v + " B";
  }
  // The reports hold an address as inet_addr gives it: the first octet in the low byte.
  function dotted(v) { return [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255].join("."); }
  function addressOrder(text) {
    return text.split(".").reduce(function (n, octet) { return n * 256 + Number(octet); }, 0);
  }
  function seconds(v) {
    if (v < 60) return v + " s";
    var h = Math.floor(v / 3600), m = Math.floor(v / 60) % 60, r = v % 60;
    return v + " s (" + (h ? h + " h " : "") + m + " min " + r + " s)";
  }
  // Each figure in its unit, the number as the report has it beside.
  var units = {
    click_time: function (v) { return new Date(v * 1000).toISOString().replace("T", " ").replace(".000Z", " UTC") + " (" + v + ")"; },
    external_ip: function (v) { return dotted(v) + " (" + v + ")"; },
    filesize: function (v) { return bytes(v) + " (" + v + ")"; },
    bytesb_click: function (v) { return bytes(v) + " (" + v + ")"; },
    bytesf_click: function (v) { return bytes(v) + " (" + v + ")"; },
    avgb_click: function (v) { return speed(v) + " (" + v + " B/s)"; },
    avgf_click: function (v) { return speed(v) + " (" + v + " B/s)"; },
    timeb_click: seconds,
    timef_click: seconds,
    sample_interval: function (v) { return v + " ms"; },
    dl_speed_limit: function (v) { return v + " (the host's limit / 1024)"; },
    bandwidth: function (v) { return v === 4294967295 ? "none measured (4294967295)" : String(v); }
  };
  function gridStep(top) {
    var s = 1;
    while (s * 10 <= top) s *= 10;
    if (top / s < 2) return s / 5;
    if (top / s < 5) return s / 2;
    return s;
  }
  function cell(tr, text, cls) {
    var td = document.createElement("td");
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
    return td;
  }

  // ---- the task list and its filters ----
  var tbody = document.querySelector("#task-list tbody");
  var byVerdict = document.getElementById("filter-verdict");
  var byAddress = document.getElementById("filter-cdn");
  var shown = document.getElementById("shown");
  var verdicts = [];
  data.tasks.forEach(function (t) { if (verdicts.indexOf(t[2]) < 0) verdicts.push(t[2]); });
  verdicts.forEach(function (v) {
    var o = document.createElement("option");
    o.value = v;
    o.textContent = v;
    byVerdict.appendChild(o);
  });
  data.addresses.map(function (a, i) { return [a, i]; })
    .sort(function (x, y) { return addressOrder(x[0]) - addressOrder(y[0]); })
    .forEach(function (a) {
      var o = document.createElement("option");
      o.value = String(a[1]);
      o.textContent = a[0];
      byAddress.appendChild(o);
    });
  var rows = [];
  var fragment = document.createDocumentFragment();
  data.tasks.forEach(function (t, i) {
    var tr = document.createElement("tr");
    tr.className = "task-row";
    tr.setAttribute("data-index", String(i));
    cell(tr, t[0], "n");
    cell(tr, t[1]);
    cell(tr, t[2]);
    cell(tr, t[3]);
    rows.push(tr);
    fragment.appendChild(tr);
  });
  tbody.appendChild(fragment);
  function filter() {
    var v = byVerdict.value, a = byAddress.value, n = 0;
    rows.forEach(function (tr, i) {
      var t = data.tasks[i];
      var ok = (!v || t[2] === v) && (a === "" || t[4].indexOf(Number(a)) >= 0);
      tr.style.display = ok ? "" : "none";
      if (ok) n++;
    });
    shown.textContent = n + " of " + rows.length + " task(s) shown";
  }
  byVerdict.addEventListener("change", filter);
  byAddress.addEventListener("change", filter);
  filter();

  // ---- one task's detail ----
  var detail = document.getElementById("detail");
  var chosen = null;
  // Speeds on a log axis, so that slow points stand clear of zero (drawn on a line of its own
  // below); the time axis ends at the task's end; the global speeds are joined only between
  // points one sample interval apart, never across a stretch the lists kept nothing of.
  function chart(t) {
    var points = [];
    t[6].forEach(function (p) { points.push({x: p[0], a: p[1], d: p[2], u: p[3], high: false}); });
    t[7].forEach(function (p) { points.push({x: p[0], a: p[1], d: p[2], u: p[3], high: true}); });
    var span = Math.max(1, t[5][figureIndex.timef_click] || 0);
    points.forEach(function (p) { span = Math.max(span, p.x); });
    var xstep = gridStep(span);
    var least = Infinity, most = 1;
    points.forEach(function (p) {
      [p.a, p.d, p.u].forEach(function (v) { if (v > 0) least = Math.min(least, v); most = Math.max(most, v); });
    });
    if (least === Infinity) least = 1;
    var lo = Math.pow(10, Math.floor(Math.log10(least))), hi = Math.pow(10, Math.ceil(Math.log10(most)));
    if (hi <= lo) hi = lo * 10;
    var W = 760, H = 300, L = 80, R = 20, T = 20, B = 40, Z = 16;
    function sx(x) { return (L + (W - L - R) * Math.min(Math.max(x, 0), span) / span).toFixed(1); }
    function sy(y) {
      if (y <= 0) return (H - B).toFixed(1);
      return (T + (H - B - Z - T) * (1 - (Math.log10(y) - Math.log10(lo)) / (Math.log10(hi) - Math.log10(lo)))).toFixed(1);
    }
    var s = ['<svg xmlns="http://www.w3.org/2000/svg" class="task-chart" width="' + W + '" height="' + H +
             '" viewBox="0 0 ' + W + " " + H + '" role="img" aria-label="speed points" data-span="' + span + '">',
             '<rect x="' + L + '" y="' + T + '" width="' + (W - L - R) + '" height="' + (H - T - B) +
             '" fill="#fafafa" stroke="#999"/>'];
    var decades = Math.round(Math.log10(hi / lo));
    var ticks = [0];
    for (var d = lo; d <= hi * 1.0001; d *= 10) {
      (decades <= 2 ? [1, 2, 5] : [1]).forEach(function (f) { if (d * f <= hi * 1.0001) ticks.push(d * f); });
    }
    ticks.forEach(function (y) {
      s.push('<line x1="' + L + '" x2="' + (W - R) + '" y1="' + sy(y) + '" y2="' + sy(y) + '" stroke="#e0e0e0"/>' +
             '<text class="y-tick" x="' + (L - 6) + '" y="' + (Number(sy(y)) + 4) + '" text-anchor="end" font-size="11">' +
             speed(y) + "</text>");
    });
    for (var x = 0; x <= span * (1 + 1e-9); x += xstep) {
      s.push('<line y1="' + T + '" y2="' + (H - B) + '" x1="' + sx(x) + '" x2="' + sx(x) + '" stroke="#eee"/>' +
             '<text class="x-tick" x="' + sx(x) + '" y="' + (H - B + 16) + '" text-anchor="middle" font-size="11">' + x + "</text>");
    }
    s.push('<text x="' + (L + W - R) / 2 + '" y="' + (H - 6) + '" text-anchor="middle" font-size="12">seconds after the click' +
           ' (the task ran ' + span + ' s); speeds on a log scale</text>');
    var byTime = points.slice().sort(function (p, q) { return p.x - q.x; });
    var interval = (t[5][figureIndex.sample_interval] || 1000) / 1000;
    var runs = [], run = [];
    byTime.forEach(function (p, k) {
      if (k && p.x - byTime[k - 1].x > Math.max(1, 1.5 * interval)) { runs.push(run); run = []; }
      run.push(p);
    });
    if (run.length) runs.push(run);
    [["d", "#777777", ""], ["u", "#009E73", ' stroke-dasharray="5 3"']].forEach(function (line) {
      runs.forEach(function (r) {
        if (r.length > 1) {
          s.push('<polyline class="global-line" fill="none" stroke="' + line[1] + '" stroke-width="1.5"' + line[2] +
                 ' points="' + r.map(function (p) { return sx(p.x) + "," + sy(p[line[0]]); }).join(" ") + '"/>');
        }
      });
      byTime.forEach(function (p) {
        s.push('<circle cx="' + sx(p.x) + '" cy="' + sy(p[line[0]]) + '" r="1.8" fill="' + line[1] + '"/>');
      });
    });
    points.forEach(function (p) {
      var tip = "<title>" + (p.high ? "high" : "low") + " point at " + p.x + " s: " + speed(p.a) + "</title>";
      if (p.high) {
        s.push('<rect x="' + (Number(sx(p.x)) - 6).toFixed(1) + '" y="' + (Number(sy(p.a)) - 6).toFixed(1) +
               '" width="12" height="12" fill="none" stroke="#D55E00" stroke-width="2">' + tip + "</rect>");
      } else {
        s.push('<circle cx="' + sx(p.x) + '" cy="' + sy(p.a) + '" r="4" fill="#0072B2">' + tip + "</circle>");
      }
    });
    s.push("</svg>");
    return s.join("\n");
  }
  function show(i) {
    var t = data.tasks[i];
    if (chosen) chosen.classList.remove("chosen");
    chosen = rows[i];
    chosen.classList.add("chosen");
    detail.textContent = "";
    var h = document.createElement("h3");
    h.id = "detail-title";
    h.textContent = "Task " + t[0] + (t[1] ? ": " + t[1] : "") + " (" + t[2] + ")";
    detail.appendChild(h);
    if (t[3]) {
      var why = document.createElement("p");
      why.textContent = t[3];
      detail.appendChild(why);
    }
    if (t.length < 8) {
      var none = document.createElement("p");
      none.textContent = "Not reported: no figures and no speed points.";
      detail.appendChild(none);
      return;
    }
    var row = document.createElement("div");
    row.className = "row";
    var table = document.createElement("table");
    table.id = "detail-figures";
    data.figures.forEach(function (name, k) {
      if (t[5][k] === null) return;
      var tr = document.createElement("tr");
      var th = document.createElement("th");
      th.textContent = name;
      tr.appendChild(th);
      var v = t[5][k];
      var td = cell(tr, typeof v === "string" ? '"' + v + '"' : units[name] ? units[name](v) : String(v), "n");
      td.setAttribute("data-v", String(v));
      table.appendChild(tr);
    });
    var tr = document.createElement("tr");
    var th = document.createElement("th");
    th.textContent = "cdn_ip_list";
    tr.appendChild(th);
    cell(tr, t[4].map(function (a) { return data.addresses[a]; }).join(", ") || "(none)", "n");
    table.appendChild(tr);
    row.appendChild(table);
    var pictures = document.createElement("div");
    pictures.innerHTML = chart(t) +
      '<p class="legend"><span style="color:#0072B2">&#9679; low-speed points</span> ' +
      '<span style="color:#D55E00">&#9633; high-speed points</span> ' +
      '<span style="color:#777777">&#8212; g_dl_speed</span> ' +
      '<span style="color:#009E73">- - g_up_speed</span> (global speeds at the kept points)</p>';
    row.appendChild(pictures);
    detail.appendChild(row);
  }
  tbody.addEventListener("click", function (e) {
    var tr = e.target.closest("tr");
    if (!tr) return;
    var i = Number(tr.getAttribute("data-index"));
    show(i);
    history.replaceState(null, "", "#task=" + encodeURIComponent(data.tasks[i][0]));
  });
  var named = /^#task=(.*)$/.exec(location.hash);
  if (named) {
    var wanted = decodeURIComponent(named[1]);
    for (var i = 0; i < data.tasks.length; i++) {
      if (data.tasks[i][0] === wanted) {
        show(i);
        detail.scrollIntoView({block: "start"});
        // Where the detail landed, for the page's browser test.
        var drawn = detail.querySelector(".task-chart");
        body.setAttribute("data-detail-top", String(Math.round(detail.getBoundingClientRect().top)));
        body.setAttribute("data-chart-right", String(drawn ? Math.round(drawn.getBoundingClientRect().right) : -1));
        body.setAttribute("data-window", window.innerWidth + "x" + window.innerHeight);
        break;
      }
    }
  }

  // ---- sortable tables: numbers by their data-v, text by its letters ----
  Array.prototype.forEach.call(document.querySelectorAll("table.sortable"), function (table) {
    var heads = table.querySelectorAll("thead th");
    Array.prototype.forEach.call(heads, function (head, column) {
      head.addEventListener("click", function () {
        var up = !head.classList.contains("sorted-up");
        Array.prototype.forEach.call(heads, function (h) { h.classList.remove("sorted-up", "sorted-down"); });
        head.classList.add(up ? "sorted-up" : "sorted-down");
        var tb = table.tBodies[0];
        var all = Array.prototype.slice.call(tb.rows);
        all.sort(function (a, b) {
          var x = Number(a.cells[column].getAttribute("data-v")), y = Number(b.cells[column].getAttribute("data-v"));
          return up ? x - y : y - x;
        });
        all.forEach(function (r) { tb.appendChild(r); });
      });
    });
  });
  body.setAttribute("data-ready-ms", String(Math.round(performance.now())));
  body.setAttribute("data-ready", "1");
})();
)js";

}  // namespace sim
