#pragma once

// Windows only. The program is a window program, which starts without a console: the
// command line borrows the console of the one that started it (cmd, PowerShell) so that
// its output shows there. No Qt here, so that it compile-checks with MinGW alone.

namespace tarvik {

// Attaches to the parent process's console, if it has one, and points standard output
// and error at it (UTF-8). True when attached.
bool attach_parent_console();

} // namespace tarvik
