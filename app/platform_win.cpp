#include "app/platform_win.h"

#include <windows.h>

namespace tarvik::platform {

unsigned long create_named_mutex(const wchar_t *name, void **handle_out)
{
    HANDLE handle = CreateMutexW(nullptr, FALSE, name);
    if (!handle)
        return GetLastError();
    // An existing mutex is fine: a second copy of the program may run.
    *handle_out = handle;
    return 0;
}

} // namespace tarvik::platform
