#pragma once

// The administrator's command line: the same executable, run with a verb, does one job on
// the store and exits without a window (and without the update check). A verb never
// creates a database; what happened is told by the exit code (listed in README).

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

namespace tarvik::cli {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_PROBLEMS = 1,       // --check found something wrong
    EXIT_USAGE = 2,          // unknown verb, missing or bad argument
    EXIT_NO_DATABASE = 3,    // the database file does not exist
    EXIT_BUSY = 4,           // another copy held the file longer than the busy time-out
    EXIT_CANNOT_OPEN = 5,    // not a database of ours, damaged, newer version, unreadable
    EXIT_FAILED = 6,         // the backup or restore could not be done (nothing changed)
    EXIT_UNKNOWN_USER = 7,   // --reset-password: no such user
};

// True when the arguments ask for the command line rather than the window: the first
// argument (after a leading "--server CONNINFO") is one of the verbs or --database, or
// any other option that is not one of Qt's own (-platform, -style, -reverse, ...): a
// mistyped verb is refused with exit 2 rather than taken for a start of the window,
// which would make a database where none should be. No arguments, Qt's options and
// words without a dash start the window as always.
bool wants_command_line(const QStringList &arguments);
bool wants_command_line(int argc, char **argv);
// True for the options that QGuiApplication and QApplication take themselves, with one
// dash or two, a value after '=' for those that allow it.
bool is_qt_option(const QString &argument);

// The connection text of "--server CONNINFO" in `arguments` (without the program name): no
// value when --server is not there, an empty text when it comes without one.
std::optional<QString> server_option(const QStringList &arguments);

// Runs the verb in `arguments` (without the program name) and returns the exit code.
// Output for the user goes to `out`, failures to `err`, in the language chosen in the
// window settings. `database` is the file used when no --database is given.
int execute(const QStringList &arguments, QTextStream &out, QTextStream &err, const QString &database);

// The executable's entry for the command line: makes the (window-less) application
// object, then execute() on the user's database file with standard output and error.
int run(int argc, char **argv);

} // namespace tarvik::cli
