#include "platform/debug_output.h"

#include <windows.h>

namespace quorrin::platform {

void debug_output(const char* line) noexcept { OutputDebugStringA(line); }

void append_to_named_file(const char* variable, const char* line, std::size_t length) noexcept {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

bool environment_flag(const char* variable) noexcept {
    char value[4];
    const DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
    return n == 1 && value[0] == '1';
}

void break_into_debugger() noexcept {
    if (IsDebuggerPresent()) DebugBreak();
}

}  // namespace quorrin::platform
