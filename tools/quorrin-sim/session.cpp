/*
 * Plays one scenario against a plug-in module loaded from a file, with the reference host's
 * services answering the plug-in's calls, in real or virtual time. run loads the module, builds
 * the host and the network model, creates and initializes the plug-in and finds the IQuorrin it
 * registered with the service provider. play then takes each task's RegisterTask, AddOfflineCdnIp,
 * UpdateTask and UnregisterTask calls from a queue, together with the sweep timer's ticks and the
 * session end, in one fixed order. Before each plug-in call the host's figures are set for that
 * moment, and after it posted messages are delivered and reports collected. Verdicts, failures and
 * pool samples go into the session_result the caller handed in, and pool use is checked per repeat
 * period and again after the plug-in is released.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <queue>
#include <thread>

#include "module_loader.h"
#include "network.h"
#include "quorrin/plugin_interfaces.h"
#include "support/com_ptr.h"
#include "virtual_clock.h"
#include "zq.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sim {

// Every verdict has a case here; the trailing "?" is reached only for a value outside the enum.
// not_delivered is printed as "not finished".
const char* verdict_text(verdict v) {
    switch (v) {
        case verdict::not_started: return "not started";
        case verdict::rejected: return "rejected";
        case verdict::reported: return "reported";
        case verdict::too_short: return "too short";
        case verdict::no_report: return "no report";
        case verdict::wrong_cid: return "wrong cid";
        case verdict::not_delivered: return "not finished";
        case verdict::swept: return "swept";
        case verdict::still_open: return "still open";
    }
    return "?";
}

namespace {

using quorrin::com_ptr;
using steady = std::chrono::steady_clock;

// Serves as the end offset of open tasks and as the network model's horizon when the scenario sets
// no duration, so neither is ever reached.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// In real time each call of a task comes at least this much later than the planned gap after
// its previous one, so that the plug-in's whole-second arithmetic never sees a gap shorter than
// planned: more than a tick clock that advances once a scheduler tick (up to 10 ms) can lag
// behind. Virtual time needs none: the clock reads exactly the planned moment.
constexpr std::uint64_t kGapMarginMs = 20;

// Gives the common HRESULTs their names; any other code is printed as "0x" and eight uppercase hex
// digits, which with the terminator fits the 16 chars.
std::string hr_text(HRESULT hr) {
    switch (static_cast<std::uint32_t>(hr)) {
        case 0x00000000u: return "S_OK";
        case 0x00000001u: return "S_FALSE";
        case 0x80004005u: return "E_FAIL";
        case 0x8007000Eu: return "E_OUTOFMEMORY";
        case 0x80004003u: return "E_POINTER";
        case 0x8000FFFFu: return "E_UNEXPECTED";
        case 0x80004002u: return "E_NOINTERFACE";
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Right-aligned in six characters with two decimals: 1500 ms gives "  1.50 s", so the event lines
// stay aligned.
std::string seconds_text(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// Derives a cid that is surely different but just as long by flipping every bit of the last byte:
// a last byte 0x41 becomes 0xBE. An empty cid becomes the single byte 0x01.
std::string wrong_cid_of(const std::string& cid) {
    if (cid.empty()) return std::string(1, '\x01');
    std::string other = cid;
    other.back() = static_cast<char>(other.back() ^ 0xFF);
    return other;
}

// waiting until registered; running while sampled; stopped when the host no longer samples but the
// plug-in may still hold a record, which run looks at again at the end; done when finished,
// refused or dropped.
enum class task_state { waiting, running, stopped, done };
// The order matters: planned_call breaks ties on the action, so at the same moment a start comes
// before an offline call, that before a sample, and the timer and the session end come last.
enum class action { start, offline, chain, timer, finish };

// One task's progress through the session. plan points into the scenario and outcome into the
// result; run sets both once and neither vector is resized afterwards.
struct task_run {
    const task_plan* plan = nullptr;
    task_outcome* outcome = nullptr;
    task_state state = task_state::waiting;
    std::uint64_t reg_ms = 0;       // session time of the registration
    std::uint64_t prev_ms = 0;      // session time of the last call of the chain
    std::uint64_t prev_offset = 0;  // its planned time after the registration
    std::uint64_t next_offset = 0;  // planned time of the next sample or of the end
    bool next_is_end = false;
    std::uint64_t last_bytes = 0;
    std::vector<std::uint32_t> addresses;  // what the host knows serves the task

    // The planned end measured from the task's start, the zero point of all offsets: start_ms 2000
    // and end_ms 9500 give 7500.
    std::uint64_t end_offset() const {
        return plan->end == end_kind::open ? kNever : std::uint64_t{plan->end_ms} - plan->start_ms;
    }
    // The later of the planned moment and the previous call plus the planned gap plus the margin,
    // so a late call pushes the next one later instead of shortening the gap. reg 1000, prev_ms
    // 4015, prev_offset 3000, next_offset 6000, margin 20: max(7000, 4015 + 3000 + 20) = 7035.
    std::uint64_t chain_due(std::uint64_t margin_ms) const {
        return std::max(reg_ms + next_offset, prev_ms + (next_offset - prev_offset) + margin_ms);
    }
};

// A task's next call in the scenario's own order: planned time, then action, then task order.
struct planned_call {
    std::uint64_t at_ms;
    action what;
    std::size_t task;
    // Lexicographic on (time, action, task); m_calls uses std::greater with it, so the smallest
    // call comes out first.
    bool operator<(const planned_call& o) const {
        return at_ms != o.at_ms ? at_ms < o.at_ms : what != o.what ? what < o.what : task < o.task;
    }
    bool operator>(const planned_call& o) const { return o < *this; }
};

// One run of one scenario. It reads the scenario and options and writes only into the result.
// Every call helper assumes run has set m_host and m_quorrin, and m_net for the figures.
class session {
public:
    session(const scenario& s, const session_options& o, session_result& r) : m_s(s), m_o(o), m_r(r) {}

    void run();

private:
    // A failure is also shown as an event, so it appears in the progress stream at the moment it
    // was found.
    void fail(const std::string& what) {
        m_r.failures.push_back(what);
        event("error: " + what);
    }
    void event(const std::string& text);
    void status();
    // The checked module's lines: natively on stderr already; on Windows they go to the debugger
    // and to the file QUORRIN_LOG names, from which they are shown here between the host's own.
    void watch_module_lines();
    void relay_module_lines();
    HRESULT update(task_run& t, std::uint64_t bytes);
    // In virtual time session time is whatever play last advanced it to; otherwise it counts from
    // m_start, which is set only once Initialize succeeded, so event prints 0 before that.
    std::uint64_t now() const {
        if (m_o.virtual_time) return m_virtual_ms;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - m_start).count());
    }
    // Real time only: see kGapMarginMs.
    std::uint64_t margin_ms() const { return m_o.virtual_time ? 0 : kGapMarginMs; }
    // The module's GetTickCount at a session time, truncated to 32 bits so it wraps like the real
    // counter: a start tick of 4294960000 and at_ms 10000 give 2704.
    std::uint32_t module_tick(std::uint64_t at_ms) const {
        return static_cast<std::uint32_t>(m_s.virtual_clock.tick_ms + at_ms);
    }
    std::string who(const task_run& t) const {
        return "task " + std::to_string(t.plan->id) + " (" + t.plan->name + ")";
    }

    void configure_host();
    void set_host_figures(std::uint64_t at_ms);
    void set_state(task_run& t, task_state state);
    void deliver();
    void take_reports(task_run* by);
    void check_report_times(const task_run& t, std::uint64_t at_ms);
    void check_pool_periods();
    std::uint64_t planned_end() const;
    void schedule_next(task_run& t);
    void plan_calls_after(action done, std::size_t task);
    pool_use pool_now() const;

    void start(task_run& t);
    void offline(task_run& t);
    void chain(task_run& t);
    void finish(task_run& t, std::uint64_t at_ms);
    void tick();
    void look_again(task_run& t);
    void play();

    const scenario& m_s;
    const session_options& m_o;
    session_result& m_r;
    refhost::reference_host* m_host = nullptr;
    IQuorrin* m_quorrin = nullptr;  // the provider holds the registration's reference until Uninitialize
    std::optional<network> m_net;
    std::map<std::uint32_t, std::int32_t> m_usual_pings;  // by address; each answer varies around it
    std::vector<task_run> m_tasks;
    // Pending task calls, smallest first. The timer and the session end are not in it; play
    // compares them against its top each round.
    std::priority_queue<planned_call, std::vector<planned_call>, std::greater<planned_call>> m_calls;
    std::size_t m_running = 0;  // tasks in the running state
    // Tasks the plug-in refused that still download: their ends, and those that never end.
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<std::uint64_t>> m_refused_ends;
    // Refused tasks planned to stay open: they count as downloading until the session ends.
    std::int32_t m_refused_open = 0;
    steady::time_point m_start;
    bool m_started = false;
    std::string m_module_log;  // the file the module appends its lines to (Windows)
    // Byte offset in the module's log up to which lines have been relayed.
    std::streamoff m_module_log_read = 0;
    // True only when this session made the log file and set QUORRIN_LOG, so run removes both again
    // at the end.
    bool m_module_log_ours = false;
    std::uint64_t m_virtual_ms = 0;
    // The next sweep tick in session time; empty until the plug-in's timer appears in the event
    // service.
    std::optional<std::uint64_t> m_timer_due;
    std::uint32_t m_timer_period = 0;
    std::uint64_t m_timer_started = 0;
    // The session time at which play returns; deliver can raise it once the timer starts.
    std::uint64_t m_end_ms = 0;
    bool m_status_drawn = false;
};

// If QUORRIN_LOG already names a file, that file is kept and what it holds now is skipped, so only
// lines appended from now are relayed. Otherwise a per-process file in the temp folder, started
// empty, is named in QUORRIN_LOG. run calls this before the module is loaded. Off Windows it does
// nothing and m_module_log stays empty.
void session::watch_module_lines() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUORRIN_LOG", path, sizeof path);
    if (n > 0 && n < sizeof path) {
        m_module_log = path;
        std::ifstream existing(m_module_log, std::ios::binary | std::ios::ate);
        if (existing) m_module_log_read = existing.tellg();
        return;
    }
    char folder[MAX_PATH];
    const DWORD f = GetTempPathA(sizeof folder, folder);
    // Leaves room for the file name appended next; with no temp path or a too long one, nothing is
    // relayed.
    if (f == 0 || f >= sizeof folder - 40) return;
    m_module_log = std::string(folder) + "quorrin-sim-" + std::to_string(GetCurrentProcessId()) + ".log";
    // A leftover file of the same name would otherwise be relayed as this session's lines.
    std::remove(m_module_log.c_str());
    m_module_log_ours = SetEnvironmentVariableA("QUORRIN_LOG", m_module_log.c_str()) != 0;
    if (!m_module_log_ours) m_module_log.clear();
#endif
}

// Reads from the remembered offset and relays whole lines only. The offset grows by each line's
// length plus its newline; a '\r' is counted there before it is stripped, so CRLF lines keep the
// offset exact.
void session::relay_module_lines() {
    if (m_module_log.empty()) return;
    std::ifstream log(m_module_log, std::ios::binary);
    if (!log || !log.seekg(m_module_log_read)) return;
    std::string line;
    while (std::getline(log, line)) {
        // getline sets eof only when it reached the end without a newline; that part is read again
        // next time, once complete.
        if (log.eof()) break;  // a line still being written
        m_module_log_read += static_cast<std::streamoff>(line.size() + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (m_o.progress) *m_o.progress << line << '\n';
    }
}

// Module lines are relayed first, so they show before the host's line that follows them. A drawn
// status line is erased with a carriage return and the ANSI erase-line sequence.
void session::event(const std::string& text) {
    relay_module_lines();
    if (!m_o.progress) return;
    std::ostream& out = *m_o.progress;
    if (m_status_drawn) out << "\r\033[K";
    m_status_drawn = false;
    out << seconds_text(m_started ? now() : 0) << "  " << text << '\n';
    out.flush();
}

// Only drawn while play waits in real time. Stopped tasks count as open here because the plug-in
// may still hold their records.
void session::status() {
    if (!m_o.progress || !m_o.status_line) return;
    std::size_t tracked = 0;
    for (const task_run& t : m_tasks) tracked += t.state == task_state::running || t.state == task_state::stopped;
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[K[%6.1f s of %.1f s]  %zu task(s) open, %zu report(s), %u timer tick(s)",
                  static_cast<double>(now()) / 1000.0, static_cast<double>(m_end_ms) / 1000.0, tracked,
                  m_r.reports.size(), m_r.timer_ticks);
    *m_o.progress << line;
    m_o.progress->flush();
    m_status_drawn = true;
}

// The fixed answers of the services. Task pings override the scenario's for the same address, a
// later task winning; these usual values are what set_host_figures varies from moment to moment.
void session::configure_host() {
    refhost::reference_host& h = *m_host;
    for (const config_value& v : m_s.stat_values) h.stat_values().set(v.section, v.key, v.value);
    for (const config_value& v : m_s.setting_ints) h.setting_ints().set(v.section, v.key, v.value);
    for (const config_value& v : m_s.setting_bools) h.setting_bools().set(v.section, v.key, v.value);
    m_usual_pings = m_s.pings;
    for (const task_plan& t : m_s.tasks) {
        for (const auto& [address, ms] : t.pings) m_usual_pings[address] = ms;
    }
    h.ping().pings = m_usual_pings;
    h.peer().peer_id = m_s.host.peer_id;
    h.peer().external_ip = m_s.host.external_ip;
    h.speed_limit().limit = m_s.host.download_limit;
    h.transfer().writes_pair = m_s.host.writes_speed_pair;
}

// What the host's services answer at this moment of the session.
void session::set_host_figures(std::uint64_t at_ms) {
    refhost::reference_host& h = *m_host;
    // Speeds clamp at the 32-bit maximum instead of wrapping when cast.
    const std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
    h.transfer().download_speed = static_cast<std::uint32_t>(std::min(m_net->download_speed(at_ms), cap));
    h.transfer().upload_speed = static_cast<std::uint32_t>(std::min(m_net->upload_speed(), cap));
    h.transfer().total_download_bytes = m_net->total_download(at_ms);
    // Uploads split over two counters (peers and servers); the other two are downloads.
    const std::uint64_t up = m_net->upload_total(at_ms);
    // The first counter takes the rounding remainder: an upload total of 10 gives 7 and 3.
    h.peer().counters[0] = up - up / 3;
    h.peer().counters[1] = up / 3;
    h.peer().counters[2] = h.transfer().total_download_bytes;
    h.peer().counters[3] = 0;
    for (const auto& [address, usual] : m_usual_pings) h.ping().pings[address] = network::ping_at(usual, address, at_ms);
    // Unless the scenario fixes user_task_count, the host reports how many tasks download now;
    // stopped tasks are not counted.
    if (!m_s.fixes_user_task_count()) {
        // Tracked tasks, and those the plug-in refused while they run (calls come in time order).
        while (!m_refused_ends.empty() && m_refused_ends.top() <= at_ms) m_refused_ends.pop();
        // Two running tasks, one refused task whose end lies ahead and one refused open task give
        // 4.
        const auto downloading = static_cast<std::int32_t>(m_running + m_refused_ends.size()) + m_refused_open;
        h.setting_ints().set("env", "user_task_count", downloading);
    }
}

// Keeps m_running equal to the number of running tasks: the bools subtract one when leaving
// running and add one when entering it, so setting the same state twice changes nothing.
void session::set_state(task_run& t, task_state state) {
    m_running -= t.state == task_state::running;
    m_running += state == task_state::running;
    t.state = state;
}

// A snapshot of the pool's use, with the number of tasks being sampled at that moment.
pool_use session::pool_now() const {
    zq_usage usage{};
    zq_usage_of(&usage);
    pool_use p;
    p.at_ms = now();
    p.blocks = usage.blocks;
    p.bytes = usage.bytes;
    p.sampled = m_running;
    return p;
}

void session::deliver() {
    // posted_results accumulates over the session, so only the results added by this delivery are
    // checked.
    const std::size_t seen = m_host->events().posted_results().size();
    m_host->events().deliver_posted();
    const std::vector<HRESULT>& results = m_host->events().posted_results();
    for (std::size_t i = seen; i < results.size(); ++i) {
        if (FAILED(results[i])) fail("a posted message's OnMessage returned " + hr_text(results[i]));
    }
    // The plug-in starts its sweep timer from a posted message.
    const auto& timers = m_host->events().timers();
    if (!timers.empty() && !m_timer_due) {
        // The first tick comes one period after the timer is seen; a period of at least 1 ms keeps
        // planned_end's division defined.
        m_timer_period = std::max<std::uint32_t>(timers.front().period_ms, 1);
        m_timer_started = now();
        m_timer_due = m_timer_started + m_timer_period;
        event("timer started: every " + std::to_string(m_timer_period) + " ms");
        // The end waits for the sweeps that drop the tasks the host stops sampling.
        if (m_started) m_end_ms = std::max(m_end_ms, planned_end());
    } else if (timers.empty() && m_timer_due) {
        // Once the plug-in's timers are gone, ticks stop; a later timer restarts them.
        m_timer_due.reset();
    }
}

// The reports leave the host's report service as they come, and with them its references to
// the submitted objects: a long session keeps only their snapshots.
void session::take_reports(task_run* by) {
    refhost::report_service& service = m_host->reports();
    if (service.reports().empty()) return;
    for (const refhost::report_service::report& r : service.reports()) {
        if (m_o.reports_out) {
            *m_o.reports_out << (r.null_object ? std::string("null") : refhost::to_json(r.tree)) << '\n';
            m_o.reports_out->flush();
        }
        if (by && by->outcome->report < 0) by->outcome->report = static_cast<std::int64_t>(m_r.reports.size());
        m_r.reports.push_back(r);
    }
    service.clear();
}

// Until every task has ended and, for tasks the host stopped sampling, until the sweep that
// can drop them (unless that is more than two minutes away).
std::uint64_t session::planned_end() const {
    if (m_s.duration_ms) return *m_s.duration_ms;
    std::uint64_t last = 0;
    for (const task_plan& t : m_s.tasks) {
        last = std::max<std::uint64_t>(last, t.end == end_kind::open ? t.start_ms + 10000 : t.end_ms);
    }
    last += 300;
    if (!m_timer_due) return last;
    const std::uint64_t overdue = m_s.quorrin_value("overdue", 30000, 10000);
    std::uint64_t wait = last;
    for (const task_plan& t : m_s.tasks) {
        if (t.end != end_kind::stop_sampling && t.end != end_kind::wrong_cid &&
            t.mistake != mistake::send_returns_early) {
            continue;
        }
        const std::uint64_t stale = t.end_ms + overdue + 100;
        // The count of the first tick strictly after the stale moment, as tick k falls at
        // m_timer_started + k * period.
        const std::uint64_t ticks = (stale - std::min(stale, m_timer_started)) / m_timer_period + 1;
        const std::uint64_t sweep = m_timer_started + ticks * m_timer_period + 300;
        if (sweep <= last + 120000) wait = std::max(wait, sweep);
    }
    return wait;
}

// In virtual time the host knows to the millisecond when the click and the end came: the report
// must say the same, in whole seconds, also when the tick wrapped in between.
void session::check_report_times(const task_run& t, std::uint64_t at_ms) {
    // Called only when the task's outcome holds a report index.
    const refhost::data_node& report = m_r.reports[static_cast<std::size_t>(t.outcome->report)].tree;
    // The click in Unix seconds: the virtual clock's start plus the whole seconds to the
    // registration.
    const std::int64_t click = std::int64_t{m_s.virtual_clock.unix_time} + static_cast<std::int64_t>(t.reg_ms / 1000);
    const auto after_s = static_cast<std::int64_t>((at_ms - t.reg_ms) / 1000);
    std::string wrong;
    // Only the first mismatch is reported; the point checks below stop once one is found.
    if (report.integer("click_time") != click) {
        wrong = "click_time " + std::to_string(report.integer("click_time")) + ", not " + std::to_string(click);
    } else if (report.integer("timef_click") != after_s) {
        wrong = "timef_click " + std::to_string(report.integer("timef_click")) + ", not " + std::to_string(after_s);
    }
    for (const char* list : {"low_speed_point_list", "high_speed_point_list"}) {
        const refhost::data_node* points = report.child(list);
        // Points are children named "0", "1", … up to the list's count; a missing point reads as
        // time -1 and so lands outside the span.
        for (std::int64_t i = 0; points && wrong.empty() && i < points->integer("count"); ++i) {
            const refhost::data_node* p = points->child(std::to_string(i));
            const std::int64_t time = p ? p->integer("time") : -1;
            if (time < click || time > click + after_s) {
                wrong = std::string(list) + " point " + std::to_string(i) + " at " + std::to_string(time) +
                        ", outside the task's " + std::to_string(click) + " to " + std::to_string(click + after_s);
            }
        }
    }
    if (!wrong.empty()) return fail("the report of " + who(t) + " has " + wrong);
    ++m_r.reports_checked;
    // Counts reports whose task ran across the 32-bit tick wrap, where the end tick reads smaller
    // than the registration tick.
    if (module_tick(at_ms) < module_tick(t.reg_ms)) ++m_r.reports_across_wrap;
}

// A load that repeats must not leave the pool fuller from one period to the next: after the
// first period, which warms up, no period peaks higher than the second.
void session::check_pool_periods() {
    if (!m_s.repeats_every_ms) return;
    std::vector<pool_use>& peaks = m_r.pool_peaks;
    for (const pool_use& p : m_r.pool_at_ticks) {
        // Ticks are binned by session time: with a period of 60000, a tick at 125000 falls in
        // period 2, the third.
        const std::size_t period = p.at_ms / *m_s.repeats_every_ms;
        if (peaks.size() <= period) peaks.resize(period + 1);
        // bytes and blocks peak separately: a period's entry takes the fullest tick by bytes, then
        // the highest block count of any of its ticks.
        if (p.bytes > peaks[period].bytes) peaks[period] = p;
        peaks[period].blocks = std::max(peaks[period].blocks, p.blocks);
    }
    // Period 0 warms up, period 1 is the baseline, and at least one more is needed to compare
    // against it.
    if (peaks.size() < 3) return fail("the session is too short to compare its periods' pool use (3 needed)");
    for (std::size_t k = 2; k < peaks.size(); ++k) {
        if (peaks[k].blocks <= peaks[1].blocks && peaks[k].bytes <= peaks[1].bytes) continue;
        fail("the pool grew: period " + std::to_string(k + 1) + " peaks at " + std::to_string(peaks[k].blocks) + " blocks, " +
             std::to_string(peaks[k].bytes) + " bytes; the second at " + std::to_string(peaks[1].blocks) + " blocks, " +
             std::to_string(peaks[1].bytes) + " bytes");
    }
}

// The next sample falls on the next multiple of the interval after the last planned offset, so the
// grid holds even when calls ran late: interval 3000 and prev_offset 6000 give 9000, but with an
// end offset of 7500 the next call is the end at 7500.
void session::schedule_next(task_run& t) {
    const std::uint64_t interval = static_cast<std::uint64_t>(t.outcome->interval_ms);
    const std::uint64_t sample = (t.prev_offset / interval + 1) * interval;
    t.next_is_end = sample >= t.end_offset();
    t.next_offset = t.next_is_end ? t.end_offset() : sample;
}

// Works out from the configuration and the other tasks whether the plug-in ought to refuse, builds
// the CDN array and data object, registers the task, then records the refusal or starts its
// sampling.
void session::start(task_run& t) {
    const task_plan& plan = *t.plan;
    const std::uint64_t at = now();
    // The host knows when the plug-in must refuse a registration.
    std::string refusal;
    bool may_refuse = false;
    // The bounded value comes back unsigned; read as a signed 32-bit number it is below 1000 only
    // when its top bit is set.
    if (static_cast<std::int32_t>(m_s.quorrin_value("sample_interval", 3000, 1000)) < 1000) {
        refusal = "the configured sample interval is negative as a 32-bit value";
    } else if (plan.click_type == 1 && (!plan.cdn || plan.cdn->empty())) {
        refusal = "click type 1 without CDN addresses";
    } else {
        // A running task with the same id must make the plug-in refuse; a stopped one may still be
        // held, so E_FAIL is then tolerated.
        for (const task_run& other : m_tasks) {
            if (&other == &t || other.plan->id != plan.id) continue;
            if (other.state == task_state::running) refusal = "its id is already tracked";
            if (other.state == task_state::stopped) may_refuse = true;  // unless the sweep dropped it
        }
    }

    std::vector<cdn_ip_entry> entries;
    if (plan.cdn) {
        for (const std::string& text : *plan.cdn) {
            cdn_ip_entry e{};
            // The length field carries the size; no terminator is written.
            std::memcpy(e.chars, text.data(), text.size());
            e.length = static_cast<std::uint32_t>(text.size());
            entries.push_back(e);
            // Only dotted addresses are known as the task's servers for the byte shares; other
            // texts are still handed to the plug-in.
            if (const auto address = parse_dotted(text)) t.addresses.push_back(*address);
        }
    }
    // An empty list gives a count of 0 and a null entries pointer; a plan with no cdn at all
    // passes a null array instead.
    const cdn_ip_array array{static_cast<std::uint32_t>(entries.size()), entries.empty() ? nullptr : entries.data()};
    refhost::host_ref<refhost::data_object> data = m_host->make_data("task");
    if (!plan.offline_url.empty()) data->put_string("offline_url", plan.offline_url);

    // The figures are refreshed before every plug-in call, so its questions are answered for this
    // moment.
    set_host_figures(at);
    std::int32_t interval = 0;
    const HRESULT hr = m_quorrin->RegisterTask(
        plan.id, plan.type, plan.click_type, static_cast<std::uint32_t>(plan.cid.size()),
        reinterpret_cast<const std::uint8_t*>(plan.cid.data()), plan.size, static_cast<std::uint32_t>(plan.gcid.size()),
        reinterpret_cast<const std::uint8_t*>(plan.gcid.data()), plan.time_before_ms, plan.bytes_before,
        plan.cdn ? &array : nullptr, &interval, data.get());
    // Messages posted during the registration are handled before the outcome is logged.
    deliver();
    event(who(t) + ": RegisterTask click type " + std::to_string(plan.click_type) + ", " + std::to_string(entries.size()) +
          " CDN address(es) -> " + hr_text(hr) + (SUCCEEDED(hr) ? ", sample every " + std::to_string(interval) + " ms" : ""));

    // A refused task still downloads in the host's view, so it stays in user_task_count until its
    // planned end.
    if (FAILED(hr)) {
        set_state(t, task_state::done);
        if (plan.end == end_kind::open) {
            ++m_refused_open;
        } else {
            m_refused_ends.push(plan.end_ms);
        }
        t.outcome->result = verdict::rejected;
        t.outcome->detail = refusal.empty() ? "RegisterTask returned " + hr_text(hr) : refusal;
        // A refusal the host expected, or E_FAIL for an id whose stopped record may survive, is
        // not a failure.
        if (refusal.empty() && !(may_refuse && hr == E_FAIL)) {
            fail("RegisterTask of " + who(t) + " at " + plan.pointer + " failed with " + hr_text(hr));
        }
        return;
    }
    if (!refusal.empty()) fail("RegisterTask accepted " + who(t) + " although " + refusal);
    // The clamp keeps schedule_next from dividing by zero or by a negative interval.
    if (interval < 1000) {
        fail("RegisterTask of " + who(t) + " handed back a sample interval of " + std::to_string(interval) + " ms");
        interval = 1000;
    }
    set_state(t, task_state::running);
    t.outcome->interval_ms = interval;
    t.outcome->registered_ms = at;
    // The first sample's gap is measured from the registration.
    t.reg_ms = t.prev_ms = at;
    t.prev_offset = 0;
    t.last_bytes = plan.bytes_before;
    schedule_next(t);
}

// Runs whether or not the plug-in took the task. The address becomes the task's only known server
// when the URL is the task's own and no dotted CDN address was given.
void session::offline(task_run& t) {
    const offline_cdn& call = *t.plan->offline;
    set_host_figures(now());
    const HRESULT hr = m_quorrin->AddOfflineCdnIp(static_cast<std::uint32_t>(call.url.size()), call.url.data(), call.address);
    deliver();
    event(who(t) + ": AddOfflineCdnIp " + refhost::dotted(call.address) + " for " + call.url + " -> " + hr_text(hr));
    if (hr != S_OK) fail("AddOfflineCdnIp for " + who(t) + " returned " + hr_text(hr));
    if (call.url == t.plan->offline_url && t.addresses.empty()) t.addresses.push_back(call.address);
}

void session::chain(task_run& t) {
    const std::uint64_t at = now();
    if (t.next_is_end) {
        finish(t, at);
        return;
    }
    // Bytes come from the network model at the planned offset, so a late call does not change the
    // byte count.
    const std::uint64_t bytes = network::task_bytes(*t.plan, t.next_offset);
    set_host_figures(at);
    const HRESULT hr = update(t, bytes);
    deliver();
    if (hr == E_FAIL) {
        // The plug-in no longer knows the task: its samples came further apart than "overdue".
        set_state(t, task_state::done);
        t.outcome->result = verdict::swept;
        t.outcome->detail = "dropped while still sampled";
        event(who(t) + ": UpdateTask -> E_FAIL: the plug-in dropped the task");
        // In virtual time every sample comes exactly on time, well within "overdue".
        if (m_o.virtual_time &&
            static_cast<std::uint32_t>(t.outcome->interval_ms) <= m_s.quorrin_value("overdue", 30000, 10000)) {
            fail("the plug-in dropped " + who(t) + " while it was sampled on time");
        }
        return;
    }
    // Other failures are recorded, but the sample counts and the chain goes on.
    if (FAILED(hr)) fail("UpdateTask of " + who(t) + " returned " + hr_text(hr));
    ++t.outcome->samples;
    t.last_bytes = bytes;
    t.prev_ms = at;
    t.prev_offset = t.next_offset;
    schedule_next(t);
}

// A sample, made with the task's integration mistake the first time.
HRESULT session::update(task_run& t, std::uint64_t bytes) {
    const std::int32_t id = t.plan->id;
    // Only the first sample carries the mistake; later ones are plain.
    const mistake how = t.outcome->samples == 0 ? t.plan->mistake : mistake::none;
    if (how == mistake::sample_from_thread) {
        HRESULT hr = E_UNEXPECTED;
        // The worker is joined at once, so the call never overlaps with the session thread's own
        // calls.
        std::thread worker([&] { hr = m_quorrin->UpdateTask(id, bytes); });
        worker.join();
        event(who(t) + ": UpdateTask made from a worker thread -> " + hr_text(hr));
        return hr;
    }
    if (how == mistake::reenter) {
        // The first host call inside the sample calls UpdateTask again, as a callback might.
        struct reentering final : refhost::call_hook {
            IQuorrin* q;
            std::int32_t id;
            std::uint64_t bytes;
            const char* inside = nullptr;
            HRESULT nested = S_FALSE;
            // Only the first host call re-enters; inside being set stops any further nesting.
            void enter(const char* call) override {
                if (inside) return;
                inside = call;
                nested = q->UpdateTask(id, bytes);
            }
            void leave(const char*) override {}
            void calls_module(bool) override {}
        } hook;
        hook.q = m_quorrin;
        hook.id = id;
        hook.bytes = bytes;
        // The hook is in place for the outer call only.
        m_host->log.hook = &hook;
        const HRESULT hr = m_quorrin->UpdateTask(id, bytes);
        m_host->log.hook = nullptr;
        event(who(t) + ": UpdateTask re-entered from inside " + (hook.inside ? hook.inside : "no host call") + " -> " +
              hr_text(hook.nested));
        // No host call inside the sample leaves nothing to check.
        if (hook.inside && hook.nested != RPC_E_CALL_REJECTED) {
            fail("UpdateTask re-entered from inside a host call returned " + hr_text(hook.nested));
        }
        return hr;
    }
    return m_quorrin->UpdateTask(id, bytes);
}

// A stop_sampling task just stops. Otherwise figures are built, the task is unregistered, possibly
// with a wrong cid or with the finish message dropped, its report is taken and its verdict set.
void session::finish(task_run& t, std::uint64_t at) {
    const task_plan& plan = *t.plan;
    const std::uint64_t bytes = network::task_bytes(plan, t.next_offset);
    // Counts only the bytes after the click, relative to bytes_before.
    t.outcome->bytes_after = bytes - plan.bytes_before;
    t.outcome->ms_after = at - t.reg_ms;
    if (plan.end == end_kind::stop_sampling) {
        set_state(t, task_state::stopped);
        event(who(t) + ": the host stops sampling it");
        return;
    }

    refhost::host_ref<refhost::data_object> figures;
    if (plan.report_data) {
        figures = m_host->make_data("cdn_down_bytes_stat");
        if (plan.cdn_bytes) {
            for (const auto& [key, value] : *plan.cdn_bytes) figures->put_int(key, value);
        } else if (!t.addresses.empty()) {
            // The bytes after the click, shared out evenly over the task's servers.
            const std::uint64_t share = t.outcome->bytes_after / t.addresses.size();
            for (std::size_t i = 0; i < t.addresses.size(); ++i) {
                // The first server takes the remainder: 1000 bytes over three servers give 334,
                // 333 and 333.
                const std::uint64_t part = i == 0 ? t.outcome->bytes_after - share * (t.addresses.size() - 1) : share;
                figures->put_int(refhost::dotted(t.addresses[i]), static_cast<std::int64_t>(part));
            }
        }
    }
    const bool wrong = plan.end == end_kind::wrong_cid;
    const std::string cid = wrong ? wrong_cid_of(plan.cid) : plan.cid;
    set_host_figures(at);
    const bool undelivered = plan.mistake == mistake::send_returns_early;
    // Drop mode lasts only for this call; the next line restores delivery.
    if (undelivered) m_host->events().sending = refhost::asyn_event_service::send_mode::drop;
    const HRESULT hr = m_quorrin->UnregisterTask(plan.id, static_cast<std::uint32_t>(cid.size()),
                                                 reinterpret_cast<const std::uint8_t*>(cid.data()), bytes,
                                                 figures ? figures.get() : nullptr, plan.reason);
    m_host->events().sending = refhost::asyn_event_service::send_mode::deliver;
    deliver();
    if (undelivered) {
        event(who(t) + ": UnregisterTask, SendAsynMessage returned without delivering the finish message -> " +
              hr_text(hr));
        set_state(t, task_state::stopped);
        t.outcome->result = verdict::not_delivered;
        t.outcome->detail = "the finish message was not delivered";
        if (hr != E_FAIL) fail("UnregisterTask of " + who(t) + " without its finish message returned " + hr_text(hr));
        return;
    }
    take_reports(&t);
    event(who(t) + ": UnregisterTask" + (wrong ? " with a wrong cid" : "") + ", reason " + std::to_string(plan.reason) +
          " -> " + hr_text(hr) + (t.outcome->report >= 0 ? ", report submitted" : ""));

    // Used only in the too-short message.
    const std::uint64_t dt = m_s.quorrin_value("dt_duration", 15000, 0);
    const std::string ran = std::to_string(t.outcome->ms_after / 1000) + " s after the click";
    if (wrong) {
        set_state(t, task_state::stopped);
        t.outcome->result = verdict::wrong_cid;
        t.outcome->detail = "UnregisterTask refused the other cid";
        if (hr != E_FAIL) fail("UnregisterTask of " + who(t) + " with a wrong cid returned " + hr_text(hr));
        return;
    }
    set_state(t, task_state::done);
    // The wrong-cid and undelivered cases returned above, so the branches here decide among
    // finished tasks.
    if (FAILED(hr)) {
        t.outcome->result = verdict::still_open;
        t.outcome->detail = "UnregisterTask returned " + hr_text(hr);
        fail("UnregisterTask of " + who(t) + " failed with " + hr_text(hr));
    } else if (t.outcome->report >= 0) {
        t.outcome->result = verdict::reported;
        t.outcome->detail = ran;
        if (m_o.virtual_time) check_report_times(t, at);
    } else if (!m_s.services.stat_report) {
        t.outcome->result = verdict::no_report;
        t.outcome->detail = "the host has no report service";
    } else {
        t.outcome->result = verdict::too_short;
        t.outcome->detail = ran + "; reports need more than " + std::to_string(dt) + " ms";
    }
}

// Fires the plug-in's timers, delivers what they post, takes reports made by the sweep without
// tying them to a task, and samples the pool.
void session::tick() {
    ++m_r.timer_ticks;
    if (m_o.progress) event("timer tick " + std::to_string(m_r.timer_ticks) + ": the plug-in sweeps stale tasks");
    m_host->events().fire_timers();
    deliver();
    take_reports(nullptr);
    m_r.pool_at_ticks.push_back(pool_now());
    // Advancing by the period rather than from now keeps the ticks on their grid even when one
    // came late.
    if (m_timer_due) *m_timer_due += m_timer_period;
}

// At the end the host asks once more about a task it stopped sampling: a record that is gone
// was swept.
void session::look_again(task_run& t) {
    // Samples again with the last byte count; E_FAIL means the record is gone.
    const HRESULT hr = m_quorrin->UpdateTask(t.plan->id, t.last_bytes);
    deliver();
    const bool gone = hr == E_FAIL;
    if (FAILED(hr) && !gone) fail("UpdateTask of " + who(t) + " returned " + hr_text(hr));
    // These verdicts stand; only the record's fate is appended.
    if (t.outcome->result == verdict::wrong_cid || t.outcome->result == verdict::not_delivered) {
        t.outcome->detail += gone ? "; record swept" : "; record still open";
    } else {
        t.outcome->result = gone ? verdict::swept : verdict::still_open;
        t.outcome->detail = gone ? "dropped by the sweep without a report" : "not swept yet when the session ended";
    }
}

// What a task does next: after its start, its AddOfflineCdnIp call (whether or not the plug-in
// took the task) and its first sample; after a sample, the next one or its end.
void session::plan_calls_after(action done, std::size_t task) {
    const task_run& t = m_tasks[task];
    // The offline call is planned at its own session time, also for tasks the plug-in refused.
    if (done == action::start && t.plan->offline) m_calls.push({t.plan->offline->at_ms, action::offline, task});
    // Only a running task gets its next sample; after an end, a refusal or a drop nothing more is
    // planned.
    if (t.state == task_state::running) m_calls.push({t.plan->start_ms + t.next_offset, action::chain, task});
}

void session::play() {
    // Every start is queued first; the rest is planned as each call completes.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) m_calls.push({m_tasks[i].plan->start_ms, action::start, i});
    while (true) {
        // The next thing to do in the scenario's own order (planned time, then action order),
        // so that every run makes its calls in the same sequence; it waits for its real moment,
        // which in real time may be a few milliseconds later than planned for a task's samples.
        planned_call next{m_end_ms, action::finish, 0};
        // At the same moment a tick sorts before the session end, so a sweep due exactly then
        // still runs.
        if (m_timer_due) next = std::min(next, planned_call{*m_timer_due, action::timer, 0});
        if (!m_calls.empty()) next = std::min(next, m_calls.top());
        // Only start, offline and chain come from m_calls and name a task.
        task_run* task = next.what <= action::chain ? &m_tasks[next.task] : nullptr;
        std::uint64_t due = next.at_ms;
        // Samples and ends wait for chain_due rather than their planned time.
        if (next.what == action::chain) due = task->chain_due(margin_ms());

        const std::uint64_t at = now();
        if (due > at) {
            // Virtual time jumps the session and module clocks straight to the due moment and
            // picks again.
            if (m_o.virtual_time) {
                m_virtual_ms = due;
                refhost::virtual_clock::set(due);
                continue;
            }
            status();
            // Sleeps at most 200 ms, so the status line is redrawn while waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(due - at, 200)));
            continue;
        }
        // Only task calls sit in the queue; the timer advances itself in tick and the end returns.
        if (task) m_calls.pop();
        switch (next.what) {
            case action::start: start(*task); break;
            case action::offline: offline(*task); break;
            case action::chain: chain(*task); break;
            case action::timer: tick(); break;
            case action::finish: return;
        }
        // A start plans the task's offline call and first sample; a sample plans the next one.
        if (next.what == action::start || next.what == action::chain) plan_calls_after(next.what, next.task);
    }
}

// Sets up the module, host and plug-in, plays the scenario, closes the open tasks' outcomes, then
// releases everything and checks the pool and the unload answer. Each early return still stops the
// virtual clock through restore.
void session::run() {
    watch_module_lines();
    // The module object lives for the whole run, so the plug-in and factory are released before it
    // unloads.
    refhost::plugin_module module(m_o.module_path);
    if (!module.loaded()) return fail(module.error());
    if (!module.error().empty()) return fail(m_o.module_path + ": " + module.error());
    event("loaded " + m_o.module_path);
    // The module's clock follows the session's from here to the end of the session.
    struct system_clock_again {
        ~system_clock_again() { refhost::virtual_clock::stop(); }
    } restore;
    if (m_o.virtual_time) {
        const std::string why = refhost::virtual_clock::attach(module.handle());
        if (!why.empty()) return fail("no virtual time: " + why);
        refhost::virtual_clock::start(m_s.virtual_clock.tick_ms, m_s.virtual_clock.unix_time);
        m_r.virtual_time = true;
    }
    const steady::time_point wall_start = steady::now();

    refhost::ledger::instance().clear_errors();
    refhost::reference_host host(m_s.services);
    m_host = &host;
    host.log.enabled = m_o.call_log != nullptr;  // else only contract breaches, kept regardless
    host.log.on_violation = [this](const std::string& what) { fail("the module broke the host contract: " + what); };
    configure_host();
    // With no duration the model has no horizon.
    m_net.emplace(m_s, m_s.duration_ms ? *m_s.duration_ms : kNever);

    {
        com_ptr<IClassFactory> factory;
        HRESULT hr = module.DllGetClassObject(CLSID_DownloadLibPlugin, IID_IClassFactory, factory.put_void());
        if (FAILED(hr) || !factory) return fail("DllGetClassObject returned " + hr_text(hr));
        // The pool is measured before the instance exists, so what is left after its release can
        // be told apart.
        zq_usage before{};
        zq_usage_of(&before);

        com_ptr<IDownloadLibPlugin> plugin;
        hr = factory->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void());
        if (FAILED(hr) || !plugin) return fail("IClassFactory::CreateInstance returned " + hr_text(hr));
        hr = plugin->Initialize(host.provider());
        event("IDownloadLibPlugin::Initialize -> " + hr_text(hr));
        if (FAILED(hr)) {
            fail("IDownloadLibPlugin::Initialize returned " + hr_text(hr));
        } else {
            m_start = steady::now();
            m_started = true;
            // outcome points into m_r.tasks, which run_session sized to the scenario's task count.
            for (std::size_t i = 0; i < m_s.tasks.size(); ++i) {
                m_tasks.push_back(task_run{});
                m_tasks.back().plan = &m_s.tasks[i];
                m_tasks.back().outcome = &m_r.tasks[i];
            }
            // Delivered before m_end_ms is computed, so a timer started here is already counted in
            // planned_end.
            deliver();  // message 0: the plug-in starts its timer
            m_quorrin = static_cast<IQuorrin*>(host.services().registered(IID_IQuorrin));
            if (!m_quorrin) {
                fail("the plug-in registered no IQuorrin with the service provider");
            } else {
                m_end_ms = planned_end();
                m_r.pool_before = pool_now();
                play();
                for (task_run& t : m_tasks) {
                    if (t.state == task_state::stopped) look_again(t);
                    if (t.state == task_state::running) {
                        t.outcome->result = verdict::still_open;
                        t.outcome->detail = "still downloading when the session ended";
                        // Bytes up to the session end, taken as offset 0 when the end came before
                        // the task's start.
                        const std::uint64_t offset = m_end_ms - std::min<std::uint64_t>(m_end_ms, t.plan->start_ms);
                        t.outcome->bytes_after = network::task_bytes(*t.plan, offset) - t.plan->bytes_before;
                        t.outcome->ms_after = now() - t.reg_ms;
                    }
                }
                m_r.session_ms = now();
                m_r.pool_at_end = pool_now();
                check_pool_periods();
                m_r.first_tick = module_tick(0);
                m_r.last_tick = module_tick(m_r.session_ms);
            }
            // Cleared before Uninitialize, after which the plug-in may no longer hold the
            // registration.
            m_quorrin = nullptr;
            hr = plugin->Uninitialize();
            event("IDownloadLibPlugin::Uninitialize -> " + hr_text(hr));
            if (FAILED(hr)) fail("IDownloadLibPlugin::Uninitialize returned " + hr_text(hr));
        }
        plugin.reset();
        zq_usage after{};
        zq_usage_of(&after);
        // Unsigned differences, matching the check below when the pool ends up smaller.
        m_r.pool_left.blocks = after.blocks - before.blocks;
        m_r.pool_left.bytes = after.bytes - before.bytes;
        if (after.blocks != before.blocks) {
            fail(std::to_string(after.blocks - before.blocks) + " block(s) of the pool still in use after the plug-in was released");
        }
        factory.reset();
        // The factory and plug-in are released by now, so anything but S_OK counts as a failure.
        hr = module.DllCanUnloadNow();
        if (hr != S_OK) fail("DllCanUnloadNow answered " + hr_text(hr) + " after everything was released");
    }
    // Reports the plug-in submitted during Uninitialize are still collected.
    take_reports(nullptr);
    if (m_o.call_log) *m_o.call_log = host.log.entries();
    relay_module_lines();
    if (m_module_log_ours) {
        std::remove(m_module_log.c_str());
#ifdef _WIN32
        SetEnvironmentVariableA("QUORRIN_LOG", nullptr);
#endif
    }
    // Problems the host noticed on its own are added as failures.
    for (const std::string& problem : host.problems()) fail(problem);
    m_host = nullptr;
    m_r.wall_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - wall_start).count());
}

}  // namespace

// tasks is sized before the session starts, so the outcome pointers run takes stay valid.
session_result run_session(const scenario& s, const session_options& options) {
    session_result result;
    result.tasks.resize(s.tasks.size());
    session(s, options, result).run();
    return result;
}

}  // namespace sim
