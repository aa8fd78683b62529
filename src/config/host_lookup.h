// An integer lookup by section and key on the host's statistics data or settings service:
// the host's value when its answer is not negative, else the fallback.
#pragma once

#include <cstdint>
#include <string_view>

#include "quorrin/com_types.h"
#include "support/diagnostics.h"
#include "support/text.h"

namespace quorrin {

#ifdef QUORRIN_CHECKED
// The lookup's name in the checked module's lines.
constexpr const char* get_int_name(const IStatDataService*) { return "IStatDataService::GetInt"; }
constexpr const char* get_int_name(const ISettingsService*) { return "ISettingsService::GetInt"; }
#endif

template <class Service>
std::int32_t lookup_int(Service* service, std::string_view section, std::string_view key, std::int32_t fallback) {
    if (!service) {
        QUORRIN_DIAG(diag::g_last_lookup = diag::lookup_source::no_service);
        return fallback;
    }
    std::int32_t value = fallback;
    const HRESULT hr = QUORRIN_HOST_CALLED(
        get_int_name(service),
        service->GetInt(host_length(section), host_chars(section), host_length(key), host_chars(key), &value));
    QUORRIN_DIAG(diag::g_last_lookup = FAILED(hr) ? diag::lookup_source::lookup_failed : diag::lookup_source::host);
    return FAILED(hr) ? fallback : value;
}

}  // namespace quorrin
