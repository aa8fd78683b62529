// The checked module's lines, judged by the contract model (the checked harness only; in the
// release harness every call here does nothing). Each call the host makes into the module is a
// frame: the lines told while it is the innermost one are its own. The driver names the codes the
// model expects of the call; when the frame closes, every rule line told (each QR code, and each
// QB code of severity breach) must have been expected, with the host call or entry it names, and
// every expected code must have been told. Warnings, fates, notes and the summary are not judged.
#pragma once

class told_frame {
public:
#ifdef QUORRIN_CHECKED
    told_frame();
    ~told_frame();
    // code: "QR06"; naming: text the line must hold (a host call, an entry), or null.
    void expect(const char* code, const char* naming = nullptr);
    // Expects code when condition holds.
    void expect_if(bool condition, const char* code, const char* naming = nullptr) {
        if (condition) expect(code, naming);
    }
#else
    told_frame() {}
    void expect(const char*, const char* = nullptr) {}
    void expect_if(bool, const char*, const char* = nullptr) {}
#endif
    told_frame(const told_frame&) = delete;
    told_frame& operator=(const told_frame&) = delete;
};

#ifdef QUORRIN_CHECKED
// Initialize starts a session, and the module's count of lines of each code with it.
void told_session_started();
// The lines told outside every frame (host deliveries between calls) break no rule.
void told_outside_frames_judge();
// The module's label of a reference host call ("ping.GetPing" is "IPingService::GetPing"); null
// where the module may name it loosely (AddRef, Release, QueryInterface of a host object).
const char* module_label_of(const char* host_call);
#else
inline void told_session_started() {}
inline void told_outside_frames_judge() {}
inline const char* module_label_of(const char*) { return nullptr; }
#endif
