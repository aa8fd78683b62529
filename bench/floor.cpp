/*
 * Makes, directly on the reference host, the host calls behind each benchmarked path, so that what
 * a path costs above them can be told apart. `services` takes every host service once from the
 * provider and releases them all when destroyed; each floor function works only through those
 * pointers and discards what the host reports. `unregister_task` sends one message to a static
 * `finish_sink`, whose `OnMessage` takes the last sample, reads the pings, builds and submits any
 * report, and stops pinging. `build_report` copies a `data_node` tree into new host objects,
 * recursing through `write_entry` and `build_child`. `make_places` and `walk_places` share a
 * separate table of ticks and records that stands for the sweep.
 */
#include "floor.h"

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "quorrin/plugin_interfaces.h"
#include "session.h"

namespace bench::floor {

namespace {

std::uint32_t length_of(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Receives the peer id, as the module's string setter does, on the stack for one call.
class string_receiver final : public IStringSetter {
public:
    // Holds a borrowed pointer: the target string must outlive the receiver, which lives on the
    // caller's stack for one call.
    explicit string_receiver(std::string* out) : m_out(out) {}
    // Answers no interface for any id, and clears the out pointer first.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts no references: the object is owned by its scope, so every `AddRef` and `Release`
    // returns 1.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // A zero length clears the string without reading `chars`, so a null pointer with length 0 is
    // accepted.
    HRESULT STDMETHODCALLTYPE SetString(std::uint32_t length, const char* chars) override {
        if (length) m_out->assign(chars, length); else m_out->clear();
        return S_OK;
    }

private:
    std::string* m_out;
};

class idle_timer final : public IAsynTimerEvents {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Returns at once, so a timer's cost is only the host's delivery of it.
    HRESULT STDMETHODCALLTYPE OnTimer(std::uint32_t) override { return S_OK; }
};

// The message sink of the floor: delivering message 1 makes the finish's host calls.
class finish_sink final : public IAsynMessageEvents {
public:
    // Set by `unregister_task` before each send; the sink is static, so each call overwrites what
    // the last one left.
    const services* host = nullptr;
    IHostData* report_data = nullptr;
    const refhost::data_node* report = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnMessage(std::uint32_t, std::uintptr_t, std::uint32_t) override;
    HRESULT STDMETHODCALLTYPE OnMessageEvent(std::uint32_t, std::uint32_t, std::uint32_t) override { return S_OK; }
};

// The returned object carries one reference, which the caller must release.
IHostData* new_object(const services& host) {
    IHostData* data = nullptr;
    host.provider->CreateObject(&CLSID_HostData, &IID_IHostData, reinterpret_cast<void**>(&data));
    return data;
}

// Declared ahead because `write_entry` and `build_child` call each other for nested nodes.
IHostData* build_child(const services& host, const refhost::data_node& node);

// Chooses the host's put by the variant's alternative: `int64_t` uses `PutInt64`, `string` uses
// `PutString`, a child node is built and put as data, and any other alternative puts null data.
void write_entry(const services& host, IHostData* target, const std::string& key, const refhost::data_value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        target->PutInt64(length_of(key), key.c_str(), *integer);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        target->PutString(length_of(key), key.c_str(), length_of(*text), text->empty() ? "" : text->c_str());
    } else if (const auto* child = std::get_if<refhost::node_ptr>(&value)) {
        IHostData* built = build_child(host, **child);
        target->PutData(length_of(key), key.c_str(), built);
        // Drops the reference `new_object` gave, once `PutData` has been handed the child.
        if (built) built->Release();
    } else {
        target->PutData(length_of(key), key.c_str(), nullptr);
    }
}

IHostData* build_child(const services& host, const refhost::data_node& node) {
    IHostData* data = new_object(host);
    data->PutName(length_of(node.name), node.name.empty() ? "" : node.name.c_str());
    for (const auto& [key, value] : node.entries) write_entry(host, data, key, value);
    return data;
}

// Ignores the message's arguments. The order is the last sample, one `GetPing` per address with
// mode 1, the report when one was given, then `StopAll`.
HRESULT finish_sink::OnMessage(std::uint32_t, std::uintptr_t, std::uint32_t) {
    global_speeds(*host);  // end's last sample, which enters no list
    IPingService* ping = host->ping;
    for (const std::uint32_t address : kAddresses) {
        std::int32_t scratch = -1;
        ping->GetPing(address, 1, &scratch);
    }
    if (report) build_report(*host, report_data, *report);
    ping->StopAll();
    return S_OK;
}

}  // namespace

void global_speeds(const services& host) {
    IPeerNetworkService* peer = host.peer;
    ITransferStatService* transfer = host.transfer;
    std::uint64_t counters[4] = {0, 0, 0, 0};
    peer->GetTransferCounters(&counters[0], &counters[1], &counters[2], &counters[3]);
    void* out = nullptr;
    // Without the totals interface, only the counters are read and no object is created.
    if (FAILED(transfer->QueryInterface(IID_ITransferTotals, &out)) || !out) return;
    auto* totals = static_cast<ITransferTotals*>(out);
    IHostData* figures = new_object(host);
    // Passes the object by address, so `FillTotals` may replace it; only the object left there is
    // read and released.
    totals->FillTotals(&figures);
    std::int64_t total = 0;
    static const char key[] = "total_download_bytes";
    if (figures) {
        // `sizeof key - 1` drops the terminator: 21 - 1 = 20 characters.
        figures->GetInt64(sizeof key - 1, key, &total);
        figures->Release();
    }
    totals->Release();
}

void fill_point(const services& host) {
    std::int32_t count = 0;
    // The lengths match the literals: 3 for `"env"`, 15 for `"user_task_count"`.
    host.settings->GetInt(3, "env", 15, "user_task_count", &count);
    for (const std::uint32_t address : kAddresses) {
        std::int32_t ms = -1;
        host.ping->GetPing(address, 0, &ms);
    }
}

void register_task(const services& host) {
    // `StartPing` must come first, so that `fill_point`'s pings read addresses already started.
    host.ping->StartPing(kAddresses, 3);
    global_speeds(host);
    fill_point(host);
    std::uint32_t speeds[2] = {0, 0};  // a point's g_dl_speed and the g_up_speed after it
    host.transfer->GetDownloadSpeed(speeds);
}

void unregister_task(const services& host, IHostData* report_data, const refhost::data_node* report) {
    // Keeps the report data alive across the send; the matching `Release` follows it.
    if (report_data) report_data->AddRef();  // the finish message's reference
    // Static, so one sink serves every call and its fields point at this call's arguments.
    static finish_sink sink;
    sink.host = &host;
    sink.report_data = report_data;
    sink.report = report;
    host.events->SendAsynMessage(&sink, 1, reinterpret_cast<std::uintptr_t>(&sink), 0);
    if (report_data) report_data->Release();
}

void build_report(const services& host, IHostData* report_data, const refhost::data_node& report) {
    IHostData* out = new_object(host);
    static const char name[] = "Quorrin";
    out->PutName(sizeof name - 1, name);
    IHostData* cdn_copy = nullptr;
    for (const auto& [key, value] : report.entries) {
        // The node's value for this key is ignored: a copy of `report_data`, or an empty object
        // when it is null, is put in its place.
        if (key == "cdn_down_bytes_stat") {
            cdn_copy = new_object(host);
            if (report_data) report_data->CopyTo(cdn_copy);
            out->PutData(length_of(key), key.c_str(), cdn_copy);
        } else if (key == "peerid") {
            std::string peer_id;
            string_receiver receiver(&peer_id);
            host.peer->GetPeerId(&receiver);
            write_entry(host, out, key, value);
        } else if (key == "external_ip") {
            std::uint32_t address = 0;
            host.peer->GetExternalIp(&address);
            write_entry(host, out, key, value);
        } else if (key == "bandwidth") {
            std::int32_t bandwidth = -1;
            // The lengths match the literals: 10 for `"net_detect"`, 9 for `"bandwidth"`.
            host.stat_data->GetInt(10, "net_detect", 9, "bandwidth", &bandwidth);
            write_entry(host, out, key, value);
        } else if (key == "dl_speed_limit") {
            void* limits = nullptr;
            host.provider->GetService(&SID_SpeedLimitService, &limits);
            std::uint32_t limit = 0xFFFFFFFFu;
            static_cast<ISpeedLimitService*>(limits)->GetDownloadLimit(&limit);
            write_entry(host, out, key, value);
            static_cast<ISpeedLimitService*>(limits)->Release();
        } else {
            write_entry(host, out, key, value);
        }
    }
    // Submits under the same 7-character name, then drops the local references to the copy and the
    // root.
    host.reports->SubmitReport(sizeof name - 1, name, out);
    if (cdn_copy) cdn_copy->Release();
    out->Release();
}

IAsynTimerEvents* idle_timer_sink() {
    static idle_timer sink;
    return &sink;
}

// Where the walk hands an overdue place (none is): a call the compiler cannot see through, as the
// sweep's hand-over of a record is, so that the walk stays a loop over the places one by one.
volatile const void* g_overdue = nullptr;
// The volatile store keeps the call and the loop from being removed.
[[gnu::noinline]] void hand_on(const void* record) { g_overdue = record; }

namespace {
// The ticks, and beside them the records' places that an overdue one would hand on.
std::vector<std::uint32_t> g_ticks;
std::vector<const void*> g_records;
// With every tick at `kNow - 1000`, `now - tick` is 1000, below 600000, so no record is ever
// handed on.
constexpr std::uint32_t kNow = 1'000'000, kOverdue = 600'000;
}  // namespace

void make_places(std::size_t records) {
    // Every tick is the same, so a walk never branches differently from one record to the next.
    std::vector<std::uint32_t> ticks(records, kNow - 1'000);
    // Every place is the same address: a record is only ever passed on, never read.
    std::vector<const void*> places(records, &g_ticks);
    // The swaps install the new table; the old one is freed when these locals go out of scope.
    g_ticks.swap(ticks);
    g_records.swap(places);
}

void walk_places() {
    const std::uint32_t now = kNow, overdue = kOverdue;
    const std::uint32_t* const ticks = g_ticks.data();
    const std::size_t count = g_ticks.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The unsigned subtraction means a tick later than `now` would wrap to a large gap and
        // count as overdue.
        if (now - ticks[i] > overdue) hand_on(g_records[i]);
    }
}

namespace {
template <class T>
T* service_of(IHostServiceProvider* provider, const GUID& id) {
    void* out = nullptr;
    // No status is checked: the result is whatever `GetService` left in `out`, null if nothing.
    provider->GetService(&id, &out);
    return static_cast<T*>(out);
}
// A service reached through its service id and then its own interface id, as the module does.
template <class T>
T* queried_service_of(IHostServiceProvider* provider, const GUID& id) {
    // Returns null when there is no service. Otherwise it keeps only the reference that
    // `QueryInterface` gave and drops the service's own.
    IUnknown* service = service_of<IUnknown>(provider, id);
    if (!service) return nullptr;
    void* out = nullptr;
    service->QueryInterface(quorrin::iid_of<T>::value(), &out);
    service->Release();
    return static_cast<T*>(out);
}
template <class T>
void release(T* p) {
    // Skips services that were never obtained.
    if (p) p->Release();
}
}  // namespace

services::services(refhost::reference_host& host) : provider(host.provider()) {
    reports = service_of<IStatReportService>(provider, SID_StatReportService);
    events = service_of<IAsynEventService>(provider, SID_AsynEventService);
    transfer = service_of<ITransferStatService>(provider, SID_TransferStatService);
    peer = queried_service_of<IPeerNetworkService>(provider, SID_PeerNetworkService);
    ping = queried_service_of<IPingService>(provider, SID_PingService);
    settings = service_of<ISettingsService>(provider, SID_SettingsService);
    stat_data = service_of<IStatDataService>(provider, SID_StatDataService);
}

// Releases each service taken in the constructor; null ones are skipped.
services::~services() {
    release(reports);
    release(events);
    release(transfer);
    release(peer);
    release(ping);
    release(settings);
    release(stat_data);
}

}  // namespace bench::floor
