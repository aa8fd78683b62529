// A host built as Visual Studio builds one: Microsoft's ABI and C runtime (ucrtbase, vcruntime140),
// no C++ standard library, the SDK headers alone. It loads the module from a subfolder, runs a
// reported and an unreported task, checks the report, shuts down and unloads; so the module's
// vtables, calling conventions and layouts (cdn_ip_array, 64-bit arguments, byte strings) are
// what such a host expects. Usage: msvc-host <folder\quorrin.dll>; exit status 0 when all held.
#include <quorrin/exports.h>
#include <quorrin/host_services.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Counts each failed EXPECT. start turns a nonzero count into exit status 1, so one failure does
// not stop the checks that follow.
int g_failures = 0;
void fail(int line, const char* what) {
    printf("tests/msvc-host/main.cpp(%d): failed: %s\n", line, what);
    ++g_failures;
}
// Evaluates the condition once. When it is false, it prints the condition's own text with the line
// of that EXPECT and carries on rather than aborting.
#define EXPECT(condition) ((condition) ? (void)0 : fail(__LINE__, #condition))

std::uint32_t length_of(const char* text) { return static_cast<std::uint32_t>(strlen(text)); }
// A byte string as it crosses the boundary, a length and characters, against text.
bool is(std::uint32_t length, const char* chars, const char* text) {
    // Lengths are compared first, so a prefix never matches: length 3 with "Quo" against "Quorrin"
    // fails on 3 against 7 before memcmp runs.
    return length == length_of(text) && memcmp(chars, text, length) == 0;
}

// A host data object: a name and up to 24 entries in the order their keys were first written.
class data final : public IHostData {
public:
    // Says which of value, text or child holds an entry's content; the other two fields are not
    // used for that entry.
    enum kind { integer, bytes, object };
    struct entry {
        char key[32];
        kind type;
        std::int64_t value;
        // Text is kept NUL-terminated, so copy accepts at most 63 bytes here.
        char text[64];
        IHostData* child;  // a counted reference, or null
    };
    // Counts the data objects alive. run expects it back at zero once the module has released
    // everything it was handed.
    static int live;

    static data* create() { return new data; }
    // HEAP_ZERO_MEMORY is what starts count at zero and every entry's child at null, since the
    // constructor sets only refs. Being noexcept, a null result skips the constructor instead of
    // throwing.
    static void* operator new(size_t size) noexcept { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }
    static void operator delete(void* block) { HeapFree(GetProcessHeap(), 0, block); }

    // Looks keys up as NUL-terminated text for the checks, whereas lookup takes the
    // length-and-bytes form the module passes.
    const entry* find(const char* key) const {
        for (int i = 0; i < count; ++i)
            if (strcmp(entries[i].key, key) == 0) return &entries[i];
        return nullptr;
    }
    std::int64_t integer_of(const char* key) const {
        const entry* e = find(key);
        // -1 stands for a missing key or one of another kind, so a check against a non-negative
        // number fails in either case.
        return e && e->type == integer ? e->value : -1;
    }
    const char* text_of(const char* key) const {
        const entry* e = find(key);
        // "(none)" equals no expected text, including the empty gcid, so a missing string fails
        // its strcmp.
        return e && e->type == bytes ? e->text : "(none)";
    }
    const data* child_of(const char* key) const {
        const entry* e = find(key);
        // Gives null for a missing or non-object entry, so callers test the result before using
        // it. The cast assumes every child is a data object.
        return e && e->type == object ? static_cast<const data*>(e->child) : nullptr;  // all ours
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // A null out is refused. Otherwise only IUnknown and IHostData are answered, both at this
        // object's address since data has a single base.
        if (!out) return E_POINTER;
        *out = iid == __uuidof(IUnknown) || iid == __uuidof(IHostData) ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Deletes when the count drops to zero. The destructor then releases each child, which
        // frees the tree beneath it.
        if (--refs) return refs;
        delete this;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE PutName(std::uint32_t length, const char* chars) override {
        // A name of 32 bytes or more is refused with E_OUTOFMEMORY before anything is written, so
        // the old name stays.
        return copy(name, sizeof name, length, chars);
    }
    HRESULT STDMETHODCALLTYPE PutInt64(std::uint32_t key_length, const char* key, std::int64_t value) override {
        // slot reuses the entry of an existing key and keeps its first position. Writing a key
        // twice changes its value but not the key order the report check compares.
        entry* e = slot(key_length, key);
        if (!e) return E_OUTOFMEMORY;
        e->type = integer;
        e->value = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInt64(std::uint32_t key_length, const char* key, std::int64_t* value) override {
        const entry* e = lookup(key_length, key);
        // A key holding another kind fails like a missing one, and value is left untouched.
        if (!e || e->type != integer) return E_FAIL;
        *value = e->value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PutString(std::uint32_t key_length, const char* key, std::uint32_t length,
                                        const char* chars) override {
        entry* e = slot(key_length, key);
        if (!e) return E_OUTOFMEMORY;
        e->type = bytes;
        return copy(e->text, sizeof e->text, length, chars);
    }
    HRESULT STDMETHODCALLTYPE GetString(std::uint32_t key_length, const char* key, IStringSetter* receiver) override {
        const entry* e = lookup(key_length, key);
        if (!e || e->type != bytes) return E_FAIL;
        // Passes the stored text's length without its NUL, matching the length-and-bytes form of
        // every other string here.
        return receiver->SetString(length_of(e->text), e->text);
    }
    HRESULT STDMETHODCALLTYPE PutData(std::uint32_t key_length, const char* key, IHostData* child) override {
        entry* e = slot(key_length, key);
        if (!e) return E_OUTOFMEMORY;
        // Takes its own reference, so the caller keeps and must release the one it holds. slot has
        // already released any child the key held before.
        if (child) child->AddRef();
        e->type = object;
        e->child = child;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IHostData* target) override {
        // Rebuilds this object in target through the interface alone, so target may be any
        // IHostData, including one the module made.
        HRESULT hr = target->PutName(length_of(name), name);
        // The loop stops at the first failed put and returns that result, so target can be left
        // partly filled.
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            const entry& e = entries[i];
            const std::uint32_t key_length = length_of(e.key);
            if (e.type == integer) hr = target->PutInt64(key_length, e.key, e.value);
            if (e.type == bytes) hr = target->PutString(key_length, e.key, length_of(e.text), e.text);
            // A null child is copied as a null child rather than skipped, so target gets the same
            // keys in the same order.
            if (e.type == object && !e.child) hr = target->PutData(key_length, e.key, nullptr);
            if (e.type == object && e.child) {
                // Children are copied deeply into fresh data objects. target takes its own
                // reference in PutData, and the Release below drops the one from create.
                data* copy = create();
                hr = e.child->CopyTo(copy);
                if (SUCCEEDED(hr)) hr = target->PutData(key_length, e.key, copy);
                copy->Release();
            }
        }
        return hr;
    }

    char name[32];
    entry entries[24];
    int count;

private:
    // Private so that each object comes from create, on the zeroed heap, and starts with the one
    // reference its caller owns.
    data() : refs(1) { ++live; }
    ~data() {
        // Releases each child reference taken in PutData. Other entries have a null child, because
        // memory starts zeroed and slot clears the child when an entry is reused.
        for (int i = 0; i < count; ++i)
            if (entries[i].child) entries[i].child->Release();
        --live;
    }
    // Byte strings here are short; a longer one is a fault of this test.
    static HRESULT copy(char* to, size_t room, std::uint32_t length, const char* chars) {
        // Room for the NUL is kept: with room 32, a length of 31 fits and 32 is refused.
        if (length >= room) return E_OUTOFMEMORY;
        // A zero length copies nothing, so chars may then be null.
        if (length) memcpy(to, chars, length);
        to[length] = '\0';
        return S_OK;
    }
    entry* lookup(std::uint32_t key_length, const char* key) {
        // Keys match on exact length and bytes, so the module's keys need no terminating NUL.
        for (int i = 0; i < count; ++i)
            if (length_of(entries[i].key) == key_length && memcmp(entries[i].key, key, key_length) == 0) return &entries[i];
        return nullptr;
    }
    entry* slot(std::uint32_t key_length, const char* key) {
        entry* e = lookup(key_length, key);
        if (e) {
            // Rewriting a key drops its old child reference first, so turning an object entry into
            // an integer or a new object leaves no reference behind.
            if (e->child) e->child->Release();
            e->child = nullptr;
            return e;
        }
        // Gives null when all 24 entries are used or the key is 32 bytes or longer; the Put
        // methods report that as E_OUTOFMEMORY. count rises only after the key is copied.
        if (count == 24 || FAILED(copy(entries[count].key, sizeof entries[count].key, key_length, key))) return nullptr;
        return &entries[count++];
    }

    ULONG refs;
};
// A constant initializer, so no constructor has to run for it.
int data::live = 0;

// Every service in one object, its count started by the host's own reference.
class host final : public IHostServiceProvider, public IAsynEventService, public IStatReportService,
                   public ITransferStatService, public ITransferTotals, public IPeerNetworkService,
                   public IPingService, public IStatDataService, public ISettingsService, public ISpeedLimitService {
public:
    // Starts at 1 for the host's own reference. run checks it is back at 1 after unloading,
    // meaning each reference the module took was released.
    ULONG refs = 1;
    IAsynMessageEvents* sink = nullptr;
    IAsynTimerEvents* timer_sink = nullptr;
    // Posted message ids wait here until pump, at most 8 at once.
    std::uint32_t posted[8] = {};
    int posted_count = 0;
    int reports = 0;
    data* report = nullptr;
    // Holds the first four addresses of the latest StartPing, while ping_count keeps the full
    // count.
    std::uint32_t pinged[4] = {};
    std::uint32_t ping_count = 0;

    // Delivers the posted messages (message 0 starts the module's timer).
    void pump() {
        // Delivers with zero parameters, since only the ids are kept. run pumps after Initialize
        // so the module's start-up messages arrive before the first task.
        for (int i = 0; i < posted_count; ++i) sink->OnMessage(posted[i], 0, 0);
        posted_count = 0;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Each static_cast gives that base's own address within the host, which differs per
        // interface. IUnknown is answered with the provider's base.
        if (iid == __uuidof(IUnknown)) *out = static_cast<IHostServiceProvider*>(this);
        if (iid == __uuidof(IAsynEventService)) *out = static_cast<IAsynEventService*>(this);
        if (iid == __uuidof(IStatReportService)) *out = static_cast<IStatReportService*>(this);
        if (iid == __uuidof(ITransferStatService)) *out = static_cast<ITransferStatService*>(this);
        if (iid == __uuidof(ITransferTotals)) *out = static_cast<ITransferTotals*>(this);
        if (iid == __uuidof(IPeerNetworkService)) *out = static_cast<IPeerNetworkService*>(this);
        if (iid == __uuidof(IPingService)) *out = static_cast<IPingService*>(this);
        if (iid == __uuidof(IStatDataService)) *out = static_cast<IStatDataService*>(this);
        if (iid == __uuidof(ISettingsService)) *out = static_cast<ISettingsService*>(this);
        if (iid == __uuidof(ISpeedLimitService)) *out = static_cast<ISpeedLimitService*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Never deletes: the host lives on run's stack, and the count only serves the final check.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    HRESULT STDMETHODCALLTYPE RegisterObject(const GUID* id, IUnknown*) override {
        // Only the IQuorrin object is expected. Any other id is recorded as a failure but still
        // accepted.
        EXPECT(*id == __uuidof(IQuorrin));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterObject(const GUID* id) override {
        EXPECT(*id == __uuidof(IQuorrin));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(const GUID* service_id, void** out) override {
        // The peer network and ping services go by a service id of their own.
        if (*service_id == SID_PeerNetworkService) return QueryInterface(IID_IPeerNetworkService, out);
        if (*service_id == SID_PingService) return QueryInterface(IID_IPingService, out);
        // Any other service id is taken as an interface id, so each service interface is also
        // reachable by its own IID.
        return QueryInterface(*service_id, out);
    }
    HRESULT STDMETHODCALLTYPE CreateObject(const CLSID* class_id, const IID* iid, void** out) override {
        // Serves only host data objects. The new object's single reference passes to the caller.
        EXPECT(*class_id == CLSID_HostData && *iid == __uuidof(IHostData));
        *out = static_cast<IHostData*>(data::create());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartTimer(IAsynTimerEvents* timer, std::uint32_t id, std::uint32_t period_ms,
                                         std::int32_t repeat) override {
        // Expects one timer: id 0, every 15000 ms, repeating. A second start before StopTimers
        // fails this check.
        EXPECT(!timer_sink && id == 0 && period_ms == 15000 && repeat == 1);
        timer_sink = timer;
        // The host holds a reference while the timer runs; StopTimers gives it back, and run
        // checks timer_sink is null at the end.
        timer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StopTimers(IAsynTimerEvents* timer) override {
        EXPECT(timer == timer_sink);
        timer->Release();
        timer_sink = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdviseMessages(IAsynMessageEvents* events) override {
        sink = events;
        sink->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnadviseMessages(IAsynMessageEvents* events) override {
        EXPECT(events == sink);
        // Drops messages still queued, so a later pump never calls a sink that has been released.
        posted_count = 0;
        sink->Release();
        sink = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostAsynMessage(IAsynMessageEvents*, std::uint32_t id, std::uintptr_t, std::uint32_t) override {
        // A full queue refuses the message with E_OUTOFMEMORY rather than overwrite an earlier
        // one.
        if (posted_count == 8) return E_OUTOFMEMORY;
        posted[posted_count++] = id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendAsynMessage(IAsynMessageEvents* events, std::uint32_t id, std::uintptr_t param,
                                              std::uint32_t extra) override {
        // Sent messages skip the queue. They run at once on the caller's thread and return the
        // handler's result.
        return events->OnMessage(id, param, extra);
    }

    HRESULT STDMETHODCALLTYPE SubmitReport(std::uint32_t name_length, const char* name, IHostData* data_object) override {
        EXPECT(is(name_length, name, "Quorrin") && data_object);
        // Keeps only the first report, with a reference of the host's own that run releases at the
        // end. Later reports only raise the count.
        if (++reports == 1 && data_object) {
            data_object->AddRef();
            report = static_cast<data*>(data_object);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDownloadSpeed(std::uint32_t* speed) override {
        *speed = 777;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FillTotals(IHostData** totals) override {
        // Writes into the object *totals points at. 20 is the length of "total_download_bytes",
        // and the value lies beyond 32 bits.
        return (*totals)->PutInt64(20, "total_download_bytes", 5000000000LL);
    }
    HRESULT STDMETHODCALLTYPE GetExternalIp(std::uint32_t* address) override {
        *address = 124846283;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPeerId(IStringSetter* receiver) override { return receiver->SetString(9, "PEER-0001"); }
    // The third counter needs 48 bits, so it shows whether 64-bit out values cross the boundary
    // whole.
    HRESULT STDMETHODCALLTYPE GetTransferCounters(std::uint64_t* c0, std::uint64_t* c1, std::uint64_t* c2,
                                                  std::uint64_t* c3) override {
        *c0 = 6000;
        *c1 = 2000;
        *c2 = 0xFFFFFFFFFFFFull;
        *c3 = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartPing(const std::uint32_t* addresses, std::uint32_t count) override {
        ping_count = count;
        // Stores at most four addresses, but ping_count records the count given, so run can check
        // both.
        for (std::uint32_t i = 0; i < count && i < 4; ++i) pinged[i] = addresses[i];
        return S_OK;
    }
    // Every ping answers 42 ms, the value check_report expects in the click point's ping list.
    HRESULT STDMETHODCALLTYPE GetPing(std::uint32_t, std::int32_t, std::int32_t* ms) override {
        *ms = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StopAll() override { return S_OK; }
    // Both configuration services: the statistics data's and the settings' keys differ.
    HRESULT STDMETHODCALLTYPE GetInt(std::uint32_t section_length, const char* section, std::uint32_t key_length,
                                     const char* key, std::int32_t* value) override {
        // Answers only these three section and key pairs. Anything else fails with E_FAIL and
        // leaves value untouched, as every GetBool does.
        if (is(section_length, section, "Quorrin") && is(key_length, key, "dt_duration")) *value = 0;
        else if (is(section_length, section, "net_detect") && is(key_length, key, "bandwidth")) *value = 2000000;
        else if (is(section_length, section, "env") && is(key_length, key, "user_task_count")) *value = 4;
        else return E_FAIL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBool(std::uint32_t, const char*, std::uint32_t, const char*, std::int32_t*) override {
        return E_FAIL;
    }
    // check_report expects dl_speed_limit 1024 from this 1048576, a value 1024 times smaller.
    HRESULT STDMETHODCALLTYPE GetDownloadLimit(std::uint32_t* limit) override {
        *limit = 1048576;
        return S_OK;
    }
};

void check_report(const data& report, std::uint64_t bytes_before) {
    static const char* const keys[] = {"cdn_down_bytes_stat", "peerid", "external_ip", "bandwidth", "dl_speed_limit",
        "task_type", "click_type", "cid", "gcid", "filesize", "click_time", "timeb_click", "bytesb_click", "avgb_click",
        "timef_click", "bytesf_click", "avgf_click", "unreg_reason", "sample_interval", "cdn_ip_list",
        "low_speed_point_list", "high_speed_point_list"};
    // 22 keys: five from host services, then the shared click fields and lists, in that order.
    EXPECT(report.count == 22);
    // Also bounded by report.count, so a shorter report fails the count check without reading
    // entries never written.
    for (int i = 0; i < 22 && i < report.count; ++i) EXPECT(strcmp(report.entries[i].key, keys[i]) == 0);
    EXPECT(report.integer_of("task_type") == 3 && report.integer_of("click_type") == 1);
    // 4886718345 exceeds 32 bits, so an argument cut to 32 bits would show up here.
    EXPECT(report.integer_of("filesize") == 4886718345LL);
    // bytes_before is 0x100000010, also beyond 32 bits, so this checks the 64-bit byte count
    // arrives intact.
    EXPECT(report.integer_of("bytesb_click") == static_cast<std::int64_t>(bytes_before));
    EXPECT(report.integer_of("timeb_click") == 4 && report.integer_of("bytesf_click") == 1000000);
    // The cid bytes 0 to 19, each written as two upper-case hex digits, in order.
    EXPECT(strcmp(report.text_of("cid"), "000102030405060708090A0B0C0D0E0F10111213") == 0);
    // gcid is empty because the reported task was registered with a gcid of length 0.
    EXPECT(strcmp(report.text_of("gcid"), "") == 0 && strcmp(report.text_of("peerid"), "PEER-0001") == 0);
    EXPECT(report.integer_of("external_ip") == 124846283 && report.integer_of("bandwidth") == 2000000);
    EXPECT(report.integer_of("dl_speed_limit") == 1024 && report.integer_of("unreg_reason") == 1);
    EXPECT(report.integer_of("sample_interval") == 3000);
    const data* cdn_bytes = report.child_of("cdn_down_bytes_stat");
    EXPECT(cdn_bytes && strcmp(cdn_bytes->name, "cdn_stat") == 0 && cdn_bytes->integer_of("10.0.0.2") == 1000000);
    // The array's two entries, in ascending inet_addr order: 192.168.1.1, then 10.0.0.2.
    const data* ips = report.child_of("cdn_ip_list");
    EXPECT(ips && ips->integer_of("count") == 2 && ips->integer_of("0") == 16885952 && ips->integer_of("1") == 33554442);
    static const char* const point_keys[] = {"time", "already_dl_bytes", "avgs", "g_dl_speed", "g_up_speed",
                                             "g_task_count", "member_task_count", "ping_cdn_list"};
    const data* points = report.child_of("high_speed_point_list");
    const data* click = nullptr;
    // Starts at 1: the list's first entry is not a point and is skipped. Each later entry is taken
    // as a point object.
    for (int i = 1; points && i < points->count; ++i) {
        const data* point = static_cast<const data*>(points->entries[i].child);
        EXPECT(point && point->count == 8);
        for (int k = 0; point && k < 8 && k < point->count; ++k) EXPECT(strcmp(point->entries[k].key, point_keys[k]) == 0);
        // The click point is the one whose byte count equals the bytes at the click; if several
        // match, the last wins.
        if (point && point->integer_of("already_dl_bytes") == static_cast<std::int64_t>(bytes_before)) click = point;
    }
    // At the click: the download speed as given, the two upload counters over the 4 s before it.
    EXPECT(click && click->integer_of("g_dl_speed") == 777 && click->integer_of("g_up_speed") == 2000);
    // 4 is the env/user_task_count value that GetInt gives.
    EXPECT(click && click->integer_of("g_task_count") == 4);
    const data* pings = click ? click->child_of("ping_cdn_list") : nullptr;
    const data* first = pings ? pings->child_of("0") : nullptr;
    EXPECT(pings && pings->integer_of("count") == 2 && first && first->integer_of("ip") == 16885952 &&
           first->integer_of("ping") == 42);
}

void run(const char* path) {
    char full[MAX_PATH];
    // LOAD_WITH_ALTERED_SEARCH_PATH takes the directory of an absolute path as the first place to
    // look for dependencies, hence the full path. A result of 0, or MAX_PATH and above, means
    // failure or a path too long.
    const DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    EXPECT(length > 0 && length < MAX_PATH);
    // From a subfolder: the module's own folder is searched first for zq.dll.
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Returns at once, since nothing else can run without the module; fail still counts the
    // failure.
    if (!module) return fail(__LINE__, "LoadLibraryExA");
    // GetProcAddress's result is cast through a plain function pointer type on its way to the
    // typed entry point.
    const auto get_class_object = reinterpret_cast<quorrin::dll_get_class_object_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    const auto can_unload_now = reinterpret_cast<quorrin::dll_can_unload_now_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    EXPECT(get_class_object && can_unload_now);
    if (!get_class_object || !can_unload_now) return;
    host services;  // on the stack: nothing runs the constructors of globals here

    IClassFactory* factory = nullptr;
    // IID_PPV_ARGS supplies the interface id and the pointer's address together, so the id always
    // matches the variable's type.
    EXPECT(get_class_object(CLSID_DownloadLibPlugin, IID_PPV_ARGS(&factory)) == S_OK && factory);
    IDownloadLibPlugin* plugin = nullptr;
    EXPECT(factory && factory->CreateInstance(nullptr, IID_PPV_ARGS(&plugin)) == S_OK && plugin);
    if (factory) factory->Release();
    if (!plugin) return;
    // The module gets the other services from this object through QueryInterface and GetService.
    EXPECT(plugin->Initialize(&services) == S_OK);
    // Message 0, posted during Initialize, makes the module start its timer, so timer_sink is set
    // only after this pump.
    services.pump();
    EXPECT(services.timer_sink != nullptr);
    IQuorrin* quorrin = nullptr;
    // The object given as the timer sink also answers IQuorrin, and this is how the host reaches
    // the task interface.
    EXPECT(services.timer_sink && services.timer_sink->QueryInterface(IID_PPV_ARGS(&quorrin)) == S_OK && quorrin);

    if (quorrin) {
        // Reported: a click with two CDN addresses, a sample, an end 1.1 s later.
        std::uint8_t cid[20];
        for (int i = 0; i < 20; ++i) cid[i] = static_cast<std::uint8_t>(i);
        cdn_ip_entry entries[2] = {};
        memcpy(entries[0].chars, "10.0.0.2", 8);
        entries[0].length = 8;
        memcpy(entries[1].chars, "192.168.1.1", 11);
        entries[1].length = 11;
        const cdn_ip_array ips = {2, entries};
        // 0x100000010 is 4294967312, beyond 32 bits.
        const std::uint64_t before = 0x100000010ull;
        std::int32_t interval = 0;
        // Task 1, type 3, click type 1, a 20-byte cid, no gcid, 4000 before the click, and both
        // CDN addresses. check_report expects these back as task_type 3, click_type 1 and
        // timeb_click 4.
        EXPECT(quorrin->RegisterTask(1, 3, 1, 20, cid, 4886718345ull, 0, nullptr, 4000, before, &ips, &interval,
                                     nullptr) == S_OK);
        // The module pings both CDN addresses, the lower inet_addr value first, and sets interval
        // to the 3000 later reported as sample_interval.
        EXPECT(interval == 3000 && services.ping_count == 2 && services.pinged[0] == 16885952);
        EXPECT(quorrin->UpdateTask(1, before + 500000) == S_OK);
        Sleep(1100);
        // The host's own per-address byte figures; the report must carry them under
        // cdn_down_bytes_stat with this name and value.
        data* cdn_bytes = data::create();
        cdn_bytes->PutName(8, "cdn_stat");
        cdn_bytes->PutInt64(8, "10.0.0.2", 1000000);
        // The end comes 1000000 bytes after the click, which check_report expects as bytesf_click;
        // the last argument, 1, returns as unreg_reason.
        EXPECT(quorrin->UnregisterTask(1, 20, cid, before + 1000000, cdn_bytes, 1) == S_OK);
        // Released right after the call, so any reference the module kept must be gone by the
        // final live check.
        cdn_bytes->Release();
        EXPECT(services.reports == 1 && services.report);
        if (services.report) check_report(*services.report, before);

        // Unreported: an offline URL's task that gets its server, and ends at once.
        data* task_data = data::create();
        const char* url = "http://offline.example/a";
        task_data->PutString(11, "offline_url", length_of(url), url);
        // Task 2 has click type 0, a gcid, no byte counts and no CDN addresses, and carries the
        // offline URL in its data object.
        EXPECT(quorrin->RegisterTask(2, 1, 0, 20, cid, 1000, 20, cid, 0, 0, nullptr, &interval, task_data) == S_OK);
        task_data->Release();
        // Supplies the task's server after registration, keyed by the same URL written under
        // offline_url.
        EXPECT(quorrin->AddOfflineCdnIp(length_of(url), url, 0x0500000A) == S_OK);
        EXPECT(quorrin->UnregisterTask(2, 20, cid, 0, nullptr, 0) == S_OK);
        // Still one report, and UpdateTask failing with E_FAIL shows task 2 is no longer tracked.
        EXPECT(services.reports == 1 && quorrin->UpdateTask(2, 1) == E_FAIL);
        quorrin->Release();
    }

    // Uninitialize comes before the plugin's last Release. The final check expects the sink and
    // timer references given back by then.
    EXPECT(plugin->Uninitialize() == S_OK);
    plugin->Release();
    // The host's reference from SubmitReport goes last, so live reaches zero only if the module
    // dropped all of its own.
    if (services.report) services.report->Release();
    // S_OK here means the module reports nothing of its own still in use.
    EXPECT(can_unload_now() == S_OK);
    EXPECT(FreeLibrary(module));
    // The module let go of every service reference and every data object it was given.
    EXPECT(services.refs == 1 && !services.sink && !services.timer_sink && data::live == 0);
}

}  // namespace

// The entry point: no C++ runtime start-up runs, so no global here has a constructor.
extern "C" void __cdecl start() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    char path[MAX_PATH] = "quorrin.dll";
    // Argument 1, converted to the ANSI code page, replaces the default path.
    if (argv && argc > 1) WideCharToMultiByte(CP_ACP, 0, argv[1], -1, path, MAX_PATH, nullptr, nullptr);
    // LocalFree accepts null, so a failed CommandLineToArgvW needs no check here.
    LocalFree(argv);
    run(path);
    printf("msvc-host: %s\n", g_failures ? "FAILED" : "the module behaved as a Visual Studio host expects");
    // exit rather than a return, since start has no runtime caller. exit also flushes printf's
    // buffered output before the process ends.
    exit(g_failures ? 1 : 0);
}
