// Where the checked module's diagnostic lines go. Only the checked module links this.
#pragma once

#include <cstddef>

namespace quorrin::platform {

// One line, ending in '\n', to the debugger's output (OutputDebugStringA) on Windows and to
// stderr elsewhere.
void debug_output(const char* line) noexcept;
// Appends the line to the file that the environment variable names, opened and closed for this
// line alone; an unset variable or a file that cannot be written changes nothing.
void append_to_named_file(const char* variable, const char* line, std::size_t length) noexcept;
// Whether the environment variable is exactly "1".
bool environment_flag(const char* variable) noexcept;
// Stops in an attached debugger (DebugBreak, SIGTRAP); without one, does nothing.
void break_into_debugger() noexcept;

}  // namespace quorrin::platform
