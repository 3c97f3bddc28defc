#pragma once

// Windows-only calls, kept free of Qt so that this pair needs nothing but <windows.h>.
// Built and called only on Windows.

namespace tarvik::platform {

// CreateMutexW(nullptr, FALSE, name). Stores the handle (never closed: the system
// releases it when the process ends) and returns 0, or returns GetLastError().
unsigned long create_named_mutex(const wchar_t *name, void **handle_out);

} // namespace tarvik::platform
