// The statistics object as a sink of the host's event service: message 0 starts the sweep
// timer, message 1 finishes a task, and each timer tick drops the records no sample reached.
#include <memory>
#include <new>

#include "config/stat_config.h"
#include "platform/clock.h"
#include "stat/CQuorrin.h"
#include "stat/engine_guard.h"
#include "support/diagnostics.h"
#include "support/host_services.h"
#include "support/result_macros.h"

namespace quorrin {

HRESULT CQuorrin::UnregisterTask(std::int32_t task_id, std::uint32_t cid_length, const std::uint8_t* cid,
                                 std::uint64_t downloaded, IHostData* report_data, std::int32_t reason) {
    return guarded_call(entry_site("UnregisterTask", task_id), [&] {
        RETURN_IF_FAILED(refuse_if_closed());
        RETURN_REFUSED_IF(E_POINTER, cid == nullptr && cid_length != 0, null_pointer,
                          "refused (E_POINTER): null cid with a length of %u", static_cast<unsigned>(cid_length));
        return unregister_task(task_id, cid_length, cid, downloaded, report_data, reason);
    });
}

HRESULT CQuorrin::unregister_task(std::int32_t task_id, std::uint32_t cid_length, const std::uint8_t* cid,
                                  std::uint64_t downloaded, IHostData* report_data, std::int32_t reason) {
    auto message = std::make_unique<finish_message>();
    message->task_id = task_id;
    message->downloaded = downloaded;
    if (cid_length) message->cid.assign(reinterpret_cast<const char*>(cid), cid_length);
    message->reason = reason;
    if (report_data) {
        report_data->AddRef();
        message->report_data = report_data;
    }
    IAsynEventService* events = GetAsynEventService();
    // Without the event service there is no other thread to get onto: finish right here.
    if (!events) return FinishTask(*message);

    // The one delivery that may finish the task is of this message, on this thread, before
    // SendAsynMessage returns.
    struct withdraw {
        CQuorrin& self;
        ~withdraw() {
            self.m_pendingFinish = nullptr;
            engine_guard::wait_here(false);
        }
    } withdraw_on_exit{*this};
    m_pendingFinish = message.get();
    engine_guard::wait_here(true);
    HRESULT hr;
    {
        QUORRIN_HOST_CALL("IAsynEventService::SendAsynMessage");
        hr = events->SendAsynMessage(message_sink(), kFinishMessage, reinterpret_cast<std::uintptr_t>(message.get()), 0);
    }
    QUORRIN_DIAG(if (m_pendingFinish != nullptr && SUCCEEDED(hr)) {
        diag::tell(diag::code::send_returned_early,
                   "SendAsynMessage returned 0x%08X without delivering message 1: the task is not finished, "
                   "UnregisterTask returns E_FAIL", static_cast<unsigned>(hr));
    });
    // Served (its delivery took it), perhaps early by the host itself: what the finish did, not
    // what a later duplicate delivery made of it. Not served: the task is not finished, whatever
    // the service says.
    if (m_pendingFinish == nullptr) return m_finishResult;
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CQuorrin::OnMessage(std::uint32_t id, std::uintptr_t param, std::uint32_t) {
    switch (id) {
        case kStartTimerMessage: {
            QUORRIN_DIAG(diag::start_message_delivered());
            // Posted, so never delivered again: refused, it would leave the sweep off for good.
            // While a call is in progress, that call starts the timer as it leaves, and the queue
            // holds this object meanwhile; otherwise the timer starts here.
            AddRef();
            if (!engine_guard::enter_or_queue(m_queuedTimerStart)) return S_OK;
            QUORRIN_DIAG(diag::entered(entry_site("OnMessage(0)")));
            const HRESULT hr = com_boundary([&] { return start_timer(); });
            QUORRIN_DIAG(diag::leaving());
            engine_guard::leave();
            Release();
            return hr;
        }
        case kFinishMessage: {
            // Nested in the UnregisterTask that sent it, on its thread, at its first delivery: the
            // designed re-entry. Any other message 1 is refused while a call is in progress, and
            // fails when none is: no UnregisterTask waits for it, and its address is not followed.
            if (!engine_guard::waited_for_here()) {
                return guarded_call(entry_site("OnMessage(1)"), [] {
                    // Served here means no UnregisterTask waits: a stray or late delivery.
                    QUORRIN_DIAG(diag::tell(diag::code::finish_stray,
                                            "refused (E_FAIL): message 1 delivered while no UnregisterTask waits for it "
                                            "(late, stray or after SendAsynMessage returned)"));
                    return E_FAIL;
                });
            }
            const auto* message = reinterpret_cast<const finish_message*>(param);
            if (message == nullptr || message != m_pendingFinish) {
                QUORRIN_DIAG(diag::tell_at(entry_site("OnMessage(1)"),
                                           m_pendingFinish ? diag::code::finish_stray : diag::code::finish_twice,
                                           "refused (RPC_E_CALL_REJECTED): %s",
                                           m_pendingFinish ? "not the message this UnregisterTask sent"
                                                           : "the message was already delivered once"));
                return RPC_E_CALL_REJECTED;
            }
            m_pendingFinish = nullptr;
            QUORRIN_HOST_CALL(nullptr);  // the host calls made inside are the finish's own
            m_finishResult = com_boundary([&] { return FinishTask(*message); });
            return m_finishResult;
        }
        default:
            return guarded_call(entry_site("OnMessage"), [] { return E_FAIL; });
    }
}

HRESULT CQuorrin::start_timer() {
    IAsynEventService* events = GetAsynEventService();
    RETURN_HR_IF(E_UNEXPECTED, events == nullptr || m_closed);
    QUORRIN_HOST_CALL("IAsynEventService::StartTimer");
    return events->StartTimer(timer_sink(), 0, kSweepPeriodMs, 1);
}

// Under the guard, as the call in progress leaves. Shut down meanwhile, the object starts nothing.
void CQuorrin::start_queued_timer(void* self) noexcept {
    auto* stat = static_cast<CQuorrin*>(self);
    QUORRIN_DIAG(diag::entered(entry_site("OnMessage(0)")));
    com_boundary([&] { return stat->start_timer(); });
    QUORRIN_DIAG(diag::leaving());
    stat->Release();
}

HRESULT CQuorrin::OnMessageEvent(std::uint32_t, std::uint32_t, std::uint32_t) {
    return guarded_call(entry_site("OnMessageEvent"), [] { return S_OK; });
}

HRESULT CQuorrin::FinishTask(const finish_message& message) {
    const auto found = m_mapTasks.find(message.task_id);
    RETURN_REFUSED_IF(E_FAIL, found == m_mapTasks.end() || !found->second, untracked_task, kUntrackedTask);
    task_record& record = *found->second;
    RETURN_REFUSED_IF(E_FAIL, record.cid != message.cid, wrong_cid,
                      "refused (E_FAIL): the cid (%u bytes) is not the task's (%u bytes); the task stays",
                      static_cast<unsigned>(message.cid.size()), static_cast<unsigned>(record.cid.size()));

    // All or nothing: out of memory here leaves the task open, and the host may try again.
    // A copy: the task goes once it has ended, and stays as it was if ending it fails.
    running_figures figures = m_mapTasks.figures(found);
    record.end(figures, message.downloaded, static_cast<std::uint32_t>(m_mapTasks.size()), message.reason, m_scratch);
    ReleaseCdnIps(record.cdn_ip_list);
    // From here the record goes whatever happens: its addresses are already released.
    HRESULT result = S_OK;
    try {
        ReportTask(record, message.report_data);
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;  // the report is lost; the task is finished all the same
        QUORRIN_DIAG(diag::tell(diag::code::report_lost, "finished, report lost: out of memory while building it"));
    }
    m_mapTasks.erase(found);
    CheckIdle();
    return result;
}

HRESULT CQuorrin::OnTimer(std::uint32_t) {
    return guarded_call(entry_site("OnTimer"), [&] {
        RETURN_IF_FAILED(refuse_if_closed());
        const std::uint32_t now = platform::tick_count();
        const std::uint32_t overdue = stat_config::instance()->overdue();
        QUORRIN_DIAG(diag::timer_tick(now); for (auto it = m_mapTasks.begin(); it != m_mapTasks.end(); ++it) {
            const std::uint32_t last_tick = m_mapTasks.figures(it).last_tick;
            if (task_record::stale(last_tick, now, overdue)) {
                diag::tell_task(diag::code::swept_overdue, it->first,
                                "swept without a report: last sampled %u ms ago, the limit (Quorrin/overdue) is %u ms",
                                static_cast<unsigned>(now - last_tick), static_cast<unsigned>(overdue));
            }
        });
        m_mapTasks.erase_stale([&](std::uint32_t last_tick) { return task_record::stale(last_tick, now, overdue); },
                               [&](task_record& record) { ReleaseCdnIps(record.cdn_ip_list); });
        CheckIdle();
        return S_OK;
    });
}

}  // namespace quorrin
