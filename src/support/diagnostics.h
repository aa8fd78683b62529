// The checked module's findings: refused calls, breaches of the host contract, settings and task
// fates, each told as one coded line (docs/diagnostics.md). In the release module every macro
// here expands to nothing, so its code and cost do not change.
#pragma once

#include <cstdint>

namespace quorrin {

// Where an engine call came in: its entry point and, where it has one, its task id.
struct entry_site {
#ifdef QUORRIN_CHECKED
    const char* name;
    std::int32_t task_id = 0;
    bool has_task = false;
    constexpr entry_site(const char* entry) noexcept : name(entry) {}
    constexpr entry_site(const char* entry, std::int32_t task) noexcept : name(entry), task_id(task), has_task(true) {}
#else
    constexpr entry_site(const char*) noexcept {}
    constexpr entry_site(const char*, std::int32_t) noexcept {}
#endif
};

#ifdef QUORRIN_CHECKED

namespace diag {

// Stable codes; their text, severity and advice are in diagnostics.cpp and docs/diagnostics.md.
enum class code : std::uint8_t {
    // refused calls
    reentered, overlapped, finish_other_thread, finish_stray, finish_twice, untracked_task, duplicate_task,
    wrong_cid, interval_below_bound, null_pointer, click_type_without_addresses, after_uninitialize,
    second_initialize,
    // breaches of the host contract
    wrong_thread, service_missing, interface_refused, send_returned_early, start_message_late, timer_off_period,
    sample_off_interval, address_unparsed, setter_not_called, setter_kept, stat_object_held,
    // settings
    setting_read, setting_raised,
    // fates
    reported, not_reported_short, swept_overdue, discarded_at_shutdown, report_lost,
    // the summary
    summary,
    count_
};

// Tells one finding. format is printf's; the entry named is the engine call in progress on this
// thread (or the site's). A line that cannot be formatted is dropped.
void tell(code c, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
void tell_task(code c, std::int32_t task_id, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
void tell_at(const entry_site& site, code c, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));

// The engine call that holds the guard on this thread, from entering to leaving. A call served on
// another thread than Initialize's is told (QB01) unless its entry may come on any thread.
void entered(const entry_site& site) noexcept;
void leaving() noexcept;

// Why a call found the guard taken: re-entered on the holder's thread, or overlapping from another.
void refused_busy(const entry_site& site) noexcept;

// The host call the module is making, innermost, so that a re-entry can name it; null for a call
// served nested inside one (message 1 inside SendAsynMessage), until it returns.
class host_call {
public:
    explicit host_call(const char* method) noexcept;
    ~host_call();
    host_call(const host_call&) = delete;
    host_call& operator=(const host_call&) = delete;

private:
    const char* m_outer;
};

// Session bookkeeping: Initialize starts it (and names the engine's thread), the summary ends it.
void session_started() noexcept;
void task_registered() noexcept;
// Message 0: posted (PostAsynMessage succeeded), then delivered.
void start_message_posted() noexcept;
void start_message_delivered() noexcept;
// A task sampled while message 0 was posted and not yet delivered: told once a session.
void task_sampled() noexcept;
void timer_tick(std::uint32_t now) noexcept;
void summary(const entry_site& site) noexcept;

// Where the last lookup of the statistics data service got its value: the host, or the fallback.
enum class lookup_source : std::uint8_t { host, no_service, lookup_failed };
extern lookup_source g_last_lookup;

}  // namespace diag

#define QUORRIN_DIAG(...) \
    do {                  \
        __VA_ARGS__;      \
    } while (false)
#define QUORRIN_DIAG_CAT2(a, b) a##b
#define QUORRIN_DIAG_CAT(a, b) QUORRIN_DIAG_CAT2(a, b)
#define QUORRIN_HOST_CALL(method) const ::quorrin::diag::host_call QUORRIN_DIAG_CAT(quorrin_host_call_, __LINE__)(method)
// One host call named for the length of its expression alone: QUORRIN_HOST_CALLED("I::M", p->M(...)).
#define QUORRIN_HOST_CALLED(method, ...) (::quorrin::diag::host_call(method), __VA_ARGS__)

#else

#define QUORRIN_DIAG(...) \
    do {                  \
    } while (false)
#define QUORRIN_HOST_CALL(method) static_assert(true, "")
#define QUORRIN_HOST_CALLED(method, ...) (__VA_ARGS__)

#endif

// Returns hr when condition holds; the checked module first tells why: the finding's code, then
// printf's format and arguments, which the release module never evaluates.
#define RETURN_REFUSED_IF(hr, condition, finding, ...)                                     \
    do {                                                                                \
        if (condition) {                                                                \
            QUORRIN_DIAG(::quorrin::diag::tell(::quorrin::diag::code::finding, __VA_ARGS__)); \
            return hr;                                                                  \
        }                                                                               \
    } while (false)

}  // namespace quorrin
