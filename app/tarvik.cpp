#include "app/main_application.h"

int main(int argc, char *argv[])
{
    tarvik::MainApplication application(argc, argv);
    return application.run();
}
