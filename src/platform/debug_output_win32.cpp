#include "platform/debug_output.h"

#include <windows.h>

namespace quorrin::platform {

void debug_output(const char* line) noexcept { OutputDebugStringA(line); }

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// \\.\ and \\?\ (but for \\?\C:\ and \\?\UNC\) name devices and pipes, never a file on disk.
bool names_device_space(const char* path) {
    if (!is_separator(path[0]) || !is_separator(path[1]) || (path[2] != '.' && path[2] != '?') || !is_separator(path[3])) {
        return false;
    }
    if (path[2] == '.') return true;
    const char* rest = path + 4;
    const bool drive = ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':';
    const bool unc = (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' && (rest[2] | 0x20) == 'c' && is_separator(rest[3]);
    return !drive && !unc;
}

}  // namespace

// Only a file on disk is written: a named pipe or a device could make the open or the write wait
// for a reader, or do something else entirely. A path too long for MAX_PATH is skipped whole.
void append_to_named_file(const char* variable, const char* line, std::size_t length) noexcept {
    const DWORD saved_error = GetLastError();
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
    if (n != 0 && n < sizeof path && !names_device_space(path)) {
        const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (GetFileType(file) == FILE_TYPE_DISK) WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
            CloseHandle(file);
        }
    }
    SetLastError(saved_error);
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
