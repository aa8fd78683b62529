/*
 * The statistics object the host registers. It tracks tasks by id, samples the bytes each one has
 * downloaded, reference-counts the CDN addresses shared across tasks and keeps the ping service
 * watching all of them. Register has to run once after construction: it reads the sample interval
 * that RegisterTask hands out, advises the message sink and posts the start-timer message. Each
 * host entry runs under guarded_call and is refused once Close has run. Close stops the timers and
 * messages and drops open tasks without a report. Address counts rise through AddCdnIps and fall
 * through ReleaseCdnIps, and CheckIdle clears them once no task is left.
 */
#include "stat/CQuorrin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/stat_config.h"
#include "platform/clock.h"
#include "report/task_report.h"
#include "report/vq_data.h"
#include "stat/engine_guard.h"
#include "support/host_services.h"
#include "support/diagnostics.h"
#include "support/result_macros.h"
#include "support/text.h"

namespace quorrin {

namespace {

byte_string bytes_of(const std::uint8_t* p, std::uint32_t length) {
    // A length of 0 never reads p, so a null pointer with length 0, which register_task lets
    // through, gives an empty string.
    return length ? byte_string(reinterpret_cast<const char*>(p), length) : byte_string();
}

#ifdef QUORRIN_CHECKED
// A sample far from the interval RegisterTask handed back: under half of it, or over twice.
void check_sample_interval(std::int32_t task_id, std::uint32_t last_tick, std::int32_t interval) {
    diag::task_sampled();
    // Unsigned subtraction stays right across the tick counter's wrap: last 4294967000 and now 704
    // give a gap of 1000.
    const std::uint32_t gap = platform::tick_count() - last_tick;
    const auto wanted = static_cast<std::uint32_t>(interval);
    // With an interval of 1000 ms, gaps of 500 to 2001 ms pass quietly; 499 (below 500) or 2002
    // (1001 > 1000) is reported.
    if (gap < wanted / 2 || gap / 2 > wanted) {
        diag::tell_task(diag::code::sample_off_interval, task_id, "sampled %u ms after its last sample; the interval is %u ms",
                        static_cast<unsigned>(gap), static_cast<unsigned>(wanted));
    }
}
#endif

}  // namespace

// Entries are stepped through as raw bytes, sizeof(cdn_ip_entry) apart, and the length is copied
// out, so the host's array needs no alignment. A repeated address is inserted again into the same
// set, so it counts once for the task.
void parse_cdn_ips(const cdn_ip_array& array, cdn_ip_set& out) {
    // One block the size of the usual list, rather than one a doubling; a count past it (which a
    // hostile host may claim) grows as the addresses come.
    constexpr std::uint32_t kReservedAddresses = 16;
    // A claimed count of 1000000 still reserves room for only 16 addresses.
    out.reserve(std::min(array.count, kReservedAddresses));
    const auto* first = reinterpret_cast<const unsigned char*>(array.entries);
    for (std::uint32_t i = 0; i < array.count; ++i) {
        const unsigned char* entry = first + static_cast<std::size_t>(i) * sizeof(cdn_ip_entry);
        std::uint32_t length = 0;
        std::memcpy(&length, entry + offsetof(cdn_ip_entry, length), sizeof length);
        // A count above the entry's 20 characters reads only those 20.
        if (length > sizeof(cdn_ip_entry::chars)) length = sizeof(cdn_ip_entry::chars);
        // Text that is no IPv4 address parses as 0xFFFFFFFF, so every unparsed entry of a task
        // becomes one and the same address.
        const std::uint32_t address = parse_ipv4_chars(reinterpret_cast<const char*>(entry), length);
        QUORRIN_DIAG(if (address == 0xFFFFFFFFu && (length != 15 || std::memcmp(entry, "255.255.255.255", 15) != 0)) {
            diag::tell(diag::code::address_unparsed,
                       "CDN address entry %u of %u (%u characters) is no IPv4 text; it counts as 255.255.255.255",
                       static_cast<unsigned>(i), static_cast<unsigned>(array.count), static_cast<unsigned>(length));
        });
        out.insert(address);
    }
}

CQuorrin::CQuorrin() : CUnknownSingleThread("CQuorrin") {}

// Close runs at most once, guarded by m_closed, so an explicit Close followed by destruction stops
// the timers only once.
CQuorrin::~CQuorrin() { Close(); }

void CQuorrin::Close() {
    if (m_closed) return;
    m_closed = true;
    // Without an event service there were no timers or sink to withdraw.
    if (IAsynEventService* events = GetAsynEventService()) {
        QUORRIN_HOST_CALLED("IAsynEventService::StopTimers", events->StopTimers(timer_sink()));
        QUORRIN_HOST_CALLED("IAsynEventService::UnadviseMessages", events->UnadviseMessages(message_sink()));
    }
    QUORRIN_DIAG(for (const auto& [id, record] : m_mapTasks) {
        diag::tell_task(diag::code::discarded_at_shutdown, id, "discarded at shut-down without a report");
    });
    // Open tasks go without a report, lowest task id first.
    m_mapTasks.clear();
    // The counts are dropped without ReleaseCdnIps, so shut-down makes no GetPing calls.
    m_mapCdnIpRefs.clear();
}

HRESULT CQuorrin::Register() {
    // Read once here; register_task refuses every task while this value is below 1000.
    m_dwSampleInterval = static_cast<std::int32_t>(stat_config::instance()->sample_interval());
    IAsynEventService* events = GetAsynEventService();
    // Without an event service no sink is advised and no timer is started.
    RETURN_HR_IF(E_UNEXPECTED, events == nullptr);
    // A sink that the host refused is one it cannot withdraw messages for: post nothing to it.
    RETURN_IF_FAILED(QUORRIN_HOST_CALLED("IAsynEventService::AdviseMessages", events->AdviseMessages(message_sink())));
    // The start message is posted only after the sink was advised.
    const HRESULT hr = QUORRIN_HOST_CALLED("IAsynEventService::PostAsynMessage",
                                          events->PostAsynMessage(message_sink(), kStartTimerMessage, 0, 0));
    QUORRIN_DIAG(if (SUCCEEDED(hr)) diag::start_message_posted());
    return hr;
}

HRESULT CQuorrin::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    if (iid == IID_IQuorrin) {
        *out = static_cast<IQuorrin*>(this);
    } else if (iid == IID_IAsynTimerEvents) {
        *out = static_cast<IAsynTimerEvents*>(this);
    } else if (iid == IID_IAsynMessageEvents || iid == IID_IUnknown) {
        *out = static_cast<IAsynMessageEvents*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CQuorrin::RegisterTask(std::int32_t task_id, std::int32_t task_type, std::int32_t click_type,
                               std::uint32_t cid_length, const std::uint8_t* cid, std::uint64_t file_size,
                               std::uint32_t gcid_length, const std::uint8_t* gcid, std::uint32_t time_before_ms,
                               std::uint64_t bytes_before, const cdn_ip_array* cdn_ips, std::int32_t* interval_out,
                               IHostData* task_data) {
    return guarded_call(entry_site("RegisterTask", task_id), [&] {
        // Checked before anything else, so a closed object touches neither the task table nor the
        // host's pointers.
        RETURN_IF_FAILED(refuse_if_closed());
        const HRESULT hr = register_task(task_id, task_type, click_type, cid_length, cid, file_size, gcid_length,
                                         gcid, time_before_ms, bytes_before, cdn_ips, interval_out, task_data);
        // Only a full success counts as a registration for the diagnostics.
        QUORRIN_DIAG(if (hr == S_OK) diag::task_registered());
        return hr;
    });
}

HRESULT CQuorrin::register_task(std::int32_t task_id, std::int32_t task_type, std::int32_t click_type,
                                std::uint32_t cid_length, const std::uint8_t* cid, std::uint64_t file_size,
                                std::uint32_t gcid_length, const std::uint8_t* gcid, std::uint32_t time_before_ms,
                                std::uint64_t bytes_before, const cdn_ip_array* cdn_ips, std::int32_t* interval_out,
                                IHostData* task_data) {
    // A negative interval is below 1000 as well, so it is refused too.
    RETURN_REFUSED_IF(E_FAIL, m_dwSampleInterval < 1000, interval_below_bound,
                      "refused (E_FAIL): the configured sample interval %u ms is not in 1000..2147483647",
                      static_cast<unsigned>(m_dwSampleInterval));
    RETURN_REFUSED_IF(E_POINTER, interval_out == nullptr, null_pointer, "refused (E_POINTER): null interval out pointer");
    *interval_out = m_dwSampleInterval;
    // Click type 1 needs at least one address.
    RETURN_REFUSED_IF(E_FAIL, click_type == 1 && (cdn_ips == nullptr || cdn_ips->count == 0),
                      click_type_without_addresses, "refused (E_FAIL): click type 1 with %s",
                      cdn_ips ? "0 addresses" : "a null address array");
    RETURN_REFUSED_IF(E_FAIL, m_mapTasks.count(task_id) != 0, duplicate_task,
                      "refused (E_FAIL): the task id is already tracked");
    // Only now the pointers that the steps below read through.
    RETURN_REFUSED_IF(E_POINTER, cid == nullptr && cid_length != 0, null_pointer,
                      "refused (E_POINTER): null cid with a length of %u", static_cast<unsigned>(cid_length));
    RETURN_REFUSED_IF(E_POINTER, gcid == nullptr && gcid_length != 0, null_pointer,
                      "refused (E_POINTER): null gcid with a length of %u", static_cast<unsigned>(gcid_length));
    RETURN_REFUSED_IF(E_POINTER, cdn_ips != nullptr && cdn_ips->count != 0 && cdn_ips->entries == nullptr, null_pointer,
                      "refused (E_POINTER): null address entries with a count of %u",
                      static_cast<unsigned>(cdn_ips ? cdn_ips->count : 0));

    // Everything that can fail for want of memory happens before the host sees a change: the
    // record and the table's room for it are made here, and the record goes in at the end.
    task_table::pending spare = m_mapTasks.make(task_id);
    task_record& record = spare.record();
    record.task_type = task_type;
    record.click_type = click_type;
    record.cid = bytes_of(cid, cid_length);
    record.filesize = file_size;
    record.gcid = bytes_of(gcid, gcid_length);
    if (cdn_ips) parse_cdn_ips(*cdn_ips, record.cdn_ip_list);
    // Room for the click's pings, so that beginning the record needs no block of the pool.
    m_scratch.reserve(record.cdn_ip_list.size());

    // AddCdnIps changes the counts wholly or not at all, so a throw from it needs no undo here.
    // Its false result, given when there is no ping service, is not checked.
    AddCdnIps(record.cdn_ip_list);
    try {
        if (click_type == 0) {
            // Only click type 0 reads the offline URL; a host object without one leaves it empty.
            vq_data task(task_data);
            record.offline_url = task.get_string("offline_url", std::string_view());
        }
        // The size passed excludes this task: with 2 tasks tracked it is 2.
        record.begin(spare.figures(), bytes_before, time_before_ms, static_cast<std::uint32_t>(m_mapTasks.size()),
                     m_scratch);
    } catch (...) {
        // Only the runtime heap can still fail here (the offline URL): withdraw the addresses.
        ReleaseCdnIps(record.cdn_ip_list);
        throw;
    }
    m_mapTasks.insert(std::move(spare));
    return S_OK;
}

HRESULT CQuorrin::UpdateTask(std::int32_t task_id, std::uint64_t downloaded) {
    return guarded_call(entry_site("UpdateTask", task_id), [&] {
        RETURN_IF_FAILED(refuse_if_closed());
        // An unknown id is refused with E_FAIL and samples nothing.
        const auto found = m_mapTasks.find(task_id);
        RETURN_REFUSED_IF(E_FAIL, found == m_mapTasks.end(), untracked_task, kUntrackedTask);
        QUORRIN_DIAG(check_sample_interval(task_id, m_mapTasks.figures(found).last_tick, m_dwSampleInterval));
        // The tick is taken now, not when the host measured the figure.
        m_mapTasks.sample(found, platform::tick_count(), downloaded, static_cast<std::uint16_t>(m_mapTasks.size()),
                          m_scratch);
        return S_OK;
    });
}

HRESULT CQuorrin::AddOfflineCdnIp(std::uint32_t url_length, const char* url, std::uint32_t address) {
    return guarded_call(entry_site("AddOfflineCdnIp"), [&] {
        RETURN_IF_FAILED(refuse_if_closed());
        RETURN_REFUSED_IF(E_POINTER, url == nullptr && url_length != 0, null_pointer,
                          "refused (E_POINTER): null URL with a length of %u", static_cast<unsigned>(url_length));
        // A null URL of length 0 gives an empty view, which matches a record whose offline URL is
        // empty.
        const std::string_view wanted = url_length ? std::string_view(url, url_length) : std::string_view();
        for (const auto& [id, record] : m_mapTasks) {
            // Only a click type 0 record that has no address yet and whose URL matches takes the
            // address; the table runs from the lowest task id, so the first such record is taken
            // and the rest are untouched. With no match the call still returns S_OK.
            if (record->click_type != 0 || !record->cdn_ip_list.empty() || record->offline_url != wanted) continue;
            // Inserted first, because AddCdnIps counts the record's whole list.
            record->cdn_ip_list.insert(address);
            try {
                AddCdnIps(record->cdn_ip_list);
            } catch (...) {
                // Uncounted, the address would take another record's count when this record goes.
                record->cdn_ip_list.erase(address);
                throw;
            }
            break;
        }
        return S_OK;
    });
}

// Example: counts {A:1} and list {A, B} give fresh {B:1}; A rises to 2; the merge makes {A:2,
// B:1}; StartPing receives [A, B], every watched address. When every address is already counted,
// only the increments happen and StartPing is not called. Without a ping service it returns false
// and no count changes.
bool CQuorrin::AddCdnIps(const cdn_ip_set& list) {
    IPingService* ping = GetPingService();
    if (!ping) return false;
    if (list.empty()) return true;
    // New entries and the array for the ping service are made first; after that nothing below
    // allocates, so the counts change wholly or not at all.
    address_counts fresh;
    for (const std::uint32_t address : list) {
        // Fresh entries start at 1 and are not yet in the table, so the increment loop below skips
        // them.
        if (m_mapCdnIpRefs.count(address) == 0) fresh.emplace(address, 1);
    }
    std::vector<std::uint32_t> watched;
    // Room for every watched address, taken before any count changes.
    if (!fresh.empty()) watched.reserve(m_mapCdnIpRefs.size() + fresh.size());
    for (const std::uint32_t address : list) {
        const auto found = m_mapCdnIpRefs.find(address);
        if (found != m_mapCdnIpRefs.end()) ++found->second;
    }
    if (fresh.empty()) return true;
    m_mapCdnIpRefs.merge(fresh);
    for (const auto& entry : m_mapCdnIpRefs) watched.push_back(entry.first);
    QUORRIN_HOST_CALL("IPingService::StartPing");
    ping->StartPing(watched.data(), static_cast<std::uint32_t>(watched.size()));
    return true;
}

bool CQuorrin::ReleaseCdnIps(const cdn_ip_set& list) {
    IPingService* ping = GetPingService();
    if (!ping) return false;
    // An address still counted for another task is skipped. One whose count reaches 0, or one that
    // had no entry at all, goes on to GetPing.
    for (const std::uint32_t address : list) {
        const auto found = m_mapCdnIpRefs.find(address);
        if (found != m_mapCdnIpRefs.end()) {
            if (--found->second != 0) continue;
            m_mapCdnIpRefs.erase(found);
        }
        std::int32_t scratch = -1;
        QUORRIN_HOST_CALL("IPingService::GetPing");
        ping->GetPing(address, 1, &scratch);
    }
    return true;
}

// Delegates to report_task, with no change to the table or the counts.
void CQuorrin::ReportTask(task_record& record, IHostData* report_data) { report_task(record, report_data); }

void CQuorrin::CheckIdle() {
    // Acts only once no task is tracked.
    if (!m_mapTasks.empty()) return;
    if (IPingService* ping = GetPingService()) {
        QUORRIN_HOST_CALL("IPingService::StopAll");
        ping->StopAll();
    }
    // The counts start empty again, so the next AddCdnIps treats every address as fresh and calls
    // StartPing.
    m_mapCdnIpRefs.clear();
}

}  // namespace quorrin
