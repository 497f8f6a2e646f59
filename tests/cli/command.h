// Runs the built program with a command line of the test's choosing: on a terminal of
// its own (a pseudo-terminal) or without one, with the environment changed, and gives
// back its exit status, standard output (or what the terminal received) and standard
// error.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct Command {
  std::vector<std::string> args;
  std::filesystem::path dir;  // the working directory
  // Variables to set; nothing for a variable to remove.
  std::map<std::string, std::optional<std::string>> env;
  bool on_terminal = false;         // standard input and output on a pseudo-terminal
  std::filesystem::path input;      // without a terminal: standard input from this file (else /dev/null)
  bool output_to_file = false;      // with on_terminal: standard output to a file instead
  int rows = 25, cols = 80;         // with on_terminal: the terminal's size
  // With on_terminal: typed once the terminal shows `keys_after` (by default the main
  // menu's last line: the program is in its own terminal mode and about to wait for a key).
  std::string keys;
  std::string keys_after = "6 - Выход из программы";
  // With on_terminal: the terminal hangs up once it has received this text.
  std::string hang_up_on;
  // Run as a user the permissions bind (see support/unprivileged.h); the files it must
  // be refused are the test's to hand over.
  bool unprivileged = false;
};

struct Outcome {
  int status = -1;
  std::string out;  // standard output, or everything the terminal received
  std::string err;
};

Outcome run_command(const Command& command);

}  // namespace cli_test
