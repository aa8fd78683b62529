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
// What the page reads of a report: without these a line is no report for it.
const char* const kIntegerFields[] = {"click_time", "timeb_click", "bytesb_click", "avgb_click", "timef_click",
                                      "bytesf_click", "avgf_click", "sample_interval"};
const char* const kListFields[] = {"cdn_ip_list", "low_speed_point_list", "high_speed_point_list"};

refhost::node_ptr tree_of(const json& object) {
    auto node = std::make_shared<refhost::data_node>();
    for (const auto& [key, value] : object.items()) {
        if (key == "#name") {
            if (value.is_string()) node->name = value.get<std::string>();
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

// What is wrong with a parsed line, or "" when it is a report the page can draw.
std::string fault_of(const json& line) {
    if (line.is_null()) return "a null report (the module's report object could not be made)";
    if (!line.is_object()) return "not a JSON object";
    for (const auto& item : line.items()) {
        if (std::none_of(std::begin(kReportKeys), std::end(kReportKeys), [&](const char* k) { return item.key() == k; })) {
            return "unknown key \"" + item.key() + "\"";
        }
    }
    for (const char* key : kIntegerFields) {
        if (!line.contains(key)) return std::string("missing field \"") + key + "\"";
        if (!line[key].is_number_integer()) return std::string("field \"") + key + "\" is not an integer";
    }
    for (const char* key : kListFields) {
        if (!line.contains(key)) return std::string("missing field \"") + key + "\"";
        if (!line[key].is_object() || !line[key].contains("count") || !line[key]["count"].is_number_integer()) {
            return std::string("field \"") + key + "\" is not a list object with a count";
        }
    }
    return "";
}

std::vector<std::uint32_t> addresses_of(const refhost::data_node& report) {
    std::vector<std::uint32_t> out;
    if (const refhost::data_node* list = report.child("cdn_ip_list")) {
        for (std::int64_t i = 0; i < list->integer("count"); ++i) {
            out.push_back(static_cast<std::uint32_t>(list->integer(std::to_string(i))));
        }
    }
    return out;
}

// Tasks tracked and reports submitted, as steps at each registration and end.
void series_from_tasks(page_model& m) {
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
    for (const auto& [at, step] : tracked_changes) {
        m.tracked.push_back({at, tracked});
        tracked += step;
        m.tracked.push_back({at, tracked});
    }
    m.tracked.push_back({m.session_s, tracked});
    m.reports.push_back({0, 0});
    for (std::size_t i = 0; i < report_times.size(); ++i) {
        m.reports.push_back({report_times[i], static_cast<double>(i)});
        m.reports.push_back({report_times[i], static_cast<double>(i + 1)});
    }
    m.reports.push_back({m.session_s, static_cast<double>(report_times.size())});
}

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
        return found == configured.end() ? std::string() : std::to_string(found->second) + (std::string(key).find("count") == std::string::npos ? " ms" : "");
    };
    const bool any = !interval.empty();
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
        for (const std::string& a : plan.cdn.value_or(std::vector<std::string>{})) {
            if (const auto parsed = parse_dotted(a)) t.cdn.push_back(*parsed);
        }
        const bool tracked = o.result != verdict::not_started && o.result != verdict::rejected;
        if (tracked) {
            t.start_s = static_cast<double>(o.registered_ms) / 1000.0;
            t.end_s = o.result == verdict::still_open ? m.session_s
                                                        : static_cast<double>(o.registered_ms + o.ms_after) / 1000.0;
        }
        if (o.report >= 0) {
            const auto& submitted = r.reports[static_cast<std::size_t>(o.report)];
            if (!submitted.null_object) t.report = std::make_shared<refhost::data_node>(submitted.tree);
            if (t.cdn.empty() && t.report) t.cdn = addresses_of(*t.report);  // an offline task's address
        }
        m.tasks.push_back(std::move(t));
    }
    series_from_tasks(m);
    if (m.pool_known) {
        m.pool_blocks.push_back({0, static_cast<double>(r.pool_before.blocks)});
        for (const pool_use& p : r.pool_at_ticks) {
            m.pool_blocks.push_back({static_cast<double>(p.at_ms) / 1000.0, static_cast<double>(p.blocks)});
        }
        m.pool_blocks.push_back({m.session_s, static_cast<double>(r.pool_at_end.blocks)});
    }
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

page_model model_from_reports(std::istream& in, const std::string& file) {
    page_model m;
    m.title = file;
    m.from_session = false;
    std::string text;
    std::size_t number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        ++m.lines_read;
        json line;
        try {
            line = json::parse(text);
        } catch (const json::exception& e) {
            m.skipped.push_back(file + ":" + std::to_string(number) + ": not JSON (" + e.what() + ")");
            continue;
        }
        const std::string fault = fault_of(line);
        if (!fault.empty()) {
            m.skipped.push_back(file + ":" + std::to_string(number) + ": " + fault);
            continue;
        }
        page_task t;
        t.id = "line " + std::to_string(number);
        t.name = line.value("cid", std::string());
        t.verdict = verdict_text(verdict::reported);
        t.report = tree_of(line);
        t.cdn = addresses_of(*t.report);
        t.start_s = static_cast<double>(t.report->integer("click_time"));
        t.end_s = t.start_s + static_cast<double>(t.report->integer("timef_click"));
        m.tasks.push_back(std::move(t));
    }
    // Times from the reports' own clock, counted from the first click.
    double first = 0;
    for (std::size_t i = 0; i < m.tasks.size(); ++i) first = i ? std::min(first, m.tasks[i].start_s) : m.tasks[i].start_s;
    for (page_task& t : m.tasks) {
        t.start_s -= first;
        t.end_s -= first;
        m.session_s = std::max(m.session_s, t.end_s);
    }
    series_from_tasks(m);
    m.outcome = std::to_string(m.tasks.size()) + " report(s) read from " + std::to_string(m.lines_read) + " line(s); " +
                std::to_string(m.skipped.size()) + " skipped.";
    tuning_from_reports(m, {});
    return m;
}

}  // namespace sim
