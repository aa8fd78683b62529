// The process-wide slots of the host services that the start-up sequence keeps. Each accessor
// returns its pointer without taking a reference; use it within the call that fetched it.
// Optional services (report, peer network, ping) may be null.
#pragma once

#include "quorrin/host_services.h"

namespace quorrin {

// Written only by the start-up and shut-down sequences.
struct kept_service_slots {
    IHostServiceProvider* provider = nullptr;
    IAsynEventService* asyn_event = nullptr;
    IStatReportService* stat_report = nullptr;
    ITransferStatService* transfer_stat = nullptr;
    IPeerNetworkService* peer_network = nullptr;
    IPingService* ping = nullptr;
};
// Constant-initialised, so that each read on the hot path is a load and not a call and a check
// for a static's first use.
inline kept_service_slots g_kept_services;
inline kept_service_slots& kept_services() { return g_kept_services; }

inline IHostServiceProvider* GetHostServiceProvider() { return g_kept_services.provider; }
inline IAsynEventService* GetAsynEventService() { return g_kept_services.asyn_event; }
inline IStatReportService* GetStatReportService() { return g_kept_services.stat_report; }
inline ITransferStatService* GetTransferStatService() { return g_kept_services.transfer_stat; }
inline IPeerNetworkService* GetPeerNetworkService() { return g_kept_services.peer_network; }
inline IPingService* GetPingService() { return g_kept_services.ping; }

}  // namespace quorrin
