#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "assertion_capture.h"
#include "module_fixture.h"
#include "tessaron.h"

refhost::plugin_module* ModuleTest::module = nullptr;

namespace {

using quorrin::com_ptr;

#ifdef _WIN32
// Control Flow Guard: whether each of an object's first `slots` methods is in its module's guard
// function table, as the loader reads it from the loaded image (a process that enforces the
// guard would stop a host's call through the vtable to any that is not).
::testing::AssertionResult guard_targets(const void* object, int slots) {
    void* const* vtable = *static_cast<void* const* const*>(object);
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(vtable[0]), &module)) {
        return ::testing::AssertionFailure() << "no module holds the object's methods";
    }
    const auto* image = reinterpret_cast<const unsigned char*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.Size == 0) return ::testing::AssertionFailure() << "no load configuration";
    // GuardCFFunctionTable, its count and GuardFlags, at their places in either width's layout.
    const unsigned char* config = image + directory.VirtualAddress;
    const std::size_t at = sizeof(void*) == 8 ? 0x80 : 0x50;
    std::uintptr_t table = 0, count = 0;
    std::uint32_t flags = 0;
    std::memcpy(&table, config + at, sizeof table);
    std::memcpy(&count, config + at + sizeof(void*), sizeof count);
    std::memcpy(&flags, config + at + 2 * sizeof(void*), sizeof flags);
    const std::size_t stride = 4 + (flags >> 28);
    std::set<std::uint32_t> rvas;
    for (std::uintptr_t i = 0; i < count; ++i) {
        std::uint32_t rva;
        std::memcpy(&rva, reinterpret_cast<const unsigned char*>(table) + i * stride, 4);
        rvas.insert(rva);
    }
    for (int slot = 0; slot < slots; ++slot) {
        const auto rva = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(vtable[slot]) - image);
        if (!rvas.count(rva)) return ::testing::AssertionFailure() << "slot " << slot << " is not a guard target";
    }
    return ::testing::AssertionSuccess();
}
#else
::testing::AssertionResult guard_targets(const void*, int) { return ::testing::AssertionSuccess(); }
#endif

TEST_F(ModuleTest, UnloadsRightAfterLoad) { EXPECT_EQ(S_OK, module->DllCanUnloadNow()); }

TEST_F(ModuleTest, ClassObjectIsCachedAndOnlyForItsClass) {
    com_ptr<IClassFactory> first = factory();
    com_ptr<IUnknown> second;
    EXPECT_EQ(S_OK, module->DllGetClassObject(CLSID_DownloadLibPlugin, IID_IUnknown, second.put_void()));
    EXPECT_EQ(static_cast<IUnknown*>(first.get()), second.get());

    void* other = &other;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module->DllGetClassObject(IID_IQuorrin, IID_IClassFactory, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(E_POINTER, module->DllGetClassObject(CLSID_DownloadLibPlugin, IID_IClassFactory, nullptr));
    other = &other;
    EXPECT_EQ(E_NOINTERFACE, module->DllGetClassObject(CLSID_DownloadLibPlugin, IID_IQuorrin, &other));
    EXPECT_EQ(nullptr, other);
}

TEST_F(ModuleTest, CreateInstanceRules) {
    com_ptr<IClassFactory> f = factory();
    void* out = &out;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(host->provider(), IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    out = &out;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(host->provider(), IID_IQuorrin, &out));
    EXPECT_EQ(nullptr, out);
    out = &out;
    EXPECT_EQ(E_NOINTERFACE, f->CreateInstance(nullptr, IID_IQuorrin, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, f->CreateInstance(nullptr, IID_IUnknown, nullptr));
    f.reset();
    EXPECT_EQ(S_OK, module->DllCanUnloadNow());  // the refused object is gone again

    com_ptr<IUnknown> unknown;
    EXPECT_EQ(S_OK, factory()->CreateInstance(nullptr, IID_IUnknown, unknown.put_void()));
    com_ptr<IDownloadLibPlugin> plugin;
    EXPECT_EQ(S_OK, unknown.query_to(&plugin));
    EXPECT_EQ(static_cast<IUnknown*>(plugin.get()), unknown.get());
}

TEST_F(ModuleTest, EveryHoldKeepsTheModuleLoaded) {
    {
        com_ptr<IClassFactory> f = factory();
        EXPECT_EQ(S_FALSE, module->DllCanUnloadNow());  // a reference beyond the class table's
    }
    EXPECT_EQ(S_OK, module->DllCanUnloadNow());
    {
        com_ptr<IClassFactory> f = factory();
        EXPECT_EQ(S_OK, f->LockServer(TRUE));
        f.reset();
        EXPECT_EQ(S_FALSE, module->DllCanUnloadNow());
        factory()->LockServer(FALSE);
    }
    EXPECT_EQ(S_OK, module->DllCanUnloadNow());
    {
        com_ptr<IDownloadLibPlugin> plugin = create_plugin();
        EXPECT_EQ(S_FALSE, module->DllCanUnloadNow());
        ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
        EXPECT_EQ(S_FALSE, module->DllCanUnloadNow());
        EXPECT_EQ(S_OK, plugin->Uninitialize());
        EXPECT_EQ(S_FALSE, module->DllCanUnloadNow());
    }
    EXPECT_EQ(S_OK, module->DllCanUnloadNow());
}

TEST_F(ModuleTest, HandedObjectsRefuseANullOutPointerAndTheirMethodsAreGuardTargets) {
    com_ptr<IClassFactory> f = factory();
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
    auto* q = static_cast<IQuorrin*>(host->services().registered(IID_IQuorrin));
    ASSERT_NE(nullptr, q);
    {
        com_ptr<IUnknown> timer_sink, message_sink;
        ASSERT_EQ(S_OK, q->QueryInterface(IID_IAsynTimerEvents, timer_sink.put_void()));
        ASSERT_EQ(S_OK, q->QueryInterface(IID_IAsynMessageEvents, message_sink.put_void()));
        for (IUnknown* object : {static_cast<IUnknown*>(f.get()), static_cast<IUnknown*>(plugin.get()),
                                 static_cast<IUnknown*>(q), timer_sink.get(), message_sink.get()}) {
            EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
        }
        // Every method a host calls through these vtables may be called where the guard is enforced.
        EXPECT_TRUE(guard_targets(f.get(), 5)) << "IClassFactory";
        EXPECT_TRUE(guard_targets(plugin.get(), 7)) << "IDownloadLibPlugin";
        EXPECT_TRUE(guard_targets(q, 7)) << "IQuorrin";
        EXPECT_TRUE(guard_targets(timer_sink.get(), 4)) << "IAsynTimerEvents";
        EXPECT_TRUE(guard_targets(message_sink.get(), 5)) << "IAsynMessageEvents";
    }
    EXPECT_EQ(S_OK, plugin->Uninitialize());
}

#ifdef _WIN32
// Built with the shipped DLLs' flags: the loader gives the cookie a value of this process, and an
// overrun ends the process as Windows' fail-fast does, whatever handlers the host has.
TEST_F(ModuleTest, StackCookieIsSetAtLoadAndAFailedCheckEndsTheProcess) {
    HMODULE dll = LoadLibraryA("quorrin_overrun.dll");
    ASSERT_NE(nullptr, dll);
    const auto cookie =
        reinterpret_cast<std::uintptr_t (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "overrun_cookie")));
    const auto copy = reinterpret_cast<int (*)(const char*, std::size_t)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "overrun_copy")));
    ASSERT_TRUE(cookie && copy);
    const std::uintptr_t mine = cookie();
    EXPECT_NE(sizeof(void*) == 8 ? 0x00002B992DDFA232ull : 0xBB40E64Eu, mine);
    EXPECT_EQ('a', copy("abc", 3));
    const std::string text(64, 'x');
    // The overrun runs in a child process (this test run again), which has a cookie of its own; a
    // child that finds the parent's exits with 3 instead. Wine's loader seeds its cookies with the
    // tick count and the process id, which two processes now and then share: a few children.
    if (!std::getenv("QUORRIN_TEST_PARENT_COOKIE")) set_environment("QUORRIN_TEST_PARENT_COOKIE", std::to_string(mine).c_str());
    constexpr int kOverrun = static_cast<int>(0xC0000409u);  // STATUS_STACK_BUFFER_OVERRUN
    int ended = 0;
    for (int child = 0; child < 4 && ended != kOverrun; ++child) {
        EXPECT_EXIT(
            {
                if (std::to_string(cookie()) == std::getenv("QUORRIN_TEST_PARENT_COOKIE")) std::exit(3);
                std::fprintf(stderr, "a cookie of its own\n");
                std::fflush(stderr);
                copy(text.data(), text.size());
            },
            [&](int status) {
                ended = status;
                return status == kOverrun || status == 3;
            },
            "");
    }
    EXPECT_EQ(kOverrun, ended) << "every child had the parent's cookie";
    FreeLibrary(dll);
}
#endif

TEST_F(ModuleTest, RegistrationWritesNothingAndSaysSo) {
    // There is no registry script in the module: the registrar has nothing to run.
    EXPECT_EQ(static_cast<HRESULT>(0x80070715u), module->DllRegisterServer());
    EXPECT_EQ(static_cast<HRESULT>(0x80070715u), module->DllUnregisterServer());
}

TEST_F(ModuleTest, MsizeIsAnAssertionDeathTest) {
    EXPECT_ASSERTION_REPORT(module->msize(nullptr), "_msize calls must debug not ture, file: .\\vqnew.cpp, line: 76");
    int block = 0;
    EXPECT_ASSERTION_REPORT(module->msize(&block), "_msize calls must debug not ture, file: .\\vqnew.cpp, line: 76");
    EXPECT_EQ(0, pool().size_queries);
}

TEST_F(ModuleTest, AssertionReportsNeedNoMemory) {
    EXPECT_ASSERTION_REPORT(
        {
            zq_fail(0, -1);
            module->msize(nullptr);
        },
        "_msize calls must debug not ture, file: .\\vqnew.cpp, line: 76");

#ifdef _WIN32
    const std::string title = "quorrin.dll";
#else
    const std::string title = "quorrin.so";
#endif
    // The checked module says so first, on stderr natively (where the assertion goes too).
    std::string told_first;
#ifndef _WIN32
    if (checked()) {
        told_first =
            "quorrin QB11 breach Uninitialize: the host still holds 1 reference(s) to the statistics object; the "
            "module's reference-count assertion is raised next -> release every IQuorrin reference before Uninitialize\n"
            "quorrin QU01 note Uninitialize: tasks registered 0, reported 0, not reported 0 (ran too short 0, swept "
            "overdue 0, discarded at shut-down 0, report lost 0); refused calls: none; breaches: QB11=1; warnings: none\n";
    }
#endif
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
    host->events().deliver_posted();
    EXPECT_ASSERTION_REPORT(
        {
            host->services().keeps_unregistered = true;  // the host still holds the statistics object
            zq_fail(0, -1);
            plugin->Uninitialize();
        },
        told_first + "(\"\xC4\xB3 CUnknownSingleThread \xC5\xC9\xC9\xFA\xC0\xE0\xCE\xF6\xB9\xB9\xCA\xB1\xD2\xFD\xD3\xC3\xBC\xC6\xCA"
        "\xFD\xB2\xBB\xD5\xFD\xC8\xB7\",m_dwRef == 1) not true, detail: CQuorrin@" +
            title + " file: .\\UnknownBase.cpp line: 27");
    EXPECT_EQ(S_OK, plugin->Uninitialize());
}

TEST_F(ModuleTest, FailingPoolGivesOutOfMemory) {
    com_ptr<IClassFactory> f = factory();
    zq_fail(0, -1);
    void* out = &out;
    EXPECT_EQ(E_OUTOFMEMORY, f->CreateInstance(nullptr, IID_IDownloadLibPlugin, &out));
    EXPECT_EQ(nullptr, out);
    zq_fail(-1, 0);
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    const zq_usage before = pool();
    zq_fail(0, -1);
    EXPECT_EQ(E_OUTOFMEMORY, plugin->Initialize(host->provider()));
    zq_fail(-1, 0);
    EXPECT_EQ(before.blocks, pool().blocks);
    EXPECT_EQ(nullptr, host->services().registered(IID_IQuorrin));
    ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
    EXPECT_EQ(S_OK, plugin->Uninitialize());
}

// A short session, in which the pool may fail at any one allocation.
void short_session(refhost::reference_host& host, IDownloadLibPlugin* plugin, std::vector<HRESULT>& results) {
    results.push_back(plugin->Initialize(host.provider()));
    host.events().deliver_posted();
    auto* q = static_cast<IQuorrin*>(host.services().registered(IID_IQuorrin));
    if (q) {
        cdn_ip_entry entries[2] = {};
        std::memcpy(entries[0].chars, "10.0.0.1", 8);
        entries[0].length = 8;
        std::memcpy(entries[1].chars, "10.0.0.2", 8);
        entries[1].length = 8;
        const cdn_ip_array array{2, entries};
        const std::string cid(20, 'C');
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(cid.data());
        std::int32_t interval = 0;
        refhost::host_ref<refhost::data_object> task = host.make_data("task");
        task->put_string("offline_url", "http://o/x");
        results.push_back(q->RegisterTask(1, 1, 1, 20, bytes, 100, 20, bytes, 1000, 10, &array, &interval, task.get()));
        results.push_back(q->RegisterTask(2, 1, 0, 20, bytes, 100, 20, bytes, 1000, 10, nullptr, &interval, task.get()));
        results.push_back(q->AddOfflineCdnIp(10, "http://o/x", 7));
        for (std::uint64_t b = 100; b < 2000; b += 100) {
            results.push_back(q->UpdateTask(1, b * 3));
            results.push_back(q->UpdateTask(2, b));
        }
        refhost::host_ref<refhost::data_object> figures = host.make_data("cdn");
        figures->put_int("10.0.0.1", 5);
        results.push_back(q->UnregisterTask(1, 20, bytes, 9000, figures.get(), 0));
        host.events().fire_timers();
        results.push_back(q->UnregisterTask(2, 20, bytes, 9000, nullptr, 0));
    }
    results.push_back(plugin->Uninitialize());
}

TEST_F(ModuleTest, EveryAllocationMayFailAndNothingLeaks) {
    host->stat_values().set("Quorrin", "dt_duration", 0);
    host->stat_values().set("Quorrin", "low_count", 5);
    host->stat_values().set("Quorrin", "high_count", 5);
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    const zq_usage start = pool();
    std::vector<HRESULT> results;
    short_session(*host, plugin.get(), results);
    const std::int64_t allocations = pool().allocations - start.allocations;
    ASSERT_GT(allocations, 20);
    for (std::int64_t n = 0; n < allocations; ++n) {
        results.clear();
        zq_fail(n, 1);
        short_session(*host, plugin.get(), results);
        zq_fail(-1, 0);
        for (HRESULT hr : results) {
            EXPECT_TRUE(hr == S_OK || hr == E_FAIL || hr == E_OUTOFMEMORY) << "allocation " << n << ": 0x" << std::hex << hr;
        }
        EXPECT_EQ(start.blocks, pool().blocks) << "allocation " << n;
        EXPECT_TRUE(host->problems().empty()) << "allocation " << n;
    }
}

// Strings live in the runtime's heap: a 20,000-byte cid, gcid or offline URL, kept and compared,
// asks the pool for no block of that size (the module's own are below 16 KiB).
TEST_F(ModuleTest, StringsStayOutOfThePool) {
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
    auto* q = static_cast<IQuorrin*>(host->services().registered(IID_IQuorrin));
    ASSERT_NE(nullptr, q);
    const std::string cid(20000, 'C');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cid.data());
    refhost::host_ref<refhost::data_object> task = host->make_data("task");
    task->put_string("offline_url", std::string(20000, 'u'));
    std::int32_t interval = 0;
    zq_take_largest();
    ASSERT_EQ(S_OK, q->RegisterTask(1, 1, 0, 20000, bytes, 0, 20000, bytes, 0, 0, nullptr, &interval, task.get()));
    ASSERT_EQ(S_OK, q->AddOfflineCdnIp(20000, std::string(20000, 'u').c_str(), 0x0100000A));
    ASSERT_EQ(S_OK, q->UpdateTask(1, 100));
    ASSERT_EQ(S_OK, q->UnregisterTask(1, 20000, bytes, 200, nullptr, 0));
    EXPECT_LT(zq_take_largest(), 16384u);
    EXPECT_EQ(S_OK, plugin->Uninitialize());
}

// Against the checked module also each family of its lines: settings, refusals, breaches, fates
// and the summary.
TEST_F(ModuleTest, WholeSessionThroughTheExports) {
    host->stat_values().set("Quorrin", "dt_duration", 0);
    host->stat_values().set("Quorrin", "low_count", 2);  // raised to 5
    host->stat_values().set("Quorrin", "overdue", 10000);
    host->stat_values().set("Quorrin", "sample_interval", 1000);
    host->ping().pings = {{0x0100000A, 9}};
    host->peer().peer_id = "PEER";
    host->speed_limit().limit = 2048;
    {
        com_ptr<IDownloadLibPlugin> plugin = create_plugin();
        const zq_usage before = pool();
        ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
        host->events().deliver_posted();
        auto* q = static_cast<IQuorrin*>(host->services().registered(IID_IQuorrin));
        ASSERT_NE(nullptr, q);

        cdn_ip_entry entry{};
        std::memcpy(entry.chars, "10.0.0.1", 8);
        entry.length = 8;
        const cdn_ip_array array{1, &entry};
        const std::string cid(20, '\x11');
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(cid.data());
        std::int32_t interval = 0;
        refhost::host_ref<refhost::data_object> task = host->make_data("task");
        task->put_string("offline_url", "http://offline/x");
        ASSERT_EQ(S_OK, q->RegisterTask(1, 5, 1, 20, bytes, 1000, 20, bytes, 2000, 100, &array, &interval, nullptr));
        EXPECT_EQ(1000, interval);
        ASSERT_EQ(S_OK, q->RegisterTask(2, 5, 0, 20, bytes, 1000, 0, nullptr, 0, 0, nullptr, &interval, task.get()));
        ASSERT_EQ(S_OK, q->AddOfflineCdnIp(16, "http://offline/x", 0x0100000A));  // shares task 1's address
        ASSERT_EQ(S_OK, q->RegisterTask(3, 5, 1, 20, bytes, 1000, 0, nullptr, 0, 0, &array, &interval, nullptr));
        // Refused whole, each for its own reason.
        EXPECT_EQ(E_FAIL, q->RegisterTask(3, 5, 1, 20, bytes, 1000, 0, nullptr, 0, 0, &array, &interval, nullptr));
        EXPECT_EQ(E_FAIL, q->RegisterTask(8, 5, 1, 20, bytes, 1000, 0, nullptr, 0, 0, nullptr, &interval, nullptr));
        EXPECT_EQ(E_POINTER, q->RegisterTask(8, 5, 1, 20, nullptr, 1000, 0, nullptr, 0, 0, &array, &interval, nullptr));
        EXPECT_EQ(E_FAIL, q->UpdateTask(8, 1));
        {
            com_ptr<IAsynMessageEvents> sink;
            ASSERT_EQ(S_OK, q->QueryInterface(IID_IAsynMessageEvents, sink.put_void()));
            EXPECT_EQ(E_FAIL, sink->OnMessage(1, 0, 0));  // a finish message nobody waits for
        }
        // An address that is no text: counted as 255.255.255.255, and a task too short to report.
        cdn_ip_entry bad{};
        std::memcpy(bad.chars, "10.0.0.x", 8);
        bad.length = 8;
        const cdn_ip_array bad_array{1, &bad};
        ASSERT_EQ(S_OK, q->RegisterTask(9, 5, 1, 20, bytes, 1000, 0, nullptr, 0, 0, &bad_array, &interval, nullptr));
        ASSERT_EQ(S_OK, q->UnregisterTask(9, 20, bytes, 0, nullptr, 0));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(S_OK, q->UpdateTask(1, 100 + 1000u * i));
            ASSERT_EQ(S_OK, q->UpdateTask(2, 500u * i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        IHostData* shared = nullptr;
        ASSERT_EQ(S_OK, tessaron_create_data("cdn", &shared));
        ASSERT_EQ(S_OK, q->UnregisterTask(1, 20, bytes, 5000, shared, 3));
        shared->Release();
        ASSERT_EQ(E_FAIL, q->UnregisterTask(2, 3, bytes, 5000, nullptr, 0));  // wrong cid
        ASSERT_EQ(S_OK, q->UnregisterTask(2, 20, bytes, 2000, nullptr, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(10100));
        host->events().fire_timers();  // task 3 was never sampled: swept
        host->events().fire_timers();  // far too soon: nothing more to sweep
        EXPECT_TRUE(host->ping().watched().empty());
        EXPECT_EQ(E_FAIL, q->UpdateTask(3, 1));

        ASSERT_EQ(2u, host->reports().reports().size());
        const refhost::data_node& first = host->reports().reports()[0].tree;
        EXPECT_EQ("Quorrin", first.name);
        EXPECT_EQ((std::vector<std::string>{"cdn_down_bytes_stat", "peerid", "external_ip", "bandwidth", "dl_speed_limit",
                                            "task_type", "click_type", "cid", "gcid", "filesize", "click_time",
                                            "timeb_click", "bytesb_click", "avgb_click", "timef_click", "bytesf_click",
                                            "avgf_click", "unreg_reason", "sample_interval", "cdn_ip_list",
                                            "low_speed_point_list", "high_speed_point_list"}),
                  first.keys());
        EXPECT_EQ(2, first.integer("dl_speed_limit"));
        EXPECT_EQ(3, first.integer("unreg_reason"));
        EXPECT_EQ(4900, first.integer("bytesf_click"));
        EXPECT_EQ(*refhost::node("cdn_ip_list", {{"count", 1}, {"0", 16777226}}), *first.child("cdn_ip_list"));
        EXPECT_EQ(5, first.child("low_speed_point_list")->integer("count"));
        EXPECT_EQ(9, first.child("low_speed_point_list")->child("0")->child("ping_cdn_list")->child("0")->integer("ping"));
        const refhost::data_node& second = host->reports().reports()[1].tree;
        EXPECT_EQ(0, second.integer("click_type"));
        EXPECT_EQ(*refhost::node("cdn_ip_list", {{"count", 1}, {"0", 16777226}}), *second.child("cdn_ip_list"));

        ASSERT_EQ(S_OK, q->RegisterTask(10, 5, 1, 20, bytes, 1000, 0, nullptr, 0, 0, &array, &interval, nullptr));
        EXPECT_EQ(E_UNEXPECTED, create_plugin()->Initialize(host->provider()));  // one at a time
        ASSERT_EQ(S_OK, plugin->Uninitialize());  // task 10 is discarded
        EXPECT_EQ(before.blocks, pool().blocks);
        EXPECT_EQ(before.bytes, pool().bytes);
    }
    EXPECT_EQ(S_OK, module->DllCanUnloadNow());
    EXPECT_TRUE(told_all({"QS01", "QS02", "QR04", "QR06", "QR07", "QR08", "QR10", "QR11", "QR13", "QB06", "QB07",
                          "QB08", "QF01", "QF02", "QF03", "QF04", "QU01"}));
    if (checked()) {
        EXPECT_EQ("QU01", told().back());
    }
}

// The checked module's lines never stop or end the host: a log target that is no file (a pipe
// nobody reads, a device, a path too long) is skipped at once, and natively a stderr whose reader
// has gone drops the line instead of raising SIGPIPE.
TEST_F(ModuleTest, LinesNeitherBlockNorEndTheHost) {
    com_ptr<IDownloadLibPlugin> plugin = create_plugin();
    ASSERT_EQ(S_OK, plugin->Initialize(host->provider()));
    host->events().deliver_posted();
    auto* q = static_cast<IQuorrin*>(host->services().registered(IID_IQuorrin));
    // A refusal (QR06) the checked module tells, with the log target below; bounded, so that a
    // blocked open fails the test instead of hanging the run.
    const auto refused_within_seconds = [&](const std::string& target, const std::function<void()>& unblock) {
        set_environment("QUORRIN_LOG", target.c_str());
        std::atomic<bool> done{false};
        std::thread call([&] {
            EXPECT_EQ(E_FAIL, q->UpdateTask(99, 1));
            done = true;
        });
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool returned = done;
        if (!returned) unblock();
        call.join();
        set_environment("QUORRIN_LOG", kLogFile);
        return returned;
    };
#ifdef _WIN32
    const char* pipe_name = "\\\\.\\pipe\\quorrin-module-test-log";
    const HANDLE server = CreateNamedPipeA(pipe_name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    EXPECT_TRUE(refused_within_seconds(pipe_name, [] {}));
    // The module never connected: the pipe's one instance is still free for a client.
    const HANDLE client = CreateFileA(pipe_name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, client) << "the module connected to the pipe";
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    CloseHandle(server);
    EXPECT_TRUE(refused_within_seconds("NUL", [] {}));
    EXPECT_TRUE(refused_within_seconds(std::string(300, 'x') + ".log", [] {}));
#else
    const std::string fifo = "module_tests_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    int reader = -1;
    EXPECT_TRUE(refused_within_seconds(fifo, [&] { reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); }))
        << "opening a FIFO that nobody reads blocked the call";
    if (reader >= 0) ::close(reader);
    ::unlink(fifo.c_str());
    EXPECT_TRUE(refused_within_seconds("/dev/full", [] {}));

    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ::close(ends[0]);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    EXPECT_EQ(E_FAIL, q->UpdateTask(99, 1));  // SIGPIPE would end the process here
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // That line still reached the log file; the others went to their targets.
    const std::vector<std::string> codes = told();
    if (checked()) {
        EXPECT_EQ(1, std::count(codes.begin(), codes.end(), std::string("QR06")));
    }
#endif
    EXPECT_EQ(S_OK, plugin->Uninitialize());
}

#ifdef _WIN32
// The native module stays mapped once loaded (it keeps a runtime of its own); on Win32 the host
// may unload it, and the class factory that the class table kept goes back to the pool.
TEST(ModuleUnload, ReleasesTheKeptClassFactory) {
    zq_usage loaded{}, unloaded{};
    {
        refhost::plugin_module module(refhost::plugin_module::default_path());
        ASSERT_TRUE(module.loaded()) << module.error();
        com_ptr<IClassFactory> f;
        ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_DownloadLibPlugin, IID_IClassFactory, f.put_void()));
        f.reset();
        EXPECT_EQ(S_OK, module.DllCanUnloadNow());
        zq_usage_of(&loaded);
    }
    zq_usage_of(&unloaded);
    EXPECT_LT(unloaded.blocks, loaded.blocks);
}
#endif

}  // namespace
