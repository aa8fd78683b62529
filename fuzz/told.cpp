// The checked harness's own debug output: the lines go to the frames of told.h, not to stderr
// or a log file (linked in place of the platform's, like the manual clock), and are judged there.
#include "told.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "model.h"
#include "platform/debug_output.h"

namespace {

struct expectation {
    std::string code;
    std::string naming;
};

struct frame {
    std::vector<std::string> lines;
    std::vector<expectation> expected;
};

// Lines of each rule code told this session: past kLinesPerCode the module only counts them.
constexpr int kLinesPerCode = 51;
int g_told[32];

int& told_of(const char* code) { return g_told[(code[1] == 'R' ? 0 : 16) + (code[2] - '0') * 10 + (code[3] - '0')]; }

std::vector<frame>& frames() {
    // Made before the first session counts its blocks, with room for the deepest nesting.
    static std::vector<frame>* stack = [] {
        auto* made = new std::vector<frame>(1);  // the bottom one: outside every call
        made->reserve(16);
        return made;
    }();
    return *stack;
}

// A QR line, or a QB line of severity breach: a rule the host broke, by the module's account.
bool tells_a_rule(const std::string& line) {
    if (line.compare(0, 10, "quorrin QR") == 0) return true;
    return line.compare(0, 10, "quorrin QB") == 0 && line.compare(12, 8, " breach ") == 0;
}

void judge(frame& f, const char* what) {
    for (const std::string& line : f.lines) {
        if (!tells_a_rule(line)) continue;
        ++told_of(line.c_str() + 8);
        bool matched = false;
        for (auto it = f.expected.begin(); it != f.expected.end() && !matched; ++it) {
            if (line.compare(8, 4, it->code) != 0) continue;
            if (!it->naming.empty() && line.find(it->naming) == std::string::npos) continue;
            f.expected.erase(it);
            matched = true;
        }
        if (!matched) {
            std::fprintf(stderr, "quorrin fuzz: %s: told where the model expects no such line:\n  %s", what, line.c_str());
            for (const expectation& e : f.expected) std::fprintf(stderr, "  (expected %s %s)\n", e.code.c_str(), e.naming.c_str());
            broken("the checked module told a rule the host kept");
        }
    }
    for (const expectation& e : f.expected) {
        if (told_of(e.code.c_str()) >= kLinesPerCode) continue;
        std::fprintf(stderr, "quorrin fuzz: %s: the model expects %s naming \"%s\", not told; told:\n", what,
                     e.code.c_str(), e.naming.c_str());
        for (const std::string& line : f.lines) std::fprintf(stderr, "  %s", line.c_str());
        broken("the checked module did not tell a broken rule");
    }
}

}  // namespace

told_frame::told_frame() { frames().emplace_back(); }

told_frame::~told_frame() {
    frame f = std::move(frames().back());
    frames().pop_back();
    judge(f, "a call's lines");
}

void told_frame::expect(const char* code, const char* naming) {
    frames().back().expected.push_back({code, naming ? naming : ""});
}

const char* module_label_of(const char* host_call) {
    static const char* const kLabels[][2] = {
        {"events.", "IAsynEventService::"},     {"ping.", "IPingService::"},
        {"peer.", "IPeerNetworkService::"},     {"provider.", "IHostServiceProvider::"},
        {"report.", "IStatReportService::"},    {"speed_limit.", "ISpeedLimitService::"},
        {"settings.", "ISettingsService::"},    {"stat_data.", "IStatDataService::"},
        {"data.", "IHostData::"},               {"transfer.FillTotals", "ITransferTotals::"},
        {"transfer.", "ITransferStatService::"},
    };
    static thread_local char label[96];
    const char* dot = std::strchr(host_call, '.');
    if (!dot) return nullptr;
    for (const auto& [prefix, interface_name] : kLabels) {
        if (std::strncmp(host_call, prefix, std::strlen(prefix)) != 0) continue;
        std::snprintf(label, sizeof label, "%s%s", interface_name, dot + 1);
        return label;
    }
    return nullptr;
}

void told_session_started() {
    for (int& n : g_told) n = 0;
}

void told_outside_frames_judge() {
    frame& bottom = frames().front();
    judge(bottom, "lines told between calls");
    bottom = frame{};
}

namespace quorrin::platform {

void debug_output(const char* line) noexcept {
    // The harness's own memory: never one of the module's failed allocations.
    const bool was_in_module = fuzz_in_module(false);
    try {
        frames().back().lines.emplace_back(line);
    } catch (...) {
        broken("no memory for a told line");
    }
    fuzz_in_module(was_in_module);
}
void append_to_named_file(const char*, const char*, std::size_t) noexcept {}
bool environment_flag(const char*) noexcept { return false; }
void break_into_debugger() noexcept {}

}  // namespace quorrin::platform
