#include "platform/debug_output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quorrin::platform {

namespace {

void write_all(int fd, const char* text, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// A pipe whose reader has gone raises SIGPIPE, which ends a host that did not ignore it: the line
// is written with SIGPIPE blocked on this thread, and a SIGPIPE it raised is taken back before the
// mask is restored, so the line is dropped and nothing else sees it.
void write_without_sigpipe(int fd, const char* text, std::size_t length) noexcept {
    sigset_t pipe_only, old_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask) != 0) return;
    sigemptyset(&pending);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    write_all(fd, text, length);
    if (!was_pending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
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

void debug_output(const char* line) noexcept {
    const int saved_errno = errno;
    write_without_sigpipe(STDERR_FILENO, line, std::strlen(line));
    errno = saved_errno;
}

// Only a regular file is written: a FIFO or a device could make the open or the write wait for
// a reader, or do something else entirely. O_NONBLOCK keeps the open itself from waiting.
void append_to_named_file(const char* variable, const char* line, std::size_t length) noexcept {
    const char* path = std::getenv(variable);
    if (!path || !*path) return;
    const int saved_errno = errno;
    struct stat before;
    if (::stat(path, &before) == 0 && !S_ISREG(before.st_mode)) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd >= 0) {
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) write_without_sigpipe(fd, line, length);
        ::close(fd);
    }
    errno = saved_errno;
}

bool environment_flag(const char* variable) noexcept {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

void break_into_debugger() noexcept {
    if (debugger_attached()) ::raise(SIGTRAP);
}

}  // namespace quorrin::platform
