// quorrin-sim run in-process, as its main runs it: the report lines on "stdout", the summary on
// "stderr", the exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app.h"
#include "module_loader.h"
#include "scenario.h"
#include "zq.h"

namespace {

using json = nlohmann::ordered_json;

// Holds the outcome of one in-process run: the status, both streams as text, and each stdout line
// parsed as one report.
struct sim_run {
    int status = -1;
    std::string out, err;
    std::vector<json> reports;

    // The summary row of a task: its line from the table, found by its id in the first column.
    std::string row(int id) const {
        // Reads err line by line and compares the first whitespace-separated word to the id, so
        // task 1 does not match a row that starts with 10.
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream cells(line);
            std::string first;
            // The first matching line wins.
            if (cells >> first && first == std::to_string(id)) return line;
        }
        // The fallback names the missing task, so a failed find prints why.
        return "(no row for task " + std::to_string(id) + ")";
    }
};

sim_run run_sim(std::vector<std::string> args) {
    sim_run r;
    std::ostringstream out, err;
    // sim::run writes into string streams instead of the real stdout and stderr, and returns the
    // status main would exit with.
    r.status = sim::run(args, out, err);
    r.out = out.str();
    r.err = err.str();
    // Each stdout line must be JSON; one that is not makes json::parse throw, which fails the
    // test.
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) r.reports.push_back(json::parse(line));
    return r;
}

// SIM_TEST_FILES is a macro naming the directory of the scenario files.
std::string test_file(const std::string& name) { return std::string(SIM_TEST_FILES) + "/" + name; }

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    // ordered_json keeps members in insertion order, so this list follows the order the report
    // wrote them in.
    for (const auto& member : object.items()) keys.push_back(member.key());
    return keys;
}

// The built-in scenario's reported tasks differ in their bytes after the click.
const json* report_with_bytes_after(const std::vector<json>& reports, std::int64_t bytes_after) {
    for (const json& r : reports) {
        // The first report with that bytesf_click wins, and null means none.
        if (r["bytesf_click"] == bytes_after) return &r;
    }
    return nullptr;
}

// The keys every report ends with, in order. What comes before them depends on which host services
// answered.
const std::vector<std::string> kClickAndLists = {
    "task_type",   "click_type",   "cid",          "gcid",           "filesize",        "click_time",
    "timeb_click", "bytesb_click", "avgb_click",   "timef_click",    "bytesf_click",    "avgf_click",
    "unreg_reason", "sample_interval", "cdn_ip_list", "low_speed_point_list", "high_speed_point_list"};

std::vector<std::string> with_head(std::vector<std::string> head) {
    // Appends the shared tail after the host-dependent head.
    head.insert(head.end(), kClickAndLists.begin(), kClickAndLists.end());
    return head;
}

// Every point object of a list: named LSP or HSP, in order of avgs, with the point keys.
void expect_point_list(const json& list, const char* point_name, bool descending, const std::string& where) {
    ASSERT_TRUE(list.is_object()) << where;
    const std::int64_t count = list["count"];
    // Beside its points a list holds only "#name" and "count", so 5 points give 7 members.
    EXPECT_EQ(static_cast<std::size_t>(count) + 2, list.size()) << where;  // "#name", "count", the points
    // The starting bound lets any first point pass: INT64_MAX for a falling list, -1 for a rising
    // one.
    std::int64_t previous = descending ? INT64_MAX : -1;
    for (std::int64_t i = 0; i < count; ++i) {
        // Points are keyed "0" to count-1.
        const json& p = list[std::to_string(i)];
        EXPECT_EQ(point_name, p["#name"]) << where << " point " << i;
        EXPECT_EQ((std::vector<std::string>{"#name", "time", "already_dl_bytes", "avgs", "g_dl_speed", "g_up_speed",
                                            "g_task_count", "member_task_count", "ping_cdn_list"}),
                  keys_of(p))
            << where << " point " << i;
        const std::int64_t avgs = p["avgs"];
        // LSP lists go by falling avgs and HSP lists by rising avgs; equal neighbours pass.
        EXPECT_TRUE(descending ? avgs <= previous : avgs >= previous) << where << " point " << i;
        previous = avgs;
    }
}

TEST(SimBuiltIn, EveryKindOfEndingAndTheReportTrees) {
    // --quiet with no scenario runs the built-in scenario.
    const sim_run r = run_sim({"--quiet"});
    // Status 0 and "result: ok" on stderr are the run's own verdict.
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("result: ok")) << r.err;

    // Verdicts: three reported, then one of each other kind.
    for (int id : {1, 2, 3}) EXPECT_NE(std::string::npos, r.row(id).find("reported")) << r.row(id);
    EXPECT_NE(std::string::npos, r.row(4).find("too short")) << r.row(4);
    EXPECT_NE(std::string::npos, r.row(5).find("swept")) << r.row(5);
    EXPECT_NE(std::string::npos, r.row(6).find("wrong cid")) << r.row(6);
    // Task 6 must show both the wrong cid and that its record was swept.
    EXPECT_NE(std::string::npos, r.row(6).find("record swept")) << r.row(6);

    // Only the three reported tasks write lines to stdout.
    ASSERT_EQ(3u, r.reports.size()) << r.out;
    const std::vector<std::string> keys = with_head(
        {"#name", "cdn_down_bytes_stat", "peerid", "external_ip", "bandwidth", "dl_speed_limit"});
    for (const json& report : r.reports) {
        EXPECT_EQ("Quorrin", report["#name"]);
        EXPECT_EQ(keys, keys_of(report));
        EXPECT_EQ("0123456789ABCDEF0001", report["peerid"]);
        EXPECT_EQ(203 + (113 << 16) + (7LL << 24), report["external_ip"]);  // 203.0.113.7 as inet_addr gives it
        EXPECT_EQ(2500000, report["bandwidth"]);
        EXPECT_EQ(4096, report["dl_speed_limit"]);
        EXPECT_EQ(1000, report["sample_interval"]);
        EXPECT_EQ(5, report["low_speed_point_list"]["count"]);
        EXPECT_EQ(5, report["high_speed_point_list"]["count"]);
        expect_point_list(report["low_speed_point_list"], "LSP", true, "low list");
        expect_point_list(report["high_speed_point_list"], "HSP", false, "high list");
    }

    // Bytes follow the speed profiles exactly, whatever the loop's timing.
    const json* offline = report_with_bytes_after(r.reports, 9600000);
    // Looked up by bytesf_click, not by position in the output.
    const json* three_cdns = report_with_bytes_after(r.reports, 15700000);
    const json* shared = report_with_bytes_after(r.reports, 6800000);
    ASSERT_TRUE(offline && three_cdns && shared) << r.out;

    // Click type 0: no address at the click, 10.0.0.5 from AddOfflineCdnIp; the fastest points
    // came after it and carry its ping.
    EXPECT_EQ(0, (*offline)["click_type"]);
    // 12000000 bytes over 20 s gives avgb_click 600000.
    EXPECT_EQ(12000000, (*offline)["bytesb_click"]);
    EXPECT_EQ(20, (*offline)["timeb_click"]);
    EXPECT_EQ(600000, (*offline)["avgb_click"]);
    EXPECT_EQ(json::parse(R"({"#name":"cdn_ip_list","count":1,"0":83886090})"), (*offline)["cdn_ip_list"]);
    // Point "4" is the last of five in the rising HSP list, hence the fastest.
    const json& fastest = (*offline)["high_speed_point_list"]["4"];
    EXPECT_EQ(1, fastest["ping_cdn_list"]["count"]);
    EXPECT_EQ(83886090, fastest["ping_cdn_list"]["0"]["ip"]);
    // Each ping varies from the usual 12 ms up to half as much again.
    EXPECT_GE(fastest["ping_cdn_list"]["0"]["ping"], 12);
    EXPECT_LE(fastest["ping_cdn_list"]["0"]["ping"], 18);
    // All the offline task's figures land on its one address: 9600000, equal to its bytes after
    // the click.
    EXPECT_EQ(json::parse(R"({"#name":"cdn_down_bytes_stat","10.0.0.5":9600000})"), (*offline)["cdn_down_bytes_stat"]);

    // Three addresses in ascending order of their inet_addr value; a size beyond 32 bits.
    EXPECT_EQ(4700000000LL, (*three_cdns)["filesize"]);
    // 4700000000 lies beyond 32 bits. Indexes 0 to 2 hold the three values in rising numeric
    // order.
    EXPECT_EQ(json::parse(R"({"#name":"cdn_ip_list","count":3,"0":16777482,"1":17279168,"2":33554698})"),
              (*three_cdns)["cdn_ip_list"]);
    EXPECT_EQ("43112233445566778899AABBCCDDEEFF00000002", (*three_cdns)["cid"]);  // made from the id

    // The host's own CDN figures travel under cdn_down_bytes_stat as given.
    EXPECT_EQ(json::parse(R"({"#name":"cdn_down_bytes_stat","10.1.0.2":3900000,"10.2.0.9":2700000})"),
              (*shared)["cdn_down_bytes_stat"]);
    EXPECT_EQ(1, (*shared)["unreg_reason"]);
    // 6 s before the click at an average of 500000 a second.
    EXPECT_EQ(6, (*shared)["timeb_click"]);
    EXPECT_EQ(500000, (*shared)["avgb_click"]);
}

class SimScenarioFile : public ::testing::Test {};

TEST_F(SimScenarioFile, SmallSessionWithoutPeerNetwork) {
    // Removed first, so the checks below read a page written by this run.
    const std::string page = std::string(SIM_TEST_OUTPUT) + "/small.html";
    std::remove(page.c_str());
    const sim_run r = run_sim({"--quiet", "--scenario", test_file("small.json"), "--html", page});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.row(10).find("reported")) << r.row(10);
    EXPECT_NE(std::string::npos, r.row(11).find("too short")) << r.row(11);
    EXPECT_NE(std::string::npos, r.row(12).find("wrong cid")) << r.row(12);
    EXPECT_NE(std::string::npos, r.row(12).find("record still open")) << r.row(12);
    // Task 13 must be rejected for having no CDN addresses.
    EXPECT_NE(std::string::npos, r.row(13).find("rejected")) << r.row(13);
    EXPECT_NE(std::string::npos, r.row(13).find("without CDN addresses")) << r.row(13);

    ASSERT_EQ(1u, r.reports.size()) << r.out;
    const json& report = r.reports[0];
    // Without the peer network service the report has no peerid or external_ip, while bandwidth
    // and dl_speed_limit remain.
    EXPECT_EQ(with_head({"#name", "cdn_down_bytes_stat", "bandwidth", "dl_speed_limit"}), keys_of(report));
    EXPECT_EQ(json::parse(R"({"#name":"cdn_down_bytes_stat","10.9.0.1":350000})"), report["cdn_down_bytes_stat"]);
    EXPECT_EQ(800000, report["bandwidth"]);
    EXPECT_EQ(1024, report["dl_speed_limit"]);
    EXPECT_EQ(3, report["task_type"]);
    EXPECT_EQ("000102030405060708090A0B0C0D0E0F10111213", report["cid"]);
    EXPECT_EQ("", report["gcid"]);
    // A click under a second in gives timeb_click 0.
    EXPECT_EQ(0, report["timeb_click"]);
    EXPECT_EQ(100000, report["avgb_click"]);  // under a second before the click: the bytes themselves
    EXPECT_EQ(650000, report["bytesf_click"]);
    EXPECT_EQ(7, report["unreg_reason"]);
    EXPECT_EQ(json::parse(R"({"#name":"cdn_ip_list","count":2,"0":16779530,"1":33556746})"), report["cdn_ip_list"]);
    // 10.9.0.1 answers pings (7 ms as a rule, varying), 10.9.0.2 does not (-1 as 32 bits).
    std::set<std::int64_t> pings;
    // Only object members are points, so "#name" and "count" are skipped.
    for (const auto& p : report["low_speed_point_list"].items()) {
        if (!p.value().is_object()) continue;
        const json& list = p.value()["ping_cdn_list"];
        // The second entry is the silent address, whose ping of -1 reads as 4294967295 in 32 bits.
        EXPECT_EQ(json::parse(R"({"#name":"1","ip":33556746,"ping":4294967295})"), list["1"]);
        EXPECT_EQ(16779530, list["0"]["ip"]);
        pings.insert(list["0"]["ping"].get<std::int64_t>());
    }
    // The bound of 11 allows 7 ms plus up to half as much again. More than one distinct value
    // shows that pings vary.
    EXPECT_GE(*pings.begin(), 7);
    EXPECT_LE(*pings.rbegin(), 11);
    EXPECT_GT(pings.size(), 1u);

    std::ifstream html(page);
    std::stringstream text;
    text << html.rdbuf();
    const std::string body = text.str();
    // The overview's pictures: verdicts, four speed distributions, tasks and reports over time (no
    // pool chart in real time); each task's chart is drawn by the page's script on demand.
    std::size_t charts = 0;
    const std::string chart = "<svg class=\"overview-chart\"";
    // Each search resumes one past the previous hit, so every occurrence is counted once.
    for (std::size_t at = body.find(chart); at != std::string::npos; at = body.find(chart, at + 1)) ++charts;
    // Seven: the verdicts, four speed distributions, tasks over time and reports over time.
    EXPECT_EQ(7u, charts);
    // Four tasks (10 to 13) in the file, one of them reported.
    EXPECT_NE(std::string::npos, body.find("data-tasks=\"4\" data-reported=\"1\""));
    EXPECT_NE(std::string::npos, body.find("000102030405060708090A0B0C0D0E0F10111213"));
    EXPECT_NE(std::string::npos, body.find("</html>"));
}

TEST_F(SimScenarioFile, HostWithoutEventServiceNorPings) {
    const sim_run r = run_sim({"--quiet", "--scenario", test_file("no_events.json")});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.row(1).find("reported")) << r.row(1);
    // The scenario registers an id twice, and the second registration is refused.
    EXPECT_NE(std::string::npos, r.err.find("its id is already tracked")) << r.err;
    EXPECT_NE(std::string::npos, r.row(3).find("still open")) << r.row(3);
    // Zero timer ticks shows no timer ran without the event service.
    EXPECT_NE(std::string::npos, r.err.find(" 0 timer tick(s)")) << r.err;

    ASSERT_EQ(1u, r.reports.size()) << r.out;
    const json& report = r.reports[0];
    // Text that is no address counts as INADDR_NONE; no ping service: every ping is -1.
    EXPECT_EQ(json::parse(R"({"#name":"cdn_ip_list","count":2,"0":16777226,"1":4294967295})"), report["cdn_ip_list"]);
    EXPECT_EQ(4294967295LL, report["high_speed_point_list"]["0"]["ping_cdn_list"]["1"]["ping"]);
    // The host's figures by default: the bytes after the click over the addresses it knows.
    EXPECT_EQ(json::parse(R"({"#name":"cdn_down_bytes_stat","10.0.0.1":2200})"), report["cdn_down_bytes_stat"]);
}

// One malformed scenario: its file, the file:line:column and JSON pointer the error must show, and
// text naming the fault.
struct bad_case {
    const char* file;
    const char* position;
    const char* names;
};

TEST(SimBadInput, ScenarioErrorsNameTheKeyAndRunNothing) {
    const bad_case cases[] = {
        {"bad_unknown_key.json", "bad_unknown_key.json:5:15: /tasks/1/clik_type:", "unknown key \"clik_type\""},
        {"bad_value.json", "bad_value.json:4:36: /tasks/0/end/how:", "\"later\" is not one of"},
    };
    for (const bad_case& c : cases) {
        // The allocation count from zq_usage_of is read before and after. Equal counts show the
        // refused run allocated nothing through it.
        zq_usage before{};
        zq_usage_of(&before);
        const sim_run r = run_sim({"--scenario", test_file(c.file)});
        zq_usage after{};
        zq_usage_of(&after);
        // Status 2 marks bad input, as against 1 for a module that cannot be used.
        EXPECT_EQ(2, r.status) << c.file;
        EXPECT_NE(std::string::npos, r.err.find(c.position)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.names)) << r.err;
        EXPECT_EQ("", r.out) << c.file;
        EXPECT_EQ(std::string::npos, r.err.find("loaded")) << r.err;  // the module was never loaded
        EXPECT_EQ(before.allocations, after.allocations) << c.file;
    }
}

TEST(SimBadInput, SessionOfHoursIsRefusedInRealTime) {
    // busy-day is a built-in scenario that is refused under the real-time clock.
    const sim_run r = run_sim({"--builtin", "busy-day"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("run it with --clock virtual")) << r.err;
    EXPECT_EQ("", r.out);
}

TEST(SimBadInput, MissingModuleFailsWithItsPath) {
    const sim_run r = run_sim({"--quiet", "--module", "no-such-dir/quorrin-none", "--scenario", test_file("small.json")});
    // A module that cannot be loaded gives status 1 and names the path as it was given.
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("cannot load no-such-dir/quorrin-none")) << r.err;
    EXPECT_EQ("", r.out);
}

TEST(SimBadInput, ModuleWithoutTheEntryPointsIsNamed) {
#ifdef _WIN32
    // A library that loads but does not export DllGetClassObject, named by platform.
    const std::string pool = refhost::plugin_module::directory_of_program() + "\\zq.dll";
#else
    const std::string pool = refhost::plugin_module::directory_of_program() + "/libzq.so";
#endif
    const sim_run r = run_sim({"--quiet", "--module", pool, "--scenario", test_file("small.json")});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("does not export DllGetClassObject")) << r.err;
    // The run still prints its failed summary.
    EXPECT_NE(std::string::npos, r.err.find("result: FAILED")) << r.err;
}

// A page made from kept report lines: what cannot be read is skipped and named, the rest drawn,
// the host's text escaped; nothing readable is exit 2 and no page.
TEST(SimBadInput, PageFromReportsSkipsTheLinesItCannotRead) {
    const sim_run session = run_sim({"--quiet", "--scenario", test_file("small.json")});
    ASSERT_EQ(1u, session.reports.size());
    // Three variants of a good report: markup in peerid, an unknown key, and a missing field.
    json escaped = session.reports[0];
    escaped["peerid"] = "</script><b>x</b>";
    json unknown = session.reports[0];
    unknown["clik_time"] = 1;
    json missing = session.reports[0];
    missing.erase("avgf_click");
    const std::string reports = std::string(SIM_TEST_OUTPUT) + "/kept.jsonl";
    const std::string page = std::string(SIM_TEST_OUTPUT) + "/kept.html";
    std::ofstream(reports) << session.reports[0].dump() << "\n{\"#name\": \"Quorrin\",\n" << unknown.dump() << '\n'
                           << missing.dump() << "\n\n" << escaped.dump() << '\n';
    const sim_run r = run_sim({"--page-from", reports, "--html", page});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kept.jsonl:2: not JSON")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kept.jsonl:3: unknown key \"clik_time\"")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("kept.jsonl:4: missing field \"avgf_click\"")) << r.err;
    std::stringstream body;
    body << std::ifstream(page).rdbuf();
    EXPECT_NE(std::string::npos, body.str().find("3 of 5 line(s) skipped")) << body.str().substr(0, 2000);
    // The two readable reports become two tasks, both reported.
    EXPECT_NE(std::string::npos, body.str().find("data-tasks=\"2\" data-reported=\"2\""));
    EXPECT_NE(std::string::npos, body.str().find("made from a file of reports"));
    // The markup placed in peerid must not appear raw in the page.
    EXPECT_EQ(std::string::npos, body.str().find("</script><b>"));

    // A hostile file: each line named, in time and memory of its size, and nothing usable is exit 2.
    const json& good = session.reports[0];
    const auto repeat = [](const std::string& text, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += text;
        return out;
    };
    // Copies the good report and sets the value at the JSON pointer, giving one line with one
    // fault.
    const auto with = [&](const char* pointer, json value) {
        json line = good;
        line[json::json_pointer(pointer)] = std::move(value);
        return line.dump();
    };
    const struct {
        std::string line, named;
    } hostile[] = {
        {with("/cid", 7), "field \"cid\" is not a string"},
        {with("/cid", nullptr), "field \"cid\" is not a string"},
        {with("/cdn_ip_list/count", INT64_MAX), "field \"cdn_ip_list\" counts 9223372036854775807 item(s) but holds 2"},
        {with("/low_speed_point_list/count", 30000000), "field \"low_speed_point_list\" counts 30000000 item(s) but holds 5"},
        {with("/high_speed_point_list/count", -1), "field \"high_speed_point_list\" counts -1"},
        {with("/cdn_ip_list/1", nullptr), "field \"cdn_ip_list/1\" is not an integer"},
        {with("/timef_click", INT64_MAX), "field \"timef_click\" is 9223372036854775807, outside 0 to 4294967295"},
        {with("/click_time", INT64_MIN), "field \"click_time\" is -9223372036854775808, outside"},
        {with("/low_speed_point_list/2/time", UINT64_MAX), "field \"low_speed_point_list/2/time\" is 18446744073709551615"},
        {with("/high_speed_point_list/0/ping_cdn_list/count", 3), "field \"high_speed_point_list/0/ping_cdn_list\" counts 3"},
        {with("/low_speed_point_list/0", 1), "field \"low_speed_point_list/0\" is not a point object"},
        {[&] {  // a report whose host figures nest 200,000 deep
             // A placeholder "@" stands in for the host figures. Its quoted form is then swapped
             // for 200000 opening objects, a 0 and 200000 closing braces.
             std::string line = with("/cdn_down_bytes_stat", "@");
             // 3 is the length of the placeholder with its quotes.
             return line.replace(line.find("\"@\""), 3, repeat("{\"a\":", 200000) + "0" + std::string(200000, '}'));
         }(),
         "nested deeper than 16"},
        {"\"" + std::string(5u << 20, 'x') + "\"", "5242882 bytes long"},
    };
    std::ostringstream file;
    // The last hostile line is 5<<20 = 5242880 x's plus two quotes, 5242882 bytes, the length its
    // message names.
    for (const auto& h : hostile) file << h.line << '\n';
    std::ofstream(reports, std::ios::binary) << file.str() << good.dump() << '\n';
    const sim_run mixed = run_sim({"--page-from", reports, "--html", page});
    EXPECT_EQ(0, mixed.status) << mixed.err.substr(0, 4000);
    // Each message is searched for from its own "kept.jsonl:N: " prefix, so it must belong to line
    // N.
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        const std::string named = "kept.jsonl:" + std::to_string(i + 1) + ": ";
        // A missing prefix gives npos, and a find from npos fails as well.
        const auto at = mixed.err.find(named);
        EXPECT_NE(std::string::npos, mixed.err.find(named + hostile[i].named, at)) << named << mixed.err.substr(0, 4000);
    }
    EXPECT_NE(std::string::npos, mixed.err.find("1 report(s) drawn, 13 line(s) skipped")) << mixed.err.substr(0, 4000);

    std::ofstream(reports, std::ios::binary) << "null\nnot json\n" << file.str();
    // Removed first, so its absence shows no page was written.
    std::remove(page.c_str());
    const sim_run none = run_sim({"--page-from", reports, "--html", page});
    EXPECT_EQ(2, none.status);
    EXPECT_NE(std::string::npos, none.err.find("kept.jsonl:15: 5242882 bytes long")) << none.err.substr(0, 4000);
    EXPECT_NE(std::string::npos, none.err.find("no report could be read (15 line(s))")) << none.err.substr(0, 4000);
    EXPECT_FALSE(std::ifstream(page).good());
    // Status 2 also when no --html is given.
    EXPECT_EQ(2, run_sim({"--page-from", reports}).status);  // no page named
}

TEST(SimBadInput, BuiltInScenarioIsWhatPrintScenarioShows) {
    std::ostringstream out, err;
    // --print-scenario writes the built-in scenario's text to out, which must equal
    // builtin_scenario_text.
    EXPECT_EQ(0, sim::run({"--print-scenario"}, out, err));
    EXPECT_EQ(sim::builtin_scenario_text(), out.str());
    // Six tasks: ids 1 to 6, whose verdicts the first test checks.
    EXPECT_EQ(6u, sim::builtin_scenario().tasks.size());
}

}  // namespace
