#include "update/process_launch.h"

#include <windows.h>

namespace tarvik::platform {

unsigned long start_detached_process(const wchar_t *application, wchar_t *command_line,
                                     wchar_t *error_text, unsigned long error_capacity)
{
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    // No handles inherited: the installer must be free to replace our files the moment we
    // are gone, and must not keep our log file open.
    if (!CreateProcessW(application, command_line, nullptr, nullptr, FALSE, DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &process)) {
        const DWORD code = GetLastError();
        if (error_text && error_capacity > 0) {
            error_text[0] = L'\0';
            DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, error_text, error_capacity, nullptr);
            while (length > 0 && (error_text[length - 1] == L'\r' || error_text[length - 1] == L'\n'
                                  || error_text[length - 1] == L' ' || error_text[length - 1] == L'.'))
                error_text[--length] = L'\0';
        }
        return code != 0 ? code : ERROR_GEN_FAILURE;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

} // namespace tarvik::platform
