/*
 * Holds one statistics configuration, made on first use. load reads the sample interval, overdue
 * time, low and high counts and duration from the statistics data, and raises each to its lower
 * bound. Checked builds report where each value came from.
 */
#include "config/stat_config.h"

#include <new>
#include <utility>

#include "config/stat_data.h"
#include "support/diagnostics.h"

namespace quorrin {

stat_config* stat_config::s_instance = nullptr;

stat_config* stat_config::instance() {
    if (!s_instance) s_instance = new stat_config();
    return s_instance;
}

// After release, the next instance() builds a fresh object, whose fields hold nothing loaded until
// load runs.
void stat_config::release() { delete std::exchange(s_instance, nullptr); }

namespace {

// Negative host values read as large unsigned ones and so pass the bound unchanged.
std::uint32_t read_bounded(const config_value& c) {
    const auto value = static_cast<std::uint32_t>(stat_data::value_of(c));
#ifdef QUORRIN_CHECKED
    // Without a statistics data instance, the value is reported as the default of an absent
    // service.
    if (!stat_data::instance()) diag::g_last_lookup = diag::lookup_source::no_service;
    const char* source = diag::g_last_lookup == diag::lookup_source::host         ? "host"
                         : diag::g_last_lookup == diag::lookup_source::no_service ? "default, no statistics data service"
                                                                                  : "default, the lookup failed";
    if (value < c.lower_bound) {
        diag::tell(diag::code::setting_raised, "%s/%s asked %u (%s), used %u, its lower bound", c.section, c.key,
                   static_cast<unsigned>(value), source, static_cast<unsigned>(c.lower_bound));
    } else {
        diag::tell(diag::code::setting_read, "%s/%s = %u (%s)", c.section, c.key, static_cast<unsigned>(value), source);
    }
#endif
    // With a lower bound of 10, a value of 3 becomes 10. A host value of -1 reads as 4294967295
    // and is kept.
    return value < c.lower_bound ? c.lower_bound : value;
}

}  // namespace

// Each call overwrites all five fields, so a later load rereads every value.
void stat_config::load() {
    m_sample_interval = read_bounded(kSampleInterval);
    m_overdue = read_bounded(kOverdue);
    m_low_count = read_bounded(kLowCount);
    m_high_count = read_bounded(kHighCount);
    m_dt_duration = read_bounded(kDtDuration);
}

}  // namespace quorrin
