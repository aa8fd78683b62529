/*
 * Turns a scenario written as JSON into a scenario value, and rejects a bad scenario with one
 * message that names its place in the text. The text is parsed once with nlohmann's ordered_json,
 * which keeps members in document order. The read_* helpers then walk the document and carry a
 * path of keys. Each value goes through a reader, which checks its type and range and, on a fault,
 * throws scenario_error as "source:line:column: /json/pointer: message". parse_scenario reads the
 * top-level members in a fixed order. read_task reads its fields in an order where start_ms is
 * known before the end and the offline call are checked against it. load_scenario_file and
 * builtin_scenario both feed text into parse_scenario.
 */
#include "scenario.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "json_position.h"

namespace sim {

namespace {

using json = nlohmann::ordered_json;
using path = std::vector<std::string>;

// Builds a JSON Pointer from the path, escaping each '~' as "~0" and each '/' as "~1". For example
// {"tasks", "3", "a/b"} becomes "/tasks/3/a~1b". The empty path, the document root, reads "/".
std::string pointer_text(const path& p) {
    std::string out;
    for (const std::string& token : p) {
        out += '/';
        for (const char c : token) {
            if (c == '~') {
                out += "~0";
            } else if (c == '/') {
                out += "~1";
            } else {
                out += c;
            }
        }
    }
    return out.empty() ? "/" : out;
}

// Takes the path by value, so the caller's path is left as it was and each nested read builds its
// own child path, as in root + "tasks" + "0".
path operator+(path p, const std::string& token) {
    p.push_back(token);
    return p;
}

// Reads values out of the parsed document and reports a bad one at its place in the text.
class reader {
public:
    // Keeps references, not copies, so text and source must outlive the reader; in parse_scenario
    // both are parameters that do.
    reader(const std::string& text, const std::string& source) : m_text(text), m_source(source) {}

    // locate maps the path to a line and column in m_text. at_key is passed through to it for
    // faults in a key itself, such as an unknown key or a bad address used as a key.
    [[noreturn]] void fail(const path& at, const std::string& message, bool at_key = false) const {
        const text_position p = locate(m_text, at, at_key);
        throw scenario_error(m_source + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                             pointer_text(at) + ": " + message);
    }

    // Fails on the first member whose key is not among the known ones.
    void known_keys(const json& object, const path& at, std::initializer_list<const char*> keys) const {
        // Also rejects a non-object. Because ordered_json keeps document order, the member
        // reported is the first unknown one as written.
        if (!object.is_object()) fail(at, "must be an object");
        for (const auto& member : object.items()) {
            const bool known = std::any_of(keys.begin(), keys.end(), [&](const char* k) { return member.key() == k; });
            if (known) continue;
            std::string list;
            for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
            fail(at + member.key(), "unknown key \"" + member.key() + "\" (known here: " + list + ")", true);
        }
    }

    // Checks for an integer first, so 1.5 or "7" is reported as the wrong type rather than out of
    // range; max is inclusive.
    std::uint64_t unsigned_value(const json& v, const path& at, std::uint64_t max) const {
        if (!v.is_number_integer()) fail(at, "must be a whole number, not " + describe(v));
        if (!v.is_number_unsigned()) fail(at, "must not be negative (" + v.dump() + ")");
        const auto value = v.get<std::uint64_t>();
        if (value > max) fail(at, v.dump() + " is out of range (at most " + std::to_string(max) + ")");
        return value;
    }
    // An unsigned value above max is caught before get<std::int64_t>, where a value such as 2^63
    // would not fit and wrap. host_int relies on this because its max, 2^32 - 1, lies above
    // int32's range.
    std::int64_t signed_value(const json& v, const path& at, std::int64_t min, std::int64_t max) const {
        if (!v.is_number_integer()) fail(at, "must be a whole number, not " + describe(v));
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
            fail(at, v.dump() + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
        }
        const auto value = v.get<std::int64_t>();
        if (value < min || value > max) {
            fail(at, v.dump() + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
        }
        return value;
    }
    std::uint32_t u32(const json& v, const path& at) const {
        return static_cast<std::uint32_t>(unsigned_value(v, at, std::numeric_limits<std::uint32_t>::max()));
    }
    std::int32_t i32(const json& v, const path& at) const {
        return static_cast<std::int32_t>(signed_value(v, at, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
    }
    // A 32-bit host value: signed, or unsigned up to 2^32 - 1 (kept as its 32 bits).
    std::int32_t host_int(const json& v, const path& at) const {
        // Accepts -2^31 to 2^32 - 1 and keeps the low 32 bits. 4294967295 becomes -1, 2147483648
        // becomes INT32_MIN, and -5 stays -5.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(
            signed_value(v, at, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max())));
    }
    bool boolean(const json& v, const path& at) const {
        if (!v.is_boolean()) fail(at, "must be true or false, not " + describe(v));
        return v.get<bool>();
    }
    std::string text(const json& v, const path& at) const {
        if (!v.is_string()) fail(at, "must be a string, not " + describe(v));
        return v.get<std::string>();
    }
    std::uint32_t address(const json& v, const path& at) const {
        const std::string dotted = text(v, at);
        const std::optional<std::uint32_t> parsed = parse_dotted(dotted);
        if (!parsed) fail(at, "\"" + dotted + "\" is not a dotted IPv4 address");
        return *parsed;
    }
    // Bytes given as hex digits.
    std::string hex_bytes(const json& v, const path& at) const {
        // Each pair of digits becomes one byte, high digit first: "0aFF" gives 0x0A 0xFF. An empty
        // string gives no bytes, and an odd length fails before any digit is looked at.
        const std::string digits = text(v, at);
        if (digits.size() % 2 != 0) fail(at, "must be an even number of hex digits");
        std::string bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
            if (hi < 0 || lo < 0) fail(at, "\"" + digits + "\" holds a character that is not a hex digit");
            bytes += static_cast<char>(hi * 16 + lo);
        }
        return bytes;
    }

    // Names a value's type for messages. Integers fall to the default and print themselves, as in
    // "must be true or false, not 3".
    static std::string describe(const json& v) {
        switch (v.type()) {
            case json::value_t::null: return "null";
            case json::value_t::boolean: return "a boolean";
            case json::value_t::string: return "a string";
            case json::value_t::array: return "an array";
            case json::value_t::object: return "an object";
            case json::value_t::number_float: return "the fraction " + v.dump();
            default: return v.dump();
        }
    }

private:
    // -1 marks a character that is not a hex digit; hex_bytes checks both digits of a pair for it.
    static int nibble(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    const std::string& m_text;
    const std::string& m_source;
};

// {"section": {"key": value}} into a list of values.
void read_sections(const reader& r, const json& v, const path& at, std::vector<config_value>& ints,
                   std::vector<config_value>* bools) {
    // With bools null (the "config" member), a boolean goes through host_int and fails there. With
    // bools given ("settings"), a boolean becomes 1 or 0 in bools. Section and key names are not
    // checked against any list.
    if (!v.is_object()) r.fail(at, "must be an object of sections");
    for (const auto& section : v.items()) {
        const path s = at + section.key();
        if (!section.value().is_object()) r.fail(s, "must be an object of keys and values");
        for (const auto& key : section.value().items()) {
            const path k = s + key.key();
            if (bools && key.value().is_boolean()) {
                bools->push_back({section.key(), key.key(), key.value().get<bool>() ? 1 : 0});
            } else {
                ints.push_back({section.key(), key.key(), r.host_int(key.value(), k)});
            }
        }
    }
}

void read_pings(const reader& r, const json& v, const path& at, std::map<std::uint32_t, std::int32_t>& pings) {
    if (!v.is_object()) r.fail(at, "must be an object of address: milliseconds");
    for (const auto& entry : v.items()) {
        const path p = at + entry.key();
        const std::optional<std::uint32_t> address = parse_dotted(entry.key());
        if (!address) r.fail(p, "\"" + entry.key() + "\" is not a dotted IPv4 address", true);
        pings[*address] = r.i32(entry.value(), p);
    }
}

// Only members that are present change a flag; absent ones keep host_options' values. Some JSON
// names differ from the fields: "report" sets stat_report and "events" sets asyn_event.
void read_services(const reader& r, const json& v, const path& at, refhost::host_options& o) {
    r.known_keys(v, at, {"stat_data", "settings", "report", "events", "transfer", "peer_network", "ping", "speed_limit"});
    const std::pair<const char*, bool*> flags[] = {
        {"stat_data", &o.stat_data}, {"settings", &o.settings},       {"report", &o.stat_report},
        {"events", &o.asyn_event},   {"transfer", &o.transfer_stat},  {"peer_network", &o.peer_network},
        {"ping", &o.ping},           {"speed_limit", &o.speed_limit}};
    for (const auto& [key, flag] : flags) {
        if (v.contains(key)) *flag = r.boolean(v[key], at + key);
    }
}

// Absent members leave host_plan's values in place; each speed is capped at 2^40 bytes per second
// and the download total at 2^62.
void read_host(const reader& r, const json& v, const path& at, host_plan& h) {
    r.known_keys(v, at, {"peer_id", "external_ip", "download_limit", "background_speed", "upload_speed",
                         "total_download_bytes", "writes_speed_pair"});
    if (v.contains("peer_id")) h.peer_id = r.text(v["peer_id"], at + "peer_id");
    if (v.contains("external_ip")) h.external_ip = r.address(v["external_ip"], at + "external_ip");
    if (v.contains("download_limit")) h.download_limit = r.u32(v["download_limit"], at + "download_limit");
    const std::uint64_t fast = std::uint64_t{1} << 40;  // 1 TiB/s: keeps byte sums far from wrapping
    if (v.contains("background_speed")) h.background_speed = r.unsigned_value(v["background_speed"], at + "background_speed", fast);
    if (v.contains("upload_speed")) h.upload_speed = r.unsigned_value(v["upload_speed"], at + "upload_speed", fast);
    if (v.contains("total_download_bytes")) {
        h.total_download_bytes = r.unsigned_value(v["total_download_bytes"], at + "total_download_bytes", std::uint64_t{1} << 62);
    }
    if (v.contains("writes_speed_pair")) h.writes_speed_pair = r.boolean(v["writes_speed_pair"], at + "writes_speed_pair");
}

// A bare number is one step at 0 ms. [[0, 1000], [5000, 0]] gives two steps, and a repeated or
// earlier at_ms fails. A fractional number is a number, so it reaches unsigned_value and fails
// there as not whole.
std::vector<speed_step> read_speed(const reader& r, const json& v, const path& at) {
    const std::uint64_t fast = std::uint64_t{1} << 40;
    if (v.is_number()) return {{0, r.unsigned_value(v, at, fast)}};
    if (!v.is_array() || v.empty()) r.fail(at, "must be bytes per second, or a non-empty array of [ms, bytes per second]");
    std::vector<speed_step> steps;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const path s = at + std::to_string(i);
        if (!v[i].is_array() || v[i].size() != 2) r.fail(s, "must be [ms after the registration, bytes per second]");
        const speed_step step{r.u32(v[i][0], s + "0"), r.unsigned_value(v[i][1], s + "1", fast)};
        if (!steps.empty() && step.at_ms <= steps.back().at_ms) r.fail(s + "0", "steps must be in ascending time order");
        steps.push_back(step);
    }
    return steps;
}

// "how" is read before "at_ms", so an open end that gives a time can be rejected. t.start_ms must
// already be set, which read_task ensures. Without "how", t.end keeps task_plan's value, and
// unless that is open, "at_ms" is required.
void read_end(const reader& r, const json& v, const path& at, task_plan& t) {
    r.known_keys(v, at, {"at_ms", "how", "reason", "cdn_bytes"});
    if (v.contains("how")) {
        const std::string how = r.text(v["how"], at + "how");
        if (how == "unregister") {
            t.end = end_kind::unregister;
        } else if (how == "wrong_cid") {
            t.end = end_kind::wrong_cid;
        } else if (how == "stop_sampling") {
            t.end = end_kind::stop_sampling;
        } else if (how == "open") {
            t.end = end_kind::open;
        } else {
            r.fail(at + "how", "\"" + how + "\" is not one of unregister, wrong_cid, stop_sampling, open");
        }
    }
    if (v.contains("at_ms")) {
        t.end_ms = r.u32(v["at_ms"], at + "at_ms");
        if (t.end == end_kind::open) r.fail(at + "at_ms", "an open task has no end time");
        // The end must be strictly later: with start_ms 1000, at_ms 1000 fails.
        if (t.end_ms <= t.start_ms) r.fail(at + "at_ms", "must come after the task's start_ms (" + std::to_string(t.start_ms) + ")");
    } else if (t.end != end_kind::open) {
        r.fail(at, "needs \"at_ms\" (or \"how\": \"open\")");
    }
    if (v.contains("reason")) t.reason = r.i32(v["reason"], at + "reason");
    if (v.contains("cdn_bytes")) {
        const json& b = v["cdn_bytes"];
        // null turns report_data off. An object keeps its keys in document order and accepts any
        // int64 for each.
        if (b.is_null()) {
            t.report_data = false;
        } else {
            if (!b.is_object()) r.fail(at + "cdn_bytes", "must be an object of key: bytes, or null");
            std::vector<std::pair<std::string, std::int64_t>> figures;
            for (const auto& entry : b.items()) {
                figures.emplace_back(entry.key(), r.signed_value(entry.value(), at + "cdn_bytes" + entry.key(),
                                                                 std::numeric_limits<std::int64_t>::min(),
                                                                 std::numeric_limits<std::int64_t>::max()));
            }
            t.cdn_bytes = std::move(figures);
        }
    }
}

// A 20-byte id that differs per task and per kind, for tasks that give none.
std::string default_id(std::int32_t id, char kind) {
    // Byte 0 is the kind ('C' or 'G'), bytes 1 to 15 are 0x11 times their index (0x11 to 0xFF),
    // and bytes 16 to 19 hold the id high byte first. Id 258 ends in 00 00 01 02.
    std::string bytes(20, '\0');
    bytes[0] = kind;
    const auto u = static_cast<std::uint32_t>(id);
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<char>((u >> (8 * (3 - i))) & 0xFF);
    for (int i = 1; i < 16; ++i) bytes[i] = static_cast<char>(0x11 * (i % 16));
    return bytes;
}

// The order of reads matters: start_ms is read before read_end and offline_cdn, whose checks
// compare against it, and offline_url before offline_cdn, whose url defaults to it. "speed", "end"
// and "id" are required.
task_plan read_task(const reader& r, const json& v, const path& at) {
    r.known_keys(v, at, {"id", "name", "type", "click_type", "cid", "gcid", "size", "bytes_before", "time_before_ms",
                         "start_ms", "cdn", "offline_url", "offline_cdn", "speed", "pings", "end", "mistake"});
    task_plan t;
    // Keeps the task's JSON pointer, such as "/tasks/2".
    t.pointer = pointer_text(at);
    if (v.contains("mistake")) {
        const std::string what = r.text(v["mistake"], at + "mistake");
        if (what == "sample_from_thread") {
            t.mistake = mistake::sample_from_thread;
        } else if (what == "reenter") {
            t.mistake = mistake::reenter;
        } else if (what == "send_returns_early") {
            t.mistake = mistake::send_returns_early;
        } else {
            r.fail(at + "mistake", "\"" + what + "\" is not one of sample_from_thread, reenter, send_returns_early");
        }
    }
    if (!v.contains("id")) r.fail(at, "needs an \"id\"");
    t.id = r.i32(v["id"], at + "id");
    // A task without a name is called "task " plus its id, such as "task 7".
    t.name = v.contains("name") ? r.text(v["name"], at + "name") : "task " + std::to_string(t.id);
    if (v.contains("type")) t.type = r.i32(v["type"], at + "type");
    if (v.contains("click_type")) t.click_type = r.i32(v["click_type"], at + "click_type");
    t.cid = v.contains("cid") ? r.hex_bytes(v["cid"], at + "cid") : default_id(t.id, 'C');
    t.gcid = v.contains("gcid") ? r.hex_bytes(v["gcid"], at + "gcid") : default_id(t.id, 'G');
    if (v.contains("size")) t.size = r.unsigned_value(v["size"], at + "size", std::uint64_t{1} << 62);
    if (v.contains("bytes_before")) t.bytes_before = r.unsigned_value(v["bytes_before"], at + "bytes_before", std::uint64_t{1} << 62);
    // A size of 0 skips this check, so bytes_before is then bounded only by 2^62.
    if (t.size != 0 && t.bytes_before > t.size) r.fail(at + "bytes_before", "is more than the size");
    if (v.contains("time_before_ms")) t.time_before_ms = r.u32(v["time_before_ms"], at + "time_before_ms");
    if (v.contains("start_ms")) t.start_ms = r.u32(v["start_ms"], at + "start_ms");
    if (v.contains("cdn")) {
        const json& c = v["cdn"];
        // A null leaves t.cdn as task_plan has it. Entries are kept as text, not parsed as
        // addresses, and only their length is checked.
        if (!c.is_null()) {
            if (!c.is_array()) r.fail(at + "cdn", "must be an array of dotted addresses, or null");
            std::vector<std::string> list;
            for (std::size_t i = 0; i < c.size(); ++i) {
                const std::string entry = r.text(c[i], at + "cdn" + std::to_string(i));
                if (entry.size() > 20) r.fail(at + "cdn" + std::to_string(i), "an entry holds at most 20 characters");
                list.push_back(entry);
            }
            t.cdn = std::move(list);
        }
    }
    if (v.contains("offline_url")) t.offline_url = r.text(v["offline_url"], at + "offline_url");
    if (v.contains("speed")) {
        t.speed = read_speed(r, v["speed"], at + "speed");
    } else {
        r.fail(at, "needs a \"speed\" (bytes per second, or [[ms, bytes per second], ...])");
    }
    if (v.contains("pings")) read_pings(r, v["pings"], at + "pings", t.pings);
    if (v.contains("end")) {
        read_end(r, v["end"], at + "end", t);
    } else {
        r.fail(at, "needs an \"end\" ({\"at_ms\": ..., \"how\": ...})");
    }
    if (v.contains("offline_cdn")) {
        const json& o = v["offline_cdn"];
        const path p = at + "offline_cdn";
        r.known_keys(o, p, {"at_ms", "address", "url"});
        offline_cdn call;
        if (!o.contains("at_ms") || !o.contains("address")) r.fail(p, "needs \"at_ms\" and \"address\"");
        call.at_ms = r.u32(o["at_ms"], p + "at_ms");
        // The call may come at the start time itself, but not before it.
        if (call.at_ms < t.start_ms) r.fail(p + "at_ms", "comes before the task's start_ms");
        call.address = r.address(o["address"], p + "address");
        call.url = o.contains("url") ? r.text(o["url"], p + "url") : t.offline_url;
        t.offline = call;
    }
    return t;
}

}  // namespace

std::optional<std::uint32_t> parse_dotted(const std::string& text) {
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t begin = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 3) value = value * 10 + (text[at++] - '0');
        if (at == begin || value > 255) return std::nullopt;
        address |= static_cast<std::uint32_t>(value) << (8 * octet);  // network order in memory
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

// Looks only at setting_ints. An env.user_task_count given as a boolean goes to setting_bools and
// is not counted here.
bool scenario::fixes_user_task_count() const {
    return std::any_of(setting_ints.begin(), setting_ints.end(),
                       [](const config_value& v) { return v.section == "env" && v.key == "user_task_count"; });
}

// Reads the "Quorrin" section of the config values only when the stat_data service is on, and the
// last matching entry wins. A negative value wraps (-1 becomes 4294967295). The lower bound then
// lifts small values: fallback 30, lower bound 10 and a configured 5 give 10.
std::uint32_t scenario::quorrin_value(const std::string& key, std::uint32_t fallback, std::uint32_t lower_bound) const {
    std::uint32_t value = fallback;
    if (services.stat_data) {
        for (const config_value& v : stat_values) {
            if (v.section == "Quorrin" && v.key == key) value = static_cast<std::uint32_t>(v.value);
        }
    }
    return std::max(value, lower_bound);
}

scenario parse_scenario(const std::string& text, const std::string& source) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // Turns the library's byte count into a zero-based offset, with 0 kept at 0, and strips
        // the text up to the first ": " of its message so that only the cause follows this file's
        // own prefix.
        const text_position p = position_of_offset(text, e.byte > 0 ? e.byte - 1 : 0);
        std::string what = e.what();
        const std::size_t cut = what.find(": ");
        if (cut != std::string::npos) what = what.substr(cut + 2);
        throw scenario_error(source + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": not valid JSON: " + what);
    }
    const reader r(text, source);
    const path root;
    r.known_keys(doc, root, {"description", "duration_ms", "virtual_clock", "repeats_every_ms", "config", "settings",
                             "services", "host", "pings", "tasks"});

    scenario s;
    s.source = source;
    // The description must be a string but is otherwise discarded.
    if (doc.contains("description")) r.text(doc["description"], root + "description");
    if (doc.contains("duration_ms")) {
        s.duration_ms = r.u32(doc["duration_ms"], root + "duration_ms");
    }
    if (doc.contains("virtual_clock")) {
        const json& c = doc["virtual_clock"];
        const path at = root + "virtual_clock";
        r.known_keys(c, at, {"tick_ms", "unix_time"});
        if (c.contains("tick_ms")) s.virtual_clock.tick_ms = r.u32(c["tick_ms"], at + "tick_ms");
        if (c.contains("unix_time")) s.virtual_clock.unix_time = r.u32(c["unix_time"], at + "unix_time");
    }
    if (doc.contains("repeats_every_ms")) {
        const path at = root + "repeats_every_ms";
        s.repeats_every_ms = r.u32(doc["repeats_every_ms"], at);
        // duration_ms is read above in the code, not in document order, so this check holds
        // wherever the two members sit in the text.
        if (*s.repeats_every_ms == 0) r.fail(at, "must be more than 0");
        if (!s.duration_ms) r.fail(at, "needs a \"duration_ms\" that covers several periods");
    }
    if (doc.contains("config")) read_sections(r, doc["config"], root + "config", s.stat_values, nullptr);
    if (doc.contains("settings")) read_sections(r, doc["settings"], root + "settings", s.setting_ints, &s.setting_bools);
    if (doc.contains("services")) read_services(r, doc["services"], root + "services", s.services);
    if (doc.contains("host")) read_host(r, doc["host"], root + "host", s.host);
    if (doc.contains("pings")) read_pings(r, doc["pings"], root + "pings", s.pings);
    // An empty array is allowed; a missing or non-array "tasks" fails at "/tasks".
    if (!doc.contains("tasks") || !doc["tasks"].is_array()) r.fail(root + "tasks", "needs a \"tasks\" array");
    const json& tasks = doc["tasks"];
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const path at = root + "tasks" + std::to_string(i);
        s.tasks.push_back(read_task(r, tasks[i], at));
        const task_plan& t = s.tasks.back();
        // Applies only when a duration is given and the task is not open. With duration_ms 60000,
        // an end at 61000 fails at /tasks/i/end/at_ms.
        if (s.duration_ms && t.end != end_kind::open && t.end_ms > *s.duration_ms) {
            r.fail(at + "end" + "at_ms", "comes after the session's duration_ms (" + std::to_string(*s.duration_ms) + ")");
        }
    }
    return s;
}

scenario load_scenario_file(const std::string& path) {
    // Binary mode keeps the bytes as they are in the file, so the line and column in messages
    // count the file's own characters, '\r' included.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw scenario_error(path + ": cannot open the scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_scenario(text.str(), path);
}

// The built-in text takes the same checks as a file, and its faults name "built-in scenario" as
// their source.
scenario builtin_scenario() { return parse_scenario(builtin_scenario_text(), "built-in scenario"); }

}  // namespace sim
