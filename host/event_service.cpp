/*
 * Plays the host's asynchronous event service for the harness. It keeps one reference to each
 * timer and each advised message sink, and releases it when the timer is stopped or its single
 * firing ends, when the sink is unadvised, or when the service is destroyed. Posted messages wait
 * in a queue for deliver_posted, or go at once when posts_at_once is set; sent messages are
 * delivered inside the call, and fire_timers runs every timer on demand. Each interface call is
 * scoped by a hooked_call that names it, and each delivery by a module_callback, so the hook sees
 * which host call and which module entry are under way.
 */
#include <algorithm>

#include "quorrin/plugin_interfaces.h"
#include "services.h"

namespace refhost {

asyn_event_service::~asyn_event_service() {
    // Queued messages hold no reference, so only timers and advised sinks are released.
    for (timer& t : m_timers) t.sink->Release();
    for (IAsynMessageEvents* sink : m_sinks) sink->Release();
}

std::size_t asyn_event_service::deliver_posted() {
    std::size_t delivered = 0;
    // Popping before delivering lets a delivery post again: the new message joins the queue and
    // goes in this same loop, which ends only once the queue is empty.
    while (!m_queue.empty()) {
        const message m = m_queue.front();
        m_queue.pop_front();
        m_posted_results.push_back(deliver(m.sink, m.id, m.param, m.extra));
        ++delivered;
    }
    return delivered;
}

HRESULT asyn_event_service::deliver(IAsynMessageEvents* sink, std::uint32_t id, std::uintptr_t param, std::uint32_t extra) {
    const module_callback in_module(m_log->hook);
    return sink->OnMessage(id, param, extra);
}

bool asyn_event_service::holds(const IAsynMessageEvents* sink) const {
    return std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end();
}

bool asyn_event_service::holds(const IAsynTimerEvents* sink) const {
    return std::any_of(m_timers.begin(), m_timers.end(), [sink](const timer& t) { return t.sink == sink; });
}

void asyn_event_service::fire_timers() {
    // A sink may stop its timers from inside OnTimer: walk a copy, holding each sink meanwhile.
    const std::vector<timer> running = m_timers;
    for (const timer& t : running) {
        // Stopped by an earlier tick of this walk: its sink may be gone.
        if (std::none_of(m_timers.begin(), m_timers.end(),
                         [&](const timer& r) { return r.sink == t.sink && r.id == t.id; })) {
            continue;
        }
        // The extra reference keeps the sink alive if OnTimer stops its own timers, which releases
        // the service's reference.
        t.sink->AddRef();
        {
            const module_callback in_module(m_log->hook);
            t.sink->OnTimer(t.id);
        }
        t.sink->Release();
    }
    // Timers with repeat 0 go after the walk, each giving up its reference; period_ms is never
    // consulted, so each call fires every timer once.
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [](timer& t) {
                                      if (t.repeat) return false;
                                      t.sink->Release();
                                      return true;
                                  }),
                   m_timers.end());
}

HRESULT asyn_event_service::StartTimer(IAsynTimerEvents* sink, std::uint32_t timer_id, std::uint32_t period_ms,
                                       std::int32_t repeat) {
    const hooked_call hooked(m_log->hook, "events.StartTimer");
    if (m_log->active()) {
        m_log->add("events.StartTimer " + std::to_string(timer_id) + " " + std::to_string(period_ms) + " " +
                   std::to_string(repeat));
    }
    // Both refusals come before AddRef, so a refused start takes no reference.
    if (!sink) return E_POINTER;
    if (start_timer_fails) return E_FAIL;
    sink->AddRef();
    m_timers.push_back(timer{sink, timer_id, period_ms, repeat});
    return S_OK;
}

HRESULT asyn_event_service::StopTimers(IAsynTimerEvents* sink) {
    const hooked_call hooked(m_log->hook, "events.StopTimers");
    if (m_log->active()) m_log->add("events.StopTimers");
    // Every timer of the sink goes, each with its reference; a sink with none still gets S_OK.
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->sink == sink) {
            it->sink->Release();
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    return S_OK;
}

HRESULT asyn_event_service::AdviseMessages(IAsynMessageEvents* sink) {
    const hooked_call hooked(m_log->hook, "events.AdviseMessages");
    if (m_log->active()) m_log->add("events.AdviseMessages");
    if (!sink) return E_POINTER;
    if (advise_fails) return E_FAIL;
    sink->AddRef();
    // A sink advised twice is listed twice, holding two references, and needs two unadvises.
    m_sinks.push_back(sink);
    return S_OK;
}

HRESULT asyn_event_service::UnadviseMessages(IAsynMessageEvents* sink) {
    const hooked_call hooked(m_log->hook, "events.UnadviseMessages");
    if (m_log->active()) m_log->add("events.UnadviseMessages");
    const auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (found == m_sinks.end()) return E_FAIL;
    m_sinks.erase(found);
    // Messages already queued for the sink are dropped before its reference goes, so none of them
    // reaches it after its release.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [sink](const message& m) { return m.sink == sink; }),
                  m_queue.end());
    sink->Release();
    return S_OK;
}

HRESULT asyn_event_service::PostAsynMessage(IAsynMessageEvents* sink, std::uint32_t id, std::uintptr_t param,
                                            std::uint32_t extra) {
    const hooked_call hooked(m_log->hook, "events.PostAsynMessage");
    if (m_log->active()) m_log->add("events.PostAsynMessage " + std::to_string(id));
    if (!sink) return E_POINTER;
    if (post_fails) return E_FAIL;
    // With posts_at_once the message is delivered inside the post call, and its result is kept
    // alongside those of queued deliveries.
    if (posts_at_once) {
        m_posted_results.push_back(deliver(sink, id, param, extra));
        return S_OK;
    }
    m_queue.push_back(message{sink, id, param, extra});
    return S_OK;
}

HRESULT asyn_event_service::SendAsynMessage(IAsynMessageEvents* sink, std::uint32_t id, std::uintptr_t param,
                                            std::uint32_t extra) {
    // This is recorded before the hook learns of the call and before any check, so even a null or
    // failing send leaves it, and whatever the hook runs can see it.
    m_last_sent = message{sink, id, param, extra};
    const hooked_call hooked(m_log->hook, "events.SendAsynMessage");
    if (m_log->active()) m_log->add("events.SendAsynMessage " + std::to_string(id));
    if (!sink) return E_POINTER;
    if (send_fails) return E_FAIL;
    // drop delivers nothing yet reports success; twice delivers a second time and keeps that
    // result apart, returning the first.
    if (sending == send_mode::drop) return S_OK;
    const HRESULT first = deliver(sink, id, param, extra);
    if (sending == send_mode::twice) m_second_result = deliver(sink, id, param, extra);
    return first;
}

}  // namespace refhost
