/*
 * Keeps a single settings object built on the host's settings service. Building it reads two flags
 * into globals, and each lookup falls back to the caller's default when there is no service or the
 * host's call fails.
 */
#include "config/setting.h"

#include <new>
#include <utility>

#include "config/host_lookup.h"
#include "support/text.h"

namespace quorrin {

bool show_peer_id = false;
bool ignore_user_set_speed = false;

setting* setting::s_instance = nullptr;

void setting::create(ISettingsService* service) {
    // A second create keeps the first object and ignores the service it is given.
    if (s_instance) return;
    s_instance = new setting(service);
}

void setting::release() { delete std::exchange(s_instance, nullptr); }

setting::setting(ISettingsService* service) : m_service(service) {
    show_peer_id = get_bool(kShowPeerId);
    ignore_user_set_speed = get_bool(kIgnoreUserSetSpeed);
}

std::int32_t setting::get_int(std::string_view section, std::string_view key, std::int32_t fallback) const {
    return lookup_int(m_service.get(), section, key, fallback);
}

bool setting::get_bool(std::string_view section, std::string_view key, bool fallback) const {
    if (!m_service) return fallback;
    std::int32_t value = 0;
    const HRESULT hr = QUORRIN_HOST_CALLED(
        "ISettingsService::GetBool",
        m_service->GetBool(host_length(section), host_chars(section), host_length(key), host_chars(key), &value));
    // Only a host value of exactly 1 reads true, so 2 or -1 read false; a failed call gives the
    // fallback.
    return FAILED(hr) ? fallback : value == 1;
}

}  // namespace quorrin
