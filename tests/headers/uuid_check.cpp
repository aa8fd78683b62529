// __uuidof and IID_PPV_ARGS for every interface of the contract that has an id: each uuid is the
// interface's id constant. Where __uuidof is a constant expression (Microsoft's compiler and
// clang-cl; mingw-w64 from C++17 on) the comparisons are static assertions.
#include <quorrin/host_services.h>

#if defined(_MSC_VER) || (defined(__cpp_inline_variables) && __cpp_inline_variables >= 201606L)
#define EXPECT_AT_COMPILE_TIME(condition, what) static_assert(condition, what)
#else
#define EXPECT_AT_COMPILE_TIME(condition, what) (void)0
#endif

namespace {

constexpr bool same(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4[0] == b.Data4[0] &&
           a.Data4[1] == b.Data4[1] && a.Data4[2] == b.Data4[2] && a.Data4[3] == b.Data4[3] &&
           a.Data4[4] == b.Data4[4] && a.Data4[5] == b.Data4[5] && a.Data4[6] == b.Data4[6] && a.Data4[7] == b.Data4[7];
}

// Where a host puts IID_PPV_ARGS: QueryInterface's arguments.
HRESULT query(IUnknown* object, REFIID iid, void** out) { return object->QueryInterface(iid, out); }

template <class Interface>
HRESULT query_through_ppv_args(IUnknown* object, Interface** out) {
    return query(object, IID_PPV_ARGS(out));
}

}  // namespace

#define CHECK_UUID(Interface, id)                                                                    \
    HRESULT query_##Interface(IUnknown* object) {                                                   \
        Interface* p = nullptr;                                                                      \
        EXPECT_AT_COMPILE_TIME(same(__uuidof(Interface), id), #Interface ": __uuidof is its id");     \
        EXPECT_AT_COMPILE_TIME(same(__uuidof(**(&p)), id), #Interface ": IID_PPV_ARGS takes its id"); \
        return query_through_ppv_args(object, &p);                                                   \
    }

CHECK_UUID(IDownloadLibPlugin, IID_IDownloadLibPlugin)
CHECK_UUID(IQuorrin, IID_IQuorrin)
CHECK_UUID(IAsynTimerEvents, IID_IAsynTimerEvents)
CHECK_UUID(IAsynMessageEvents, IID_IAsynMessageEvents)
CHECK_UUID(IStringSetter, IID_IStringSetter)
CHECK_UUID(IHostData, IID_IHostData)
CHECK_UUID(IAsynEventService, SID_AsynEventService)
CHECK_UUID(IStatReportService, SID_StatReportService)
CHECK_UUID(ITransferStatService, SID_TransferStatService)
CHECK_UUID(ITransferTotals, IID_ITransferTotals)
CHECK_UUID(IPeerNetworkService, IID_IPeerNetworkService)
CHECK_UUID(IPingService, IID_IPingService)
CHECK_UUID(IStatDataService, SID_StatDataService)
CHECK_UUID(ISettingsService, SID_SettingsService)
CHECK_UUID(ISpeedLimitService, SID_SpeedLimitService)
