// The session page: an overview drawn in SVG at the top (verdicts, speed distributions, CDN
// addresses, the session over time, the tuning), then a task list whose detail (figures and the
// chart of the kept speed points) the page's script draws on demand from data embedded once.
// One file, no network; every picture carries its numbers, and its colours (Okabe and Ito's
// palette) still read for colour-blind readers, each series also told apart by shape or dash.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "outputs.h"
#include "page_assets.h"
#include "page_model.h"

namespace sim {

namespace {

using json = nlohmann::ordered_json;

// Escapes text for element content and for attributes; every attribute on this page is
// double-quoted, so a single quote is left as is.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            // The cast makes bytes from 0x80 up compare as large values, so they pass through;
            // where char is signed they would otherwise read as negative and become '?'. Tab and
            // newline are below 0x20 and become '?'.
            default: out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

// Writes into a 32-byte buffer, so at most 31 characters come out; charts pass "%.1f" for
// coordinates and "%g" for axis labels, and the default rounds to a whole number.
std::string number(double v, const char* format = "%.0f") {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Negative values are clamped to 0 first, since converting a negative double to an unsigned
// integer is undefined.
std::string speed_of(double v) { return speed_text(static_cast<std::uint64_t>(std::max(v, 0.0))); }

// The value at fraction p of sorted values, interpolated between the two nearest ranks at
// (n - 1) * p: the usual median, halfway between the middle two of an even count.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // Example with {10, 20, 30, 40}: p = 0.5 gives at = 1.5, so 20 + (30 - 20) × 0.5 = 25; p = 0.9
    // gives at = 2.7, so 30 + 10 × 0.7 = 37. A single value is returned for every p.
    const double at = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    // At p = 1 the rank is the last one; above is held there instead of running past the end, and
    // the weight (at - below) is 0.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

// Written into the page unescaped, as it is already HTML (the &times; entity).
const char* const kPercentileRule =
    "Medians and percentiles interpolate between the two nearest values (at (n - 1) &times; p of the sorted "
    "values: the usual median); n is how many values each stands on.";

// with_n("median", 12) gives "median (n=12)".
std::string with_n(const std::string& text, std::size_t n) { return text + " (n=" + std::to_string(n) + ")"; }

// An address in the order of its dotted text, for sorting (the reports hold it byte-reversed).
std::uint32_t address_order(std::uint32_t inet) {
    // Swaps the four bytes: 0x0403020A becomes 0x0A020304, so the low byte of the stored value
    // decides the order first.
    return (inet & 0xFF) << 24 | (inet >> 8 & 0xFF) << 16 | (inet >> 16 & 0xFF) << 8 | inet >> 24;
}

// A round step for about five grid lines up to top.
double grid_step(double top) {
    // Example: top 33 leaves step at 10, and 33 / 10 = 3.3 is below 5, so the step is 5 (lines at
    // 0, 5, ..., 35). Top 15 gives 2, top 80 gives 10, and any top below 2, zero included, gives
    // 0.2.
    double step = 1;
    while (step * 10 <= top) step *= 10;
    if (top / step < 2) return step / 5;
    if (top / step < 5) return step / 2;
    return step;
}

const char* const kBlue = "#0072B2";
const char* const kOrange = "#E69F00";
const char* const kGreen = "#009E73";
const char* const kVermillion = "#D55E00";
const char* const kPurple = "#CC79A7";
const char* const kSky = "#56B4E9";
const char* const kGrey = "#777777";

// One verdict: name is both the label and the string matched against each task's verdict, colour
// fills the bar and the swatch, reason fills the table's "why" column.
struct verdict_kind {
    const char* name;
    const char* colour;
    const char* reason;
};
// This order is the order of the chart's bars and table rows; verdicts that no task has are left
// out.
const verdict_kind kVerdicts[] = {
    {"reported", kBlue, "ran longer than dt_duration; its report was submitted"},
    {"too short", kOrange, "finished, but ran no longer than dt_duration: no report"},
    {"swept", kVermillion, "the host stopped sampling it; the sweep dropped it after overdue, without a report"},
    {"wrong cid", kPurple, "UnregisterTask named another cid and was refused; the record stayed until swept"},
    {"not finished", "#444444", "SendAsynMessage returned without delivering the finish message; the record stayed"},
    {"rejected", kGrey, "RegisterTask refused it (a click type 1 task without addresses, a duplicate id)"},
    {"no report", kSky, "finished long enough, but the host offers no report service"},
    {"still open", kGreen, "still tracked when the session ended"},
    {"not started", "#BBBBBB", "the session ended before its start"},
};

// ---- overview ---------------------------------------------------------------------------

void verdict_chart(std::ostream& out, const page_model& m) {
    // Counted in a std::map, so verdicts this list does not name come out in alphabetical order,
    // after the named ones.
    std::map<std::string, std::size_t> counts;
    for (const page_task& t : m.tasks) ++counts[t.verdict];
    // Starts at 1 so that the bar width never divides by zero.
    std::size_t most = 1;
    for (const auto& [v, n] : counts) most = std::max(most, n);
    std::vector<const verdict_kind*> shown;
    for (const verdict_kind& k : kVerdicts) {
        if (counts.count(k.name)) shown.push_back(&k);
    }
    // A verdict this page has no words for is still counted.
    std::vector<verdict_kind> others;
    for (const auto& counted : counts) {
        const std::string& v = counted.first;
        if (std::none_of(std::begin(kVerdicts), std::end(kVerdicts), [&](const verdict_kind& k) { return v == k.name; })) {
            // c_str points into a key of counts, which outlives every use of others in this
            // function.
            others.push_back({v.c_str(), "#BBBBBB", ""});
        }
    }
    // Pointers into others are taken only once it has stopped growing; pushing after taking them
    // could move its elements.
    for (const verdict_kind& k : others) shown.push_back(&k);
    // L leaves room for the right-aligned names, R for the count written after the longest bar.
    // Example: with most = 40, a verdict of 10 tasks gets (520 - 90 - 70) × 10 / 40 = 90 px.
    const double W = 520, row = 26, L = 90, R = 70;
    const double H = row * static_cast<double>(shown.size()) + 10;
    out << "<div class=\"row\"><svg class=\"overview-chart\" id=\"verdict-chart\" width=\"" << W << "\" height=\"" << H
        << "\" viewBox=\"0 0 " << W << ' ' << H << "\" role=\"img\" aria-label=\"tasks by verdict\">\n";
    // Each row is 26 px: the bar from y + 3 for 18 px, both texts on the baseline y + 16.
    double y = 5;
    for (const verdict_kind* k : shown) {
        const std::size_t n = counts[k->name];
        const double w = (W - L - R) * static_cast<double>(n) / static_cast<double>(most);
        out << "<text x=\"" << L - 6 << "\" y=\"" << y + 16 << "\" text-anchor=\"end\" font-size=\"12\">" << k->name
            << "</text><rect x=\"" << L << "\" y=\"" << y + 3 << "\" width=\"" << number(std::max(w, 1.0), "%.1f")
            << "\" height=\"" << row - 8 << "\" fill=\"" << k->colour << "\"><title>" << k->name << ": " << n
            << " task(s)</title></rect><text x=\"" << number(L + w + 6, "%.1f") << "\" y=\"" << y + 16
            << "\" font-size=\"12\">" << n << "</text>\n";
        y += row;
    }
    out << "</svg>\n<table><tr><th>verdict</th><th>tasks</th><th>why</th></tr>\n";
    for (const verdict_kind* k : shown) {
        out << "<tr class=\"verdict-row\" data-verdict=\"" << k->name << "\" data-count=\"" << counts[k->name]
            << "\"><td><span class=\"swatch\" style=\"background:" << k->colour << "\"></span>" << k->name
            << "</td><td class=\"n\">" << counts[k->name] << "</td><td>" << k->reason << "</td></tr>\n";
    }
    out << "</table></div>\n";
    if (!m.from_session) {
        out << "<p class=\"note\">Made from reports alone: every task here was reported; tasks that were not "
               "reported, and why, are known only to the session.</p>\n";
    }
}

// Bins of a 1-2-5 series from 1 kB/s, the first from 0, the last open.
const std::vector<double>& speed_edges() {
    // Built once, on first call: 0, then 1, 2 and 5 times 1000, 10000, ... up to 1e7, so 16 edges
    // ending at 5e7. Bin i holds values from edges[i] up to edges[i + 1]; the last holds 5e7 and
    // above.
    static const std::vector<double> edges = [] {
        std::vector<double> e = {0};
        for (double decade = 1000; decade <= 1e7; decade *= 10) {
            for (const double f : {1.0, 2.0, 5.0}) e.push_back(decade * f);
        }
        return e;
    }();
    return edges;
}

void histogram(std::ostream& out, const std::string& id, const std::string& title, std::vector<double> values,
               const char* colour, const char* unit_of_count) {
    // values is a copy, sorted here because percentile needs sorted input.
    std::sort(values.begin(), values.end());
    const std::vector<double>& edges = speed_edges();
    std::vector<std::size_t> bins(edges.size(), 0);
    for (const double v : values) {
        // Index of the last edge not above v: 1500 finds 2000 at index 2, so bin 1 (1000 to 2000);
        // 0 lands in bin 0 and exactly 5e7 in the last bin.
        const auto at = std::upper_bound(edges.begin(), edges.end(), v) - edges.begin() - 1;
        // A negative value finds no edge at or below it (at = -1) and is counted in the first bin.
        ++bins[static_cast<std::size_t>(std::max<std::ptrdiff_t>(at, 0))];
    }
    std::size_t most = 1;
    for (const std::size_t n : bins) most = std::max(most, n);
    const double W = 460, H = 200, L = 40, R = 34, T = 24, B = 50;
    // The 16 bins share 386 px, 24.125 px each.
    const double bw = (W - L - R) / static_cast<double>(bins.size());
    out << "<div class=\"chart\"><svg class=\"overview-chart\" id=\"" << id << "\" width=\"" << W << "\" height=\"" << H
        << "\" viewBox=\"0 0 " << W << ' ' << H << "\" role=\"img\" aria-label=\"" << escape(title) << "\">\n"
        << "<text x=\"" << L << "\" y=\"14\" font-size=\"13\" font-weight=\"bold\">" << escape(title) << "</text>\n";
    const double step = grid_step(static_cast<double>(most) * 1.1);
    // The axis runs about 10% above the tallest bar, rounded up to a whole step: most = 40 gives
    // 44, a step of 5 and a top of 45; most = 7 gives 7.7, a step of 1 and a top of 8.
    const double top = step * std::ceil(static_cast<double>(most) * 1.1 / step);
    auto sy = [&](double y) { return T + (H - T - B) * (1 - y / top); };
    // The half step of slack keeps the top grid line when repeated adding of step drifts just past
    // top.
    for (double y = 0; y <= top + step / 2; y += step) {
        out << "<line x1=\"" << L << "\" x2=\"" << W - R << "\" y1=\"" << number(sy(y), "%.1f") << "\" y2=\""
            << number(sy(y), "%.1f") << "\" stroke=\"#e0e0e0\"/><text x=\"" << L - 4 << "\" y=\"" << number(sy(y) + 4, "%.1f")
            << "\" text-anchor=\"end\" font-size=\"10\">" << number(y, "%g") << "</text>\n";
    }
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const double x = L + bw * static_cast<double>(i);
        const std::string range = i + 1 < edges.size() ? speed_of(edges[i]) + " to " + speed_of(edges[i + 1])
                                                       : speed_of(edges[i]) + " and more";
        // Empty bins draw nothing; a bin's range appears only in the tooltip of a filled bar.
        if (bins[i]) {
            out << "<rect x=\"" << number(x + 1, "%.1f") << "\" y=\"" << number(sy(static_cast<double>(bins[i])), "%.1f")
                << "\" width=\"" << number(bw - 2, "%.1f") << "\" height=\""
                << number(sy(0) - sy(static_cast<double>(bins[i])), "%.1f") << "\" fill=\"" << colour << "\"><title>"
                << escape(range) << ": " << bins[i] << ' ' << unit_of_count << "</title></rect>\n";
        }
        // Only every third edge is labelled, rotated 40 degrees, so the labels read 0 and each 5 ×
        // 10^k edge without overlapping.
        if (i % 3 == 0) {
            out << "<text transform=\"translate(" << number(x + 3, "%.1f") << ',' << H - B + 8
                << ") rotate(40)\" font-size=\"9\">" << escape(speed_of(edges[i])) << "</text>\n";
        }
    }
    out << "<text x=\"" << (L + W - R) / 2 << "\" y=\"" << H - 4 << "\" text-anchor=\"middle\" font-size=\"11\">"
        << "bytes per second (bins of 1, 2, 5 steps); bars count " << unit_of_count << "</text>\n</svg>\n";
    // The count row comes first; the three percentile rows follow only when there are values, each
    // with its raw number in data-v beside the formatted speed.
    out << "<table class=\"stats\" data-count=\"" << values.size() << "\"><tr><th>" << unit_of_count << "</th><td class=\"n\">"
        << values.size() << "</td></tr>";
    if (!values.empty()) {
        for (const auto& [name, p] : {std::pair<const char*, double>{"10th percentile", 0.1}, {"median", 0.5},
                                      {"90th percentile", 0.9}}) {
            out << "<tr><th>" << with_n(name, values.size()) << "</th><td class=\"n\" data-v=\""
                << number(percentile(values, p), "%.1f") << "\">" << speed_of(percentile(values, p)) << "</td></tr>";
        }
    }
    out << "</table></div>\n";
}

void speed_distributions(std::ostream& out, const page_model& m) {
    // Before and after get one value per reported task; the two lists get one value per kept
    // point, across all reports.
    std::vector<double> before, after, low, high;
    for (const page_task& t : m.tasks) {
        if (!t.report) continue;
        before.push_back(static_cast<double>(t.report->integer("avgb_click")));
        after.push_back(static_cast<double>(t.report->integer("avgf_click")));
        for (const auto& [key, into] : {std::pair<const char*, std::vector<double>*>{"low_speed_point_list", &low},
                                        {"high_speed_point_list", &high}}) {
            for (const refhost::data_node* p : list_nodes(t.report->child(key))) {
                into->push_back(static_cast<double>(p->integer("avgs")));
            }
        }
    }
    out << "<div class=\"row\">\n";
    histogram(out, "hist-avgb", "Speed before the click (avgb_click)", before, kOrange, "reported tasks");
    histogram(out, "hist-avgf", "Speed after the click (avgf_click)", after, kBlue, "reported tasks");
    histogram(out, "hist-low", "Kept points, low list (avgs)", low, kVermillion, "points");
    histogram(out, "hist-high", "Kept points, high list (avgs)", high, kGreen, "points");
    out << "</div>\n";
}

void cdn_table(std::ostream& out, const page_model& m) {
    struct address_figures {
        std::size_t tasks = 0, reported = 0, unanswered = 0;
        std::vector<double> speeds, pings;
    };
    std::map<std::uint32_t, address_figures> by_address;
    for (const page_task& t : m.tasks) {
        // Through a set, so a task naming an address twice counts once for it.
        for (const std::uint32_t a : std::set<std::uint32_t>(t.cdn.begin(), t.cdn.end())) {
            address_figures& f = by_address[a];
            ++f.tasks;
            if (t.report) {
                ++f.reported;
                // An address's speeds are the avgf_click of each reported task naming it, so one
                // task's speed weighs in for every address it names.
                f.speeds.push_back(static_cast<double>(t.report->integer("avgf_click")));
            }
        }
        if (!t.report) continue;
        // Pings are keyed by the address each ping entry names, not by the task's list, so an
        // address that was only pinged gets a row with 0 tasks.
        for (const char* key : {"low_speed_point_list", "high_speed_point_list"}) {
            for (const refhost::data_node* p : list_nodes(t.report->child(key))) {
                for (const refhost::data_node* e : list_nodes(p->child("ping_cdn_list"))) {
                    address_figures& f = by_address[static_cast<std::uint32_t>(e->integer("ip"))];
                    const std::int64_t ping = e->integer("ping");
                    // The largest 32-bit unsigned value and any negative value count as unanswered
                    // and stay out of the ping percentiles.
                    if (ping == 4294967295 || ping < 0) {
                        ++f.unanswered;
                    } else {
                        f.pings.push_back(static_cast<double>(ping));
                    }
                }
            }
        }
    }
    struct row {
        std::uint32_t address;
        address_figures f;
        // -1 when no reported task names the address.
        double median_speed;
    };
    std::vector<row> rows;
    for (auto& [a, f] : by_address) {
        // Sorted in place in the map before the copy into the row, as percentile needs sorted
        // input.
        std::sort(f.speeds.begin(), f.speeds.end());
        std::sort(f.pings.begin(), f.pings.end());
        rows.push_back({a, f, f.speeds.empty() ? -1 : percentile(f.speeds, 0.5)});
    }
    // The slowest first; addresses without a reported task last.
    std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) {
        // Exactly one has no speed: the one with a speed goes first. Two without compare equal,
        // and stable_sort keeps ties in the map's order of the stored address value.
        if ((a.median_speed < 0) != (b.median_speed < 0)) return b.median_speed < 0;
        return a.median_speed < b.median_speed;
    });
    out << "<p>" << rows.size() << " address(es). Click a column's head to sort by it; the slowest first to begin with. "
        << "Pings are the kept points' (a point keeps one per address of its task); an unanswered ping is counted apart. "
        << kPercentileRule << "</p>\n"
        << "<table id=\"cdn-table\" class=\"sortable\" data-rows=\"" << rows.size() << "\"><thead><tr>"
        << "<th data-type=\"text\">address</th><th>tasks</th><th>reported</th><th>median speed after the click</th>"
        << "<th>median ping (ms)</th><th>ping spread, 10th to 90th percentile (ms)</th><th>pings kept</th>"
        << "<th>unanswered</th></tr></thead><tbody>\n";
    for (const row& r : rows) {
        const bool pinged = !r.f.pings.empty();
        // Example: pings {10, 20, 30, 40} give a median of 25 and a spread of 13 to 37, 24 wide.
        // An address without pings gets 0 here, which is never shown: pinged picks "-" and -1
        // instead.
        const double p10 = percentile(r.f.pings, 0.1), p50 = percentile(r.f.pings, 0.5), p90 = percentile(r.f.pings, 0.9);
        // Each cell carries a numeric key in data-v beside its formatted text; the address cell's
        // key is address_order, and -1 stands where a cell has no value.
        out << "<tr class=\"cdn-row\"><td data-v=\"" << address_order(r.address) << "\">" << escape(refhost::dotted(r.address))
            << "</td><td class=\"n\" data-v=\"" << r.f.tasks << "\">" << r.f.tasks << "</td><td class=\"n\" data-v=\""
            << r.f.reported << "\">" << r.f.reported << "</td><td class=\"n\" data-v=\"" << number(r.median_speed, "%.1f")
            << "\">" << (r.median_speed < 0 ? std::string("-") : with_n(speed_of(r.median_speed), r.f.speeds.size()))
            << "</td><td class=\"n\" data-v=\"" << (pinged ? number(p50, "%.1f") : "-1") << "\">"
            << (pinged ? with_n(number(p50, "%g"), r.f.pings.size()) : "-") << "</td><td class=\"n\" data-v=\""
            << (pinged ? number(p90 - p10, "%.1f") : "-1") << "\">"
            << (pinged ? with_n(number(p10, "%g") + " to " + number(p90, "%g"), r.f.pings.size()) : "-")
            << "</td><td class=\"n\" data-v=\"" << r.f.pings.size() << "\">" << r.f.pings.size()
            << "</td><td class=\"n\" data-v=\"" << r.f.unanswered << "\">" << r.f.unanswered << "</td></tr>\n";
    }
    out << "</tbody></table>\n";
}

// A value over the session's time as steps, at most a few hundred (each the most of its stretch).
void timeline_chart(std::ostream& out, const std::string& id, const std::string& title, const std::string& unit,
                    const std::vector<std::pair<double, double>>& series, double span, const char* colour,
                    bool from_session) {
    const double W = 440, H = 180, L = 50, R = 10, T = 24, B = 36;
    // At least 1 s, so that the scaling below never divides by zero.
    span = std::max(span, 1.0);
    const bool hours = span > 7200;
    // Over two hours the axis is in hours, over two minutes in minutes: a 300 s session ends its
    // axis at 5.
    const double scale = hours ? 3600 : (span > 120 ? 60 : 1);
    const char* x_unit = hours ? "hours" : (span > 120 ? "minutes" : "seconds");
    std::vector<std::pair<double, double>> points;
    // The span is cut into 400 equal stretches; a point in the same stretch as the last kept one
    // raises that point's value to the larger and keeps its time. Only the previous point is
    // compared, so merging needs the series in time order. Example: with a span of 400 s, points
    // at 10.2 s and 10.7 s share stretch 10.
    const std::size_t buckets = 400;
    for (const auto& [x, y] : series) {
        const auto b = static_cast<std::size_t>(x / span * buckets);
        if (!points.empty() && static_cast<std::size_t>(points.back().first / span * buckets) == b) {
            points.back().second = std::max(points.back().second, y);
        } else {
            points.push_back({x, y});
        }
    }
    // At least 1, so an all-zero series still gets an axis.
    double top = 1;
    for (const auto& p : points) top = std::max(top, p.second);
    const double step = grid_step(top * 1.1);
    top = step * std::ceil(top * 1.1 / step);
    // Times outside 0 to span are pinned to the axis ends.
    auto sx = [&](double x) { return L + (W - L - R) * std::clamp(x / span, 0.0, 1.0); };
    auto sy = [&](double y) { return T + (H - T - B) * (1 - y / top); };
    out << "<div class=\"chart\"><svg class=\"overview-chart\" id=\"" << id << "\" width=\"" << W << "\" height=\"" << H
        << "\" viewBox=\"0 0 " << W << ' ' << H << "\" role=\"img\" aria-label=\"" << escape(title) << "\" data-axis-end=\""
        << number(span / scale, "%.3f") << "\">\n"
        << "<text class=\"title\" x=\"" << L << "\" y=\"14\" font-size=\"13\" font-weight=\"bold\">" << escape(title) << "</text>\n";
    for (double y = 0; y <= top + step / 2; y += step) {
        out << "<line x1=\"" << L << "\" x2=\"" << W - R << "\" y1=\"" << number(sy(y), "%.1f") << "\" y2=\""
            << number(sy(y), "%.1f") << "\" stroke=\"#e0e0e0\"/><text x=\"" << L - 4 << "\" y=\"" << number(sy(y) + 4, "%.1f")
            << "\" text-anchor=\"end\" font-size=\"10\">" << number(y, "%g") << "</text>\n";
    }
    // Ticks up to the session's end: the axis ends where the data ends.
    const double xstep = grid_step(span / scale);
    // The 1e-9 slack keeps the tick at exactly the end despite floating rounding: a 5-minute axis
    // gets grid_step 1 and ticks 0 to 5.
    for (double x = 0; x <= span / scale * (1 + 1e-9); x += xstep) {
        out << "<text class=\"x-tick\" x=\"" << number(sx(x * scale), "%.1f") << "\" y=\"" << H - B + 14
            << "\" text-anchor=\"middle\" font-size=\"10\">" << number(x, "%g") << "</text>\n";
    }
    out << "<text class=\"caption\" x=\"" << (L + W - R) / 2 << "\" y=\"" << H - 4 << "\" text-anchor=\"middle\" font-size=\"11\">"
        << x_unit << (from_session ? " into the session; " : " after the first click; ") << escape(unit) << "</text>\n<polyline fill=\"none\" stroke=\"" << colour
        << "\" stroke-width=\"1.5\" points=\"";
    // Steps: each value holds until the next moment.
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Before each point after the first, a vertex at its time with the previous value draws
        // the flat stretch, then the rise or fall.
        if (i) out << number(sx(points[i].first), "%.1f") << ',' << number(sy(points[i - 1].second), "%.1f") << ' ';
        out << number(sx(points[i].first), "%.1f") << ',' << number(sy(points[i].second), "%.1f") << ' ';
    }
    double highest = 0;
    // The tooltip's maximum comes from the raw series, before merging.
    for (const auto& p : series) highest = std::max(highest, p.second);
    out << "\"><title>" << escape(title) << ": at most " << number(highest, "%g") << "</title></polyline>\n</svg></div>\n";
}

void over_time(std::ostream& out, const page_model& m) {
    out << "<div class=\"row\">\n";
    // From reports alone, what is counted over time is reported tasks between their click and
    // their end, with time measured from the first click.
    timeline_chart(out, "time-tracked", m.from_session ? "Tasks tracked" : "Reported tasks between click and end",
                   m.from_session ? "tasks between registration and end" : "reported tasks between click and end",
                   m.tracked, m.session_s, kBlue, m.from_session);
    timeline_chart(out, "time-reports", "Reports submitted", "reports so far", m.reports, m.session_s, kOrange,
                   m.from_session);
    if (m.pool_known) {
        // Passes true for from_session, so this caption always reads as time into the session.
        timeline_chart(out, "time-pool", "The module's pool", "blocks in use, at each timer tick", m.pool_blocks,
                       m.session_s, kGreen, true);
    }
    out << "</div>\n";
    if (!m.pool_known) {
        out << "<p class=\"note\">The module's pool use is "
            << (m.from_session ? "read in virtual time only (--clock virtual)." : "known only to the session.") << "</p>\n";
    }
}

void tuning_table(std::ostream& out, const page_model& m) {
    out << "<table id=\"tuning\"><tr><th>parameter</th><th>in force (the host's configuration, defaults and lower bounds "
           "applied)</th><th>what the reports show</th></tr>\n";
    for (const page_model::tuning_row& t : m.tuning) {
        // configured and name are written as they are; reported goes through escape, and an empty
        // one shows "-".
        out << "<tr><th>" << t.name << "</th><td class=\"n\">" << (t.configured.empty() ? "not known from reports alone" : t.configured)
            << "</td><td>" << escape(t.reported.empty() ? "-" : t.reported) << "</td></tr>\n";
    }
    out << "</table>\n";
}

// ---- task data, drawn on demand -------------------------------------------------------

const char* const kFigures[] = {"task_type", "click_type", "cid", "gcid", "filesize", "click_time", "timeb_click",
                                "bytesb_click", "avgb_click", "timef_click", "bytesf_click", "avgf_click",
                                "unreg_reason", "sample_interval", "peerid", "external_ip", "bandwidth", "dl_speed_limit"};

// Each point becomes [time after click_time, avgs, g_dl_speed, g_up_speed], an array rather than
// an object to keep the embedded data short; a point before the click gets a negative time.
json points_json(const refhost::data_node& report, const char* list_key) {
    json points = json::array();
    const std::int64_t click = report.integer("click_time");
    for (const refhost::data_node* p : list_nodes(report.child(list_key))) {
        points.push_back({p->integer("time") - click, p->integer("avgs"), p->integer("g_dl_speed"), p->integer("g_up_speed")});
    }
    return points;
}

// Each address is written once into addresses, and tasks name it by position there; address_index
// and addresses must start out in step.
json task_data(const page_model& m, std::map<std::uint32_t, std::size_t>& address_index, json& addresses) {
    json tasks = json::array();
    for (const page_task& t : m.tasks) {
        json cdn = json::array();
        for (const std::uint32_t a : t.cdn) {
            // The index argument is the size before insertion, so addresses get 0, 1, 2, ... in
            // order of first use: lists {A, B} then {B, C} become [0, 1] and [1, 2].
            auto [at, fresh] = address_index.emplace(a, address_index.size());
            if (fresh) addresses.push_back(refhost::dotted(a));
            cdn.push_back(at->second);
        }
        // Rows are arrays: five entries for a task without a report, eight with one (figures, low
        // points, high points).
        json row = {t.id, t.name, t.verdict, t.why, cdn};
        if (t.report) {
            json figures = json::array();
            // One figure per name in kFigures and in that order, so each position matches the name
            // list write_page embeds; a value that is missing or of another type becomes null.
            for (const char* key : kFigures) {
                const refhost::data_value* v = t.report->find(key);
                if (const auto* i = v ? std::get_if<std::int64_t>(v) : nullptr) {
                    figures.push_back(*i);
                } else if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) {
                    figures.push_back(*s);
                } else {
                    figures.push_back(nullptr);
                }
            }
            row.push_back(figures);
            row.push_back(points_json(*t.report, "low_speed_point_list"));
            row.push_back(points_json(*t.report, "high_speed_point_list"));
        }
        tasks.push_back(std::move(row));
    }
    return tasks;
}

// JSON inside a script element: "</script" would end it and "<!--" change how it is read. A '<'
// stands only inside JSON strings, where \u003c is the same character.
std::string script_safe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void write_page(std::ostream& out, const page_model& m) {
    std::size_t reported = 0;
    // Counts tasks with a report, for the heading and the body's data-reported.
    for (const page_task& t : m.tasks) reported += t.report ? 1 : 0;
    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>quorrin-sim: " << escape(m.title)
        << "</title>\n<style>" << kPageStyle << "</style></head>\n<body data-ready=\"0\" data-errors=\"0\" data-tasks=\""
        << m.tasks.size() << "\" data-reported=\"" << reported << "\">\n";
    out << "<h1>quorrin-sim: " << escape(m.title) << "</h1>\n<p>" << m.tasks.size() << " task(s), " << reported
        << " report(s), " << number(m.session_s, "%.1f") << " s. " << escape(m.outcome) << "</p>\n";
    if (!m.from_session) {
        out << "<p class=\"note\">This page was made from a file of reports, without the session: the verdicts of "
               "tasks that were not reported, the module's pool use and the configured tuning are not known here.</p>\n";
    }
    // m.skipped may hold fewer lines than skipped_count; the rest appear only as a count.
    if (m.skipped_count) {
        out << "<div id=\"skipped\" data-count=\"" << m.skipped_count << "\"><p><b>" << m.skipped_count << " of "
            << m.lines_read << " line(s) skipped:</b></p><ul>\n";
        for (const std::string& line : m.skipped) out << "<li>" << escape(line) << "</li>\n";
        if (m.skipped_count > m.skipped.size()) {
            out << "<li>... and " << m.skipped_count - m.skipped.size() << " more (all named on standard error)</li>\n";
        }
        out << "</ul></div>\n";
    }

    out << "<section id=\"overview\"><h2>Tasks by verdict</h2>\n";
    verdict_chart(out, m);
    out << "<h2>Speeds</h2>\n";
    speed_distributions(out, m);
    out << "<h2>CDN addresses</h2>\n";
    cdn_table(out, m);
    out << "<h2>Over the session</h2>\n";
    over_time(out, m);
    out << "<h2>Tuning in force</h2>\n";
    tuning_table(out, m);
    out << "</section>\n";

    // The list's tbody and both filters, beyond their "any" option, are written empty here.
    out << "<section id=\"tasks\"><h2>Tasks</h2>\n<p class=\"controls\">verdict <select id=\"filter-verdict\"><option "
           "value=\"\">any</option></select> CDN address <select id=\"filter-cdn\"><option value=\"\">any</option></select> "
           "<span id=\"shown\"></span></p>\n<div class=\"row\"><div class=\"list\"><table id=\"task-list\"><thead><tr>"
           "<th>task</th><th>name</th><th>verdict</th><th>why</th></tr></thead><tbody></tbody></table></div>\n"
           "<div id=\"detail\"><p>Choose a task in the list to see its figures and its kept speed points.</p></div>"
           "</div>\n<noscript><p>The task list and each task's detail need the page's script.</p></noscript></section>\n";

    std::map<std::uint32_t, std::size_t> address_index;
    json addresses = json::array();
    // Built before addresses is embedded, as task_data fills addresses as it goes.
    const json tasks = task_data(m, address_index, addresses);
    json figures = json::array();
    for (const char* key : kFigures) figures.push_back(key);
    const json data = {{"figures", figures}, {"addresses", addresses}, {"tasks", tasks}};
    out << "<script type=\"application/json\" id=\"page-data\">"
        << script_safe(data.dump(-1, ' ', true, json::error_handler_t::replace)) << "</script>\n<script>" << kPageScript
        << "</script>\n</body></html>\n";
}

// The model is built from the scenario and the session's result, then written by write_page.
void write_html(std::ostream& out, const scenario& s, const session_result& r) { write_page(out, model_from_session(s, r)); }

}  // namespace sim
