#include "platform/debug_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quorrin::platform {

namespace {

void write_all(int fd, const char* text, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// A tracer (gdb, lldb) shows in /proc/self/status; SIGTRAP without one would end the process.
bool debugger_attached() noexcept {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char status[4096];
    const ssize_t n = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (n <= 0) return false;
    status[n] = '\0';
    const char* tracer = std::strstr(status, "TracerPid:");
    if (!tracer) return false;
    tracer += sizeof "TracerPid:" - 1;
    while (*tracer == ' ' || *tracer == '\t') ++tracer;
    return *tracer != '0' && *tracer != '\0';
}

}  // namespace

void debug_output(const char* line) noexcept { write_all(STDERR_FILENO, line, std::strlen(line)); }

void append_to_named_file(const char* variable, const char* line, std::size_t length) noexcept {
    const char* path = std::getenv(variable);
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, line, length);
    ::close(fd);
}

bool environment_flag(const char* variable) noexcept {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

void break_into_debugger() noexcept {
    if (debugger_attached()) ::raise(SIGTRAP);
}

}  // namespace quorrin::platform
