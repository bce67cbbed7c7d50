#include "app/window/Startup.h"

int main(int argc, char** argv) { return kestra::window::runKestra(argc, argv); }
