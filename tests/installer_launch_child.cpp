// Plays the program at the moment it starts a downloaded installer, for test_updater:
//   installer_launch_child <installer> <silent|interactive> <probe file>
// It first opens the probe file without close-on-exec, as a careless library might, so that
// the test can see whether the installer inherits it. Exits with 0 only through
// run_installer_and_exit.

#include "base/logging.h"
#include "update/updater.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    const int probe = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A second, high copy as well: descriptors are not always handed out low.
    if (probe < 0 || ::dup2(probe, 42) < 0)
        return 3;

    QCoreApplication app(argc, argv);
    tarvik::setup_logging();
    try {
        tarvik::run_installer_and_exit(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]) == "silent");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "launch failed: %s\n", e.what());
        return 4;
    }
    return 5;
}
