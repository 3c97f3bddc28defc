#include "app/console_win.h"

#include <windows.h>

#include <cstdio>

namespace tarvik {

bool attach_parent_console()
{
    // Output redirected to a file or pipe already has somewhere to go: keep it.
    const bool out_redirected = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    const bool err_redirected = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    FILE *stream = nullptr;
    if (!out_redirected)
        freopen_s(&stream, "CONOUT$", "w", stdout);
    if (!err_redirected)
        freopen_s(&stream, "CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
    return true;
}

} // namespace tarvik
