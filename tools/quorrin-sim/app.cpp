/*
 * Command-line front end of the simulator. run parses the options with CLI11 and answers the
 * requests that exit early. Otherwise it loads or builds a scenario, runs one session through the
 * module, and writes the reports, an optional HTML page and a summary. page_from_reports takes the
 * other path and draws the page from an earlier report file without running anything. Bad options,
 * inputs or output files return 2 before any session starts; a failed session or an unwritten page
 * returns 1, and success returns 0.
 */
#include "app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>

#include "module_loader.h"
#include "outputs.h"
#include "page_model.h"
#include "quorrin/version.h"
#include "scenario.h"
#include "session.h"

namespace sim {

namespace {

// The page made from kept reports: 2 when no report could be read or the page not written.
int page_from_reports(const std::string& reports_path, const std::string& html_path, std::ostream& err) {
    // Checked first, so nothing is read when there is nowhere to write the page.
    if (html_path.empty()) {
        err << "quorrin-sim: --page-from needs --html to name the page\n";
        return 2;
    }
    std::ifstream in(reports_path, std::ios::binary);
    if (!in) {
        err << "quorrin-sim: cannot read " << reports_path << "\n";
        return 2;
    }
    const page_model m = model_from_reports(in, reports_path, &err);
    // Only a file from which no task comes out is an error; otherwise the skipped line count is
    // just reported at the end.
    if (m.tasks.empty()) {
        err << "quorrin-sim: " << reports_path << ": no report could be read (" << m.lines_read
            << " line(s)); no page written\n";
        return 2;
    }
    std::ofstream html(html_path, std::ios::binary | std::ios::trunc);
    write_page(html, m);
    html.close();
    // Checking fail after close also catches an error in the final flush, not just in writing.
    if (html.fail()) {
        err << "quorrin-sim: writing " << html_path << " failed\n";
        return 2;
    }
    err << "quorrin-sim: " << html_path << ": " << m.tasks.size() << " report(s) drawn, " << m.skipped_count
        << " line(s) skipped\n";
    return 0;
}

}  // namespace

// out receives the reports (unless --out is given), the help, the version and the scenario text;
// err receives progress, diagnostics and the summary, and err_is_terminal turns on the status
// line.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    CLI::App app{"quorrin-sim: loads the quorrin module, plays a download session with the reference host and prints "
                 "every report the plug-in submits (one JSON object a line) and a summary.",
                 "quorrin-sim"};
    std::string module_path = refhost::plugin_module::default_path();
    std::string scenario_path, out_path, html_path, page_from, builtin = "short", clock = "real";
    std::uint64_t seed = 1;
    bool quiet = false, print_scenario = false, check_only = false, show_version = false;
    app.add_option("--module", module_path, "the module to load (default: the one next to this program)");
    app.add_option("--scenario", scenario_path, "a scenario in JSON (default: the built-in one)");
    app.add_option("--builtin", builtin, "which built-in scenario: short (the default), busy-day or wrap-soak")
        ->check(CLI::IsMember(builtin_scenario_names()));
    app.add_option("--seed", seed, "the seed that busy-day and wrap-soak are made from (default 1)");
    app.add_option("--clock", clock,
                   "real (the default): the session takes its own time; virtual: the simulator sets the module's "
                   "clock and the session runs as fast as it can")
        ->check(CLI::IsMember({"real", "virtual"}));
    app.add_option("--out", out_path, "write the reports there instead of standard output");
    app.add_option("--html", html_path,
                   "write a page: an overview of the session (verdicts, speeds, CDN addresses, the session over time, "
                   "the tuning), then each task's figures and speed chart on demand");
    app.add_option("--page-from", page_from,
                   "make the --html page from a file of report lines that --out wrote, without running a session");
    app.add_flag("--quiet", quiet, "no progress lines on standard error (the summary stays)");
    app.add_flag("--print-scenario", print_scenario, "print the built-in scenario's JSON and exit");
    app.add_flag("--check", check_only, "check the scenario file and exit without running it");
    app.add_flag("--version", show_version, "print the release this program belongs to and exit");
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "quorrin-sim: " << e.what() << "\nRun with --help for the options.\n";
        return 2;
    }

    // Version, --print-scenario and --page-from are answered before any scenario is loaded, so a
    // bad --scenario does not stop them; --print-scenario uses --builtin and --seed, never
    // --scenario.
    if (show_version) {
        out << "quorrin-sim " << QUORRIN_VERSION << "\n";
        return 0;
    }
    if (print_scenario) {
        out << builtin_scenario_text(builtin, seed);
        return 0;
    }
    if (!page_from.empty()) return page_from_reports(page_from, html_path, err);
    scenario s;
    try {
        // A scenario file wins over --builtin, and the seed only feeds the built-in scenarios.
        s = scenario_path.empty() ? builtin_scenario(builtin, seed) : load_scenario_file(scenario_path);
    } catch (const scenario_error& e) {
        err << "quorrin-sim: " << e.what() << "\nNothing was run.\n";
        return 2;
    }
    // --check loads the scenario and reports its task count on err, then stops before any output
    // file is opened.
    if (check_only) {
        err << "quorrin-sim: " << s.source << ": " << s.tasks.size() << " task(s), ok\n";
        return 0;
    }
    // Hours of a busy host are for virtual time: in real time they would take those hours.
    constexpr std::uint32_t kLongestRealSessionMs = 3600000;
    // A scenario without a duration passes this check, and exactly 3600000 ms is allowed; only a
    // longer session is refused.
    if (clock == "real" && s.duration_ms && *s.duration_ms > kLongestRealSessionMs) {
        err << "quorrin-sim: " << s.source << ": a session in real time lasts at most an hour (" << kLongestRealSessionMs
            << " ms), this one " << *s.duration_ms << " ms; run it with --clock virtual\nNothing was run.\n";
        return 2;
    }

    // Both output files are opened and truncated before the session, so a bad path costs no run;
    // --out is tried first, so an unwritable --out is reported even when --html is also bad.
    std::ofstream out_file, html_file;
    if (!out_path.empty()) {
        out_file.open(out_path, std::ios::binary | std::ios::trunc);
        if (!out_file) {
            err << "quorrin-sim: cannot write " << out_path << "\nNothing was run.\n";
            return 2;
        }
    }
    if (!html_path.empty()) {
        html_file.open(html_path, std::ios::binary | std::ios::trunc);
        if (!html_file) {
            err << "quorrin-sim: cannot write " << html_path << "\nNothing was run.\n";
            return 2;
        }
    }

    session_options options;
    options.module_path = module_path;
    options.reports_out = out_path.empty() ? &out : &out_file;
    options.progress = quiet ? nullptr : &err;
    options.status_line = err_is_terminal;
    options.virtual_time = clock == "virtual";
    const session_result result = run_session(s, options);

    // With no --html, the page counts as written.
    bool page_written = true;
    if (html_file.is_open()) {
        write_html(html_file, s, result);
        html_file.close();
        page_written = !html_file.fail();
    }
    // The summary is written even when the session failed; a session failure outranks a page
    // failure, and only the first failure is printed.
    write_summary(err, s, result);
    if (!result.failures.empty()) {
        err << "quorrin-sim: the session failed: " << result.failures.front() << '\n';
        return 1;
    }
    if (!page_written) {
        err << "quorrin-sim: writing " << html_path << " failed\n";
        return 1;
    }
    return 0;
}

}  // namespace sim
