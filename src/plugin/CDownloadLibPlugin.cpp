#include "plugin/CDownloadLibPlugin.h"

#include "config/setting.h"
#include "config/stat_config.h"
#include "config/stat_data.h"
#include <new>
#include <utility>

#include "platform/interlocked.h"
#include "plugin/kept_services.h"
#include "stat/CQuorrin.h"
#include "stat/engine_guard.h"
#include "support/com_ptr.h"
#include "support/diagnostics.h"
#include "support/host_services.h"
#include "support/module_lock.h"
#include "support/result_macros.h"

namespace quorrin {

CDownloadLibPlugin::CDownloadLibPlugin() { module_lock(); }

namespace {

// The shut-down sequence, under the engine guard. Nothing in it may fail. The closed statistics
// object stays for the caller to let go of.
void shut_down(CQuorrin* stat, bool unregister) noexcept {
    if (IHostServiceProvider* provider = GetHostServiceProvider(); provider && unregister) {
        QUORRIN_HOST_CALL("IHostServiceProvider::UnregisterObject");
        provider->UnregisterObject(&IID_IQuorrin);
    }
    // Closed while the event service is still kept.
    if (stat) stat->Close();
    release_kept_services();
    stat_config::release();
    stat_data::release();
    setting::release();
}

// Whoever else still holds the closed object (the caller of the call in progress, a queued start
// of its timer) lets go of it last.
void let_go(CQuorrin* stat) noexcept {
    if (stat && stat->ref_count() > 1) {
        stat->Release();
    } else {
        delete stat;
    }
}

void deferred_shut_down(void* context) noexcept {
    auto* stat = static_cast<CQuorrin*>(context);
    QUORRIN_DIAG(diag::entered(entry_site("Release")));
    shut_down(stat, true);
    QUORRIN_DIAG(diag::summary(entry_site("Release")); diag::leaving());
    let_go(stat);
}

// Only the initialised plug-in object hands its shut-down over, and only one is initialised.
engine_guard::deferred_call g_shut_down{&deferred_shut_down, nullptr};

}  // namespace

CDownloadLibPlugin::~CDownloadLibPlugin() {
    // Let go without Uninitialize: shut down here, or, when the last reference went inside a host
    // call of an engine call, as that call leaves. The statistics object outlives this object
    // until then, and keeps the module locked.
    if (m_initialized) {
        m_initialized = false;
        g_shut_down.context = std::exchange(m_pStat, nullptr);
        engine_guard::run_or_queue(g_shut_down);
    }
    module_unlock();
}

HRESULT CDownloadLibPlugin::QueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    if (iid == IID_IDownloadLibPlugin || iid == IID_IUnknown) {
        *out = static_cast<IDownloadLibPlugin*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CDownloadLibPlugin::AddRef() { return static_cast<ULONG>(platform::interlocked_increment(&m_dwRef)); }

ULONG CDownloadLibPlugin::Release() {
    const std::int32_t count = platform::interlocked_decrement(&m_dwRef);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT CDownloadLibPlugin::GetPluginValue(std::int32_t* value) {
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = 0;
    return S_OK;
}

HRESULT CDownloadLibPlugin::Initialize(IHostServiceProvider* provider) {
    RETURN_HR_IF(E_POINTER, provider == nullptr);
    // Alive to the end of the call even if the host lets go of it inside one of its services.
    const com_ptr<IDownloadLibPlugin> self(this);
    return guarded_call(entry_site("Initialize"), [&] {
        if (GetHostServiceProvider() != nullptr) {
            QUORRIN_DIAG(diag::tell(diag::code::second_initialize,
                                    "refused (E_UNEXPECTED): another plug-in object is initialised"));
            return E_UNEXPECTED;
        }
        QUORRIN_DIAG(diag::session_started());
        m_initialized = true;
        const HRESULT hr = com_boundary([&] { return start_up(provider); });
        // A start-up that could not finish leaves nothing behind: the host may simply try again.
        if (FAILED(hr)) {
            m_initialized = false;
            CQuorrin* stat = std::exchange(m_pStat, nullptr);
            shut_down(stat, false);
            let_go(stat);
        }
        return hr;
    });
}

HRESULT CDownloadLibPlugin::start_up(IHostServiceProvider* provider) {
    keep_service_provider(provider);

    // Declared in this order so that leaving, on any path, releases the statistics data service
    // before the settings service.
    com_ptr<ISettingsService> settings_service;
    com_ptr<IStatDataService> stat_data_service;
    QUORRIN_HOST_CALLED("IHostServiceProvider::GetService",
                        provider->GetService(&SID_StatDataService, stat_data_service.put_void()));
    stat_data::create(stat_data_service.get());

    QUORRIN_HOST_CALLED("IHostServiceProvider::GetService",
                        provider->GetService(&SID_SettingsService, settings_service.put_void()));
    setting::create(settings_service.get());

    obtain_kept_services();
    QUORRIN_DIAG(if (!GetAsynEventService()) {
        diag::tell(diag::code::service_missing, "no asynchronous event service: no sweep timer runs, and "
                                                "UnregisterTask finishes each task inside the call");
    } if (!GetTransferStatService()) {
        diag::tell(diag::code::service_missing, "no transfer statistics service: every global speed is 0");
    } if (!GetStatReportService()) {
        diag::tell(diag::code::service_missing, "no report service: reports are built and dropped");
    });

    stat_config::instance()->load();

    m_pStat = new (std::nothrow) CQuorrin();
    RETURN_HR_IF(E_OUTOFMEMORY, m_pStat == nullptr);
    m_pStat->Register();

    // The host is handed the pointer without an extra reference of ours.
    QUORRIN_HOST_CALL("IHostServiceProvider::RegisterObject");
    provider->RegisterObject(&IID_IQuorrin, static_cast<IQuorrin*>(m_pStat));
    return S_OK;
}

HRESULT CDownloadLibPlugin::Uninitialize() {
    CQuorrin* closed = nullptr;
    HRESULT hr;
    {
        const com_ptr<IDownloadLibPlugin> self(this);
        hr = guarded_call(entry_site("Uninitialize"), [&] {
            // Only the object that was initialised owns the process-wide state.
            if (!m_initialized) return S_OK;
            m_initialized = false;
            closed = std::exchange(m_pStat, nullptr);
            shut_down(closed, true);
            return S_OK;
        });
    }
    // Deleted directly, not released: nobody else may hold it now, and its base reports it if
    // somebody does. That report comes after the call has left the engine, so that a host that
    // handles it finds the module shut down and free to start again.
    QUORRIN_DIAG(if (closed) {
        if (closed->ref_count() > 1) {
            diag::tell_at(entry_site("Uninitialize"), diag::code::stat_object_held,
                          "the host still holds %u reference(s) to the statistics object; the module's "
                          "reference-count assertion is raised next",
                          static_cast<unsigned>(closed->ref_count() - 1));
        }
        diag::summary(entry_site("Uninitialize"));
    });
    delete closed;
    return hr;
}

}  // namespace quorrin
