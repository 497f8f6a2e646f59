// The program entry: the command line decides what runs (cli/cli.h).

#include "cli/cli.h"

int main(int argc, char** argv) { return cli::run_program(argc, argv); }
