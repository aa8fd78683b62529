/*
 * Builds the page's model of a session, either from a simulated run or from a file of report
 * lines. For a file, each line is read with a length cap, checked for nesting depth before
 * parsing, parsed, and checked against the report layout by fault_of. Lines that pass become
 * data_node trees via tree_of, whose list objects list_items and list_nodes read back by their
 * numeric keys. Both paths then fill the task rows, derive the stepped series of tracked tasks and
 * submitted reports with series_from_tasks, and summarize tuning with tuning_from_reports, both of
 * which need the tasks filled first.
 */
#include "page_model.h"

#include <algorithm>
#include <istream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "outputs.h"

namespace sim {

namespace {

using json = nlohmann::json;  // the page reads by key: the order of a line's keys does not matter

// Every key of a report's top level, in the order the module writes them.
const char* const kReportKeys[] = {
    "#name", "cdn_down_bytes_stat", "peerid", "external_ip", "bandwidth", "dl_speed_limit", "task_type", "click_type",
    "cid", "gcid", "filesize", "click_time", "timeb_click", "bytesb_click", "avgb_click", "timef_click",
    "bytesf_click", "avgf_click", "unreg_reason", "sample_interval", "cdn_ip_list", "low_speed_point_list",
    "high_speed_point_list"};

// Upper bound of the unsigned 32-bit fields.
constexpr std::int64_t kU32 = 0xFFFFFFFF;
constexpr std::int64_t kI32Low = -2147483648LL, kI32High = 2147483647;
// Used as high with a low of 0, so that low > high and integer_fault accepts any integer, as the
// 64-bit byte counts and filesize need.
constexpr std::int64_t kAny = -1;  // a range that takes any integer (a 64-bit field)
struct integer_field {
    const char* key;
    bool required;
    std::int64_t low, high;  // low > high: any integer
};
// What the page reads of a report: without the required ones a line is no report for it. The
// 32-bit fields keep their range, so that the page's arithmetic on them cannot overflow.
const integer_field kIntegerFields[] = {
    {"click_time", true, 0, kU32},      {"timeb_click", true, 0, kU32},      {"bytesb_click", true, 0, kAny},
    {"avgb_click", true, 0, kU32},      {"timef_click", true, 0, kU32},      {"bytesf_click", true, 0, kAny},
    {"avgf_click", true, 0, kU32},      {"sample_interval", true, kI32Low, kI32High},
    {"task_type", false, kI32Low, kI32High}, {"click_type", false, kI32Low, kI32High},
    {"unreg_reason", false, kI32Low, kI32High}, {"filesize", false, 0, kAny},
    {"external_ip", false, 0, kU32},    {"bandwidth", false, 0, kU32},       {"dl_speed_limit", false, 0, kU32}};
// Optional, but a present one must be a string: model_from_reports reads cid with
// get<std::string>, which throws on any other type.
const char* const kStringFields[] = {"cid", "gcid", "peerid"};
// Each speed point needs all four, as integers from 0 to kU32, beside its ping_cdn_list.
const char* const kPointFields[] = {"time", "avgs", "g_dl_speed", "g_up_speed"};

// What is wrong with a value, or "": where names it ("low_speed_point_list/3/avgs").
std::string integer_fault(const json& v, const std::string& where, std::int64_t low, std::int64_t high) {
    // is_number_integer is false for floating values, so 3.0 is refused as well as text or null.
    if (!v.is_number_integer()) return "field \"" + where + "\" is not an integer";
    if (low > high) return "";
    // nlohmann::json stores a parsed non-negative integer as unsigned, so that branch checks only
    // high, which is enough because every low used here is 0 or below; negative values go through
    // the signed comparison.
    const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
                                                 : v.get<std::int64_t>() >= low && v.get<std::int64_t>() <= high;
    if (in_range) return "";
    // E.g. avgb_click 5000000000 gives: field "avgb_click" is 5000000000, outside 0 to 4294967295.
    return "field \"" + where + "\" is " + v.dump() + ", outside " + std::to_string(low) + " to " + std::to_string(high);
}

// A list object's count and its items "0" to count-1; each item is checked by item_fault.
template <typename Check>
std::string list_fault(const json& list, const std::string& where, Check item_fault) {
    // A list is an object whose integer count says how many of its keys "0", "1", ... are items.
    if (!list.is_object() || !list.contains("count") || !list["count"].is_number_integer()) {
        return "field \"" + where + "\" is not a list object with a count";
    }
    const json& count = list["count"];
    // Keys besides count and an optional #name: e.g. {"#name":..,"count":2,"0":..,"1":..} has size
    // 4, so 2 entries; count is known present here, so the subtraction cannot go below zero.
    const std::size_t entries = list.size() - 1 - (list.contains("#name") ? 1 : 0);
    // count must lie in 0..entries, compared in its own signedness so that neither a negative nor
    // a huge unsigned count passes through a cast.
    if (count.is_number_unsigned() ? count.get<std::uint64_t>() > entries
                                   : count.get<std::int64_t>() < 0 || static_cast<std::uint64_t>(count.get<std::int64_t>()) > entries) {
        return "field \"" + where + "\" counts " + count.dump() + " item(s) but holds " + std::to_string(entries);
    }
    // Fits in int64 now, being at most entries.
    const auto n = static_cast<std::size_t>(count.get<std::int64_t>());
    // Items are looked up by decimal key in order, and the first message found is returned.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string key = std::to_string(i);
        const auto item = list.find(key);
        if (item == list.end()) return "field \"" + where + "\" lacks item " + key + " of its " + std::to_string(n);
        std::string fault = item_fault(*item, where + "/" + key);
        if (!fault.empty()) return fault;
    }
    return "";
}

// A point must be an object with the four kPointFields and a ping_cdn_list whose entries each hold
// ip and ping as integers from 0 to kU32, so a negative ping is refused.
std::string point_fault(const json& point, const std::string& where) {
    if (!point.is_object()) return "field \"" + where + "\" is not a point object";
    for (const char* key : kPointFields) {
        if (!point.contains(key)) return std::string("missing field \"") + where + "/" + key + "\"";
        std::string fault = integer_fault(point[key], where + "/" + key, 0, kU32);
        if (!fault.empty()) return fault;
    }
    if (!point.contains("ping_cdn_list")) return "missing field \"" + where + "/ping_cdn_list\"";
    return list_fault(point["ping_cdn_list"], where + "/ping_cdn_list", [](const json& entry, const std::string& at) {
        if (!entry.is_object()) return "field \"" + at + "\" is not a ping object";
        for (const char* key : {"ip", "ping"}) {
            if (!entry.contains(key)) return std::string("missing field \"") + at + "/" + key + "\"";
            std::string fault = integer_fault(entry[key], at + "/" + key, 0, kU32);
            if (!fault.empty()) return fault;
        }
        return std::string();
    });
}

// What is wrong with a parsed line, or "" when it is a report the page can draw.
std::string fault_of(const json& line) {
    if (line.is_null()) return "a null report (the module's report object could not be made)";
    if (!line.is_object()) return "not a JSON object";
    // Any key outside kReportKeys refuses the line; the key is cut to 80 bytes so that a long one
    // cannot flood the message.
    for (const auto& item : line.items()) {
        if (std::none_of(std::begin(kReportKeys), std::end(kReportKeys), [&](const char* k) { return item.key() == k; })) {
            return "unknown key \"" + item.key().substr(0, 80) + "\"";
        }
    }
    // Required integer fields must be present; optional ones are checked only when present, each
    // against its own range.
    for (const integer_field& f : kIntegerFields) {
        if (!line.contains(f.key)) {
            if (f.required) return std::string("missing field \"") + f.key + "\"";
            continue;
        }
        std::string fault = integer_fault(line[f.key], f.key, f.low, f.high);
        if (!fault.empty()) return fault;
    }
    for (const char* key : kStringFields) {
        if (line.contains(key) && !line[key].is_string()) return std::string("field \"") + key + "\" is not a string";
    }
    // The three lists are required whatever they hold; an empty list is an object with count 0.
    for (const char* key : {"cdn_ip_list", "low_speed_point_list", "high_speed_point_list"}) {
        if (!line.contains(key)) return std::string("missing field \"") + key + "\"";
    }
    // cdn_ip_list is checked first, then the low and high point lists only while no message has
    // appeared, so the first problem in this order is the one returned.
    std::string fault = list_fault(line["cdn_ip_list"], "cdn_ip_list", [](const json& a, const std::string& at) {
        return integer_fault(a, at, 0, kU32);
    });
    for (const char* key : {"low_speed_point_list", "high_speed_point_list"}) {
        if (fault.empty()) fault = list_fault(line[key], key, point_fault);
    }
    return fault;
}

// How deep the text's arrays and objects nest, counted without parsing (strings skipped), so
// that nothing recursive meets a deeper line; stops counting past limit.
int nesting_of(const std::string& text, int limit) {
    // Walks the raw text once: inside a string a backslash skips the next byte so that an escaped
    // quote does not end it, and brackets in strings do not count. E.g. {"a":[1,"]"]} gives 2.
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            // Returns early once past limit, so a caller learns only that the text is too deep,
            // not how deep.
            if (deepest > limit) return deepest;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// The next line without its '\n', at most kLongestReportLine bytes of it kept; length counts
// them all. False at the end of the input.
bool next_line(std::streambuf& in, std::string& text, std::size_t& length) {
    text.clear();
    length = 0;
    for (;;) {
        const int c = in.sbumpc();
        // At end of input a last line without '\n' still counts if it held any byte; an empty
        // remainder after the final '\n' ends the reading.
        if (c == std::char_traits<char>::eof()) return length != 0;
        if (c == '\n') return true;
        // Bytes past kLongestReportLine are counted but dropped, so a caller can tell a cut line
        // by length > text.size().
        if (length++ < kLongestReportLine) text.push_back(static_cast<char>(c));
    }
}

// Turns a checked report object into a data_node tree: #name becomes the node's name when it is a
// string, objects recurse (their depth already bounded by nesting_of), strings and integers are
// kept, and any other value (bool, float, null, array) becomes a null_child entry.
refhost::node_ptr tree_of(const json& object) {
    auto node = std::make_shared<refhost::data_node>();
    for (const auto& [key, value] : object.items()) {
        if (key == "#name") {
            if (value.is_string()) node->name = value.get<std::string>();
        } else if (key == "cdn_down_bytes_stat") {
            node->entries.emplace_back(key, refhost::null_child{});  // the host's own figures: not drawn
        } else if (value.is_object()) {
            node->entries.emplace_back(key, tree_of(value));
        } else if (value.is_string()) {
            node->entries.emplace_back(key, value.get<std::string>());
        } else if (value.is_number_integer()) {
            node->entries.emplace_back(key, value.get<std::int64_t>());
        } else {
            node->entries.emplace_back(key, refhost::null_child{});
        }
    }
    return node;
}

}  // namespace

// Reads a list node back as a vector indexed by item number, sized to count clamped to
// 0..entries.size(); each key in plain decimal form fills its slot. Slots with no key stay
// nullptr, and a later duplicate key overwrites an earlier one. E.g. count 3 with keys count, "0",
// "2" gives {&v0, nullptr, &v2}. A null list gives an empty vector.
std::vector<const refhost::data_value*> list_items(const refhost::data_node* list_or_null) {
    if (!list_or_null) return {};
    const refhost::data_node& list = *list_or_null;
    const std::int64_t count = list.integer("count");
    std::vector<const refhost::data_value*> items(
        static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(list.entries.size()))));
    for (const auto& [key, value] : list.entries) {
        // Passes over count, #name and any key that is not plain decimal: empty, with a leading
        // zero such as "01", or over 19 digits, which also keeps std::stoull from overflowing.
        if (key.empty() || key.size() > 19 || (key[0] == '0' && key.size() > 1) ||
            key.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::uint64_t i = std::stoull(key);
        if (i < items.size()) items[i] = &value;
    }
    return items;
}

// Keeps, in index order, only the items that hold a non-null child node, dropping gaps and scalar
// items.
std::vector<const refhost::data_node*> list_nodes(const refhost::data_node* list) {
    std::vector<const refhost::data_node*> nodes;
    for (const refhost::data_value* v : list_items(list)) {
        const auto* n = v ? std::get_if<refhost::node_ptr>(v) : nullptr;
        if (n && *n) nodes.push_back(n->get());
    }
    return nodes;
}

namespace {

// Integer items are cast to uint32_t; missing or non-integer items are left out.
std::vector<std::uint32_t> addresses_of(const refhost::data_node& report) {
    std::vector<std::uint32_t> out;
    for (const refhost::data_value* a : list_items(report.child("cdn_ip_list"))) {
        if (const auto* i = a ? std::get_if<std::int64_t>(a) : nullptr) out.push_back(static_cast<std::uint32_t>(*i));
    }
    return out;
}

// Tasks tracked and reports submitted, as steps at each registration and end.
void series_from_tasks(page_model& m) {
    // Tasks with a negative start_s count as never tracked. Each tracked task adds +1 at its start
    // and -1 at its end, the end held no earlier than the start. Sorting the pairs puts a -1
    // before a +1 at the same time, so a task ending as another starts does not show a peak.
    std::vector<std::pair<double, int>> tracked_changes;
    std::vector<double> report_times;
    for (const page_task& t : m.tasks) {
        if (t.start_s < 0) continue;
        tracked_changes.push_back({t.start_s, +1});
        tracked_changes.push_back({std::max(t.end_s, t.start_s), -1});
        if (t.report) report_times.push_back(t.end_s);
    }
    std::sort(tracked_changes.begin(), tracked_changes.end());
    std::sort(report_times.begin(), report_times.end());
    double tracked = 0;
    m.tracked.push_back({0, 0});
    // Each change adds two points at the same time, before and after, drawing a vertical step.
    // E.g. tasks over [0,5] and [5,8] give (0,0),(0,0),(0,1),(5,1),(5,0),(5,0),(5,1),(8,1),(8,0),
    // then (session_s,0).
    for (const auto& [at, step] : tracked_changes) {
        m.tracked.push_back({at, tracked});
        tracked += step;
        m.tracked.push_back({at, tracked});
    }
    m.tracked.push_back({m.session_s, tracked});
    m.reports.push_back({0, 0});
    // The report count rises by one at each reported task's end, in time order, with the same
    // paired points.
    for (std::size_t i = 0; i < report_times.size(); ++i) {
        m.reports.push_back({report_times[i], static_cast<double>(i)});
        m.reports.push_back({report_times[i], static_cast<double>(i + 1)});
    }
    m.reports.push_back({m.session_s, static_cast<double>(report_times.size())});
}

// E.g. {1000,3000} with " ms (stated)" gives "1000 to 3000 ms (stated)"; a single value gives just
// that value; an empty set gives "".
std::string range_text(const std::set<std::int64_t>& values, const char* unit) {
    if (values.empty()) return "";
    std::string out = std::to_string(*values.begin());
    if (values.size() > 1) out += " to " + std::to_string(*values.rbegin());
    return out + unit;
}

// What the reports show of the tuning: the interval they state, and what the lists and the
// shortest reported task bound.
void tuning_from_reports(page_model& m, const std::map<std::string, std::uint32_t>& configured) {
    std::set<std::int64_t> interval;
    std::int64_t low = 0, high = 0, shortest = -1;
    // Only reported tasks count: their distinct sample_interval values, the largest low and high
    // list counts, and the shortest timef_click.
    for (const page_task& t : m.tasks) {
        if (!t.report) continue;
        interval.insert(t.report->integer("sample_interval"));
        if (const refhost::data_node* l = t.report->child("low_speed_point_list")) low = std::max(low, l->integer("count"));
        if (const refhost::data_node* h = t.report->child("high_speed_point_list")) high = std::max(high, h->integer("count"));
        const std::int64_t ran = t.report->integer("timef_click");
        if (shortest < 0 || ran < shortest) shortest = ran;
    }
    const auto conf = [&](const char* key) {
        const auto found = configured.find(key);
        // A configured value is shown with " ms" unless its key names a count, and as "" when not
        // configured, as for every key when reading report files.
        return found == configured.end() ? std::string() : std::to_string(found->second) + (std::string(key).find("count") == std::string::npos ? " ms" : "");
    };
    // With no reports every observed column stays empty; overdue never has one.
    const bool any = !interval.empty();
    // Each row pairs a key with its configured and observed text; dt_duration is bounded by the
    // shortest reported run in ms, e.g. a shortest run of 20 s gives "below 20000 ms".
    m.tuning = {
        {"sample_interval", conf("sample_interval"), any ? range_text(interval, " ms (stated)") : ""},
        {"overdue", conf("overdue"), ""},
        {"low_count", conf("low_count"), any ? "at least " + std::to_string(low) + " (the longest low list)" : ""},
        {"high_count", conf("high_count"), any ? "at least " + std::to_string(high) + " (the longest high list)" : ""},
        {"dt_duration", conf("dt_duration"),
         any ? "below " + std::to_string(shortest * 1000) + " ms (the shortest reported task ran " + std::to_string(shortest) + " s)" : ""},
    };
}

}  // namespace

// Builds one page row per scenario task, matched by index to r.tasks, then the series, the pool
// series when known, and the tuning table.
page_model model_from_session(const scenario& s, const session_result& r) {
    page_model m;
    m.title = s.source;
    m.from_session = true;
    m.pool_known = r.virtual_time;
    m.session_s = static_cast<double>(r.session_ms) / 1000.0;
    m.outcome = r.failures.empty() ? "The session went as a host expects." : "The session FAILED.";
    for (std::size_t i = 0; i < s.tasks.size(); ++i) {
        const task_plan& plan = s.tasks[i];
        const task_outcome& o = r.tasks[i];
        page_task t;
        t.id = std::to_string(plan.id);
        t.name = plan.name;
        t.verdict = verdict_text(o.result);
        t.why = o.detail;
        // Text that is no dotted address counts as the module counts it: INADDR_NONE.
        for (const std::string& a : plan.cdn.value_or(std::vector<std::string>{})) t.cdn.push_back(parse_dotted(a).value_or(0xFFFFFFFF));
        // Only tracked tasks get times; the rest keep page_task's defaults.
        const bool tracked = o.result != verdict::not_started && o.result != verdict::rejected;
        if (tracked) {
            t.start_s = static_cast<double>(o.registered_ms) / 1000.0;
            // A task still open at the end runs to session_s; any other task ends ms_after its
            // registration.
            t.end_s = o.result == verdict::still_open ? m.session_s
                                                        : static_cast<double>(o.registered_ms + o.ms_after) / 1000.0;
        }
        if (o.report >= 0) {
            const auto& submitted = r.reports[static_cast<std::size_t>(o.report)];
            // A report the module submitted as a null object leaves t.report empty; otherwise its
            // tree is copied.
            if (!submitted.null_object) t.report = std::make_shared<refhost::data_node>(submitted.tree);
            if (t.report) t.cdn = addresses_of(*t.report);  // what the module counted, an offline task's address too
        }
        m.tasks.push_back(std::move(t));
    }
    series_from_tasks(m);
    // Pool figures exist only in virtual time: the series runs from the pool before the session,
    // through each tick, to its end.
    if (m.pool_known) {
        m.pool_blocks.push_back({0, static_cast<double>(r.pool_before.blocks)});
        for (const pool_use& p : r.pool_at_ticks) {
            m.pool_blocks.push_back({static_cast<double>(p.at_ms) / 1000.0, static_cast<double>(p.blocks)});
        }
        m.pool_blocks.push_back({m.session_s, static_cast<double>(r.pool_at_end.blocks)});
    }
    // Configured values are read through s.quorrin_value with the numbers given here.
    std::map<std::string, std::uint32_t> configured = {
        {"sample_interval", s.quorrin_value("sample_interval", 3000, 1000)},
        {"overdue", s.quorrin_value("overdue", 30000, 10000)},
        {"low_count", s.quorrin_value("low_count", 14, 5)},
        {"high_count", s.quorrin_value("high_count", 14, 5)},
        {"dt_duration", s.quorrin_value("dt_duration", 15000, 0)},
    };
    tuning_from_reports(m, configured);
    return m;
}

// Reads one report per line. Every skipped line is written to skipped_to when one is given,
// counted in skipped_count, and kept as text only up to kKeptSkips.
page_model model_from_reports(std::istream& in, const std::string& file, std::ostream* skipped_to) {
    page_model m;
    m.title = file;
    m.from_session = false;
    const auto skip = [&](std::size_t number, const std::string& what) {
        const std::string named = file + ":" + std::to_string(number) + ": " + what;
        if (skipped_to) *skipped_to << "quorrin-sim: skipped " << named << '\n';
        if (m.skipped.size() < page_model::kKeptSkips) m.skipped.push_back(named);
        ++m.skipped_count;
    };
    std::string text;
    std::size_t number = 0, length = 0;
    // A stream without a buffer yields no lines.
    while (in.rdbuf() && next_line(*in.rdbuf(), text, length)) {
        ++number;
        // A line of only spaces, tabs and carriage returns is passed over without counting in
        // lines_read; length == text.size() keeps a cut line from counting as blank however it
        // starts.
        if (text.find_first_not_of(" \t\r") == std::string::npos && length == text.size()) continue;
        ++m.lines_read;
        // The length check comes first because text holds only the kept bytes of a long line.
        if (length > kLongestReportLine) {
            skip(number, std::to_string(length) + " bytes long, more than the " + std::to_string(kLongestReportLine) +
                             " a report line may take");
            continue;
        }
        // Depth is checked before parsing so that neither the recursive parser nor tree_of meets a
        // deeper line.
        if (nesting_of(text, kDeepestReport) > kDeepestReport) {
            skip(number, "nested deeper than " + std::to_string(kDeepestReport) + " levels");
            continue;
        }
        json line;
        try {
            line = json::parse(text);
        } catch (const json::exception& e) {
            // The parser's message quotes what it last read, which may be the whole line.
            std::string what = e.what();
            // Messages are cut to 160 bytes.
            if (what.size() > 160) what = what.substr(0, 160) + "...";
            skip(number, "not JSON (" + what + ")");
            continue;
        }
        const std::string fault = fault_of(line);
        if (!fault.empty()) {
            skip(number, fault);
            continue;
        }
        page_task t;
        t.id = "line " + std::to_string(number);
        // fault_of already checked that cid is a string, so get cannot throw here.
        if (const auto cid = line.find("cid"); cid != line.end()) t.name = cid->get<std::string>();
        t.verdict = verdict_text(verdict::reported);
        t.report = tree_of(line);
        t.cdn = addresses_of(*t.report);
        // Times are the reports' own click_time seconds, with the end timef_click after it.
        t.start_s = static_cast<double>(t.report->integer("click_time"));
        t.end_s = t.start_s + static_cast<double>(t.report->integer("timef_click"));
        m.tasks.push_back(std::move(t));
    }
    // Times from the reports' own clock, counted from the first click.
    double first = 0;
    // Earliest click over all tasks; stays 0 when no report was read.
    for (std::size_t i = 0; i < m.tasks.size(); ++i) first = i ? std::min(first, m.tasks[i].start_s) : m.tasks[i].start_s;
    for (page_task& t : m.tasks) {
        t.start_s -= first;
        t.end_s -= first;
        // The session spans up to the latest end after the shift: e.g. clicks at 100 and 130 with
        // runs of 40 and 20 s give session_s 50.
        m.session_s = std::max(m.session_s, t.end_s);
    }
    series_from_tasks(m);
    m.outcome = std::to_string(m.tasks.size()) + " report(s) read from " + std::to_string(m.lines_read) + " line(s); " +
                std::to_string(m.skipped_count) + " skipped.";
    // A report file has no configured values, so the tuning table shows only what the reports
    // bound.
    tuning_from_reports(m, {});
    return m;
}

}  // namespace sim
