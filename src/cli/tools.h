// The shell tools from the command line: each calls its function of the exchange room
// and writes what it gives, output to standard output and messages to standard error
// (UTF-8), and gives the program's exit status. Also the one way the command line says
// something on standard error.
#pragma once

#include <string>

#include "cli/cli.h"

namespace cli {

// "tarvel: MESSAGE" on standard error.
void say(const std::string& message);

// Runs the tool the options name, in the data directory (the import under its lock).
// `import_path` is the import's file as found from the data directory.
// `beside_working_program`: another program holds the data directory's lock (--prune-history
// alone runs then).
int run_tool(const Options& options, const std::string& import_path, bool beside_working_program = false);

}  // namespace cli
