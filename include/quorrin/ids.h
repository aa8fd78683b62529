// Every id of the host contract, defined here once, each written once: a host needs these headers
// and no source file of the module. An interface's id is also its uuid where the compiler has
// __uuidof (IID_PPV_ARGS, CComPtr, _com_ptr_t, wil::com_ptr). IHostServiceProvider has none: the
// host hands it to the module, which never asks for it.
#pragma once

#include "quorrin/com_types.h"

// the plug-in's one class
QUORRIN_ID(CLSID_DownloadLibPlugin, "1F9E90A0-D9C5-4117-A29C-590469D5A869")
QUORRIN_INTERFACE_ID(IDownloadLibPlugin, IID_IDownloadLibPlugin, "D2D3CA33-E582-49E9-83D8-A7CBAC3BB187")
// type library id; the module ships no type library
QUORRIN_ID(LIBID_quorrin, "1F19951C-C639-4C50-A3E9-77C4EFB3439F")
// also the id under which the statistics object is registered
QUORRIN_INTERFACE_ID(IQuorrin, IID_IQuorrin, "BB4518B4-CEA0-4570-B46B-39F8E76779B6")
QUORRIN_INTERFACE_ID(IAsynTimerEvents, IID_IAsynTimerEvents, "066765B7-E6C5-4A3C-BB69-E75AA440946F")
QUORRIN_INTERFACE_ID(IAsynMessageEvents, IID_IAsynMessageEvents, "E0913DE3-B289-4A4D-A244-8D90D67A4B68")
QUORRIN_INTERFACE_ID(IStringSetter, IID_IStringSetter, "83A323B1-3B99-496F-91BE-5786FC213443")
QUORRIN_INTERFACE_ID(IHostData, IID_IHostData, "93BAD8F6-48DB-4FC8-8508-6B99CB17A997")
// class of a new empty host data object
QUORRIN_ID(CLSID_HostData, "2CDAD45E-494F-41D1-A1BD-AE5A9797E629")
// The services whose service id is also their interface id.
QUORRIN_INTERFACE_ID(IAsynEventService, SID_AsynEventService, "ECB1468E-DF17-4BAA-9105-84FC292F4B61")
QUORRIN_INTERFACE_ID(IStatReportService, SID_StatReportService, "772D1C1A-319C-4433-9DCE-2499CCBC503A")
QUORRIN_INTERFACE_ID(ITransferStatService, SID_TransferStatService, "91453857-E5CB-4C2F-B0C5-74F961850055")
QUORRIN_INTERFACE_ID(IStatDataService, SID_StatDataService, "2C0AB158-B601-46DD-B00A-CE3A3040EB67")
QUORRIN_INTERFACE_ID(ISettingsService, SID_SettingsService, "30A29138-545F-4CFA-BC75-94352DA5A566")
QUORRIN_INTERFACE_ID(ISpeedLimitService, SID_SpeedLimitService, "00C8A828-7FBF-4AFB-84A6-FD0BD0336624")
// asked of the transfer statistics service
QUORRIN_INTERFACE_ID(ITransferTotals, IID_ITransferTotals, "44396E3B-BD1E-4CEC-B2DD-7F926D82A557")
// The services asked for by a service id, then by their interface id.
QUORRIN_ID(SID_PeerNetworkService, "040E0FB3-FC0C-4D26-B1E1-D3136E1EAD23")
QUORRIN_INTERFACE_ID(IPeerNetworkService, IID_IPeerNetworkService, "6BD1D3FE-1E39-4A70-86AA-5C9F2319433D")
QUORRIN_ID(SID_PingService, "F49C916B-8116-4797-AC5F-702A4B9D71F9")
QUORRIN_INTERFACE_ID(IPingService, IID_IPingService, "60A710BB-35C9-461D-97CB-B2AE5D230685")
