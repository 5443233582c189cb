/*
 * Hands the command line to shell::start and exits with its status.
 */
#include "shell/start.h"

int main(int argc, char** argv) { return tavro::shell::start(argc, argv); }
