#include "app/cli.h"
#include "app/main_application.h"

int main(int argc, char *argv[])
{
    // A verb (tarvik --check, --backup, ...) does its job without a window.
    if (tarvik::cli::wants_command_line(argc, argv))
        return tarvik::cli::run(argc, argv);
    tarvik::MainApplication application(argc, argv);
    return application.run();
}
