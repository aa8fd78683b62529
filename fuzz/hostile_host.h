// The host's side of every call between it and the plug-in. The host counts the module entries
// on its stack (every call it makes into the module, whatever the entry); each host call that the
// module makes while one is there is a hostile position. In the hostile mode the input picks
// positions and calls the plug-in from there: every such call must be refused and change
// nothing, except the finish message that the waiting UnregisterTask sent, at its first delivery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_hook.h"
#include "harness.h"
#include "session.h"
#include "told.h"

class hostile_host final : public refhost::call_hook {
public:
    explicit hostile_host(session& s) : m_s(s) {}
    hostile_host(const hostile_host&) = delete;
    hostile_host& operator=(const hostile_host&) = delete;

    // A call into the module, as the host makes it: an entry on the host's stack meanwhile, and
    // the module's code runs (its allocations are the pool's).
    template <class F>
    HRESULT call_module(F&& call) {
        const bool was_in_module = fuzz_in_module(true);
        ++m_depth;
        const HRESULT hr = call();
        if (--m_depth == 0) outermost_returned();
        fuzz_in_module(was_in_module);
        return hr;
    }

    // The StartTimer calls made so far for messages 0 delivered from inside a call.
    unsigned queued_timer_starts() const { return m_queued_starts; }

    // The hostile mode begins: the input picks the first position.
    void arm() { m_countdown = next_countdown(); }

private:
    static constexpr int kMaxNesting = 2;

    void enter(const char* call) override;
    void leave(const char* call) override;
    void calls_module(bool starts) override;

    // How many positions pass before the next call from inside one.
    unsigned next_countdown();
    void position();
    void nested_engine_call(quorrin::CQuorrin* stat, std::uint8_t kind);
    void nested_finish(IAsynMessageEvents* sink, const before_call& at);
    void nested_start_message(quorrin::CQuorrin* stat, const before_call& at);
    void outermost_returned();
    void nested_plugin_call(std::uint8_t kind);
    // What a refused call from the position in progress must tell: QR01, naming the host call
    // that the module was making (loosely where the module may not name it).
    void expect_reentered(told_frame& told) const;

    session& m_s;
    int m_depth = 0;        // module entries on the host's stack
    int m_nesting = 0;      // calls made from positions, in progress
    int m_sending = 0;      // SendAsynMessage calls under way
    unsigned m_countdown = 0;
    // Messages 0 delivered from inside a call: each owes a StartTimer by the time the outermost
    // call returns, unless its object was shut down meanwhile.
    unsigned m_owed_starts = 0;
    const quorrin::CQuorrin* m_owed_by = nullptr;
    unsigned m_queued_starts = 0;
    std::vector<bool> m_context;       // whether the module's code ran before each host call began
    struct host_call {
        const char* name;
        int nesting;  // m_nesting as the call began
    };
    std::vector<host_call> m_calls;  // the host calls under way, innermost last
    std::string m_position_naming;   // text of the QR01 line for the position in progress
};
