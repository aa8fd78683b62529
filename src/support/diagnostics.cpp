// Compiled into the checked module only. Every line is formatted on the stack: telling never
// allocates, so it cannot fail a call, and a line that does not format is dropped.
#include "support/diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/debug_output.h"
#include "platform/thread.h"

namespace quorrin::diag {

lookup_source g_last_lookup = lookup_source::host;

namespace {

// The underlying values matter twice: kSeverityNames is indexed by them, and of() turns each into
// a bit (breach 1, warning 2, fate 4, note 8), so the names must stay in the same order as the
// enumerators.
enum class severity : std::uint8_t { breach, warning, fate, note };
constexpr const char* kSeverityNames[] = {"breach", "warning", "fate", "note"};

struct code_info {
    const char* id;
    severity level;
    const char* advice;  // what the host should change; "" when nothing
};

// Indexed by a code's value, so the entries must follow the code enumeration's order; the
// static_assert below checks only the count. An empty advice leaves the " -> " part off the line,
// and summary's ranges rely on the codes of one kind lying next to each other.
constexpr code_info kCodes[] = {
    {"QR01", severity::breach, "make no call into the plug-in from inside a host call it is making; call again after it returns"},
    {"QR02", severity::breach, "make every plug-in call on the thread that called Initialize, one at a time"},
    {"QR03", severity::breach, "deliver message 1 on the thread that called SendAsynMessage, before it returns"},
    {"QR04", severity::breach, "deliver message 1 only inside the SendAsynMessage that sent it"},
    {"QR05", severity::breach, "deliver message 1 once"},
    {"QR06", severity::warning, "register the task first; stop sampling a task once it is unregistered or swept"},
    {"QR07", severity::warning, "unregister a task before registering its id again"},
    {"QR08", severity::warning, "unregister with the cid the task was registered with"},
    {"QR09", severity::warning, "set Quorrin/sample_interval to 1000..2147483647 ms"},
    {"QR10", severity::warning, "pass a pointer with every non-zero length, and an out pointer for the interval"},
    {"QR11", severity::warning, "give a click type 1 task its CDN addresses"},
    {"QR12", severity::warning, "make no call after Uninitialize; release the object instead"},
    {"QR13", severity::warning, "initialise one plug-in object at a time; Uninitialize the first"},
    {"QB01", severity::breach, "make every plug-in call and delivery on the thread that called Initialize"},
    {"QB02", severity::warning, "offer the service from GetService"},
    {"QB03", severity::warning, "answer QueryInterface for the service's interface"},
    {"QB04", severity::breach, "deliver message 1 before SendAsynMessage returns, on its thread"},
    {"QB05", severity::breach, "deliver posted messages from the host's loop soon after Initialize"},
    {"QB06", severity::warning, "run the timer at the 15000 ms period that StartTimer asked for"},
    {"QB07", severity::warning, "call UpdateTask every interval that RegisterTask handed back"},
    {"QB08", severity::warning, "pass dotted IPv4 text in each cdn_ip_entry"},
    {"QB09", severity::warning, "call SetString before GetPeerId returns"},
    {"QB10", severity::breach, "keep no reference to the IStringSetter after the call that handed it in"},
    {"QB11", severity::breach, "release every IQuorrin reference before Uninitialize"},
    {"QS01", severity::note, ""},
    {"QS02", severity::warning, "configure a value at or above the bound"},
    {"QF01", severity::fate, ""},
    {"QF02", severity::fate, "a task is reported only when it ran longer than Quorrin/dt_duration"},
    {"QF03", severity::fate, "call UpdateTask every interval until UnregisterTask"},
    {"QF04", severity::fate, "unregister tasks before Uninitialize to have them reported"},
    {"QF05", severity::fate, ""},
    {"QU01", severity::note, ""},
};
static_assert(sizeof kCodes / sizeof kCodes[0] == static_cast<std::size_t>(code::count_), "one entry per code");

// Beyond this many lines of one code, the rest are only counted.
constexpr std::uint32_t kLinesPerCode = 50;

// One counter per code, raised by every tell even once its lines are only counted; summary reads
// these totals and session_started zeroes them.
std::atomic<std::uint32_t> g_counts[static_cast<std::size_t>(code::count_)];
std::atomic<std::uint32_t> g_registered{0};
// Zero outside a session: session_started sets it and summary clears it, and entered makes no
// thread check while it is zero.
std::atomic<platform::thread_id> g_engine_thread{0};
// The thread inside an engine call, zero when none. entered stores it last and with release, after
// the entry name and task, so that refused_busy's acquire load finds the holder's fields.
std::atomic<platform::thread_id> g_holder{0};
std::atomic<const char*> g_holder_entry{nullptr};
std::atomic<std::int32_t> g_holder_task{0};
std::atomic<bool> g_holder_has_task{false};
// Written only by the thread that holds the guard.
std::atomic<const char*> g_host_call{nullptr};
// Together these let task_sampled tell at most once per session, and only when message 0 was
// posted.
std::atomic<bool> g_start_message_posted{false};
std::atomic<bool> g_start_message_seen{false};
// The tick of the last timer call, and whether one has come yet this session; the first tick only
// records its time.
std::atomic<std::uint32_t> g_last_timer_tick{0};
std::atomic<bool> g_timer_ticked{false};

void tell_line(const char* entry, bool has_task, std::int32_t task_id, code c, const char* format,
               va_list args) noexcept {
    const auto index = static_cast<std::size_t>(c);
    // seen is the count before this line, so lines with seen 0 to 50 are written (51 of them), the
    // last carrying the note, and from seen 51 on the code is only counted.
    const std::uint32_t seen = g_counts[index].fetch_add(1, std::memory_order_relaxed);
    if (seen > kLinesPerCode) return;
    const code_info& info = kCodes[index];
    char line[640];
    // snprintf returns the length it wanted, which can exceed the room left; each append checks
    // used first, and the clamp below keeps the end inside the buffer.
    int n = std::snprintf(line, sizeof line, "quorrin %s %s %s", info.id, kSeverityNames[static_cast<int>(info.level)],
                          entry ? entry : "-");
    if (n < 0) return;
    std::size_t used = static_cast<std::size_t>(n);
    if (has_task && used < sizeof line) {
        n = std::snprintf(line + used, sizeof line - used, " task %d", static_cast<int>(task_id));
        if (n < 0) return;
        used += static_cast<std::size_t>(n);
    }
    // Needs two bytes for ": " and at least one for vsnprintf's terminator: used at most 637
    // writes ':' at 637, ' ' at 638, and vsnprintf gets one byte.
    if (used < sizeof line - 2) {
        line[used++] = ':';
        line[used++] = ' ';
        n = std::vsnprintf(line + used, sizeof line - used, format, args);
        if (n < 0) return;
        used += static_cast<std::size_t>(n);
    }
    if (*info.advice && used < sizeof line) {
        n = std::snprintf(line + used, sizeof line - used, " -> %s", info.advice);
        if (n < 0) return;
        used += static_cast<std::size_t>(n);
    }
    if (seen == kLinesPerCode && used < sizeof line) {
        n = std::snprintf(line + used, sizeof line - used, " (further %s lines are only counted)", info.id);
        if (n < 0) return;
        used += static_cast<std::size_t>(n);
    }
    // Cut short to leave room for the end of the line.
    if (used > sizeof line - 2) used = sizeof line - 2;
    line[used++] = '\n';
    line[used] = '\0';
    // Both sinks get the same text; the length passed excludes the terminator.
    platform::debug_output(line);
    platform::append_to_named_file("QUORRIN_LOG", line, used);
    // Only breach-level codes stop in the debugger, and only when that environment flag is set.
    if (info.level == severity::breach && platform::environment_flag("QUORRIN_BREAK")) {
        platform::break_into_debugger();
    }
}

// Which thread each delivery may come on (docs/host-integration.md, section 5): message 0 and the
// last Release on any; message 1 on the thread that sent it, which QR03 tells; every other call
// and delivery on Initialize's thread.
bool bound_to_engine_thread(const char* entry) noexcept {
    // Matched by exact text against the entry name; any other name, or an unknown one, is held to
    // Initialize's thread.
    for (const char* free : {"OnMessage(0)", "OnMessage(1)", "Release"}) {
        if (std::strcmp(entry, free) == 0) return false;
    }
    return true;
}

// The engine call in progress on this thread, if it holds the guard.
const char* own_entry(bool& has_task, std::int32_t& task_id) noexcept {
    // task_id is left untouched when this thread holds no call, so callers initialise it.
    has_task = false;
    if (g_holder.load(std::memory_order_relaxed) != platform::current_thread()) return nullptr;
    has_task = g_holder_has_task.load(std::memory_order_relaxed);
    task_id = g_holder_task.load(std::memory_order_relaxed);
    return g_holder_entry.load(std::memory_order_relaxed);
}

std::uint32_t count_of(code c) { return g_counts[static_cast<std::size_t>(c)].load(std::memory_order_relaxed); }

constexpr unsigned of(severity level) { return 1u << static_cast<unsigned>(level); }

// Appends " id=count" for each code in [first, last] of the severities (a mask of of()) seen at
// least once; "none" when none was.
void append_counts(char* text, std::size_t size, code first, code last, unsigned levels) noexcept {
    // Appends after the text already there; once snprintf truncates, used reaches size and every
    // later code is skipped.
    std::size_t used = std::strlen(text);
    bool any = false;
    for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
        const std::uint32_t n = g_counts[i].load(std::memory_order_relaxed);
        if (n == 0 || (of(kCodes[i].level) & levels) == 0 || used >= size) continue;
        const int w = std::snprintf(text + used, size - used, " %s=%u", kCodes[i].id, static_cast<unsigned>(n));
        if (w < 0) return;
        used += static_cast<std::size_t>(w);
        any = true;
    }
    if (!any && used < size) std::snprintf(text + used, size - used, " none");
}

}  // namespace

// Takes the entry and task of the engine call this thread is in; from any other thread the line
// shows "-" and no task.
void tell(code c, const char* format, ...) noexcept {
    bool has_task;
    std::int32_t task_id = 0;
    const char* entry = own_entry(has_task, task_id);
    va_list args;
    va_start(args, format);
    tell_line(entry, has_task, task_id, c, format, args);
    va_end(args);
}

// The task shown is always the one passed; only the entry name comes from the call in progress.
void tell_task(code c, std::int32_t task_id, const char* format, ...) noexcept {
    bool has_task;
    std::int32_t ignored = 0;
    const char* entry = own_entry(has_task, ignored);
    va_list args;
    va_start(args, format);
    tell_line(entry, true, task_id, c, format, args);
    va_end(args);
}

// For callers that know the site themselves, such as a refused call whose thread does not hold the
// guard.
void tell_at(const entry_site& site, code c, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    tell_line(site.name, site.has_task, site.task_id, c, format, args);
    va_end(args);
}

// The host-call name is cleared before the holder is published, so a re-entry told later names
// only calls this entry made.
void entered(const entry_site& site) noexcept {
    const platform::thread_id self = platform::current_thread();
    g_holder_entry.store(site.name, std::memory_order_relaxed);
    g_holder_task.store(site.task_id, std::memory_order_relaxed);
    g_holder_has_task.store(site.has_task, std::memory_order_relaxed);
    g_host_call.store(nullptr, std::memory_order_relaxed);
    g_holder.store(self, std::memory_order_release);
    const platform::thread_id engine = g_engine_thread.load(std::memory_order_relaxed);
    // No check before session_started has recorded Initialize's thread, nor for the entries that
    // may come on any thread.
    if (engine != 0 && engine != self && bound_to_engine_thread(site.name)) {
        tell(code::wrong_thread, "called on thread %lu, Initialize was called on thread %lu",
             static_cast<unsigned long>(self), static_cast<unsigned long>(engine));
    }
}

void leaving() noexcept {
    // The holder goes first, so that own_entry on any thread stops reading the entry fields before
    // they are cleared.
    g_holder.store(0, std::memory_order_release);
    g_holder_entry.store(nullptr, std::memory_order_relaxed);
    g_host_call.store(nullptr, std::memory_order_relaxed);
}

// Three cases: the holder's own thread means a re-entry from inside a host call; message 1 from
// another thread means the sender waits for it elsewhere; anything else overlapped a call in
// progress.
void refused_busy(const entry_site& site) noexcept {
    const platform::thread_id self = platform::current_thread();
    const platform::thread_id holder = g_holder.load(std::memory_order_acquire);
    const char* holder_entry = g_holder_entry.load(std::memory_order_relaxed);
    if (holder == self) {
        const char* method = g_host_call.load(std::memory_order_relaxed);
        tell_at(site, code::reentered, "refused (RPC_E_CALL_REJECTED): re-entered from inside %s, made by %s",
                method ? method : "a host call", holder_entry ? holder_entry : "the call in progress");
    } else if (std::strcmp(site.name, "OnMessage(1)") == 0) {
        tell_at(site, code::finish_other_thread,
                "refused (RPC_E_CALL_REJECTED): message 1 came on thread %lu; %s waits for it on thread %lu",
                static_cast<unsigned long>(self), holder_entry ? holder_entry : "the call in progress",
                static_cast<unsigned long>(holder));
    } else {
        tell_at(site, code::overlapped,
                "refused (RPC_E_CALL_REJECTED): %s is in progress on thread %lu, this call came on thread %lu",
                holder_entry ? holder_entry : "another call", static_cast<unsigned long>(holder),
                static_cast<unsigned long>(self));
    }
}

// Saves the enclosing host call's name and puts it back in the destructor, so nested host calls
// unwind to the right name.
host_call::host_call(const char* method) noexcept : m_outer(g_host_call.load(std::memory_order_relaxed)) {
    g_host_call.store(method, std::memory_order_relaxed);
}

host_call::~host_call() { g_host_call.store(m_outer, std::memory_order_relaxed); }

// g_last_timer_tick is not reset: clearing g_timer_ticked makes the first tick of the session only
// record its time.
void session_started() noexcept {
    for (auto& count : g_counts) count.store(0, std::memory_order_relaxed);
    g_registered.store(0, std::memory_order_relaxed);
    g_start_message_posted.store(false, std::memory_order_relaxed);
    g_start_message_seen.store(false, std::memory_order_relaxed);
    g_timer_ticked.store(false, std::memory_order_relaxed);
    g_engine_thread.store(platform::current_thread(), std::memory_order_relaxed);
}

void task_registered() noexcept { g_registered.fetch_add(1, std::memory_order_relaxed); }

void start_message_posted() noexcept { g_start_message_posted.store(true, std::memory_order_relaxed); }

void start_message_delivered() noexcept { g_start_message_seen.store(true, std::memory_order_relaxed); }

// Without a posted message 0 (no event service, a refused post) there is nothing to deliver.
void task_sampled() noexcept {
    if (!g_start_message_posted.load(std::memory_order_relaxed)) return;
    // The exchange makes only the first sample after the post tell; every later one finds the flag
    // already set.
    if (g_start_message_seen.exchange(true, std::memory_order_relaxed)) return;
    tell(code::start_message_late, "a task was sampled while message 0, posted at Initialize, was not yet delivered: "
                                   "no sweep timer runs yet");
}

void timer_tick(std::uint32_t now) noexcept {
    const std::uint32_t last = g_last_timer_tick.exchange(now, std::memory_order_relaxed);
    if (!g_timer_ticked.exchange(true, std::memory_order_relaxed)) return;
    // Unsigned, so a tick counter that wrapped still gives the true gap. Gaps of 7500 to 30000 ms
    // pass: last 1000 and now 20000 gives 19000, no line; a gap of 40000 tells.
    const std::uint32_t gap = now - last;
    if (gap < 15000 / 2 || gap > 15000 * 2) {
        tell(code::timer_off_period, "timer ticked %u ms after the last tick; asked for 15000 ms",
             static_cast<unsigned>(gap));
    }
}

void summary(const entry_site& site) noexcept {
    char tasks[200];
    // Counts come from g_counts, so they include lines that were only counted; the not-reported
    // figure is the sum of the four codes listed after it, and text beyond 200 bytes is cut off.
    std::snprintf(tasks, sizeof tasks,
                  "tasks registered %u, reported %u, not reported %u (ran too short %u, swept overdue %u, "
                  "discarded at shut-down %u, report lost %u)",
                  static_cast<unsigned>(g_registered.load(std::memory_order_relaxed)),
                  static_cast<unsigned>(count_of(code::reported)),
                  static_cast<unsigned>(count_of(code::not_reported_short) + count_of(code::swept_overdue) +
                                        count_of(code::discarded_at_shutdown) + count_of(code::report_lost)),
                  static_cast<unsigned>(count_of(code::not_reported_short)),
                  static_cast<unsigned>(count_of(code::swept_overdue)),
                  static_cast<unsigned>(count_of(code::discarded_at_shutdown)),
                  static_cast<unsigned>(count_of(code::report_lost)));
    char refused[300] = "refused calls:";
    // Refused calls count breaches and warnings among the codes from reentered to
    // second_initialize; the two lists below count their own severity over wider ranges, so one
    // code may appear in more than one list.
    append_counts(refused, sizeof refused, code::reentered, code::second_initialize,
                  of(severity::breach) | of(severity::warning));
    char breaches[300] = "breaches:";
    append_counts(breaches, sizeof breaches, code::wrong_thread, code::stat_object_held, of(severity::breach));
    char warnings[300] = "warnings:";
    append_counts(warnings, sizeof warnings, code::wrong_thread, code::setting_raised, of(severity::warning));
    tell_at(site, code::summary, "%s; %s; %s; %s", tasks, refused, breaches, warnings);
    // Ends the session's thread checks until the next session_started.
    g_engine_thread.store(0, std::memory_order_relaxed);
}

}  // namespace quorrin::diag
