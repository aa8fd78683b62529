/*
 * Builds and varies the reference host that the fuzzer's calls run against, taking every choice
 * from the input stream m_s.in. set_up sets the manual clock, chooses which services exist,
 * creates the host with a violation handler, and then runs configure and choose_failing_services.
 * change_between_sessions, step_clock, toggle_behaviour and change_values alter that host later.
 * m_present and m_failing copy what the host was told, so kept() can work out which services the
 * module should end up holding. Each method reads the input in a fixed order, so moving or adding
 * a read changes the meaning of every later byte.
 */
#include "host_setting.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "call_arguments.h"
#include "manual_clock.h"
#include "support/text.h"

namespace {

// The services of the host, in the order of the bits that the input gives for them.
const GUID* const kServices[] = {&SID_StatDataService,  &SID_SettingsService,    &SID_StatReportService,
                                 &SID_AsynEventService, &SID_TransferStatService, &SID_PeerNetworkService,
                                 &SID_PingService,      &SID_SpeedLimitService};
// Eight entries. service_index below names the same positions, so kServices and service_index must
// stay in the same order.
constexpr std::size_t kServiceCount = sizeof kServices / sizeof kServices[0];
enum service_index { stat_data_at, settings_at, report_at, events_at, transfer_at, peer_at, ping_at, speed_limit_at };

}  // namespace

void host_setting::set_up(refhost::call_hook* hook) {
    static const std::uint32_t start_ticks[] = {1000000u, 0xFFFFFFFFu - 20000u, 0xFFFFFFFFu - 999u, 0u};
    // A byte under 200 picks one of four start ticks, two of which sit just before the 32-bit
    // wrap. For example, t=5 picks start_ticks[1]. Any other byte, such as t=230, spends four more
    // bytes on a raw tick.
    const std::uint8_t t = m_s.in.byte();
    manual_clock::set_tick(t < 200 ? start_ticks[t % 4] : m_s.in.u32());
    manual_clock::set_wall(1700000000u + m_s.in.byte());

    refhost::host_options options;
    const std::uint8_t presence = m_s.in.byte();
    // A set top bit makes every service present. Otherwise a service is present when its bit is
    // clear, so 0x05 removes the stat data and report services. Bit 7 is the top bit itself, so
    // the speed-limit service is present after every set_up.
    for (std::size_t i = 0; i < kServiceCount; ++i) m_present[i] = (presence & 0x80) || (presence & (1u << i)) == 0;
    options.stat_data = m_present[stat_data_at];
    options.settings = m_present[settings_at];
    options.stat_report = m_present[report_at];
    options.asyn_event = m_present[events_at];
    options.transfer_stat = m_present[transfer_at];
    options.peer_network = m_present[peer_at];
    options.ping = m_present[ping_at];
    options.speed_limit = m_present[speed_limit_at];
    m_s.host = std::make_unique<refhost::reference_host>(options);
    m_s.host->log.hook = hook;
    m_s.host->log.enabled = false;
    // A contract violation is printed and then ends the run through broken.
    m_s.host->log.on_violation = [](const std::string& what) {
        std::fprintf(stderr, "quorrin fuzz: host saw %s\n", what.c_str());
        broken("a call broke the host contract");
    };
    // Clears errors held in the process-wide ledger before this host's configuration and calls
    // begin.
    refhost::ledger::instance().clear_errors();
    // configure needs the host to exist because it writes into the host's value tables.
    // choose_failing_services reads its bytes after all of configure's.
    configure();
    choose_failing_services();
}

void host_setting::configure() {
    static const std::int32_t intervals[] = {0, 999, 1000, 3000, static_cast<std::int32_t>(0x80000000u), -1};
    static const std::int32_t overdues[] = {0, 10000, 10001, 30000, 60000, -1};
    static const std::int32_t counts[] = {0, 5, 6, 14, 40, 80};  // 80: past the 64 points a record has room for
    static const std::int32_t durations[] = {0, 1, 999, 1000, 15000, -1};
    refhost::value_table& values = m_s.host->stat_values();
    config_value(values, "Quorrin", "sample_interval", intervals);
    config_value(values, "Quorrin", "overdue", overdues);
    config_value(values, "Quorrin", "low_count", counts);
    config_value(values, "Quorrin", "high_count", counts);
    config_value(values, "Quorrin", "dt_duration", durations);
    static const std::int32_t bandwidths[] = {0, 1, 100000, -1, 0x7FFFFFFF, 2};
    config_value(values, "net_detect", "bandwidth", bandwidths);
    static const std::int32_t task_counts[] = {0, 1, 3, -1, 65536, 2};
    config_value(m_s.host->setting_ints(), "env", "user_task_count", task_counts);
    static const std::int32_t bools[] = {0, 1, 2, -1, 1, 0};
    config_value(m_s.host->setting_bools(), "debug", "show_peer_id", bools);
    config_value(m_s.host->setting_bools(), "debug", "ignore_user_set_speed", bools);
    // A configuration service that writes and then fails, or fails outright.
    const std::uint8_t failing = m_s.in.byte();
    // Only 0xFE, 0xFF and 0xFD add a failure here; any other byte adds none.
    if (failing == 0xFE) values.answer("Quorrin", "low_count", E_FAIL);
    if (failing == 0xFF) values.fail_all(E_FAIL);
    if (failing == 0xFD) m_s.host->setting_ints().fail_all(E_FAIL);
}

template <std::size_t N>
void host_setting::config_value(refhost::value_table& table, const char* section, const char* key, const std::int32_t (&options)[N]) {
    const std::uint8_t b = m_s.in.byte();
    if (b % 8 == 0) {
        table.erase(section, key);
    } else if (b % 8 == 7) {
        table.set(section, key, static_cast<std::int32_t>(m_s.in.u32()));
    } else {
        table.set(section, key, options[(b / 8) % N]);
    }
}

void host_setting::choose_failing_services() {
    // When rarely(4) holds, one byte chooses the failing services, one bit per kServices entry;
    // otherwise no service fails.
    const std::uint8_t failing = m_s.in.rarely(4) ? m_s.in.byte() : 0;
    // Saved so kept() can test the same bits the provider was given.
    m_failing = failing;
    refhost::service_provider& provider = m_s.host->services();
    // Cleared first so a choice made for an earlier session does not add to this one.
    provider.failing_services.clear();
    for (std::size_t i = 0; i < kServiceCount; ++i) {
        if (failing & (1u << i)) provider.failing_services.push_back(*kServices[i]);
    }
    // When set, kept() still counts a failing service as handed out.
    provider.failure_hands_out = m_s.in.rarely(2);
}
void host_setting::change_between_sessions() {
if (m_s.in.flag()) {
    // A byte picks one of the eight services, and its presence flips in both m_present and the
    // host so that kept() stays in step.
    const std::size_t i = m_s.in.byte() % kServiceCount;
    m_present[i] = !m_present[i];
    m_s.host->set_present(*kServices[i], m_present[i]);
}
if (m_s.in.flag()) configure();
if (m_s.in.flag()) choose_failing_services();
// kept() reads this flag to decide whether the peer service counts as kept.
if (m_s.in.rarely(4)) m_s.host->peer().refuse_interface = !m_s.host->peer().refuse_interface;}

// A service counts as kept when it is present and either was not chosen to fail or the provider
// hands it out despite failing; peer and ping also need their interface not refused. For example,
// m_failing 0x08 with failure_hands_out false makes events false even though the service is
// present.
kept_services host_setting::kept() const {
    const refhost::service_provider& provider = m_s.host->services();
    const auto given = [&](service_index i) {
        return m_present[i] && ((m_failing & (1u << i)) == 0 || provider.failure_hands_out);
    };
    kept_services k;
    k.events = given(events_at);
    k.report = given(report_at);
    k.transfer = given(transfer_at);
    k.peer = given(peer_at) && !m_s.host->peer().refuse_interface;
    k.ping = given(ping_at) && !m_s.host->ping().refuse_interface;
    return k;
}

void host_setting::step_clock() {
    const std::uint8_t mode = m_s.in.byte();
    // There are seven modes: steps up to 2550 ticks, whole thousands up to 39000, a fixed 15000,
    // the expected overdue or one past it, a jump to at most 25500 before the 32-bit wrap, any
    // 32-bit step, and one tick when mode%7 is 6.
    switch (mode % 7) {
        case 0:
            manual_clock::advance(m_s.in.byte() * 10u);
            break;
        case 1:
            manual_clock::advance(1000u * (m_s.in.byte() % 40));
            break;
        case 2:
            manual_clock::advance(15000);
            break;
        case 3:
            // Lands exactly on the overdue boundary or just past it, so both sides of that
            // boundary get reached.
            manual_clock::advance(m_s.expected.overdue + (m_s.in.flag() ? 1 : 0));
            break;
        case 4:
            manual_clock::set_tick(0xFFFFFFFFu - m_s.in.byte() * 100u);  // just before the wrap
            break;
        case 5:
            manual_clock::advance(m_s.in.u32());
            break;
        default:
            manual_clock::advance(1);
            break;
    }
}

void host_setting::toggle_behaviour() {
    // The flag is read before the selector, so the same input pair sets or clears one chosen
    // behaviour.
    const bool on = m_s.in.flag();
    refhost::data_behaviour& data = m_s.host->data.behaviour;
    switch (m_s.in.byte() % 24) {
        case 0: data.create_fails = on; break;
        case 1: data.puts_fail = on; break;
        case 2: data.gets_fail = on; break;
        case 3: data.get_int64_silent = on; break;
        case 4: {
            static const refhost::data_behaviour::get_string_mode modes[] = {
                refhost::data_behaviour::get_string_mode::once, refhost::data_behaviour::get_string_mode::never,
                refhost::data_behaviour::get_string_mode::twice,
                refhost::data_behaviour::get_string_mode::once_then_fail};
            data.get_string = m_s.in.pick(modes);
            break;
        }
        case 5: m_s.host->ping().fails = on; break;
        case 6: m_s.host->events().send_fails = on; break;
        case 7: m_s.host->events().start_timer_fails = on; break;
        case 8: m_s.host->events().advise_fails = on; break;
        case 9: m_s.host->events().post_fails = on; break;
        case 10: m_s.host->transfer().speed_fails = on; break;
        case 11: m_s.host->transfer().totals_fail = on; break;
        case 12: m_s.host->transfer().writes_pair = on; break;
        case 13: m_s.host->transfer().has_total = on; break;
        case 14: {
            static const refhost::transfer_stat_service::totals_mode modes[] = {
                refhost::transfer_stat_service::totals_mode::fill, refhost::transfer_stat_service::totals_mode::replace,
                refhost::transfer_stat_service::totals_mode::refuse};
            m_s.host->transfer().totals = m_s.in.pick(modes);
            break;
        }
        case 15: m_s.host->peer().counters_fail = on; break;
        case 16: m_s.host->peer().peer_id_fails = on; break;
        case 17: m_s.host->peer().writes_peer_id = on; break;
        case 18: m_s.host->peer().writes_external_ip = on; break;
        case 19: m_s.host->reports().submit_fails = on; break;
        case 20: m_s.host->speed_limit().writes_limit = on; break;
        case 21:
            // m_present changes together with the host so that kept() reflects the new presence.
            m_present[speed_limit_at] = on;
            m_s.host->set_present(SID_SpeedLimitService, on);
            break;
        // When off, this passes S_OK to fail_all, the same call that configure makes with E_FAIL.
        case 22: m_s.host->stat_values().fail_all(on ? E_FAIL : S_OK); break;
        default: m_s.host->setting_ints().fail_all(on ? E_FAIL : S_OK); break;
    }
}

void host_setting::change_values() {
    switch (m_s.in.byte() % 7) {
        case 0: {
            std::uint64_t& counter = m_s.host->peer().counters[m_s.in.byte() % 4];
            counter = some_bytes(m_s.in, counter);  // also backwards
            break;
        }
        case 1:
            m_s.host->transfer().total_download_bytes = some_bytes(m_s.in, m_s.host->transfer().total_download_bytes);
            break;
        case 2:
            m_s.host->transfer().download_speed = m_s.in.u32();
            m_s.host->transfer().upload_speed = m_s.in.u32();
            break;
        case 3: {
            // A ping time for a watched address (or another one): -1, 0 or any value.
            const std::set<std::uint32_t>& watched = m_s.host->ping().told();
            // The address text is picked first in every case. If the ping service was told of
            // addresses, a flag may swap in one of them chosen by byte % count; for example, byte
            // 7 with three watched addresses takes the second in set order.
            std::uint32_t address = quorrin::parse_ipv4(m_s.in.pick(kAddressTexts));
            if (!watched.empty() && m_s.in.flag()) {
                auto it = watched.begin();
                std::advance(it, m_s.in.byte() % watched.size());
                address = *it;
            }
            static const std::int32_t pings[] = {-1, 0, 1, 250, INT32_MAX};
            // A byte under 200 picks a listed ping time; any other byte reads a raw 32-bit value,
            // so negative times other than -1 also occur.
            m_s.host->ping().pings[address] = m_s.in.byte() < 200 ? m_s.in.pick(pings) : static_cast<std::int32_t>(m_s.in.u32());
            break;
        }
        case 4:
            m_s.host->speed_limit().limit = m_s.in.u32();
            break;
        case 5:
            m_s.host->peer().external_ip = m_s.in.u32();
            break;
        default:
            // Peer ids of 0 to 47 characters, the length coming from byte % 48.
            m_s.host->peer().peer_id = m_s.in.text(m_s.in.byte() % 48);
            break;
    }
}

