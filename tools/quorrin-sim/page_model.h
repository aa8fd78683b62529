// What the session page draws, taken from a session that just ran or from a file of report lines
// that quorrin-sim --out wrote. From reports alone, what only the session knows (the verdicts of
// unreported tasks, the pool's use, the configured tuning) is missing, and the page says so.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "data_node.h"
#include "scenario.h"
#include "session.h"

namespace sim {

struct page_task {
    std::string id;       // the host's task id, or "line N" of a reports file
    std::string name;
    std::string verdict;  // verdict_text
    std::string why;
    std::vector<std::uint32_t> cdn;  // the addresses the task was registered with
    refhost::node_ptr report;        // null when the task was not reported
    double start_s = -1;             // session seconds of its registration; -1: never tracked
    double end_s = -1;               // ... of its end: its report, its finish or its last sample
};

// A value over the session's time: (seconds into the session, value), in time order.
using page_series = std::vector<std::pair<double, double>>;

struct page_model {
    std::string title;
    bool from_session = true;
    bool pool_known = false;  // virtual time: the pool's use was read at every tick
    std::string outcome;      // a sentence on how the session went
    double session_s = 0;
    std::vector<page_task> tasks;
    page_series tracked;      // tasks tracked: between registration and end (or the last sample)
    page_series reports;      // reports submitted so far
    page_series pool_blocks;  // the module's pool blocks in use, at each timer tick
    // The tuning in force: name, value configured (empty when unknown), what the reports show.
    struct tuning_row {
        std::string name, configured, reported;
    };
    std::vector<tuning_row> tuning;
    std::size_t lines_read = 0;        // reports file: the lines that held something
    std::size_t skipped_count = 0;     // reports file: the lines skipped
    std::vector<std::string> skipped;  // reports file: "file:line: what" of the first kKeptSkips skipped lines
    static constexpr std::size_t kKeptSkips = 50;
};

// What the reports reader takes: longer lines and deeper nesting are skipped unread.
constexpr std::size_t kLongestReportLine = std::size_t{4} << 20;  // a busy report line is tens of kB
constexpr int kDeepestReport = 16;                                 // a report nests five deep

// The items "0" to count-1 of a list object (cdn_ip_list, a point list, a ping list), in one pass
// over its entries; an item it lacks is null. A count beyond the entries present counts those.
std::vector<const refhost::data_value*> list_items(const refhost::data_node* list);
// The items of a list that are objects (a point list's points, a ping list's entries).
std::vector<const refhost::data_node*> list_nodes(const refhost::data_node* list);

page_model model_from_session(const scenario& s, const session_result& r);
// Reads one report a line; a line that is no report (malformed, too long or too deep, an unknown
// key, a missing or mistyped field, a value out of its range, a list whose count exceeds its
// entries) is skipped and named: on skipped_to as it is met, and the first few in model.skipped.
// Time and memory grow with the file's size alone.
page_model model_from_reports(std::istream& in, const std::string& file, std::ostream* skipped_to = nullptr);

void write_page(std::ostream& out, const page_model& m);

}  // namespace sim
