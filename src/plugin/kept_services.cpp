/*
 * Holds the host's service provider and the services got from it in the process-wide slots of
 * kept_services(), each filled slot owning one reference. keep_service_provider has to run first,
 * because obtain_kept_services reads the provider from its slot and does nothing while that slot
 * is empty. Each fill releases what the slot held before, so a second round replaces the services
 * instead of stacking references. Three services come straight from GetService, and two are asked
 * again for their own interface through QueryInterface. release_kept_services empties every slot,
 * the provider included.
 */
#include "plugin/kept_services.h"

#include <utility>

#include "support/com_ptr.h"
#include "support/diagnostics.h"
#include "support/host_services.h"

namespace quorrin {

namespace {

// The slot is cleared before Release, so a call that comes back into this code during Release
// finds it empty, not pointing at a freed object.
template <class T>
void release_slot(T*& slot) {
    if (T* p = std::exchange(slot, nullptr)) p->Release();
}

template <class T>
void get_service_into(IHostServiceProvider* provider, const GUID& service_id, T*& slot) {
    // Emptied first: a GetService that fails without writing out leaves the slot null, because out
    // starts at nullptr, and never holds the old pointer.
    release_slot(slot);
    void* out = nullptr;
    QUORRIN_HOST_CALLED("IHostServiceProvider::GetService", provider->GetService(&service_id, &out));
    slot = static_cast<T*>(out);
}

// A service reached through its service id and then its own interface id.
template <class T>
void query_service_into(IHostServiceProvider* provider, const GUID& service_id, T*& slot) {
    release_slot(slot);
    com_ptr<IUnknown> service;
    QUORRIN_HOST_CALLED("IHostServiceProvider::GetService", provider->GetService(&service_id, service.put_void()));
    // No service handed out: the slot stays null and the service counts as missing.
    if (!service) return;
    void* out = nullptr;
    if (SUCCEEDED(QUORRIN_HOST_CALLED("IUnknown::QueryInterface", service->QueryInterface(iid_of<T>::value(), &out)))) {
        slot = static_cast<T*>(out);
    } else {
        // Only the ping and peer network services come through this path, so any id other than the
        // ping one is named peer network.
        QUORRIN_DIAG(diag::tell(diag::code::interface_refused,
                                "the %s service refused its own interface in QueryInterface and counts as missing: %s",
                                service_id == SID_PingService ? "ping" : "peer network",
                                service_id == SID_PingService ? "no CDN address is pinged, every ping is -1"
                                                              : "no peerid or external_ip, no peer counters"));
        if (out != nullptr) {
            // A refusal that still hands out a reference: the interface is not used, the reference
            // is released at once.
            static_cast<IUnknown*>(out)->Release();
        }
    }
}

}  // namespace

void keep_service_provider(IHostServiceProvider* provider) {
    // Added before the old slot is released: when the same provider is passed again, its count
    // goes up to 2 and back to 1 instead of passing through 0.
    if (provider) provider->AddRef();
    release_slot(kept_services().provider);
    kept_services().provider = provider;
}

void obtain_kept_services() {
    kept_service_slots& slots = kept_services();
    IHostServiceProvider* provider = slots.provider;
    // Without a kept provider every service slot is left as it was.
    if (!provider) return;
    get_service_into(provider, SID_StatReportService, slots.stat_report);
    get_service_into(provider, SID_AsynEventService, slots.asyn_event);
    get_service_into(provider, SID_TransferStatService, slots.transfer_stat);
    query_service_into(provider, SID_PeerNetworkService, slots.peer_network);
    query_service_into(provider, SID_PingService, slots.ping);
}

void release_kept_services() {
    kept_service_slots& slots = kept_services();
    // The event and transfer statistics services are let go before the provider; the report, peer
    // network and ping services after it.
    release_slot(slots.asyn_event);
    release_slot(slots.transfer_stat);
    release_slot(slots.provider);
    release_slot(slots.stat_report);
    release_slot(slots.peer_network);
    release_slot(slots.ping);
}

}  // namespace quorrin
