#pragma once

// Starting the downloaded installer as a process of its own. Plain types only, so that the
// Windows implementation needs nothing but <windows.h>.

namespace tarvik::platform {

#ifdef _WIN32
// CreateProcessW with DETACHED_PROCESS and no inherited handles; the process and thread
// handles are closed at once. Returns 0, or GetLastError() with the system's text (as much
// as fits) in `error_text`.
unsigned long start_detached_process(const wchar_t *application, wchar_t *command_line,
                                     wchar_t *error_text, unsigned long error_capacity);
#else
// posix_spawn of `path` with `argv` (ending in a null pointer) in a session of its own,
// inheriting only descriptors 0, 1 and 2. Returns 0 or an errno value.
int start_detached_process(const char *path, char *const argv[]);
#endif

} // namespace tarvik::platform
